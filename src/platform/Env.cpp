/*
 * Forwards file operations to the matching POSIX calls and picks, through one process-wide atomic
 * pointer, the Env that receives them. A null pointer stands for the system's own object, so
 * nothing has to be installed before the first operation. ScopedEnv swaps the pointer and later
 * puts back what it held; release and acquire ordering lets a thread that loads an installed
 * object see it fully built.
 */
#include "platform/Env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace Vela {

namespace {

Env& SystemEnv() {
    // Built on first use, so a call made during static initialization still finds it.
    static Env system;
    return system;
}

std::atomic<Env*> installed{nullptr};

}  // namespace

Env::~Env() = default;

Env* Env::Current() {
    Env* env = installed.load(std::memory_order_acquire);
    return env != nullptr ? env : &SystemEnv();
}

int Env::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

int Env::Close(int fd) {
    return ::close(fd);
}

int Env::Dup(int fd) {
    // Unlike plain dup, this sets close-on-exec on the copy, so an exec'd program does not inherit
    // it; 0 allows the lowest free descriptor.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

ssize_t Env::Read(int fd, void* data, size_t size) {
    return ::read(fd, data, size);
}

ssize_t Env::Write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}

int Env::Fsync(int fd) {
    return ::fsync(fd);
}

int Env::Fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}

int Env::Fchown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}

int Env::Fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

int Env::Flock(int fd, int operation) {
    return ::flock(fd, operation);
}

int Env::Lstat(const char* path, struct stat* st) {
    return ::lstat(path, st);
}

int Env::Stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}

ssize_t Env::Readlink(const char* path, char* buffer, size_t size) {
    return ::readlink(path, buffer, size);
}

int Env::Link(const char* from, const char* to) {
    return ::link(from, to);
}

int Env::Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    return ::linkat(fromDir, from, toDir, to, flags);
}

int Env::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int Env::Unlink(const char* path) {
    return ::unlink(path);
}

int Env::Mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}

int Env::ListDirectory(const char* dir, std::vector<std::string>& names) {
    DIR* d = ::opendir(dir);
    if (d == nullptr)
        return -1;
    // readdir gives null both at the end and on error; only an errno cleared beforehand tells them
    // apart.
    errno = 0;
    while (const struct dirent* entry = ::readdir(d)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.emplace_back(name);
    }
    // Saved because closedir may overwrite it. After a failure `names` keeps the entries already
    // appended.
    const int error = errno;
    ::closedir(d);
    errno = error;
    return error == 0 ? 0 : -1;
}

ScopedEnv::ScopedEnv(Env* env) : replaced_(installed.exchange(env, std::memory_order_acq_rel)) {}

ScopedEnv::~ScopedEnv() {
    installed.store(replaced_, std::memory_order_release);
}

}  // namespace Vela
