// Small POSIX file helpers shared by the reader, the writer and FileSys.

#ifndef VELA_PLATFORM_FILE_H_
#define VELA_PLATFORM_FILE_H_

#include <cstddef>

namespace Vela {

/// Owns a file descriptor and closes it when it goes out of scope.
class ScopedFd {
  public:
    explicit ScopedFd(int fd = -1) : fd_(fd) {}
    ~ScopedFd() { Reset(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Reset(int fd = -1);

  private:
    int fd_;
};

/// Reads up to `size` bytes, retrying after signals and short reads; stops
/// early only at the end of the file. The count read, or -1 on error.
long ReadFully(int fd, void* data, std::size_t size);

/// Writes all `size` bytes, retrying after signals and short writes.
bool WriteFully(int fd, const void* data, std::size_t size);

}  // namespace Vela

#endif  // VELA_PLATFORM_FILE_H_
