#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DocumentFile.h"
#include "platform/Env.h"
#include "platform/File.h"

namespace Vela {

namespace {

constexpr char kTemporarySuffix[] = ".vela-tmp";
constexpr std::size_t kSuffixLength = sizeof kTemporarySuffix - 1;
constexpr std::size_t kRandomLength = 12;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kAlphabetSize = sizeof kAlphabet - 1;
// Fresh names collide only by chance or when a cleaner takes a file in the
// moment between its creation and its lock; either costs one more attempt.
constexpr int kMaxAttempts = 16;
// Another save holds the file's usual temporary name only between its
// flush and its rename; a save waits that long a few times, then takes a
// fresh name.
constexpr int kUsualNameAttempts = 4;
// Leftovers under fresh names are looked for by listing the directory, which
// costs with every file in it: on the first save of each file in a process,
// on every save that used a fresh name, and on every 64th save besides.
constexpr unsigned kSavesBetweenListings = 64;
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kCopyChunk = std::size_t{64} * 1024;

// A descriptor closed through the Env that opened it.
class EnvFd {
  public:
    explicit EnvFd(Env& env, int fd = -1) : env_(env), fd_(fd) {}
    ~EnvFd() { Reset(); }
    EnvFd(const EnvFd&) = delete;
    EnvFd& operator=(const EnvFd&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            env_.Close(fd_);
        fd_ = fd;
    }
    // Closes now; -1 and errno when the system reports an error at close.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 ? env_.Close(fd) : 0;
    }

