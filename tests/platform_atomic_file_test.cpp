// The atomic save under faults: every system call of the save failing in
// turn (through the library's file seam), interrupted calls, other users and
// savers in the same directory, symbolic links, owners and groups, and the
// `.bad` copy of a file the library could not read.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/DocumentFile.h"
#include "platform/Env.h"
#include "platform/FileStamp.h"
#include "support/HeldFirstWrite.h"
#include "support/Scratch.h"

namespace {

using Vela::SaveFailure;
using vela_test::ReadFile;
using vela_test::ScratchDir;
using vela_test::WriteFile;
namespace fs = vela_test::fs;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kOtherGroup = 20;

const std::string kOld = "<r v=\"old\"/>\n";
const std::string kNew = "<r v=\"new\"/>\n";

bool Save(const fs::path& path, const std::string& bytes, bool keep, SaveFailure& outcome) {
    return Vela::WriteFileAtomically(path.string(), bytes.data(), bytes.size(), keep, outcome);
}

bool Save(const fs::path& path, const std::string& bytes = kNew, bool keep = false) {
    SaveFailure outcome;
    return Save(path, bytes, keep, outcome);
}

// Names in `dir` that a save makes for its temporaries.
std::set<std::string> Temporaries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".vela-tmp") == 0)
            names.insert(name);
    }
    return names;
}

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// The system calls a fault can be put on.
enum class Call {
    kOpen,        // opening or creating a file (not a directory)
    kOpenDir,     // opening a directory to flush it
    kCreateFile,  // creating a new file (unnamed or by name)
    kWrite,
    kFsyncFile,
    kFsyncDir,
    kCloseFile,  // closing a file opened for writing
    kRename,
    kLink,
    kLinkat,
    kLstat,
    kFstat,
    kFchown,
    kFchmod,
    kFlock,
    kDup,
    kRead,
    kMkdir,
};

// Makes the `skip + 1`-th call of one kind fail with `error`, once or for
// good, and records what the save asked for. Thread-safe.
class FaultEnv : public Vela::Env {
  public:
    FaultEnv(Call call, int error, bool once = false, int skip = 0)
        : call_(call), error_(error), once_(once), skip_(skip) {}
    FaultEnv() : FaultEnv(Call::kMkdir, 0) { armed_ = false; }

    int Open(const char* path, int flags, mode_t mode) override {
        const bool directory = (flags & O_DIRECTORY) && (flags & O_TMPFILE) != O_TMPFILE;
        const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
        if ((flags & O_ACCMODE) != O_RDONLY && !(flags & O_EXCL) &&
            (flags & O_TMPFILE) != O_TMPFILE)
            Note("opened an existing file for writing: " + std::string(path));
        if (Fails(directory ? Call::kOpenDir : Call::kOpen) ||
            (creates && Fails(Call::kCreateFile)))
            return -1;
        const int fd = Env::Open(path, flags, mode);
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd >= 0 && directory)
            directories_.insert(fd);
        if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY)
            writable_.insert(fd);
        return fd;
    }
    int Close(int fd) override {
        bool writable;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            writable = writable_.erase(fd) != 0;
            directories_.erase(fd);
        }
        const int rc = Env::Close(fd);
        return writable && Fails(Call::kCloseFile) ? -1 : rc;
    }
    ssize_t Write(int fd, const void* data, size_t size) override {
        return Fails(Call::kWrite) ? -1 : Env::Write(fd, data, size);
    }
    int Fsync(int fd) override {
        bool directory;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            directory = directories_.count(fd) != 0;
        }
        if (directory)
            ++dirFlushes_;
        return Fails(directory ? Call::kFsyncDir : Call::kFsyncFile) ? -1 : Env::Fsync(fd);
    }
    int Rename(const char* from, const char* to) override {
        return Fails(Call::kRename) ? -1 : Env::Rename(from, to);
    }
    int Link(const char* from, const char* to) override {
        return Fails(Call::kLink) ? -1 : Env::Link(from, to);
    }
    int Linkat(int a, const char* from, int b, const char* to, int flags) override {
        return Fails(Call::kLinkat) ? -1 : Env::Linkat(a, from, b, to, flags);
    }
    int Lstat(const char* path, struct stat* st) override {
        return Fails(Call::kLstat) ? -1 : Env::Lstat(path, st);
    }
    int Fstat(int fd, struct stat* st) override {
        return Fails(Call::kFstat) ? -1 : Env::Fstat(fd, st);
    }
    int Fchown(int fd, uid_t owner, gid_t group) override {
        return Fails(Call::kFchown) ? -1 : Env::Fchown(fd, owner, group);
    }
    int Fchmod(int fd, mode_t mode) override {
        return Fails(Call::kFchmod) ? -1 : Env::Fchmod(fd, mode);
    }
    int Flock(int fd, int operation) override {
        return Fails(Call::kFlock) ? -1 : Env::Flock(fd, operation);
    }
    int Dup(int fd) override {
        if (Fails(Call::kDup))
            return -1;
        const int copy = Env::Dup(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        if (copy >= 0 && writable_.count(fd))
            writable_.insert(copy);
        return copy;
    }
    ssize_t Read(int fd, void* data, size_t size) override {
        return Fails(Call::kRead) ? -1 : Env::Read(fd, data, size);
    }
    int Mkdir(const char* path, mode_t mode) override {
        if (Fails(Call::kMkdir))
            return -1;
        const int rc = Env::Mkdir(path, mode);
        if (rc == 0)
            made_.push_back({path, dirFlushes_.load()});
        return rc;
    }

    int Hits() const { return hits_; }
    std::string Notes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }
    // Directories made, each with the count of directory flushes before it.
    std::vector<std::pair<std::string, int>> made_;
    std::atomic<int> dirFlushes_{0};

  private:
    bool Fails(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!armed_ || call != call_)
            return false;
        if (seen_++ < skip_)
            return false;
        if (once_)
            armed_ = false;
        ++hits_;
        errno = error_;
        return true;
    }
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_ += what + "\n";
    }

    Call call_;
    int error_;
    bool once_;
    int skip_;
    bool armed_ = true;
    int seen_ = 0;
    int hits_ = 0;
    std::mutex mutex_;
    std::set<int> directories_, writable_;
    std::string notes_;
};

