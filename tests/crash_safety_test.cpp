// Kills processes that keep saving configuration through CfgMgr, with SIGKILL
// at random moments, and checks after every kill that each configuration file
// is absent (never saved) or loads as one complete version the process wrote,
// never older than the last save it reported as returned, and that killed
// saves leave at most one temporary per file. A third test spoils one file
// before each saver starts, so that its save keeps the broken bytes as
// `<name>.bad`, on read-only files saved by a user who is not root.
//
// Tunables (environment): VELA_CRASH_SECONDS (time budget, default 45),
// VELA_CRASH_KILLS (most kills, default 400), VELA_CRASH_ITEMS (values per
// file, default 10000, about 1 MB), VELA_CRASH_SEED (the random seed).

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <vela/cfg/CfgDataFactory.h>
#include <vela/cfg/CfgMgr.h>

#include "support/Scratch.h"
#include "support/VersionedCfg.h"

namespace {

using Vela::u64;
using vela_test::ScratchDir;
using vela_test::VersionedCfg;
using vela_test::VersionedCreator;
using Clock = std::chrono::steady_clock;

struct Category {
    u64 id;
    const char* file;
};
const Category kCategories[] = {{11, "network.xml"}, {22, "recording.xml"}, {33, "storage.xml"}};
constexpr u64 kCategoryCount = sizeof(kCategories) / sizeof(kCategories[0]);

u64 EnvNumber(const char* name, u64 fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

struct Settings {
    double seconds = static_cast<double>(EnvNumber("VELA_CRASH_SECONDS", 45));
    u64 maxKills = EnvNumber("VELA_CRASH_KILLS", 400);
    u64 items = EnvNumber("VELA_CRASH_ITEMS", VersionedCfg::kItemsPerMegabyte);
    u64 seed = EnvNumber("VELA_CRASH_SEED", std::random_device{}());
    bool asNobody = false;  // savers drop root for the user nobody
};

// The user and group a saver started by root becomes, so that file
// permissions bind it.
constexpr uid_t kNobody = 65534;

/// A manager over the scratch directory with one creator per category.
struct Manager {
    Manager(const std::wstring& dir, u64 items) {
        for (const Category& c : kCategories)
            factory.AddCreator(new VersionedCreator(c.id, vela_test::Wide(c.file), items));
        mgr.SetDataFactory(&factory);
        mgr.SetDir(dir);
    }
    Vela::CfgDataFactory factory;
    Vela::CfgMgr mgr;
};

/// Directory entries that are not configuration files: temporaries of saves
/// that did not finish (or did not clean up). A temporary is told apart by
/// the name of the file it is for, which it carries.
struct Leftovers {
    u64 total = 0;
    u64 mostForOneFile = 0;
    u64 stray = 0;  // entries that belong to no configuration file
};

std::string KeptName(const Category& c) {
    return std::string(c.file) + ".bad";
}

std::string EditedName(const Category& c) {
    return std::string(c.file) + ".edited";
}

/// A configuration file, or the bytes a save kept of one: broken ones, or
/// those of an edit it had not seen.
bool IsConfigurationFile(const std::string& name) {
    return std::any_of(std::begin(kCategories), std::end(kCategories), [&](const Category& c) {
        return name == c.file || name == KeptName(c) || name == EditedName(c);
    });
}

const Category* OwnerOf(const std::string& temporary) {
    for (const Category& c : kCategories)
        if (temporary.find(c.file) != std::string::npos)
            return &c;
    return nullptr;
}

Leftovers CountLeftovers(const vela_test::fs::path& dir) {
    std::map<u64, u64> perFile;
    Leftovers found;
    for (const auto& entry : vela_test::fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (IsConfigurationFile(name))
            continue;
        ++found.total;
        if (const Category* owner = OwnerOf(name))
            found.mostForOneFile = std::max(found.mostForOneFile, ++perFile[owner->id]);
        else
            ++found.stray;
    }
    return found;
}

// What a saver process tells its parent through the pipe. Each record is far
// below PIPE_BUF, so it arrives whole.
enum Kind : u64 { kReady, kSaved, kSaveFailed, kLeftovers };
struct Record {
    u64 kind, category, version;
};

void Send(int fd, const Record& record) {
    while (write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

/// A hand edit a saver makes after its load, unseen by its manager.
struct HandEdit {
    const Category* category = nullptr;
    std::string bytes;
};

/// Puts `bytes` at `c`'s file by a rename, as an editor saves: never a write
/// in place, since a kept copy may be a second name of the file's bytes.
void ReplaceByHand(const vela_test::fs::path& dir, const Category& c, const std::string& bytes) {
    const auto temp = dir / (std::string(c.file) + ".hand");
    vela_test::WriteFile(temp, bytes);
    vela_test::fs::rename(temp, dir / c.file);
}

/// The saver's life: load what is on disk (then make `edit` by hand, if
/// any), then save every category at version first, first+1, ...,
/// reporting each save that returned. A version number names one content,
/// so the parent can tell which version a file is. A lone saver also checks
/// that a round whose saves all returned left no temporary; beside another
/// saver that check would see the other's.
[[noreturn]] void RunSaver(const vela_test::fs::path& dir, u64 items, u64 first, u64 rounds,
                           bool alone, bool asNobody, const HandEdit& edit, int out) {
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(4);
    int status = 0;
    try {
        Manager m(vela_test::Wide(dir.string()), items);
        m.mgr.Load(nullptr);
        if (edit.category != nullptr)
            ReplaceByHand(dir, *edit.category, edit.bytes);
        Send(out, {kReady, 0, 0});
        for (u64 v = first; rounds == 0 || v < first + rounds; ++v) {
            for (const Category& c : kCategories) {
                boost::shared_ptr<Vela::CfgData> held;
                if (m.mgr.GetCfgData(c.id, held) == 0) {
                    static_cast<VersionedCfg&>(*held).SetVersion(v);
                } else {
                    auto* fresh = new VersionedCfg(c.id, vela_test::Wide(c.file), items);
                    held.reset(fresh);
                    fresh->SetVersion(v);
                    Vela::CfgDataList list{held};
                    m.mgr.SetCfgData(list);
                }
                const int rc = m.mgr.Save(c.id);
                Send(out, {rc == 0 ? kSaved : kSaveFailed, c.id, v});
            }
            if (alone) {
                if (u64 leftovers = CountLeftovers(dir).total)
                    Send(out, {kLeftovers, leftovers, v});
            }
        }
    } catch (...) {
        status = 3;
    }
    _exit(status);
}

/// A saver child and the parent's end of its pipe.
class Saver {
  public:
    Saver(const vela_test::fs::path& dir, u64 items, u64 first, u64 rounds, bool alone = true,
          bool asNobody = false, const HandEdit& edit = HandEdit()) {
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            RunSaver(dir, items, first, rounds, alone, asNobody, edit, fds[1]);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Saver() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap();
        }
        close(fd_);
    }
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;

    /// Reads what arrived, waiting up to `timeout` for more; false at end of file.
    bool Poll(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return true;
        char chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0)
            return n < 0 && errno == EINTR;
        pending_.append(chunk, static_cast<size_t>(n));
        for (; pending_.size() >= sizeof(Record); pending_.erase(0, sizeof(Record))) {
            Record r;
            std::memcpy(&r, pending_.data(), sizeof r);
            records.push_back(r);
        }
        return true;
    }

    bool WaitReady(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            for (const Record& r : records)
                if (r.kind == kReady)
                    return true;
            if (!Poll(std::chrono::milliseconds(100)))
                return false;
        }
        return false;
    }

    /// Keeps reading (so the child never blocks on a full pipe) until `deadline`.
    void PollUntil(Clock::time_point deadline) {
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (!Poll(std::max(left, std::chrono::milliseconds(0))))
                return;
        }
    }