  private:
    Env& env_;
    int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a file is: its directory as given to the system, the prefix that
// names files in it, and its own name.
struct Place {
    std::string dir;
    std::string prefix;
    std::string name;
};

Place Split(const std::string& path) {
    Place place;
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        place.dir = ".";
        place.name = path;
    } else {
        place.dir = slash == 0 ? "/" : path.substr(0, slash);
        place.prefix = path.substr(0, slash + 1);
        place.name = path.substr(slash + 1);
    }
    return place;
}

std::uint64_t Fnv1a(const std::string& s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// The part of a temporary's name that says whose it is: the file's own name,
// or a hash of it when the temporary's name would be too long.
std::string StemOf(const std::string& name) {
    if (2 + name.size() + kRandomLength + kSuffixLength <= NAME_MAX)
        return name;
    char hashed[24];
    std::snprintf(hashed, sizeof hashed, "#%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    return hashed;
}

void FillRandom(unsigned char* bytes, std::size_t size) {
    if (::getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size))
        return;
    // Early in boot the kernel's pool may not be ready; names need only be
    // unlikely to collide, and creation is exclusive anyway.
    thread_local std::mt19937_64 fallback(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::uint64_t pid = static_cast<std::uint64_t>(::getpid());
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((fallback() ^ (pid >> (i % 8))) & 0xff);
}

// The name a save gives its file between the flush and the rename, which
// the next save finds without looking further when the save was killed.
std::string UsualTemporaryPath(const Place& place, const std::string& stem) {
    return place.prefix + "." + stem + kTemporarySuffix;
}

std::string TemporaryPath(const Place& place, const std::string& stem) {
    unsigned char bytes[kRandomLength];
    FillRandom(bytes, sizeof bytes);
    std::string path = place.prefix + "." + stem + ".";
    for (unsigned char b : bytes)
        path += kAlphabet[b % kAlphabetSize];
    path += kTemporarySuffix;
    return path;
}

bool IsAlphabetChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `entry` is a name that a save of the file with this stem makes.
bool IsTemporaryOf(const std::string& entry, const std::string& stem) {
    const std::size_t head = 1 + stem.size();
    if (entry.size() < head + kSuffixLength || entry[0] != '.' ||
        entry.compare(1, stem.size(), stem) != 0 ||
        entry.compare(entry.size() - kSuffixLength, kSuffixLength, kTemporarySuffix) != 0)
        return false;
    // The usual name has nothing between the stem and the suffix; a fresh
    // one has a dot and the random letters.
    const auto first = entry.begin() + static_cast<std::ptrdiff_t>(head);
    const auto last = entry.end() - static_cast<std::ptrdiff_t>(kSuffixLength);
    return first == last || (last - first == 1 + static_cast<std::ptrdiff_t>(kRandomLength) &&
                             *first == '.' && std::all_of(first + 1, last, IsAlphabetChar));
}

// Whether any process may hold a lock on the file, as the kernel lists
// them. The list names a file by its file system's device and its inode, but
// stat gives btrfs subvolumes and overlay mounts devices of their own, so
// only the inode is compared: a lock on a file of the same inode number on
// another device keeps the file longer, never removes a live one. Unknown
// counts as locked, so the file is left alone.
bool IsLockedAnywhere(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    if (!locks)
        return true;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            unsigned int high = 0, low = 0;
            unsigned long long inode = 0;
            int used = 0;
            if (std::sscanf(field.c_str(), "%x:%x:%llu%n", &high, &low, &inode, &used) == 3 &&
                static_cast<std::size_t>(used) == field.size()) {
                if (inode == st.st_ino)
                    return true;
                break;
            }
        }
    }
    return false;
}

// Removes the temporary at `path` when no live save holds it. A live save
// holds its file locked from before the file had its name until it is
// renamed or removed, so a file we can lock is one whose save is gone. One
// we cannot open (another user's) is judged by the kernel's list of locks,
// but only where savers lock before naming (`lockedBeforeNamed`); otherwise
// a save could be caught between creating its file and locking it.
// True when nothing is left at `path`.
bool RemoveIfStale(Env& env, const std::string& path, bool lockedBeforeNamed) {
    struct stat named;
    if (RetryOnInterrupt([&] { return env.Lstat(path.c_str(), &named); }) != 0)
        return errno == ENOENT;
    if (!S_ISREG(named.st_mode))
        return false;
    EnvFd fd(env, RetryOnInterrupt([&] {
                 return env.Open(path.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
             }));
    if (!fd.IsOpen()) {
        return (errno == EACCES || errno == EPERM) && lockedBeforeNamed &&
               !IsLockedAnywhere(named) &&
               RetryOnInterrupt([&] { return env.Unlink(path.c_str()); }) == 0;
    }
    struct stat held;
    if (RetryOnInterrupt([&] { return env.Fstat(fd.Get(), &held); }) != 0 || !SameFile(held, named))
        return false;
    if (RetryOnInterrupt([&] { return env.Flock(fd.Get(), LOCK_EX | LOCK_NB); }) != 0)
        return false;
    // Holding the lock keeps any save from taking this file as its own. The
    // usual name is reused, though: a save may have renamed this file away
    // and another named its own file so since we looked.
    if (RetryOnInterrupt([&] { return env.Lstat(path.c_str(), &named); }) != 0)
        return errno == ENOENT;
    if (!SameFile(held, named))
        return false;
    return RetryOnInterrupt([&] { return env.Unlink(path.c_str()); }) == 0;
}

// True when no temporary of the file is left but `own`.
bool RemoveStaleTemporaries(Env& env, const Place& place, const std::string& stem,
                            const std::string& own, bool lockedBeforeNamed) {
    std::vector<std::string> names;
    if (env.ListDirectory(place.dir.c_str(), names) != 0)
        return false;
    bool allGone = true;
    for (const std::string& entry : names) {
        if (IsTemporaryOf(entry, stem) && place.prefix + entry != own)
            allGone = RemoveIfStale(env, place.prefix + entry, lockedBeforeNamed) && allGone;
    }
    return allGone;
}

// For each file this process saves, the saves since its directory was last
// listed for leftovers and none was left.
class Listings {
  public:
    bool Due(const std::string& target) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = saves_.find(target);
        return found == saves_.end() || ++found->second >= kSavesBetweenListings;
    }
    void Listed(const std::string& target, bool allGone) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (allGone)
            saves_[target] = 0;
        else
            saves_.erase(target);
    }

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, unsigned> saves_;
};