class AtomicFileTest : public testing::Test {
  protected:
    AtomicFileTest() : dir_("atomic") {}
    fs::path Path(const std::string& name) const { return dir_.path() / name; }
    ScratchDir dir_;
};

struct StepFault {
    const char* what;
    Call call;
    int error;
    SaveFailure::Step step;
    int skip = 0;
};

// Each call of the save failing for good: the step and errno are reported,
// the old file stays byte for byte, and no temporary is left, except that a
// failed flush of the directory comes after the rename.
TEST_F(AtomicFileTest, EachFailingCallIsReportedWithItsStepAndLeavesTheOldFile) {
    const StepFault faults[] = {
        {"target status unreadable", Call::kLstat, EIO, SaveFailure::kCreate},
        {"no room for a new file", Call::kCreateFile, ENOSPC, SaveFailure::kCreate},
        {"new file cannot be locked", Call::kFlock, ENOLCK, SaveFailure::kCreate},
        {"new file status unreadable", Call::kFstat, EIO, SaveFailure::kCreate},
        {"mode cannot be set", Call::kFchmod, EIO, SaveFailure::kCreate},
        {"no descriptor left", Call::kDup, EMFILE, SaveFailure::kCreate},
        {"disk full", Call::kWrite, ENOSPC, SaveFailure::kWrite},
        {"file too large", Call::kWrite, EFBIG, SaveFailure::kWrite},
        {"error seen only at close", Call::kCloseFile, EIO, SaveFailure::kWrite},
        {"flush fails", Call::kFsyncFile, EIO, SaveFailure::kFlush},
        {"rename fails", Call::kRename, EACCES, SaveFailure::kRename},
        {"directory flush fails", Call::kFsyncDir, EIO, SaveFailure::kFlushDirectory},
        {"directory cannot be opened to flush", Call::kOpenDir, EACCES,
         SaveFailure::kFlushDirectory},
    };
    for (const StepFault& f : faults) {
        for (bool exists : {true, false}) {
            SCOPED_TRACE(std::string(f.what) + (exists ? ", file exists" : ", new file"));
            fs::remove(Path("cfg.xml"));
            if (exists)
                WriteFile(Path("cfg.xml"), kOld);
            FaultEnv env(f.call, f.error);
            SaveFailure outcome;
            bool saved;
            {
                Vela::ScopedEnv installed(&env);
                saved = Save(Path("cfg.xml"), kNew, false, outcome);
            }
            if ((f.call == Call::kFchmod || f.call == Call::kFstat) && !exists) {
                EXPECT_TRUE(saved) << "a new file takes no mode";
                continue;
            }
            EXPECT_FALSE(saved);
            EXPECT_GT(env.Hits(), 0);
            EXPECT_EQ(outcome.step, f.step);
            EXPECT_EQ(outcome.error, f.error);
            const bool replaced = f.step == SaveFailure::kFlushDirectory;
            EXPECT_EQ(outcome.replaced, replaced);
            if (replaced) {
                EXPECT_EQ(ReadFile(Path("cfg.xml")), kNew);
            } else if (exists) {
                EXPECT_EQ(ReadFile(Path("cfg.xml")), kOld);
            } else {
                EXPECT_FALSE(fs::exists(Path("cfg.xml")));
            }
            EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
            EXPECT_EQ(env.Notes(), "");
        }
    }
}

// Every call interrupted once by a signal is made again, and the save goes
// through as if nothing happened.
TEST_F(AtomicFileTest, InterruptedCallsAreRetried) {
    const Call calls[] = {
        Call::kOpen,     Call::kOpenDir, Call::kCreateFile, Call::kWrite,  Call::kFsyncFile,
        Call::kFsyncDir, Call::kRename,  Call::kLink,       Call::kLinkat, Call::kLstat,
        Call::kFstat,    Call::kFchmod,  Call::kFlock,      Call::kDup,    Call::kRead,
    };
    for (Call call : calls) {
        SCOPED_TRACE(static_cast<int>(call));
        WriteFile(Path("cfg.xml"), kOld);
        fs::remove(Path("cfg.xml.bad"));
        FaultEnv env(call, EINTR, true);
        SaveFailure outcome;
        {
            Vela::ScopedEnv installed(&env);
            EXPECT_TRUE(Save(Path("cfg.xml"), kNew, true, outcome)) << outcome.error;
        }
        EXPECT_EQ(ReadFile(Path("cfg.xml")), kNew);
        EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), kOld);
        EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
    }
}

// Where unnamed files or naming them through /proc are not to be had, the
// save creates its file by a fresh name instead.
TEST_F(AtomicFileTest, SavesWithoutUnnamedFiles) {
    const std::pair<Call, int> refusals[] = {{Call::kLinkat, ENOENT}, {Call::kLinkat, EPERM}};
    for (const auto& r : refusals) {
        WriteFile(Path("cfg.xml"), kOld);
        FaultEnv env(r.first, r.second);
        {
            Vela::ScopedEnv installed(&env);
            EXPECT_TRUE(Save(Path("cfg.xml")));
        }
        EXPECT_EQ(ReadFile(Path("cfg.xml")), kNew);
        EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
    }
    // An O_TMPFILE open refused as by a file system without it.
    struct NoTmpfile : FaultEnv {
        int Open(const char* path, int flags, mode_t mode) override {
            if ((flags & O_TMPFILE) == O_TMPFILE) {
                errno = EOPNOTSUPP;
                return -1;
            }
            return FaultEnv::Open(path, flags, mode);
        }
    } env;
    {
        Vela::ScopedEnv installed(&env);
        EXPECT_TRUE(Save(Path("cfg.xml"), kOld));
    }
    EXPECT_EQ(ReadFile(Path("cfg.xml")), kOld);
    EXPECT_EQ(env.Notes(), "");
    EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
}

