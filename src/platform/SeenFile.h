// What a program last read from or wrote to one file, and whether the file
// holds something else now: the manager's memory of each configuration file,
// so that it reloads only what changed and never writes over an edit unseen.

#ifndef VELA_PLATFORM_SEENFILE_H_
#define VELA_PLATFORM_SEENFILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/DocumentFile.h"
#include "platform/FileStamp.h"

namespace Vela {

/// One read of a document file, with the stamp of the file read.
struct StampedRead {
    FileReadStatus status = FileReadStatus::kMissing;
    int error = 0;             // errno after a failure
    std::string bytes;         // the file's content after kRead
    FileStamp stamp;           // of the file found; the default when none was
    std::int64_t takenAt = 0;  // the clock just before the file was opened
};

/// Reads the document file at `native` (UTF-8) into `read`.
void ReadStamped(const std::string& native, StampedRead& read);

/// The stamp of a file and a digest of its bytes, as last read or written at
/// one path. Holds no bytes: about 80 bytes a file.
///
/// A file counts as changed when its stamp differs and its bytes differ.
/// Where the stamp cannot tell (the file's last change was within the file
/// system's time resolution of the moment the stamp was taken, so a later
/// edit of the same size could leave it as it was), the bytes are compared.
class SeenFile {
  public:
    enum Change { kSame, kChanged, kGone };

    /// Whether anything was seen at `native`: false for a new record and
    /// after a change of path.
    bool IsKnownAt(const std::string& native) const { return known_ && path_ == native; }
    /// Whether a file was there when last seen.
    bool HadFile() const { return stamp_.IsFile(); }
    /// The stamp of the file last seen; the default when there was none.
    const FileStamp& Stamp() const { return stamp_; }
    /// Whether `size` bytes at `data` are those last read or written.
    bool Holds(const char* data, std::size_t size) const;

    /// Remembers what a read of `native` found: the bytes, or no file.
    void Saw(const std::string& native, const StampedRead& read);
    /// Remembers the bytes just written at `native`, whose file has `stamp`,
    /// taken at `takenAt` (the clock before the stamp was read).
    void Wrote(const std::string& native, const char* data, std::size_t size,
               const FileStamp& stamp, std::int64_t takenAt);

    /// Compares the file at `native`, known to this record, with what was
    /// seen: one stat while the stamp tells. Otherwise the file is read into
    /// `read` (`*readDone` set) and its digest compared; when only the stamp
    /// moved (a touch, the same bytes written again), the new stamp is taken
    /// as seen, so that the next look is one stat again. kGone: a file was
    /// there and no file is now (nor one that can be looked at).
    Change Look(const std::string& native, StampedRead& read, bool* readDone);

  private:
    std::string path_;
    bool known_ = false;
    bool hasBytes_ = false;  // the digest is of bytes read or written
    FileStamp stamp_;        // the default: no file was there
    std::uint64_t digest_ = 0;
    std::int64_t takenAt_ = 0;
};

}  // namespace Vela

#endif  // VELA_PLATFORM_SEENFILE_H_
