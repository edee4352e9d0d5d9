// Small POSIX file helpers shared by the reader, the writer and FileSys.

#ifndef VELA_PLATFORM_FILE_H_
#define VELA_PLATFORM_FILE_H_

#include <cstddef>

namespace Vela {

class Env;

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
    /// Gives up the descriptor without closing it.
    int Release();

  private:
    int fd_;
};

/// Reads up to `size` bytes through Env::Current(), retrying after signals
/// and short reads; stops early only at the end of the file. The count read,
/// or -1 on error.
long ReadFully(int fd, void* data, std::size_t size);

/// Writes all `size` bytes through `env`, retrying after signals and short
/// writes. False with errno set on failure.
bool WriteFully(Env& env, int fd, const void* data, std::size_t size);

}  // namespace Vela

#endif  // VELA_PLATFORM_FILE_H_