// A hard link to the target is a second name of the old file: no save, failed
// or not, writes through it.
TEST_F(AtomicFileTest, HardLinksToTheTargetKeepTheOldBytes) {
    WriteFile(Path("cfg.xml"), kOld);
    fs::create_hard_link(Path("cfg.xml"), Path("other-name"));
    {
        FaultEnv env(Call::kWrite, ENOSPC);
        Vela::ScopedEnv installed(&env);
        EXPECT_FALSE(Save(Path("cfg.xml")));
    }
    EXPECT_EQ(ReadFile(Path("other-name")), kOld);
    EXPECT_TRUE(Save(Path("cfg.xml")));
    EXPECT_EQ(ReadFile(Path("cfg.xml")), kNew);
    EXPECT_EQ(ReadFile(Path("other-name")), kOld);
}

// Locks that anyone holds on anything in the directory (the target, its
// `.bad`, a temporary of the pattern, the directory) hold up no save.
TEST_F(AtomicFileTest, LocksHeldByOthersDelayNoSave) {
    WriteFile(Path("cfg.xml"), kOld);
    WriteFile(Path("cfg.xml.bad"), "older");
    WriteFile(Path(".cfg.xml.HeldByAnother.vela-tmp"), "planted");
    std::vector<int> held;
    for (const char* name : {"cfg.xml", "cfg.xml.bad", ".cfg.xml.HeldByAnother.vela-tmp", "."}) {
        const int fd = ::open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }
    // A lock on every one: a save that waited would never return.
    SaveFailure outcome;
    EXPECT_TRUE(Save(Path("cfg.xml"), kNew, true, outcome));
    EXPECT_EQ(ReadFile(Path("cfg.xml")), kNew);
    EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), kOld);
    EXPECT_EQ(ReadFile(Path(".cfg.xml.HeldByAnother.vela-tmp")), "planted") << "it is alive";
    for (int fd : held)
        ::close(fd);
}

// Saves from many threads of one file at once all succeed; the file ends as
// one whole document of them.
TEST_F(AtomicFileTest, ConcurrentSavesAllSucceed) {
    constexpr int kThreads = 8, kSaves = 25;
    std::vector<std::string> documents;
    for (int t = 0; t < kThreads; ++t)
        documents.push_back("<r v=\"" + std::string(100 + t * 37, 'a' + t) + "\"/>\n");
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSaves; ++i) {
                if (!Save(Path("cfg.xml"), documents[t], i % 5 == 0))
                    ++failed;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failed, 0);
    const std::string last = ReadFile(Path("cfg.xml"));
    EXPECT_NE(std::find(documents.begin(), documents.end(), last), documents.end());
    EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
}

// A save held inside its write holds up no other save of the same file; the
// held one, renamed last, wins.
TEST_F(AtomicFileTest, ASaveHeldInItsWriteHoldsUpNoOther) {
    vela_test::HeldFirstWrite env;
    Vela::ScopedEnv installed(&env);
    WriteFile(Path("cfg.xml"), kOld);
    bool heldSaved = false;
    std::thread held([&] { heldSaved = Save(Path("cfg.xml"), "held"); });
    env.AwaitEntered();
    EXPECT_TRUE(Save(Path("cfg.xml"), kNew));
    EXPECT_EQ(ReadFile(Path("cfg.xml")), kNew) << "saved while the other is held";
    env.Release();
    held.join();
    EXPECT_TRUE(heldSaved);
    EXPECT_EQ(ReadFile(Path("cfg.xml")), "held");
    EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
}

// A symbolic link is followed, through any number of links, relative or not:
// the file it names is replaced in its own directory, its `.bad` and any
// temporary stand there, and the link stays.
TEST_F(AtomicFileTest, SymbolicLinksAreFollowedAndStay) {
    fs::create_directories(Path("real"));
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name -> what it holds
        bool targetExists;
    } cases[] = {
        {"relative", {{"cfg.xml", "real/cfg.xml"}}, true},
        {"absolute", {{"cfg.xml", (fs::absolute(Path("real")) / "cfg.xml").string()}}, true},
        {"chain", {{"cfg.xml", "hop"}, {"hop", "real/../real/cfg.xml"}}, true},
        {"dangling", {{"cfg.xml", "real/cfg.xml"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Path("real/cfg.xml"));
        fs::remove(Path("real/cfg.xml.bad"));
        if (c.targetExists)
            WriteFile(Path("real/cfg.xml"), kOld);
        for (const auto& link : c.links) {
            fs::remove(Path(link.first));
            fs::create_symlink(link.second, Path(link.first));
        }
        SaveFailure outcome;
        ASSERT_TRUE(Save(Path("cfg.xml"), kNew, true, outcome));
        EXPECT_EQ(ReadFile(Path("real/cfg.xml")), kNew);
        for (const auto& link : c.links)
            EXPECT_EQ(fs::read_symlink(Path(link.first)).string(), link.second);
        EXPECT_EQ(fs::exists(Path("real/cfg.xml.bad")), c.targetExists);
        EXPECT_EQ(outcome.keptAs.empty(), !c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(ReadFile(Path("real/cfg.xml.bad")), kOld);
            EXPECT_EQ(fs::canonical(outcome.keptAs), fs::canonical(Path("real/cfg.xml.bad")));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(Path("cfg.xml.bad"))));
    }
    // A loop of links is a status that cannot be read.
    fs::remove(Path("cfg.xml"));
    fs::create_symlink("loop.xml", Path("cfg.xml"));
    fs::create_symlink("cfg.xml", Path("loop.xml"));
    SaveFailure outcome;
    EXPECT_FALSE(Save(Path("cfg.xml"), kNew, false, outcome));
    EXPECT_EQ(outcome.step, SaveFailure::kCreate);
    EXPECT_EQ(outcome.error, ELOOP);
}

