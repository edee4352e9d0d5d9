// What the manager says of each category's last load or save: the failure
// that GetLastError gives, the warnings that GetWarnings gives, and what the
// next save keeps of a file the last load could not use.
//
// The manager owns one and guards it with its data lock; it takes no lock of
// its own.

#ifndef VELA_SRC_CFG_CATEGORYRECORDS_H_
#define VELA_SRC_CFG_CATEGORYRECORDS_H_

#include <map>
#include <string>
#include <vector>

#include <vela/cfg/CfgError.h>
#include <vela/platform/Types.h>

#include "cfg/CfgIo.h"
#include "platform/AtomicFile.h"
#include "platform/FileStamp.h"

namespace Vela {

// What a category's last load or save left, when it failed; a category
// whose last try succeeded has none.
struct CategoryState {
    CfgError error;
    // The file exists but its last load could not use it, so the next save
    // keeps its bytes as <name>.bad before replacing it: the bytes of that
    // file, `failedFile`, and not whatever another writer put there since.
    bool keepFile = false;
    FileStamp failedFile;
    // The last save put its document at the name but could not flush this
    // directory: a save of the same bytes, which writes nothing, flushes it.
    std::string unflushedDirectory;
};

// What the manager was doing when host code threw.
enum class HostCall { kLoading, kSaving, kResetting, kComparing };

class CategoryRecords {
  public:
    // kOk with the category's last failure in `error`, or kNotHeld.
    int GetLastError(u64 category, CfgError& error) const;
    // kOk with the warnings of the category's last load appended, or
    // kNotHeld when it had none.
    int GetWarnings(u64 category, std::vector<CfgError>& warnings) const;
    // The category's state, or null when it has none.
    CategoryState* Find(u64 category);

    void RecordSuccess(u64 category);
    void RecordFailure(u64 category, const CfgError& error);
    // `contentKept`: false when a held object could not be given back what
    // it held before the load.
    void RecordLoadFailure(u64 category, PendingLoad& pending, int result, bool contentKept = true);
    // Called from a handler: the exception on its way says what was thrown.
    void RecordException(u64 category, const std::wstring& path, HostCall call,
                         bool contentKept = true);
    void RecordSave(u64 category, const std::wstring& path, const SaveFailure& outcome,
                    bool written);
    // Records that a save that succeeded kept an edit it had not seen.
    void RecordEditKept(u64 category, const std::wstring& path, const SaveFailure& outcome);
    // After a load that succeeded: a load with warnings used its default
    // for some value, so the file's own text is kept by the next save.
    void RecordWarnings(u64 category, PendingLoad& pending);

  private:
    std::map<u64, CategoryState> states_;
    // The warnings of each category's last load, when it had any.
    std::map<u64, std::vector<CfgError>> warnings_;
};

}  // namespace Vela

#endif  // VELA_SRC_CFG_CATEGORYRECORDS_H_
