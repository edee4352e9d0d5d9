#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "platform/File.h"

namespace Vela {

namespace {

// Another saver may unlink or rename the temporary between our open and our
// lock; each such loss costs one retry, so this bound is never reached unless
// something keeps replacing the file on purpose.
constexpr int kMaxLockAttempts = 100;

std::uint64_t Fnv1a(const std::string& s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// ".name.tmp", or a hashed name of fixed length when that would be too long;
// fixed so that a killed save leaves one temporary that the next one reuses.
std::string TemporaryName(const std::string& name) {
    std::string temp = "." + name + ".tmp";
    if (temp.size() <= NAME_MAX)
        return temp;
    char hashed[32];
    std::snprintf(hashed, sizeof hashed, ".%016llx.tmp",
                  static_cast<unsigned long long>(Fnv1a(name)));
    return hashed;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens and locks the temporary, and gives its status in `held`. Succeeds
// only when the locked file is still the one the name points to: a saver that
// held the lock before us may have renamed it over the target or unlinked it.
bool OpenLockedTemporary(const std::string& temp, ScopedFd& fd, struct stat& held) {
    for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
        // No O_TRUNC: the content belongs to whoever holds the lock. A name
        // that is a symbolic link or a FIFO is refused rather than followed or
        // waited on.
        fd.Reset(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
        if (!fd.IsOpen())
            return false;
        int rc;
        do {
            rc = ::flock(fd.Get(), LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            return false;
        struct stat named;
        if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode))
            return false;
        if (::lstat(temp.c_str(), &named) == 0 && SameFile(held, named))
            return true;
    }
    fd.Reset();
    return false;
}

// Gives the temporary the target's permission bits, and its owner when we are
// allowed to, so that replacing the file does not change who may read it.
// `mine` is the temporary's current status; nothing is called for what is
// already right.
bool TakeOverAttributes(int fd, const struct stat& mine, const std::string& target) {
    struct stat old;
    if (::stat(target.c_str(), &old) != 0)
        return true;
    // Ownership first: changing the owner may clear set-user-ID bits.
    if ((old.st_uid != mine.st_uid || old.st_gid != mine.st_gid) && ::geteuid() == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            return false;
    }
    const mode_t bits = old.st_mode & 07777;
    if (bits != (mine.st_mode & 07777) && ::fchmod(fd, bits) != 0)
        return false;
    return true;
}

bool SyncDirectory(const std::string& dir) {
    ScopedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.IsOpen() && ::fsync(fd.Get()) == 0;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const char* data, std::size_t size) {
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string temp = (slash == std::string::npos ? "" : dir) + TemporaryName(name);

    ScopedFd fd;
    struct stat held;
    if (!OpenLockedTemporary(temp, fd, held))
        return false;
    // From here the temporary is ours until it is renamed: on failure remove
    // it while we still hold the lock, so no other saver is disturbed. It is
    // emptied only when a killed save left content in it: truncating an empty
    // file still dirties its inode, and it may clear set-user-ID bits, so the
    // status is taken again after it. The target's permission bits go on
    // before the content, which thus never sits in a file more open than the
    // one it replaces.
    const bool emptied =
        held.st_size == 0 || (::ftruncate(fd.Get(), 0) == 0 && ::fstat(fd.Get(), &held) == 0);
    const bool written = emptied && TakeOverAttributes(fd.Get(), held, path) &&
                         WriteFully(fd.Get(), data, size) && ::fsync(fd.Get()) == 0 &&
                         ::rename(temp.c_str(), path.c_str()) == 0;
    if (!written) {
        ::unlink(temp.c_str());
        return false;
    }
    return SyncDirectory(dir);
}

}  // namespace Vela