// Something at the name that is not a regular file: its type.
struct Special {
    const char* what;
    mode_t type;
    int error;
    bool needsRoot;  // mknod of a device
};

// Makes `s` at `path`; false when this process may not (a device, not root).
bool MakeSpecial(const Special& s, const fs::path& path) {
    switch (s.type) {
        case S_IFIFO:
            return ::mkfifo(path.c_str(), 0644) == 0;
        case S_IFDIR:
            fs::create_directory(path);
            WriteFile(path / "inside", "kept");
            return true;
        case S_IFSOCK: {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            path.string().copy(address.sun_path, sizeof address.sun_path - 1);
            const bool bound =
                ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return bound;
        }
        default:
            // Like /dev/zero, which a copy would read for ever.
            return ::geteuid() == 0 && ::mknod(path.c_str(), s.type | 0644, makedev(1, 5)) == 0;
    }
}

// A save replaces only a regular file (or makes a missing one): a FIFO, a
// directory, a socket or a device at the name, or at the end of a link, is
// refused at kCreate with its type, and nothing is read, kept or changed.
TEST_F(AtomicFileTest, ReplacesOnlyRegularFiles) {
    const Special specials[] = {
        {"FIFO", S_IFIFO, EINVAL, false},        {"directory", S_IFDIR, EISDIR, false},
        {"socket", S_IFSOCK, EINVAL, false},     {"character device", S_IFCHR, EINVAL, true},
        {"block device", S_IFBLK, EINVAL, true},
    };
    for (const Special& s : specials) {
        for (bool viaLink : {false, true}) {
            for (bool keep : {false, true}) {
                SCOPED_TRACE(std::string(s.what) + (viaLink ? ", through a link" : "") +
                             (keep ? ", keeping" : ""));
                ScratchDir dir("special");
                const fs::path node = dir.path() / (viaLink ? "node" : "cfg.xml");
                if (!MakeSpecial(s, node)) {
                    ASSERT_TRUE(s.needsRoot) << "cannot make it";
                    continue;  // devices need root
                }
                if (viaLink)
                    fs::create_symlink("node", dir.path() / "cfg.xml");
                const auto before = vela_test::Snapshot(dir.path());
                SaveFailure outcome;
                EXPECT_FALSE(Save(dir.path() / "cfg.xml", kNew, keep, outcome));
                EXPECT_EQ(outcome.step, SaveFailure::kCreate);
                EXPECT_EQ(outcome.error, s.error);
                EXPECT_EQ(outcome.refusedType, static_cast<unsigned>(s.type));
                EXPECT_FALSE(outcome.replaced);
                EXPECT_EQ(outcome.keptAs, "");
                EXPECT_EQ(vela_test::Snapshot(dir.path()), before);
            }
        }
    }
}

// A document the reader would refuse to read back is not written: refused
// before the old file, its `.bad` or the directory is touched. The bytes are
// never looked at, so an untouched mapping stands for them.
TEST_F(AtomicFileTest, RefusesADocumentLargerThanTheReaderTakes) {
    const std::size_t size = Vela::kMaxDocumentBytes + 1;
    void* bytes =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(bytes, MAP_FAILED);
    WriteFile(Path("cfg.xml"), kOld);
    const auto before = vela_test::Snapshot(dir_.path());
    for (bool keep : {false, true}) {
        SaveFailure outcome;
        EXPECT_FALSE(Vela::WriteFileAtomically(
            Path("cfg.xml").string(), static_cast<const char*>(bytes), size, keep, outcome));
        EXPECT_EQ(outcome.step, SaveFailure::kWrite);
        EXPECT_EQ(outcome.error, EFBIG);
        EXPECT_TRUE(outcome.tooLarge);
        EXPECT_EQ(outcome.keptAs, "");
        EXPECT_EQ(vela_test::Snapshot(dir_.path()), before);
    }
    ::munmap(bytes, size);
}

// keepExisting: the old bytes go to `<name>.bad`, which a later copy
// replaces, with the old file's mode; a missing file gets none.
TEST_F(AtomicFileTest, KeepsTheOldBytesAsBad) {
    SaveFailure outcome;
    ASSERT_TRUE(Save(Path("cfg.xml"), kOld, true, outcome));
    EXPECT_EQ(outcome.keptAs, "") << "nothing was there";
    EXPECT_FALSE(fs::exists(Path("cfg.xml.bad")));

    WriteFile(Path("cfg.xml"), "first unreadable");
    ASSERT_EQ(::chmod(Path("cfg.xml").c_str(), 0640), 0);
    ASSERT_TRUE(Save(Path("cfg.xml"), kNew, true, outcome));
    EXPECT_EQ(outcome.keptAs, Path("cfg.xml.bad").string());
    EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), "first unreadable");
    EXPECT_EQ(StatOf(Path("cfg.xml.bad")).st_mode & 07777, 0640u);

    WriteFile(Path("cfg.xml"), "second unreadable");
    ASSERT_TRUE(Save(Path("cfg.xml"), kNew, true, outcome));
    EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), "second unreadable");
    EXPECT_EQ(ReadFile(Path("cfg.xml")), kNew);
    ASSERT_TRUE(Save(Path("cfg.xml"), kOld, false, outcome));
    EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), "second unreadable") << "no copy unless asked";
    EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());

    // A save that kept the bytes but could not replace the file leaves both
    // names on one file; keeping them again strands no temporary.
    fs::remove(Path("cfg.xml.bad"));
    fs::create_hard_link(Path("cfg.xml"), Path("cfg.xml.bad"));
    ASSERT_TRUE(Save(Path("cfg.xml"), kNew, true, outcome));
    EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), kOld);
    EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
}

