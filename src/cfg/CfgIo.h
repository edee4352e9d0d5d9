// How the manager keeps file work out of its lock while calling an object's
// own Load and Save.
//
// The manager reads a document's bytes before it takes its lock and writes
// them after it has released it; in between it calls the object's virtual
// Load(path) or Save(path), which a host may override. These records,
// installed on the calling thread for the length of that one call, let the
// base CfgData::Load take the bytes already read instead of reading the file,
// and CfgData::Save hand its document back instead of writing it. Both also
// say why they failed (see CfgDiagnose.h). Outside such a call CfgData reads and writes files
// itself, as a host calling it directly expects.

#ifndef VELA_SRC_CFG_CFGIO_H_
#define VELA_SRC_CFG_CFGIO_H_

#include <cerrno>
#include <string>
#include <vector>

#include <vela/cfg/CfgError.h>

#include "platform/DocumentFile.h"
#include "platform/Path.h"

namespace Vela {

/// The file that CfgData::Load(path) is about to read, read already.
struct PendingLoad {
    std::wstring path;  // as the object is asked to load it
    FileReadStatus status = FileReadStatus::kMissing;
    int error = 0;      // errno for kUnreadable
    FileStamp stamp;    // of the file found, the default stamp when none was
    std::string bytes;  // the file's content for kRead
    // Whether the base Load may give `bytes` to its reader instead of a copy:
    // set for the last load that reads them. Once given (`spent`), a second
    // base Load in the same call (a host's Load calling it twice) reads the
    // file again.
    bool handOver = false;
    bool spent = false;
    CfgError report;                 // why the load failed, when the base Load saw it
    std::vector<CfgError> warnings;  // of a load that succeeded
};

/// Reads the file at `pending.path` into `pending`, as the manager does
/// before a load.
inline void ReadPending(PendingLoad& pending) {
    std::string native;
    if (ToNativePath(pending.path, native)) {
        pending.status = ReadDocumentFile(native, pending.bytes, pending.error, &pending.stamp);
    } else {
        pending.status = FileReadStatus::kUnreadable;
        pending.error = EINVAL;
    }
    pending.spent = false;
}

/// The document that CfgData::Save(path) made, not written yet.
struct PendingSave {
    std::wstring path;  // as the object is asked to save it
    bool captured = false;
    std::string bytes;
    CfgError report;  // why the save failed, when the base Save saw it
};

/// Where CfgXmlReader::Refuse and Warn put what the object's LoadXml tells
/// them during a manager's load: only the reader of that load writes here (a
/// nested load has a reader of its own).
struct LoadRecords {
    const void* reader = nullptr;
    const std::wstring* path = nullptr;  // the load's, which outlives the records
    CfgError refusal;                    // the first Refuse
    std::vector<CfgError>* warnings = nullptr;
};

/// Installed while a held object is given back the content it had before a
/// failed reload: that content is the object's own, so the field rules,
/// which judge what a file says, do not apply to it.
struct RestoringLoad {};

/// Installs `pending` for the calling thread while the object is called;
/// restores what was there before, so that a nested manager call works.
template <typename Pending>
class ScopedPending {
  public:
    explicit ScopedPending(Pending* pending) : previous_(current_) { current_ = pending; }
    ~ScopedPending() { current_ = previous_; }
    ScopedPending(const ScopedPending&) = delete;
    ScopedPending& operator=(const ScopedPending&) = delete;

    /// The record installed for `path` on this thread, or null.
    static Pending* For(const std::wstring& path) {
        return current_ != nullptr && current_->path == path ? current_ : nullptr;
    }
    /// The record installed on this thread, or null.
    static Pending* Current() { return current_; }

  private:
    Pending* previous_;
    static thread_local Pending* current_;
};

template <typename Pending>
thread_local Pending* ScopedPending<Pending>::current_ = nullptr;

}  // namespace Vela

#endif  // VELA_SRC_CFG_CFGIO_H_
