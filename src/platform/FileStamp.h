// What identifies one version of a file without reading it: the manager
// compares stamps to tell a file it read or wrote from one put there since.

#ifndef VELA_PLATFORM_FILESTAMP_H_
#define VELA_PLATFORM_FILESTAMP_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace Vela {

/// Device, inode, size and the modification and status-change times of a
/// file, to the nanosecond, and its type. A default stamp names no file.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t type = 0;  // the S_IFMT bits of its mode
    std::int64_t size = -1;
    std::int64_t modified = 0;  // ns since the epoch
    std::int64_t changed = 0;   // ns since the epoch

    /// False for the default stamp: no file was seen.
    bool IsFile() const { return size >= 0; }

    /// The stamp of the file whose status `st` is.
    static FileStamp Of(const struct stat& st);

    /// Whether a change made within the file system's time resolution of
    /// `takenAt` (ns since the epoch, when the stamp was read) could leave
    /// the stamp as it is: the later of the two times is that close to it.
    bool IsRacy(std::int64_t takenAt) const;
};

bool operator==(const FileStamp& a, const FileStamp& b);

/// Whether `a` and `b` name one file holding the same bytes: device, inode,
/// type, size and modification time agree. The status-change time is left
/// out: a change of mode or owner, or a second name made or removed, moves
/// it and leaves the bytes as they were.
bool SameContent(const FileStamp& a, const FileStamp& b);
inline bool operator!=(const FileStamp& a, const FileStamp& b) {
    return !(a == b);
}

/// The stamp of the file at `native` (a UTF-8 path), following symbolic
/// links. 0 and `stamp` set; otherwise the errno (ENOENT or ENOTDIR when
/// nothing is there) and `stamp` the default.
int ReadFileStamp(const std::string& native, FileStamp& stamp);

/// Now, in ns since the epoch, on the clock file times are taken from.
std::int64_t StampClockNow();

}  // namespace Vela

#endif  // VELA_PLATFORM_FILESTAMP_H_