Vela::FileStamp StampOf(const fs::path& path) {
    Vela::FileStamp stamp;
    EXPECT_EQ(Vela::ReadFileStamp(path.string(), stamp), 0) << path;
    return stamp;
}

Vela::KeepRule Rule(Vela::KeepRule::Condition condition, const Vela::FileStamp& stamp,
                    bool replace = true, const char* suffix = ".bad") {
    Vela::KeepRule rule;
    rule.suffix = suffix;
    rule.condition = condition;
    rule.stamp = stamp;
    rule.replace = replace;
    return rule;
}

// A save with rules, by link or (with `copy`) by copy; the outcome.
SaveFailure SaveKeeping(const fs::path& path, std::vector<Vela::KeepRule> rules,
                        bool copy = false) {
    Vela::SaveRequest request;
    request.data = kNew.data();
    request.size = kNew.size();
    request.keep = std::move(rules);
    FaultEnv noLinks(Call::kLink, EPERM);
    FaultEnv plain;
    Vela::ScopedEnv installed(copy ? &noLinks : &plain);
    SaveFailure outcome;
    EXPECT_TRUE(Vela::WriteFileAtomically(path.string(), request, outcome));
    return outcome;
}

// Each rule is judged on the file at the name: the first that holds makes
// the one copy, and the outcome says which; a copy that may not replace one
// already there keeps nothing. The outcome has the stamp of the file the
// save put at the name.
TEST_F(AtomicFileTest, KeepRulesAreJudgedOnTheFileAtTheName) {
    using Vela::KeepRule;
    const fs::path file = Path("cfg.xml");
    const fs::path bad = Path("cfg.xml.bad");
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "by copy" : "by link");
        WriteFile(file, "failed to load");
        const Vela::FileStamp failed = StampOf(file);
        fs::remove(bad);
        // A change of mode, or a second name made and removed (a killed
        // save's, its temporary then cleared), leaves the bytes as they were.
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        fs::create_hard_link(file, Path("alias"));
        fs::remove(Path("alias"));
        SaveFailure outcome = SaveKeeping(file, {Rule(KeepRule::kSameFile, failed)}, copy);
        EXPECT_EQ(outcome.keptRule, 0);
        EXPECT_EQ(outcome.keptAs, bad.string());
        EXPECT_EQ(ReadFile(bad), "failed to load");
        EXPECT_EQ(outcome.written, StampOf(file));
        EXPECT_EQ(ReadFile(file), kNew);

        // The file that failed is gone from the name: no copy of the same
        // file, and none over an existing one.
        outcome = SaveKeeping(file, {Rule(KeepRule::kSameFile, failed)}, copy);
        EXPECT_EQ(outcome.keptRule, -1);
        EXPECT_EQ(outcome.keptAs, "");
        outcome = SaveKeeping(
            file, {Rule(KeepRule::kSameFile, failed), Rule(KeepRule::kAnyFile, {}, false)}, copy);
        EXPECT_EQ(outcome.keptRule, -1) << "the name of the copy is taken";
        EXPECT_EQ(ReadFile(bad), "failed to load");
        fs::remove(bad);
        outcome = SaveKeeping(
            file, {Rule(KeepRule::kSameFile, failed), Rule(KeepRule::kAnyFile, {}, false)}, copy);
        EXPECT_EQ(outcome.keptRule, 1) << "no copy yet";
        EXPECT_EQ(ReadFile(bad), kNew);

        // kOtherFile: a file other than the one named, under its own suffix.
        const Vela::FileStamp seen = StampOf(file);
        outcome = SaveKeeping(file, {Rule(KeepRule::kOtherFile, seen, true, ".edited")}, copy);
        EXPECT_EQ(outcome.keptRule, -1);
        WriteFile(file, "edited by hand");
        outcome = SaveKeeping(file,
                              {Rule(KeepRule::kSameFile, failed),
                               Rule(KeepRule::kOtherFile, outcome.written, true, ".edited")},
                              copy);
        EXPECT_EQ(outcome.keptRule, 1);
        EXPECT_EQ(outcome.keptAs, Path("cfg.xml.edited").string());
        EXPECT_EQ(ReadFile(Path("cfg.xml.edited")), "edited by hand");
        EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
        fs::remove(Path("cfg.xml.edited"));
    }
}

// A file written while its bytes are copied is not kept half old, half new:
// the copy is made again of the file as it is then, which the rule judges
// afresh.
TEST_F(AtomicFileTest, FileChangedWhileCopiedIsJudgedAfresh) {
    using Vela::KeepRule;
    struct WritesDuringRead : FaultEnv {
        WritesDuringRead(const fs::path& file) : FaultEnv(Call::kLink, EPERM), file_(file) {}
        ssize_t Read(int fd, void* data, size_t size) override {
            if (!written_.exchange(true))
                WriteFile(file_, "written meanwhile");
            return FaultEnv::Read(fd, data, size);
        }
        fs::path file_;
        std::atomic<bool> written_{false};
    };
    const fs::path file = Path("cfg.xml");
    for (bool sameFileOnly : {false, true}) {
        SCOPED_TRACE(sameFileOnly ? "kSameFile" : "kAnyFile");
        WriteFile(file, "failed to load");
        fs::remove(Path("cfg.xml.bad"));
        Vela::SaveRequest request;
        request.data = kNew.data();
        request.size = kNew.size();
        request.keep = {sameFileOnly ? Rule(KeepRule::kSameFile, StampOf(file))
                                     : Rule(KeepRule::kAnyFile, {})};
        WritesDuringRead env(file);
        SaveFailure outcome;
        {
            Vela::ScopedEnv installed(&env);
            EXPECT_TRUE(Vela::WriteFileAtomically(file.string(), request, outcome));
        }
        EXPECT_EQ(ReadFile(file), kNew);
        if (sameFileOnly) {
            EXPECT_FALSE(fs::exists(Path("cfg.xml.bad")));
        } else {
            EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), "written meanwhile");
        }
        EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
    }
}