    /// Reads until the child is gone and its pipe closed; the exit status.
    int Finish() {
        while (Poll(std::chrono::milliseconds(1000))) {
        }
        return Reap();
    }

    void Kill() { kill(pid_, SIGKILL); }

    std::vector<Record> records;

  private:
    int Reap() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
};

/// What the parent knows of the saves so far, and what it found.
struct Ledger {
    std::map<u64, u64> lastReturned;  // category -> version of its last returned save
    u64 newest = 0;                   // the newest version any saver reported
    u64 kills = 0, saves = 0, torn = 0, lost = 0, stale = 0, saveFailures = 0;
    u64 dirtyRounds = 0, mostLeftovers = 0, mostForOneFile = 0, kept = 0, keptEdited = 0;
    u64 keptNotReplaced = 0;  // kills between keeping the bytes and the rename

    // Broken bytes the parent wrote into a file: every content ever written
    // per category, and the one a file holds until a save replaces it.
    std::map<u64, std::set<std::string>> garbage;
    std::map<u64, std::string> spoiled;

    // Versions already found complete, with their checksum: a file that
    // still holds one needs only its checksum checked, not the whole version
    // rebuilt.
    std::set<std::tuple<u64, u64, u64>> verified;

    bool IsComplete(const VersionedCfg& loaded) {
        const auto key = std::make_tuple(loaded.GetCategory(), loaded.version, loaded.checksum);
        if (verified.count(key) != 0)
            return loaded.IsWhole();
        if (!loaded.IsComplete())
            return false;
        verified.insert(key);
        return true;
    }