Listings& ProcessListings() {
    // Built in place and never destroyed, so that a thread still saving
    // while the process exits finds it whole.
    alignas(Listings) static unsigned char storage[sizeof(Listings)];
    static Listings* const listings = new (storage) Listings;
    return *listings;
}

int SyncDirectory(Env& env, const std::string& dir) {
    EnvFd fd(env, RetryOnInterrupt([&] {
                 return env.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
             }));
    if (!fd.IsOpen())
        return errno;
    return RetryOnInterrupt([&] { return env.Fsync(fd.Get()); }) == 0 ? 0 : errno;
}

// Gives the new file the old one's permission bits, owner and group as far
// as this process may set them. Where the group stays another, its bits go,
// so that no group gains access it did not have, and where the owner does,
// the set-user-ID bit. `lost` says whether either went, `now` what the file
// has.
int TakeOverAttributes(Env& env, int fd, const struct stat& old, bool& lost, Ownership& now) {
    struct stat mine;
    if (RetryOnInterrupt([&] { return env.Fstat(fd, &mine); }) != 0)
        return errno;
    bool ownerKept = old.st_uid == mine.st_uid;
    bool groupKept = old.st_gid == mine.st_gid;
    // Ownership first: changing the owner may clear set-user-ID bits.
    if (!ownerKept || !groupKept) {
        if (RetryOnInterrupt([&] { return env.Fchown(fd, old.st_uid, old.st_gid); }) == 0) {
            ownerKept = groupKept = true;
        } else if (errno != EPERM) {
            return errno;
        } else if (!groupKept) {
            // A member of the group may give it the file.
            if (RetryOnInterrupt(
                    [&] { return env.Fchown(fd, static_cast<uid_t>(-1), old.st_gid); }) == 0)
                groupKept = true;
            else if (errno != EPERM)
                return errno;
        }
    }
    mode_t bits = old.st_mode & 07777;
    if (!ownerKept)
        bits &= ~static_cast<mode_t>(S_ISUID);
    if (!groupKept)
        bits &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
    if (RetryOnInterrupt([&] { return env.Fchmod(fd, bits); }) != 0)
        return errno;
    lost = !ownerKept || !groupKept;
    now = {ownerKept ? old.st_uid : mine.st_uid, groupKept ? old.st_gid : mine.st_gid, bits};
    return 0;
}