// Keeping by copy reads no more than a load would: a larger file fails the
// save without a byte read, and the file stays.
TEST_F(AtomicFileTest, KeepingReadsNoMoreThanALoadWould) {
    struct CountsReads : FaultEnv {
        CountsReads() : FaultEnv(Call::kLink, EPERM) {}
        ssize_t Read(int fd, void* data, size_t size) override {
            const ssize_t n = FaultEnv::Read(fd, data, size);
            if (n > 0)
                read_ += n;
            return n;
        }
        std::atomic<long long> read_{0};
    };
    const fs::path file = Path("cfg.xml");
    WriteFile(file, "");
    fs::resize_file(file, Vela::kMaxDocumentBytes + 1);  // sparse: costs no disk
    CountsReads env;
    SaveFailure outcome;
    {
        Vela::ScopedEnv installed(&env);
        EXPECT_FALSE(Save(file, kNew, true, outcome));
    }
    EXPECT_EQ(outcome.step, SaveFailure::kCreate);
    EXPECT_EQ(outcome.error, EFBIG);
    EXPECT_EQ(env.read_, 0);
    EXPECT_EQ(fs::file_size(file), Vela::kMaxDocumentBytes + 1);
    EXPECT_FALSE(fs::exists(Path("cfg.xml.bad")));
    EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
}

struct KeepFault {
    const char* what;
    Call call;
    int error;
    bool saved;  // the bytes could still be kept (by a copy)
};

// Where the old file cannot be linked its bytes are copied; where they
// cannot be kept at all, the save fails at kCreate and the file stays.
TEST_F(AtomicFileTest, BytesThatCannotBeKeptFailTheSave) {
    const KeepFault faults[] = {
        {"no hard links: copied", Call::kLink, EPERM, true},
        {"no hard links, unreadable", Call::kLink, EPERM, false},
        {"flushing the kept bytes fails", Call::kFsyncFile, EIO, false},
        {"renaming to .bad fails", Call::kRename, EACCES, false},
        {"flushing the directory after keeping fails", Call::kFsyncDir, EIO, false},
    };
    for (const KeepFault& f : faults) {
        SCOPED_TRACE(f.what);
        WriteFile(Path("cfg.xml"), kOld);
        fs::remove(Path("cfg.xml.bad"));
        FaultEnv env(f.call, f.error);
        struct ReadFails : FaultEnv {
            using FaultEnv::FaultEnv;
            ssize_t Read(int, void*, size_t) override {
                errno = EIO;
                return -1;
            }
        } unreadable(f.call, f.error);
        SaveFailure outcome;
        bool saved;
        {
            Vela::ScopedEnv installed(f.saved || f.call != Call::kLink
                                          ? static_cast<Vela::Env*>(&env)
                                          : static_cast<Vela::Env*>(&unreadable));
            saved = Save(Path("cfg.xml"), kNew, true, outcome);
        }
        EXPECT_EQ(saved, f.saved);
        if (f.saved) {
            EXPECT_EQ(ReadFile(Path("cfg.xml")), kNew);
            EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), kOld);
        } else {
            EXPECT_EQ(outcome.step, SaveFailure::kCreate);
            EXPECT_NE(outcome.error, 0);
            EXPECT_FALSE(outcome.replaced);
            EXPECT_EQ(ReadFile(Path("cfg.xml")), kOld);
            // A `.bad` that was made before a later step failed is whole.
            if (fs::exists(Path("cfg.xml.bad"))) {
                EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), kOld);
            }
        }
        EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
    }
}

// Saves killed one after another in the moment between linking the old bytes
// under a temporary name and renaming that to `.bad` leave one temporary of
// the file at most, and the next save that gets through leaves none.
TEST_F(AtomicFileTest, SavesKilledWhileKeepingLeaveOneTemporaryAtMost) {
    struct KilledAtBad : Vela::Env {
        int Rename(const char* from, const char* to) override {
            const std::string target(to);
            if (target.size() > 4 && target.compare(target.size() - 4, 4, ".bad") == 0)
                ::raise(SIGKILL);
            return Env::Rename(from, to);
        }
    };
    WriteFile(Path("cfg.xml"), kOld);
    for (int kill = 0; kill < 3; ++kill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            KilledAtBad env;
            Vela::ScopedEnv installed(&env);
            Save(Path("cfg.xml"), kNew, true);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed while keeping";
        EXPECT_LE(Temporaries(dir_.path()).size(), 1u) << "after kill " << kill + 1;
    }
    EXPECT_EQ(ReadFile(Path("cfg.xml")), kOld);
    EXPECT_TRUE(Save(Path("cfg.xml"), kNew, true));
    EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), kOld);
    EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
}