    void Take(const std::vector<Record>& records, bool ordered) {
        for (const Record& r : records) {
            switch (r.kind) {
                case kSaved:
                    ++saves;
                    newest = std::max(newest, r.version);
                    if (ordered)
                        lastReturned[r.category] = r.version;
                    else
                        lastReturned.emplace(r.category, r.version);
                    break;
                case kSaveFailed:
                    ++saveFailures;
                    break;
                case kLeftovers:
                    ++dirtyRounds;
                    ADD_FAILURE() << r.category << " leftovers after the round of version "
                                  << r.version << " returned";
                    break;
            }
        }
    }
};

/// Loads every file through a fresh manager and judges it. A file must be
/// absent only while no save of it has returned; a present one must load as a
/// complete version no newer than `newestPossible`, and (with `ordered`) no
/// older than its last returned save.
/// Whether `path` holds one complete version of `c`, as a save writes it.
bool IsWholeVersion(const vela_test::fs::path& path, const Category& c, u64 items, Ledger& ledger) {
    VersionedCfg probe(c.id, vela_test::Wide(c.file), items);
    return probe.Load(vela_test::Wide(path.string())) == 0 && ledger.IsComplete(probe);
}

/// A `<name>.bad` must be absent or hold, whole, bytes written by hand into
/// the file; a `<name>.edited` likewise, or one saver's whole document (two
/// savers see each other's saves as edits). A file given bytes by hand must
/// hold them still, or be replaced with those bytes kept, byte for byte, in
/// `<name>.bad` (a load of them failed) or `<name>.edited` (they came after
/// the load). False when the file still holds them.
bool CheckKept(const ScratchDir& dir, const Category& c, u64 items, Ledger& ledger) {
    const auto bad = dir.path() / KeptName(c);
    const auto edited = dir.path() / EditedName(c);
    const bool hasBad = vela_test::fs::exists(bad), hasEdited = vela_test::fs::exists(edited);
    const std::string kept = hasBad ? vela_test::ReadFile(bad) : std::string();
    const std::string keptEdit = hasEdited ? vela_test::ReadFile(edited) : std::string();
    if (hasBad && ledger.garbage[c.id].count(kept) == 0) {
        ++ledger.torn;
        ADD_FAILURE() << KeptName(c) << " holds bytes never written to " << c.file << ": " << kept;
    }
    if (hasEdited && ledger.garbage[c.id].count(keptEdit) == 0 &&
        !IsWholeVersion(edited, c, items, ledger)) {
        ++ledger.torn;
        ADD_FAILURE() << EditedName(c) << " holds neither an edit nor a whole version";
    }
    const auto spoiled = ledger.spoiled.find(c.id);
    if (spoiled == ledger.spoiled.end())
        return false;
    const bool inCopy = kept == spoiled->second || keptEdit == spoiled->second;
    if (vela_test::ReadFile(dir.path() / c.file) == spoiled->second) {
        ledger.keptNotReplaced += inCopy;
        return true;
    }
    if (!inCopy) {
        ++ledger.lost;
        ADD_FAILURE() << c.file << " was replaced but the bytes it was given by hand are in "
                      << "neither " << KeptName(c) << " nor " << EditedName(c);
    } else {
        ++(kept == spoiled->second ? ledger.kept : ledger.keptEdited);
    }
    ledger.spoiled.erase(spoiled);
    return false;
}