// A file this save has just created beside the target, locked from before it
// had a name. Where the system allows, it is created without a name and
// named only between its flush and its rename, so that a killed save leaves
// nothing behind unless it dies in that moment; elsewhere it is created under
// a fresh temporary name. It is removed unless it was renamed away.
class NewFile {
  public:
    NewFile(Env& env, const Place& place, const std::string& stem)
        : env_(env), place_(place), stem_(stem), fd_(env), holder_(env) {}
    ~NewFile() {
        if (!path_.empty())
            RetryOnInterrupt([&] { return env_.Unlink(path_.c_str()); });
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // 0 or the errno. `mode` is the mode a brand-new file is made with;
    // `named` asks for a file created by name.
    int Create(mode_t mode, bool named = false);
    int Get() const { return fd_.Get(); }
    // The name the file has now; empty while it has none.
    const std::string& Path() const { return path_; }
    bool Unnamed() const { return unnamed_; }
    // Whether the file was named under a fresh name, the usual one being held.
    bool TookFreshName() const { return freshName_; }
    // Whether RenameTo failed because an unnamed file cannot be named here
    // (no /proc, or not allowed): a file created by name will do.
    bool CouldNotName() const { return couldNotName_; }
    // Writes, flushes and closes the file; 0 or the errno, with its step.
    int Finish(const char* data, std::size_t size, SaveFailure::Step& step);
    // 0 or the errno.
    int RenameTo(const std::string& target);
    // Names the file `target` where nothing has that name, or with `replace`
    // whatever has: `kept` says whether it now has it. 0 or the errno.
    int PutAt(const std::string& target, bool replace, bool& kept);
    // The status of the file, wherever it is now.
    int Status(struct stat& st) { return env_.Fstat(holder_.Get(), &st); }

  private:
    int CreateUnnamed(mode_t mode);
    int CreateNamed(mode_t mode);
    int Name();
    int LinkAs(const std::string& path);

    Env& env_;
    const Place& place_;
    const std::string& stem_;
    EnvFd fd_;
    // A second descriptor of the same file: it holds the lock while the first
    // is closed to learn of errors reported only at close.
    EnvFd holder_;
    std::string path_;
    bool unnamed_ = false;
    bool freshName_ = false;
    bool couldNotName_ = false;
};

int NewFile::Create(mode_t mode, bool named) {
    if (!named) {
        const int unnamed = CreateUnnamed(mode);
        if (unnamed != EOPNOTSUPP && unnamed != EISDIR && unnamed != EINVAL && unnamed != ENOENT &&
            unnamed != EPERM)
            return unnamed;
    }
    // No unnamed files here: create it by name.
    return CreateNamed(mode);
}

// An unnamed file, locked: no one can see it before it is locked.
int NewFile::CreateUnnamed(mode_t mode) {
    fd_.Reset(RetryOnInterrupt(
        [&] { return env_.Open(place_.dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode); }));
    if (!fd_.IsOpen())
        return errno;
    if (RetryOnInterrupt([&] { return env_.Flock(fd_.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        const int error = errno;
        fd_.Reset();
        return error;
    }
    holder_.Reset(RetryOnInterrupt([&] { return env_.Dup(fd_.Get()); }));
    if (!holder_.IsOpen())
        return errno;
    unnamed_ = true;
    return 0;
}

int NewFile::CreateNamed(mode_t mode) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::string path = TemporaryPath(place_, stem_);
        fd_.Reset(RetryOnInterrupt([&] {
            return env_.Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             mode);
        }));
        if (!fd_.IsOpen()) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // A cleaner may take the file before we lock it; then it is lost to
        // us (the cleaner removes it) and we start again.
        struct stat held, named;
        if (RetryOnInterrupt([&] { return env_.Flock(fd_.Get(), LOCK_EX | LOCK_NB); }) != 0) {
            if (errno != EWOULDBLOCK)
                return errno;
            continue;
        }
        if (RetryOnInterrupt([&] { return env_.Fstat(fd_.Get(), &held); }) != 0)
            return errno;
        if (RetryOnInterrupt([&] { return env_.Lstat(path.c_str(), &named); }) != 0 ||
            !SameFile(held, named))
            continue;
        path_ = path;
        holder_.Reset(RetryOnInterrupt([&] { return env_.Dup(fd_.Get()); }));
        return holder_.IsOpen() ? 0 : errno;
    }
    fd_.Reset();
    return EEXIST;
}

int NewFile::Finish(const char* data, std::size_t size, SaveFailure::Step& step) {
    step = SaveFailure::kWrite;
    if (!WriteFully(env_, fd_.Get(), data, size))
        return errno;
    step = SaveFailure::kFlush;
    if (RetryOnInterrupt([&] { return env_.Fsync(fd_.Get()); }) != 0)
        return errno;
    step = SaveFailure::kWrite;
    if (fd_.Close() != 0 && errno != EINTR)
        return errno;
    return 0;
}

int NewFile::LinkAs(const std::string& path) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", holder_.Get());
    if (RetryOnInterrupt([&] {
            return env_.Linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        }) != 0)
        return errno;
    path_ = path;
    return 0;
}

// Names the unnamed file: under the usual name, which a killed save may have
// left (then it goes) or another save may hold for a moment (then we wait
// for it a little), else under a fresh name.
int NewFile::Name() {
    const std::string usual = UsualTemporaryPath(place_, stem_);
    for (int attempt = 0; attempt < kUsualNameAttempts; ++attempt) {
        const int error = LinkAs(usual);
        if (error != EEXIST)
            return error;
        if (!RemoveIfStale(env_, usual, true))
            sched_yield();
    }
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const int error = LinkAs(TemporaryPath(place_, stem_));
        if (error != EEXIST) {
            freshName_ = error == 0;
            return error;
        }
    }
    return EEXIST;
}

