// The content of a held object before a reload, so that a reload that fails
// leaves it as it was. One serialisation, kept in the writer that made it;
// restoring costs a parse, and only when the reload failed.
//
// The reload that takes it owns it, on its stack, for the length of the
// reload; it holds no reference to the object.

#ifndef VELA_SRC_CFG_SNAPSHOT_H_
#define VELA_SRC_CFG_SNAPSHOT_H_

#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgXmlWriter.h>
#include <vela/platform/Types.h>

namespace Vela {

class Snapshot {
  public:
    void Take(CfgData& object);
    bool IsTaken() const { return bytes_ != nullptr; }
    // Whether the object took its content back. Never throws: it runs while
    // a failure, maybe an exception, is on its way to the caller, and that
    // failure is the one to report.
    bool Restore(CfgData& object) noexcept;

  private:
    CfgXmlWriter writer_;
    const unsigned char* bytes_ = nullptr;
    u64 size_ = 0;
};

}  // namespace Vela

#endif  // VELA_SRC_CFG_SNAPSHOT_H_
