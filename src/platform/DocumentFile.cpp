#include "platform/DocumentFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "platform/File.h"

namespace Vela {

namespace {

int OpenForReading(const char* native) {
    // O_NONBLOCK so that opening a FIFO cannot hang, O_NOCTTY so that a
    // terminal never becomes the process's own; either is refused after the
    // open as anything but a regular file is.
    for (;;) {
        const int fd = ::open(native, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

FileReadStatus Failed(int code, std::string& bytes, int& error) {
    bytes.clear();
    error = code;
    return code == ENOENT || code == ENOTDIR ? FileReadStatus::kMissing
                                             : FileReadStatus::kUnreadable;
}

}  // namespace

const char* FileTypeName(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a directory";
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "a file of an unknown type";
    }
}

FileReadStatus ReadDocumentFile(const std::string& native, std::string& bytes, int& error,
                                FileStamp* stamp) {
    if (stamp != nullptr)
        *stamp = FileStamp();
    ScopedFd fd(OpenForReading(native.c_str()));
    struct stat st;
    if (!fd.IsOpen()) {
        const int code = errno;
        // A file this process may not read is still a file that was found.
        if (stamp != nullptr && ::stat(native.c_str(), &st) == 0)
            *stamp = FileStamp::Of(st);
        return Failed(code, bytes, error);
    }
    if (::fstat(fd.Get(), &st) != 0)
        return Failed(errno, bytes, error);
    if (stamp != nullptr)
        *stamp = FileStamp::Of(st);
    if (!S_ISREG(st.st_mode))
        return Failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, bytes, error);
    if (static_cast<u64>(st.st_size) > kMaxDocumentBytes) {
        Failed(EFBIG, bytes, error);
        return FileReadStatus::kTooLarge;
    }
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return Failed(ENOMEM, bytes, error);
    }
    // A file that shrank since the fstat gives what it still holds.
    const long got = bytes.empty() ? 0 : ReadFully(fd.Get(), &bytes[0], bytes.size());
    if (got < 0)
        return Failed(errno, bytes, error);
    bytes.resize(static_cast<std::size_t>(got));
    error = 0;
    return FileReadStatus::kRead;
}

}  // namespace Vela