int NewFile::PutAt(const std::string& target, bool replace, bool& kept) {
    if (replace) {
        const int error = RenameTo(target);
        kept = error == 0;
        return error;
    }
    int error = 0;
    if (path_.empty()) {
        // A link never replaces: the unnamed file gets the name or nothing.
        error = LinkAs(target);
        if (error == 0) {
            path_.clear();
            kept = true;
        }
        couldNotName_ = error == ENOENT || error == EPERM;
        return error == EEXIST ? 0 : error;
    }
    if (RetryOnInterrupt([&] { return env_.Link(path_.c_str(), target.c_str()); }) == 0) {
        kept = true;  // our own name goes with this object
        return 0;
    }
    if (errno == EEXIST)
        return 0;
    // No hard links here: the name is looked at first, and only another
    // save's copy made in between could be replaced.
    struct stat st;
    if (RetryOnInterrupt([&] { return env_.Lstat(target.c_str(), &st); }) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    if ((error = RenameTo(target)) == 0)
        kept = true;
    return error;
}

int NewFile::RenameTo(const std::string& target) {
    if (path_.empty()) {
        if (const int error = Name()) {
            couldNotName_ = error == ENOENT || error == EPERM;
            return error;
        }
    }
    if (RetryOnInterrupt([&] { return env_.Rename(path_.c_str(), target.c_str()); }) != 0)
        return errno;
    path_.clear();
    return 0;
}

// Follows symbolic links from `path` to the file they name, which need not
// exist. 0 with `exists` and its status `st`, or the errno.
int Resolve(Env& env, const std::string& path, std::string& resolved, struct stat& st,
            bool& exists) {
    resolved = path;
    for (int hop = 0;; ++hop) {
        if (RetryOnInterrupt([&] { return env.Lstat(resolved.c_str(), &st); }) != 0) {
            if (errno != ENOENT)
                return errno;
            exists = false;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return 0;
        }
        if (hop == kMaxLinkHops)
            return ELOOP;
        std::string link(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : PATH_MAX,
                         '\0');
        for (;;) {
            const ssize_t n = RetryOnInterrupt(
                [&] { return env.Readlink(resolved.c_str(), &link[0], link.size()); });
            if (n < 0)
                return errno;
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        if (link.empty())
            return ENOENT;
        if (link[0] != '/')
            link.insert(0, Split(resolved).prefix);
        resolved = std::move(link);
    }
}

// Copies the bytes of the open file `from` into `to`, no more than a load
// would read: a file that grows past that fails with EFBIG.
int CopyBytes(Env& env, int from, int to) {
    std::vector<char> chunk(kCopyChunk);
    u64 copied = 0;
    for (;;) {
        const ssize_t n =
            RetryOnInterrupt([&] { return env.Read(from, chunk.data(), chunk.size()); });
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        copied += static_cast<u64>(n);
        if (copied > kMaxDocumentBytes)
            return EFBIG;
        if (!WriteFully(env, to, chunk.data(), static_cast<std::size_t>(n)))
            return errno;
    }
}

// The file at the name that a keep starts from: open for reading where this
// process may read it, so that what is compared is what is kept, and its
// status.
struct OldFile {
    explicit OldFile(Env& env) : fd(env) {}
    EnvFd fd;
    struct stat st;
};

int OpenForKeeping(Env& env, const std::string& target, EnvFd& fd, struct stat& st) {
    fd.Reset(RetryOnInterrupt([&] {
        return env.Open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        0);
    }));
    if (!fd.IsOpen())
        return errno;
    if (RetryOnInterrupt([&] { return env.Fstat(fd.Get(), &st); }) != 0)
        return errno;
    return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

// 0 with `old` filled; ENOENT when the file went since it was resolved.
int OpenOldFile(Env& env, const std::string& target, OldFile& old) {
    const int error = OpenForKeeping(env, target, old.fd, old.st);
    if (error != EACCES && error != EPERM)
        return error;
    // Not ours to read; it may still be ours to link, by name.
    old.fd.Reset();
    if (RetryOnInterrupt([&] { return env.Lstat(target.c_str(), &old.st); }) != 0)
        return errno;
    return S_ISREG(old.st.st_mode) ? 0 : EINVAL;
}

bool Applies(const KeepRule& rule, const FileStamp& found) {
    switch (rule.condition) {
        case KeepRule::kSameFile:
            return SameContent(found, rule.stamp);
        case KeepRule::kOtherFile:
            return !SameContent(found, rule.stamp);
        default:
            return true;
    }
}

// The first rule that asks for a copy of the file `found` names, or -1.
int RuleFor(const std::vector<KeepRule>& rules, const FileStamp& found) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (Applies(rules[i], found))
            return static_cast<int>(i);
    }
    return -1;
}

