// The saves of one manager call that wait for their directories' flush.
//
// A call that saves several categories renames each new file into place as
// it goes (each flushed before its rename), and flushes each directory once,
// after the last rename into it, before the call returns: the renames reach
// the disk together instead of one flush each. At a power cut meanwhile
// each name holds its old file or its new one. A save counts as done only
// once its directory is flushed.

#ifndef VELA_SRC_CFG_SAVEBATCH_H_
#define VELA_SRC_CFG_SAVEBATCH_H_

#include <string>
#include <vector>

#include <vela/platform/Types.h>

#include "platform/AtomicFile.h"

namespace Vela {

class SaveBatch {
  public:
    struct Save {
        u64 category;
        std::wstring path;    // as the object was asked to save it
        SaveFailure outcome;  // `directory` is the one it waits for
    };

    /// A save whose document is at its name, its directory not flushed yet.
    void Add(u64 category, const std::wstring& path, const SaveFailure& outcome);

    bool Empty() const { return saves_.empty(); }

    /// Flushes each directory of the saves added once. A save in a directory
    /// whose flush failed has it in its outcome (kFlushDirectory and the
    /// errno). Gives the saves in the order added and forgets them.
    std::vector<Save> Flush();

  private:
    std::vector<Save> saves_;
};

}  // namespace Vela

#endif  // VELA_SRC_CFG_SAVEBATCH_H_