// Directories made for a save survive a power cut: each is flushed into its
// parent right after it is made.
TEST_F(AtomicFileTest, MadeDirectoriesAreFlushedIntoTheirParents) {
    FaultEnv env;
    {
        Vela::ScopedEnv installed(&env);
        EXPECT_EQ(Vela::MakeDirectories(Path("a/b/c").string(), true), 0);
        EXPECT_EQ(Vela::MakeDirectories(Path("a/b/c").string(), true), 0) << "exists";
    }
    ASSERT_EQ(env.made_.size(), 3u);
    for (std::size_t i = 0; i < env.made_.size(); ++i)
        EXPECT_EQ(env.made_[i].second, static_cast<int>(i)) << "one flush after each";
    EXPECT_EQ(env.dirFlushes_, 3);

    FaultEnv failing(Call::kFsyncDir, EIO);
    Vela::ScopedEnv installed(&failing);
    EXPECT_EQ(Vela::MakeDirectories(Path("d").string(), false), EIO);
    EXPECT_EQ(Vela::MakeDirectories(Path("x/y").string(), false), ENOENT);
}

// Runs `body` in a child process with the given user, group and
// supplementary groups; gives what it reports (empty when all went well).
std::string RunAs(uid_t uid, gid_t gid, std::vector<gid_t> groups,
                  const std::function<std::string()>& body) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        std::string report;
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 ||
            ::setuid(uid) != 0)
            report = "could not drop privileges";
        else
            report = body();
        (void)!::write(pipe[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        report += " (child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return report;
}

std::string Check(bool ok, const std::string& what) {
    return ok ? std::string() : what + "; ";
}

// Tests that need a saver that is not root. CI runs as root; the saver is
// `nobody`, made in a forked child.
class NonRootSaveTest : public AtomicFileTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as other users";
        ASSERT_EQ(::chown(dir_.path().c_str(), kNobody, kNogroup), 0);
    }
};

struct OwnershipCase {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::vector<gid_t> saverGroups;
    gid_t expectedGroup;
    mode_t expectedMode;
};

// A non-root saver keeps the group where it is a member of it; otherwise
// the file takes the saver's group and loses its group bits.
TEST_F(NonRootSaveTest, GroupIsKeptWhereTheSaverMaySetIt) {
    const OwnershipCase cases[] = {
        {"member of the file's group",
         kNobody,
         kOtherGroup,
         0640,
         {kOtherGroup},
         kOtherGroup,
         0640},
        {"not a member", kNobody, kOtherGroup, 0640, {}, kNogroup, 0600},
        {"not a member, group may write", kNobody, kOtherGroup, 0664, {}, kNogroup, 0604},
        {"own group", kNobody, kNogroup, 0644, {}, kNogroup, 0644},
        {"file of another owner, member", 0, kOtherGroup, 0664, {kOtherGroup}, kOtherGroup, 0664},
    };
    for (const OwnershipCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("cfg.xml"), kOld);
        ASSERT_EQ(::chown(Path("cfg.xml").c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(Path("cfg.xml").c_str(), c.mode), 0);
        const fs::path path = Path("cfg.xml");
        EXPECT_EQ(RunAs(kNobody, kNogroup, c.saverGroups,
                        [&] { return Check(Save(path), "save failed"); }),
                  "");
        const struct stat st = StatOf(path);
        EXPECT_EQ(ReadFile(path), kNew);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, c.expectedGroup);
        EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
    }
}

struct OwnershipLoss {
    const char* what;
    mode_t mode;
    std::vector<gid_t> saverGroups;
    Vela::Ownership after;  // of the new file
    bool lost;              // the outcome says so
    bool copyLost;          // and of the `.bad`, which a link keeps whole
};