// Where the copy goes and whether a file already there may be replaced.
struct CopyPlace {
    const std::string& path;
    bool replace;
};

// Puts the file at `from` (a name of our own) at `to.path`: replacing what
// is there, or only where nothing is. False in `kept` when the name was
// taken and may not be replaced.
int PutCopy(Env& env, const std::string& from, const CopyPlace& to, bool& kept) {
    if (to.replace) {
        if (RetryOnInterrupt([&] { return env.Rename(from.c_str(), to.path.c_str()); }) != 0)
            return errno;
        kept = true;
        return 0;
    }
    if (RetryOnInterrupt([&] { return env.Link(from.c_str(), to.path.c_str()); }) != 0)
        return errno == EEXIST ? 0 : errno;
    kept = true;
    return 0;
}

// Keeps the old file's bytes at `to`: a second name for its inode, so they
// keep its mode, owner and group, made under a temporary name and then put
// in place, so that the copy is whole or absent at any moment. The new name
// is checked to be the file `old` describes: the name may have been given
// to another file since it was opened (EAGAIN). `linked` says whether the
// link could be made, so that a copy is worth trying when not.
int KeepByLink(Env& env, const Place& place, const std::string& stem, const std::string& target,
               OldFile& old, const CopyPlace& to, bool& kept, bool& linked) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::string temp = TemporaryPath(place, stem);
        linked = false;
        if (RetryOnInterrupt([&] { return env.Link(target.c_str(), temp.c_str()); }) != 0) {
            if (errno == EEXIST)
                continue;
            // The file was renamed over since it was opened.
            return errno == ENOENT ? EAGAIN : errno;
        }
        linked = true;
        struct stat made;
        int error = 0;
        if (RetryOnInterrupt([&] { return env.Lstat(temp.c_str(), &made); }) != 0)
            error = errno;
        else if (!SameContent(FileStamp::Of(made), FileStamp::Of(old.st)))
            error = EAGAIN;
        // The old bytes may never have been flushed by whoever wrote them.
        EnvFd readable(env);
        if (error == 0 && !old.fd.IsOpen())
            readable.Reset(RetryOnInterrupt([&] {
                return env.Open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
            }));
        const int flushed = old.fd.IsOpen() ? old.fd.Get() : readable.Get();
        if (error == 0 && flushed >= 0 && RetryOnInterrupt([&] { return env.Fsync(flushed); }) != 0)
            error = errno;
        readable.Reset();
        if (error == 0 && (error = PutCopy(env, temp, to, kept)) == 0) {
            // A rename between two names of one file does nothing, and the
            // copy is one already when the bytes were kept before and the
            // file not replaced since; the temporary name must go all the
            // same.
            RetryOnInterrupt([&] { return env.Unlink(temp.c_str()); });
            return 0;
        }
        RetryOnInterrupt([&] { return env.Unlink(temp.c_str()); });
        // A cleaner took the name between our link and our rename.
        if (error != ENOENT)
            return error;
    }
    return EEXIST;
}

