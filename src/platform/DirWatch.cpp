#include "platform/DirWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vela {

namespace {

// Every change to an entry of the directory, and the loss of the directory
// itself; IN_EXCL_UNLINK leaves out files already unlinked.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// The watch is gone or follows a directory that is no longer at the path.
constexpr std::uint32_t kWatchLost = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

}  // namespace

DirWatch::~DirWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int DirWatch::Fd() {
    if (fd_ < 0 && !failed_) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        failed_ = fd_ < 0;
        Arm();
    }
    if (fd_ < 0 || dir_.empty()) {
        return -1;
    }
    // A directory that is not there yet is watched once it is made.
    return Watched() || error_ == ENOENT || error_ == ENOTDIR ? fd_ : -1;
}

void DirWatch::Follow(const std::string& native) {
    if (native == dir_) {
        return;
    }
    Unwatch();
    dir_ = native;
    Arm();
}

void DirWatch::Arm() {
    if (fd_ < 0 || Watched() || dir_.empty()) {
        return;
    }
    wd_ = ::inotify_add_watch(fd_, dir_.c_str(), kEvents);
    error_ = wd_ < 0 ? errno : 0;
}

void DirWatch::Unwatch() {
    if (Watched()) {
        ::inotify_rm_watch(fd_, wd_);
        wd_ = -1;
    }
    error_ = 0;
}

void DirWatch::Drain() {
    if (fd_ < 0) {
        return;
    }
    bool rearm = false;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            if ((event.mask & IN_Q_OVERFLOW) != 0 ||
                (event.wd == wd_ && (event.mask & kWatchLost) != 0)) {
                rearm = true;
            }
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    if (rearm) {
        // After IN_IGNORED the kernel has dropped the watch already; removing
        // it again fails harmlessly.
        Unwatch();
    }
    Arm();
}

}  // namespace Vela
