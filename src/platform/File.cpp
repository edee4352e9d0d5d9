/*
 * Closes owned descriptors and turns partial, interruptible reads and writes into whole transfers,
 * looping until the size is met, the input ends or a real error occurs.
 */
#include "platform/File.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Env.h"

namespace Vela {

void ScopedFd::Reset(int fd) {
    // Not retried on EINTR: on Linux the descriptor is released either way.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int ScopedFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

long ReadFully(int fd, void* data, std::size_t size) {
    Env& env = *Env::Current();
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = env.Read(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes already read are not reported: the caller gets only -1.
            return -1;
        }
        // End of file: a 10-byte file read with size 16 returns 10.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool WriteFully(Env& env, int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = env.Write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write of 0 bytes sets no errno, and retrying it could loop forever, so it becomes
            // an error here.
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace Vela