// Keeps the bytes as a copy in a file of our own, for when the old file
// cannot be linked: read from a descriptor whose file is checked to be the
// one `found` names, before and after the copy, and no more than a load
// would read.
int KeepByCopy(Env& env, const Place& place, const std::string& stem, const std::string& target,
               const FileStamp& found, const CopyPlace& to, bool& kept, bool& copyLost) {
    if (static_cast<u64>(found.size) > kMaxDocumentBytes)
        return EFBIG;
    for (bool named : {false, true}) {
        EnvFd from(env);
        struct stat st;
        int error = OpenForKeeping(env, target, from, st);
        if (error == 0 && !SameContent(FileStamp::Of(st), found))
            error = EAGAIN;
        if (error != 0)
            return error;
        NewFile copy(env, place, stem);
        error = copy.Create(0600, named);
        Ownership ownership;
        if (error == 0)
            error = TakeOverAttributes(env, copy.Get(), st, copyLost, ownership);
        if (error == 0)
            error = CopyBytes(env, from.Get(), copy.Get());
        if (error == 0 && (RetryOnInterrupt([&] { return env.Fstat(from.Get(), &st); }) != 0 ||
                           !SameContent(FileStamp::Of(st), found)))
            error = EAGAIN;  // changed while it was copied
        SaveFailure::Step step;
        if (error == 0)
            error = copy.Finish(nullptr, 0, step);
        if (error == 0)
            error = copy.PutAt(to.path, to.replace, kept);
        if (!copy.CouldNotName())
            return error;
    }
    return EPERM;
}

// Keeps the file at the name as the first of `rules` that asks for it, if
// any does, durably. A file that another save puts at the name meanwhile is
// judged afresh. 0 when the save may go on.
int KeepOldFile(Env& env, const Place& place, const std::string& stem, const std::string& target,
                const std::vector<KeepRule>& rules, Listings& listings, SaveFailure& outcome) {
    bool listed = false;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        OldFile old(env);
        if (const int error = OpenOldFile(env, target, old))
            return error == ENOENT ? 0 : error;  // gone: nothing to keep
        const FileStamp found = FileStamp::Of(old.st);
        const int rule = RuleFor(rules, found);
        if (rule < 0)
            return 0;
        if (!listed) {
            // Keeping links the old bytes under a fresh name: clear what
            // saves killed at that point left first, so that kills in a row
            // cannot pile such names up. Only then: the listing costs with
            // every file in the directory, and most saves keep nothing.
            listings.Listed(target, RemoveStaleTemporaries(env, place, stem, std::string(), false));
            listed = true;
        }
        const std::string path = target + rules[rule].suffix;
        const CopyPlace to{path, rules[rule].replace};
        bool kept = false, linked = false;
        int error = KeepByLink(env, place, stem, target, old, to, kept, linked);
        if (error != 0 && !linked && error != ENAMETOOLONG && error != EAGAIN)
            error =
                KeepByCopy(env, place, stem, target, found, to, kept, outcome.copyOwnershipLost);
        if (error == EAGAIN)
            continue;
        if (error == 0 && kept)
            error = SyncDirectory(env, place.dir);
        if (error == 0 && kept) {
            outcome.keptAs = path;
            outcome.keptRule = rule;
            outcome.keptSuffix = rules[rule].suffix;
        }
        return error;
    }
    return EAGAIN;
}

bool Fail(SaveFailure& outcome, SaveFailure::Step step, int error) {
    outcome.step = step;
    outcome.error = error;
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const char* data, std::size_t size,
                         bool keepExisting, SaveFailure& outcome) {
    SaveRequest request;
    request.data = data;
    request.size = size;
    if (keepExisting) {
        request.keep.emplace_back();
        request.keep.back().suffix = ".bad";
    }
    return WriteFileAtomically(path, request, outcome);
}