void Inspect(const ScratchDir& dir, u64 items, u64 newestPossible, bool ordered, Ledger& ledger) {
    Manager fresh(dir.Wide(), items);
    Vela::CategorySet failed;
    fresh.mgr.Load(&failed);
    for (const Category& c : kCategories) {
        if (CheckKept(dir, c, items, ledger))
            continue;
        boost::shared_ptr<Vela::CfgData> object;
        const bool present = vela_test::fs::exists(dir.path() / c.file);
        const bool saved = ledger.lastReturned.count(c.id) != 0;
        if (fresh.mgr.GetCfgData(c.id, object) != 0) {
            if (present) {
                ++ledger.torn;
                ADD_FAILURE() << c.file << " is present but does not load";
            } else if (saved) {
                ++ledger.lost;
                ADD_FAILURE() << c.file << " is gone after a save returned";
            }
            continue;
        }
        const auto& loaded = static_cast<const VersionedCfg&>(*object);
        if (!ledger.IsComplete(loaded) || loaded.version > newestPossible) {
            ++ledger.torn;
            ADD_FAILURE() << c.file << " holds no complete version (read version " << loaded.version
                          << ")";
        } else if (ordered && saved && loaded.version < ledger.lastReturned[c.id]) {
            ++ledger.stale;
            ADD_FAILURE() << c.file << " holds version " << loaded.version
                          << ", older than the returned save of version "
                          << ledger.lastReturned[c.id];
        }
    }
    const Leftovers leftovers = CountLeftovers(dir.path());
    ledger.mostLeftovers = std::max(ledger.mostLeftovers, leftovers.total);
    ledger.mostForOneFile = std::max(ledger.mostForOneFile, leftovers.mostForOneFile);
    EXPECT_LE(leftovers.mostForOneFile, 1u) << "temporaries of one file pile up";
    EXPECT_EQ(leftovers.stray, 0u) << "a file that belongs to no configuration file";
}

void ExpectKilledBySigkill(int status) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saver ended on its own (status " << status << ")";
}

/// Runs one saver (making `edit` after its load) through `rounds` whole
/// rounds; they must all return, and leave every file at the last version
/// with no temporary behind.
void CleanRounds(const ScratchDir& dir, const Settings& settings, u64 first, u64 rounds,
                 Ledger& ledger, const HandEdit& edit = HandEdit()) {
    Saver saver(dir.path(), settings.items, first, rounds, true, settings.asNobody, edit);
    EXPECT_EQ(saver.Finish(), 0);
    ledger.Take(saver.records, true);
    Inspect(dir, settings.items, first + rounds - 1, true, ledger);
    for (const Category& c : kCategories)
        EXPECT_EQ(ledger.lastReturned[c.id], first + rounds - 1) << c.file;
    EXPECT_EQ(CountLeftovers(dir.path()).total, 0u);
}

