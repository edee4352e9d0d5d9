// What the manager knows of each category's file, and what it decides from
// that: whether a save would change the file, what a save keeps of a file
// the manager did not write there (the bytes a load failed on as
// <name>.bad, an unseen edit as <name>.edited), and whether ReloadChanged
// finds the file changed.
//
// The manager owns one KnownFile per category; only its calls that hold its
// I/O lock touch them. Nothing here takes a lock.

#ifndef VELA_SRC_CFG_KNOWNFILES_H_
#define VELA_SRC_CFG_KNOWNFILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <vela/cfg/CfgData.h>
#include <vela/platform/Types.h>

#include "platform/AtomicFile.h"
#include "platform/FileStamp.h"
#include "platform/SeenFile.h"

namespace Vela {

// What the manager knows of one category's file: where it is and what was
// last read from it or written to it there.
struct KnownFile {
    std::wstring name;  // the object's file name, as last asked
    bool named = false;
    u64 dirGeneration = 0;  // of the directory `native` was formed in
    std::string native;     // the native form of its path, when `hasNative`
    bool hasNative = false;
    SeenFile seen;

    bool IsSeen() const { return hasNative && seen.IsKnownAt(native); }
};

// One category's file as ReloadChanged looks at it.
struct FileLook {
    u64 category = 0;
    bool held = false;                 // no reference: the object may be replaced meanwhile
    boost::shared_ptr<CfgData> fresh;  // made to learn the file name of a category not held
    KnownFile* file = nullptr;
    StampedRead read;
};

// Whether `bytes` are the document last read from or written to the file,
// which is still there: a save of them would change nothing, so none is made.
bool IsUnchanged(const KnownFile& file, const std::string& bytes);

// Remembers the document just written for a category, whose file has
// `stamp` (read at the name when the save gave none), taken no earlier than
// `takenAt`.
void RememberWritten(KnownFile& file, const std::string& bytes, FileStamp stamp,
                     std::int64_t takenAt);

// What a save keeps of the file whose last load failed. Its bytes replace an
// earlier copy; a file put at the name since (another manager's document,
// a link pointed elsewhere) is kept only where no copy is yet, so that the
// copy of the bytes that failed is never lost to it.
std::vector<KeepRule> BadFileRules(const FileStamp& failedFile);

constexpr char kEditedSuffix[] = ".edited";

// Adds to a save's rules the copy of a file changed on disk since it was
// last read or written, as `<name>.edited`.
void KeepUnseenEdit(KnownFile& file, std::vector<KeepRule>& rules);

// Whether the file changed since it was last read or written here (or
// counts as changed), or, for a held category, is gone; reads it then.
bool LookAt(FileLook& look);

}  // namespace Vela

#endif  // VELA_SRC_CFG_KNOWNFILES_H_