// A saver that is not root cannot keep another owner, nor a group it is not
// a member of: the new file and a copy it makes of a file root:20 0664 in a
// directory open to all are the saver's, without the bits of the group lost
// (and without set-user-ID once the owner is), and the outcome says what was
// lost. A member keeps the group, and a link keeps the `.bad` whole.
TEST_F(NonRootSaveTest, OwnershipThatCannotBeKeptIsReported) {
    ASSERT_EQ(::chown(dir_.path().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    const OwnershipLoss cases[] = {
        {"not a member: copied", 0664, {}, {kNobody, kNogroup, 0604}, true, true},
        {"a member: linked", 0664, {kOtherGroup}, {kNobody, kOtherGroup, 0664}, true, false},
        // No one links another's set-user-ID file.
        {"a member, set-user-ID: copied",
         04664,
         {kOtherGroup},
         {kNobody, kOtherGroup, 0664},
         true,
         true},
    };
    for (const OwnershipLoss& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = Path("cfg.xml");
        WriteFile(path, kOld);
        fs::remove(Path("cfg.xml.bad"));
        ASSERT_EQ(::chown(path.c_str(), 0, kOtherGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(RunAs(kNobody, kNogroup, c.saverGroups,
                        [&] {
                            SaveFailure o;
                            const bool saved = Save(path, kNew, true, o);
                            return Check(saved, "save failed") +
                                   Check(o.ownershipLost == c.lost, "ownershipLost") +
                                   Check(o.before.owner == 0 && o.before.group == kOtherGroup &&
                                             o.before.mode == c.mode,
                                         "before") +
                                   Check(o.after.owner == c.after.owner &&
                                             o.after.group == c.after.group &&
                                             o.after.mode == c.after.mode,
                                         "after " + std::to_string(o.after.owner) + ":" +
                                             std::to_string(o.after.group) + " " +
                                             std::to_string(o.after.mode)) +
                                   Check(o.copyOwnershipLost == c.copyLost, "copyOwnershipLost");
                        }),
                  "");
        const struct stat st = StatOf(path);
        EXPECT_EQ(ReadFile(path), kNew);
        EXPECT_EQ(st.st_uid, c.after.owner);
        EXPECT_EQ(st.st_gid, c.after.group);
        EXPECT_EQ(st.st_mode & 07777, c.after.mode);
        const struct stat bad = StatOf(Path("cfg.xml.bad"));
        EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), kOld);
        if (c.copyLost) {
            EXPECT_EQ(bad.st_uid, c.after.owner);
            EXPECT_EQ(bad.st_gid, c.after.group);
            EXPECT_EQ(bad.st_mode & 07777, c.after.mode) << "never wider than the file's";
        } else {
            EXPECT_EQ(bad.st_uid, 0u);
            EXPECT_EQ(bad.st_gid, kOtherGroup);
            EXPECT_EQ(bad.st_mode & 07777, c.mode);
        }
    }
}

// A save killed midway, of a read-only file by its owner or of any file by
// root, holds up no later save by the owner, which removes what it left.
// Killed in its write it leaves nothing; the one moment it leaves a file is
// between naming its new file and the rename.
TEST_F(NonRootSaveTest, AKilledSaveHoldsUpNoLaterSave) {
    struct KilledAtRename : Vela::Env {
        int Rename(const char*, const char*) override { return ::raise(SIGKILL); }
    };
    const struct {
        const char* what;
        uid_t killedAs;
        uid_t owner;  // of the file, and so of the temporary left
        mode_t mode;
    } cases[] = {
        {"read-only file, killed as its owner", kNobody, kNobody, 0444},
        {"killed as root", 0, kNobody, 0444},
        {"root's file, killed as root", 0, 0, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uid_t killedAs = c.killedAs;
        WriteFile(Path("cfg.xml"), kOld);
        ASSERT_EQ(::chown(Path("cfg.xml").c_str(), c.owner, c.owner == 0 ? 0 : kNogroup), 0);
        ASSERT_EQ(::chmod(Path("cfg.xml").c_str(), c.mode), 0);
        const fs::path path = Path("cfg.xml");
        RunAs(killedAs, killedAs == 0 ? 0 : kNogroup, {}, [&] {
            const rlimit none = {0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            KilledAtRename env;
            Vela::ScopedEnv installed(&env);
            Save(path, kOld);
            return std::string("not killed");
        });
        ASSERT_EQ(Temporaries(dir_.path()).size(), 1u) << "the killed save left its temporary";
        EXPECT_EQ(RunAs(kNobody, kNogroup, {}, [&] { return Check(Save(path), "save failed"); }),
                  "");
        EXPECT_EQ(ReadFile(path), kNew);
        EXPECT_EQ(StatOf(path).st_mode & 07777, c.mode);
        EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
    }
}

// A non-root saver may not link another user's file it cannot write; its
// bytes are copied instead, with the file's mode and group.
TEST_F(NonRootSaveTest, BadCopyOfAnotherUsersFileKeepsItsMode) {
    WriteFile(Path("cfg.xml"), kOld);
    ASSERT_EQ(::chown(Path("cfg.xml").c_str(), 0, kOtherGroup), 0);
    ASSERT_EQ(::chmod(Path("cfg.xml").c_str(), 0644), 0);
    const fs::path path = Path("cfg.xml");
    EXPECT_EQ(RunAs(kNobody, kNogroup, {kOtherGroup},
                    [&] { return Check(Save(path, kNew, true), "save failed"); }),
              "");
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(ReadFile(Path("cfg.xml.bad")), kOld);
    const struct stat bad = StatOf(Path("cfg.xml.bad"));
    EXPECT_EQ(bad.st_mode & 07777, 0644u);
    EXPECT_EQ(bad.st_gid, kOtherGroup);

    // Unreadable and not linkable: nothing can be kept, so nothing changes.
    WriteFile(path, kOld);
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    fs::remove(Path("cfg.xml.bad"));
    EXPECT_EQ(RunAs(kNobody, kNogroup, {},
                    [&] {
                        SaveFailure outcome;
                        const bool saved = Save(path, kNew, true, outcome);
                        return Check(!saved, "saved") +
                               Check(outcome.step == SaveFailure::kCreate,
                                     "step " + std::to_string(outcome.step)) +
                               Check(outcome.error == EACCES,
                                     "errno " + std::to_string(outcome.error));
                    }),
              "");
    EXPECT_EQ(ReadFile(path), kOld);
    EXPECT_FALSE(fs::exists(Path("cfg.xml.bad")));
    EXPECT_EQ(Temporaries(dir_.path()), std::set<std::string>());
}

// Another user's temporary, which the saver cannot open, is judged by the
// kernel's list of locks. That list gives each file's device as its file
// system's, while stat gives btrfs subvolumes and overlay mounts devices of
// their own: a live temporary must be left alone however the two differ,
// and a dead one still goes.
TEST_F(NonRootSaveTest, LiveTemporaryOfAnotherUserIsLeftWhateverItsDevice) {
    struct OtherDevices : Vela::Env {
        int Lstat(const char* path, struct stat* st) override {
            const int rc = Env::Lstat(path, st);
            st->st_dev ^= 0x5a5a;
            return rc;
        }
        int Fstat(int fd, struct stat* st) override {
            const int rc = Env::Fstat(fd, st);
            st->st_dev ^= 0x5a5a;
            return rc;
        }
        int Stat(const char* path, struct stat* st) override {
            const int rc = Env::Stat(path, st);
            st->st_dev ^= 0x5a5a;
            return rc;
        }
    };
    const fs::path path = Path("live.xml");
    const fs::path live = Path(".live.xml.AbCdEf012345.vela-tmp");
    WriteFile(path, kOld);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
    WriteFile(live, "being written by root");
    ASSERT_EQ(::chmod(live.c_str(), 0600), 0);
    const auto saveAsNobody = [&] {
        return RunAs(kNobody, kNogroup, {}, [&] {
            OtherDevices env;
            Vela::ScopedEnv installed(&env);
            return Check(Save(path), "save failed");
        });
    };
    {
        const int fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(saveAsNobody(), "");
        ::close(fd);
    }
    EXPECT_EQ(ReadFile(live), "being written by root");
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(saveAsNobody(), "");
    EXPECT_FALSE(fs::exists(live)) << "its save is gone";
}

}  // namespace