void Report(const char* what, const Ledger& l, double seconds, const Settings& s,
            const ScratchDir& dir) {
    std::printf(
        "%s: %llu kills in %.1f s, %llu saves returned, %llu torn, %llu lost, %llu stale, "
        "most leftovers %llu in the directory and %llu for one file (of %llu files), seed %llu, "
        "%s\n",
        what, static_cast<unsigned long long>(l.kills), seconds,
        static_cast<unsigned long long>(l.saves), static_cast<unsigned long long>(l.torn),
        static_cast<unsigned long long>(l.lost), static_cast<unsigned long long>(l.stale),
        static_cast<unsigned long long>(l.mostLeftovers),
        static_cast<unsigned long long>(l.mostForOneFile),
        static_cast<unsigned long long>(kCategoryCount), static_cast<unsigned long long>(s.seed),
        vela_test::FileSystemName(dir.path()).c_str());
    std::fflush(stdout);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Starts a lone saver at version `next` (making `edit` after its load),
/// kills it after `delay` and judges the files; gives the version the next
/// saver starts at.
u64 KillOneSaver(const ScratchDir& dir, const Settings& settings, u64 next,
                 std::chrono::microseconds delay, Ledger& ledger,
                 const HandEdit& edit = HandEdit()) {
    Saver saver(dir.path(), settings.items, next, 0, true, settings.asNobody, edit);
    if (!saver.WaitReady(std::chrono::seconds(60))) {
        ADD_FAILURE() << "the saver did not start";
        return next;
    }
    saver.PollUntil(Clock::now() + delay);
    saver.Kill();
    ExpectKilledBySigkill(saver.Finish());
    ++ledger.kills;
    ledger.Take(saver.records, true);
    // The saver may have begun the version after the newest it reported.
    const u64 newestPossible = std::max(ledger.newest, next) + 1;
    Inspect(dir, settings.items, newestPossible, true, ledger);
    return newestPossible + 1;
}

TEST(CrashSafety, KilledSavesLeaveWholeFilesNoOlderThanTheLastReturnedSave) {
    const Settings settings;
    ScratchDir dir("crash");
    if (vela_test::IsTmpfs(dir.path()))
        std::printf("warning: %s is on tmpfs\n", dir.path().c_str());
    std::mt19937_64 random(settings.seed);
    Ledger ledger;

    // Two clean rounds first: they set the pace that the kill moments follow.
    const auto calibration = Clock::now();
    CleanRounds(dir, settings, 1, 2, ledger);
    const double perSave = SecondsSince(calibration) / (2 * kCategoryCount);
    std::uniform_int_distribution<long> delayMicros(
        0, std::max(1000L, static_cast<long>(perSave * kCategoryCount * 1.2e6)));

    const auto start = Clock::now();
    u64 next = ledger.newest + 1;
    while (ledger.kills < settings.maxKills && SecondsSince(start) < settings.seconds &&
           !HasFailure()) {
        next = KillOneSaver(dir, settings, next, std::chrono::microseconds(delayMicros(random)),
                            ledger);
    }
    const double seconds = SecondsSince(start);

    // A saver that runs to the end reclaims whatever the killed ones left.
    CleanRounds(dir, settings, next, 1, ledger);
    Report("crash safety", ledger, seconds, settings, dir);
    RecordProperty("kills", static_cast<int>(ledger.kills));
    RecordProperty("most_leftovers", static_cast<int>(ledger.mostLeftovers));
    EXPECT_GT(ledger.kills, 0u);
    EXPECT_EQ(ledger.torn + ledger.lost + ledger.stale, 0u);
    EXPECT_EQ(ledger.saveFailures, 0u);
    EXPECT_EQ(ledger.dirtyRounds, 0u);
}

// Two processes saving the same files at once, each save writing a file of
// its own and the last rename winning; killing either at any moment must not
// tear a file or strand a second temporary.
TEST(CrashSafety, TwoProcessesSavingTheSameFilesKeepThemWhole) {
    Settings settings;
    settings.seconds /= 3;
    settings.maxKills /= 4;
    ScratchDir dir("crash-pair");
    std::mt19937_64 random(settings.seed);
    std::uniform_int_distribution<long> delayMicros(0, 200000);
    Ledger ledger;
    CleanRounds(dir, settings, 1, 1, ledger);

    // Each saver gets a fresh range of versions so every content stays unique.
    constexpr u64 kRange = 1u << 20;
    u64 next = kRange;
    std::unique_ptr<Saver> savers[2];
    for (auto& s : savers) {
        s.reset(new Saver(dir.path(), settings.items, next, 0, false));
        next += kRange;
    }
    const auto start = Clock::now();
    while (ledger.kills < settings.maxKills && SecondsSince(start) < settings.seconds &&
           !HasFailure()) {
        for (auto& s : savers)
            ASSERT_TRUE(s->WaitReady(std::chrono::seconds(60)));
        const auto deadline = Clock::now() + std::chrono::microseconds(delayMicros(random));
        while (Clock::now() < deadline)
            for (auto& s : savers)
                s->Poll(std::chrono::milliseconds(1));
        std::unique_ptr<Saver>& victim = savers[random() % 2];
        victim->Kill();
        ExpectKilledBySigkill(victim->Finish());
        ++ledger.kills;
        ledger.Take(victim->records, false);
        // The other saver is still at work: files must be whole regardless.
        Inspect(dir, settings.items, next, false, ledger);
        victim.reset(new Saver(dir.path(), settings.items, next, 0, false));
        next += kRange;
    }
    const double seconds = SecondsSince(start);
    for (auto& s : savers) {
        s->Kill();
        ExpectKilledBySigkill(s->Finish());
        ++ledger.kills;
        ledger.Take(s->records, false);
        s.reset();
    }
    Inspect(dir, settings.items, next, false, ledger);
    CleanRounds(dir, settings, next, 1, ledger);
    Report("two savers", ledger, seconds, settings, dir);
    EXPECT_EQ(ledger.torn + ledger.lost, 0u);
    EXPECT_EQ(ledger.saveFailures, 0u);
}

/// Bytes the reader refuses, unique to `round`, noted as given to `c`'s
/// file by hand.
std::string BrokenBytes(const Category& c, u64 round, Ledger& ledger) {
    const std::string bytes =
        "<Configuration Version=\"1\"><broken round " + std::to_string(round) + " of " + c.file;
    ledger.garbage[c.id].insert(bytes);
    ledger.spoiled[c.id] = bytes;
    return bytes;
}

/// Replaces `c`'s file with bytes the reader refuses, so that the next save
/// of it must keep them as `<name>.bad`.
void Spoil(const ScratchDir& dir, const Category& c, u64 round, Ledger& ledger) {
    ReplaceByHand(dir.path(), c, BrokenBytes(c, round, ledger));
}

/// Gives `path` the mode and, for a saver that is nobody, to nobody.
void Protect(const vela_test::fs::path& path, mode_t mode, bool asNobody) {
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    EXPECT_TRUE(!asNobody || chown(path.c_str(), kNobody, kNobody) == 0) << path;
}

void ProtectFiles(const ScratchDir& dir, bool asNobody) {
    for (const Category& c : kCategories) {
        if (vela_test::fs::exists(dir.path() / c.file))
            Protect(dir.path() / c.file, 0444, asNobody);
    }
}

/// A save takes over the file's mode and owner, whatever it replaced.
void ExpectReadOnly(const ScratchDir& dir, bool asNobody) {
    for (const Category& c : kCategories) {
        struct stat st;
        if (lstat((dir.path() / c.file).c_str(), &st) != 0)
            continue;
        EXPECT_EQ(st.st_mode & 07777, 0444u) << c.file;
        EXPECT_TRUE(!asNobody || st.st_uid == kNobody) << c.file << " belongs to " << st.st_uid;
    }
}

// Before each saver starts, one file is spoiled with bytes the reader
// refuses, so the save that replaces it first keeps them as `<name>.bad`,
// and every file is read-only and belongs to the saver, who is not root.
// Killed at any moment, a save must leave the broken bytes in the file or,
// byte for byte, in `<name>.bad`, and no killed save may make a later one
// fail (a temporary left read-only cannot be opened again by its owner).
TEST(CrashSafety, KilledSavesKeepBrokenFilesAndReplaceReadOnlyOnes) {
    Settings settings;
    settings.seconds /= 3;
    settings.maxKills /= 4;
    settings.asNobody = geteuid() == 0;
    ScratchDir dir("crash-kept");
    if (settings.asNobody)
        Protect(dir.path(), 0755, true);
    std::mt19937_64 random(settings.seed);
    Ledger ledger;

    const auto calibration = Clock::now();
    CleanRounds(dir, settings, 1, 2, ledger);
    const double perSave = SecondsSince(calibration) / (2 * kCategoryCount);

    const auto start = Clock::now();
    u64 next = ledger.newest + 1;
    while (ledger.kills < settings.maxKills && SecondsSince(start) < settings.seconds &&
           !HasFailure()) {
        const u64 position = ledger.kills % kCategoryCount;
        Spoil(dir, kCategories[position], ledger.kills, ledger);
        ProtectFiles(dir, settings.asNobody);
        // Kills come no later than a little after the spoiled file's first
        // save: later ones would try what the first test tries.
        std::uniform_int_distribution<long> delayMicros(
            0, std::max(1000L, static_cast<long>(perSave * (position + 1) * 1.2e6)));
        next = KillOneSaver(dir, settings, next, std::chrono::microseconds(delayMicros(random)),
                            ledger);
        ExpectReadOnly(dir, settings.asNobody);
    }
    const double seconds = SecondsSince(start);

    // The last round replaces a freshly spoiled file and every file left
    // spoiled, keeping each one's bytes, and reclaims every temporary.
    Spoil(dir, kCategories[ledger.kills % kCategoryCount], ledger.kills, ledger);
    ProtectFiles(dir, settings.asNobody);
    CleanRounds(dir, settings, next, 1, ledger);
    ExpectReadOnly(dir, settings.asNobody);
    Report("kept and read-only", ledger, seconds, settings, dir);
    std::printf(
        "kept and read-only: %llu broken files replaced and kept whole as .bad, %llu kills "
        "between keeping and replacing, saver %s\n",
        static_cast<unsigned long long>(ledger.kept),
        static_cast<unsigned long long>(ledger.keptNotReplaced),
        settings.asNobody ? "nobody" : "the test's user");
    EXPECT_GT(ledger.kills, 0u);
    EXPECT_TRUE(ledger.spoiled.empty());
    EXPECT_EQ(ledger.torn + ledger.lost + ledger.stale, 0u);
    EXPECT_EQ(ledger.saveFailures, 0u);
    EXPECT_EQ(ledger.dirtyRounds, 0u);
}

// Each saver, after its load, edits one file by hand, so the save that
// replaces it must first keep the edit as `<name>.edited`. Killed at any
// moment, a save must leave the edit in the file or, byte for byte, in
// `<name>.edited`, or in `<name>.bad` once a later saver's load failed on it.
TEST(CrashSafety, KilledSavesKeepUnseenEditsWhole) {
    Settings settings;
    settings.seconds /= 3;
    settings.maxKills /= 4;
    ScratchDir dir("crash-edited");
    std::mt19937_64 random(settings.seed);
    Ledger ledger;

    const auto calibration = Clock::now();
    CleanRounds(dir, settings, 1, 2, ledger);
    const double perSave = SecondsSince(calibration) / (2 * kCategoryCount);

    const auto start = Clock::now();
    u64 next = ledger.newest + 1;
    while (ledger.kills < settings.maxKills && SecondsSince(start) < settings.seconds &&
           !HasFailure()) {
        const u64 position = ledger.kills % kCategoryCount;
        HandEdit edit;
        edit.category = &kCategories[position];
        edit.bytes = BrokenBytes(*edit.category, ledger.kills, ledger);
        std::uniform_int_distribution<long> delayMicros(
            0, std::max(1000L, static_cast<long>(perSave * (position + 1) * 1.2e6)));
        next = KillOneSaver(dir, settings, next, std::chrono::microseconds(delayMicros(random)),
                            ledger, edit);
    }
    const double seconds = SecondsSince(start);

    // The last round replaces a file edited after its load, keeping the edit,
    // and every file left holding one, and reclaims every temporary.
    HandEdit last;
    last.category = &kCategories[ledger.kills % kCategoryCount];
    last.bytes = BrokenBytes(*last.category, ledger.kills, ledger);
    CleanRounds(dir, settings, next, 1, ledger, last);
    Report("unseen edits", ledger, seconds, settings, dir);
    std::printf(
        "unseen edits: %llu kept whole as .edited, %llu as .bad after a load failed on them, "
        "%llu kills between keeping and replacing\n",
        static_cast<unsigned long long>(ledger.keptEdited),
        static_cast<unsigned long long>(ledger.kept),
        static_cast<unsigned long long>(ledger.keptNotReplaced));
    EXPECT_GT(ledger.kills, 0u);
    EXPECT_GT(ledger.keptEdited, 0u);
    EXPECT_TRUE(ledger.spoiled.empty());
    EXPECT_EQ(ledger.torn + ledger.lost + ledger.stale, 0u);
    EXPECT_EQ(ledger.saveFailures, 0u);
    EXPECT_EQ(ledger.dirtyRounds, 0u);
}

}  // namespace