bool WriteFileAtomically(const std::string& path, const SaveRequest& request,
                         SaveFailure& outcome) {
    const char* const data = request.data;
    const std::size_t size = request.size;
    outcome = SaveFailure();
    if (size > kMaxDocumentBytes) {
        outcome.tooLarge = true;
        return Fail(outcome, SaveFailure::kWrite, EFBIG);
    }
    Env& env = *Env::Current();
    std::string target;
    struct stat old;
    bool exists = false;
    if (const int error = Resolve(env, path, target, old, exists))
        return Fail(outcome, SaveFailure::kCreate, error);
    outcome.target = target;
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a FIFO would be replaced by a regular file, and reading
        // it to keep its bytes might never end.
        outcome.refusedType = old.st_mode & S_IFMT;
        return Fail(outcome, SaveFailure::kCreate, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    }
    const Place place = Split(target);
    outcome.directory = place.dir;
    if (place.name.empty() || place.name == "." || place.name == "..")
        return Fail(outcome, SaveFailure::kCreate, EISDIR);
    const std::string stem = StemOf(place.name);

    Listings& listings = ProcessListings();
    if (!request.keep.empty() && exists) {
        if (const int error =
                KeepOldFile(env, place, stem, target, request.keep, listings, outcome))
            return Fail(outcome, SaveFailure::kCreate, error);
    }
    for (bool named : {false, true}) {
        // An existing file's content never sits in a file more open than it:
        // the new one starts private and takes the old one's mode before any
        // byte.
        NewFile file(env, place, stem);
        int error = file.Create(exists ? 0600 : 0666, named);
        // Saves of files created by name leave leftovers under fresh names.
        const bool list = error == 0 && (!file.Unnamed() || listings.Due(target));
        if (list)
            listings.Listed(target,
                            RemoveStaleTemporaries(env, place, stem, file.Path(), file.Unnamed()));
        if (error == 0 && exists)
            error = TakeOverAttributes(env, file.Get(), old, outcome.ownershipLost, outcome.after);
        if (outcome.ownershipLost)
            outcome.before = {old.st_uid, old.st_gid, old.st_mode & 07777u};
        if (error != 0)
            return Fail(outcome, SaveFailure::kCreate, error);
        SaveFailure::Step step;
        if ((error = file.Finish(data, size, step)) != 0)
            return Fail(outcome, step, error);
        if ((error = file.RenameTo(target)) != 0) {
            if (file.CouldNotName() && !named)
                continue;
            return Fail(outcome, SaveFailure::kRename, error);
        }
        struct stat written;
        if (file.Status(written) == 0)
            outcome.written = FileStamp::Of(written);
        if (file.TookFreshName() && !list)
            listings.Listed(target, RemoveStaleTemporaries(env, place, stem, "", true));
        break;
    }
    outcome.replaced = true;
    if (!request.flushDirectory)
        return true;
    if (const int error = SyncDirectory(env, place.dir))
        return Fail(outcome, SaveFailure::kFlushDirectory, error);
    return true;
}

int FlushDirectory(const std::string& dir) {
    return SyncDirectory(*Env::Current(), dir);
}

int MakeDirectories(const std::string& native, bool parents) {
    Env& env = *Env::Current();
    std::string path = native;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return ENOENT;
    struct stat st;
    if (RetryOnInterrupt([&] { return env.Stat(path.c_str(), &st); }) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // Each missing level from the top down; a level that cannot be made is
    // not fatal by itself (it may exist where we cannot look), so the answer
    // is what the last level says.
    std::vector<std::string> levels;
    if (parents) {
        for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            if (path[slash - 1] != '/')
                levels.push_back(path.substr(0, slash));
        }
    }
    levels.push_back(path);
    int error = 0;
    for (const std::string& level : levels) {
        if (RetryOnInterrupt([&] { return env.Mkdir(level.c_str(), 0777); }) != 0) {
            error = errno;
            continue;
        }
        // Made here: it must survive a power cut along with what goes in it.
        error = SyncDirectory(env, Split(level).dir);
    }
    if (error == EEXIST && RetryOnInterrupt([&] { return env.Stat(path.c_str(), &st); }) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return error;
}

}  // namespace Vela
