#include "platform/FileStamp.h"

#include <cerrno>
#include <ctime>

namespace Vela {

namespace {

// Coarse file-system clocks (FAT keeps 2 s, ext3 1 s, many kernels tick the
// file time only once per jiffy): a stamp this close to its file's last
// change cannot tell a later change of the same size.
constexpr std::int64_t kRacyWindow = 2'000'000'000;

std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

FileStamp FileStamp::Of(const struct stat& st) {
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.type = static_cast<std::uint32_t>(st.st_mode & S_IFMT);
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.modified = Nanoseconds(st.st_mtim);
    stamp.changed = Nanoseconds(st.st_ctim);
    return stamp;
}

bool FileStamp::IsRacy(std::int64_t takenAt) const {
    const std::int64_t last = modified > changed ? modified : changed;
    return takenAt - last < kRacyWindow;
}

bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.type == b.type && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

bool SameContent(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.type == b.type && a.size == b.size &&
           a.modified == b.modified;
}

int ReadFileStamp(const std::string& native, FileStamp& stamp) {
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        stamp = FileStamp();
        return errno;
    }
    stamp = FileStamp::Of(st);
    return 0;
}

std::int64_t StampClockNow() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

}  // namespace Vela
