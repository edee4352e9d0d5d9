// The manager's two locks: file operations keep the order in which their
// calls took the I/O lock, and look-ups, which take only the data lock, never
// wait for a file being written. A lock taken in the wrong place shows as a
// stale or torn document here, as a hang (caught by the runner's timeout),
// or as a ThreadSanitizer report.
//
// VELA_STRESS_SECONDS sets how long the threads of the stress test run
// (default 1).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <vela/cfg/CfgDataFactory.h>
#include <vela/cfg/CfgMgr.h>

#include "platform/Env.h"
#include "support/HeldFirstWrite.h"
#include "support/Scratch.h"
#include "support/VersionedCfg.h"

namespace {

using Vela::u64;
using vela_test::HeldFirstWrite;
using vela_test::ScratchDir;
using vela_test::VersionedCfg;
typedef boost::shared_ptr<Vela::CfgData> Ptr;

constexpr u64 kCategories = 4;
constexpr u64 kItems = 8;

std::wstring FileName(u64 category) {
    return L"io-" + std::to_wstring(category) + L".xml";
}

// What the manager did to each category's file: the version its last save
// serialised, and the loads that read any other.
struct Ledger {
    Ledger() {
        for (auto& last : lastSaved)
            last = VersionedCfg::kNoVersion;
    }
    std::array<std::atomic<u64>, kCategories + 1> lastSaved;
    std::atomic<int> staleLoads{0};
};

// A versioned object that threads may read while the manager reloads it in
// place: as a host must, it serialises every use of its content with its own
// lock. Saves and loads the manager asks for are checked against the ledger;
// the manager makes both under its locks, so no other save of the category
// can come between the two.
class GuardedCfg : public VersionedCfg {
  public:
    GuardedCfg(u64 category, Ledger* ledger)
        : VersionedCfg(category, FileName(category), kItems), ledger_(ledger) {}

    using VersionedCfg::Load;
    using VersionedCfg::Save;

    int Load(const std::wstring& path) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const int result = VersionedCfg::Load(path);
        if (result == 0 && ledger_ != nullptr && version != ledger_->lastSaved[GetCategory()])
            ++ledger_->staleLoads;
        return result;
    }
    int Save(const std::wstring& path) override {
        if (ledger_ != nullptr)
            ledger_->lastSaved[GetCategory()] = Version();
        return VersionedCfg::Save(path);
    }
    void SaveXml(Vela::CfgXmlWriter* writer) override {
        std::lock_guard<std::mutex> hold(mutex_);
        VersionedCfg::SaveXml(writer);
    }
    int IsEqual(const Vela::CfgData* other) override {
        std::lock_guard<std::mutex> hold(mutex_);
        return VersionedCfg::IsEqual(other);
    }
    void InitDefault() override {
        std::lock_guard<std::mutex> hold(mutex_);
        VersionedCfg::InitDefault();
    }

    // Read as a host's thread reads a shared object: under the object's lock.
    u64 Version() {
        std::lock_guard<std::mutex> hold(mutex_);
        return version;
    }
    void SetVersionNow(u64 v) {
        std::lock_guard<std::mutex> hold(mutex_);
        SetVersion(v);
    }
    bool IsCompleteNow() {
        std::lock_guard<std::mutex> hold(mutex_);
        return IsComplete();
    }

  private:
    std::mutex mutex_;
    Ledger* ledger_;
};

// Calls `onDestroy` as it is destroyed, as a host's object may call the
// manager from its destructor.
class DyingCfg : public GuardedCfg {
  public:
    DyingCfg(u64 category, std::function<void()> onDestroy)
        : GuardedCfg(category, nullptr), onDestroy_(std::move(onDestroy)) {}
    ~DyingCfg() override { onDestroy_(); }

  private:
    std::function<void()> onDestroy_;
};

GuardedCfg& As(const Ptr& object) {
    return dynamic_cast<GuardedCfg&>(*object);
}

class GuardedCreator : public Vela::CfgDataCreator {
  public:
    GuardedCreator(u64 category, Ledger* ledger) : category_(category), ledger_(ledger) {}
    u64 GetCategory() override { return category_; }
    Vela::CfgData* NewCfgData() override { return new GuardedCfg(category_, ledger_); }

  private:
    u64 category_;
    Ledger* ledger_;
};

// Registers every category; objects check their loads and saves against
// `ledger` when one is given.
void AddCreators(Vela::CfgDataFactory& factory, Ledger* ledger) {
    for (u64 c = 1; c <= kCategories; ++c)
        factory.AddCreator(new GuardedCreator(c, ledger));
}

// A manager over a scratch directory, every category at version 0 on disk.
struct Rig {
    explicit Rig(const char* tag) : dir(tag) {
        AddCreators(factory, &ledger);
        mgr.SetDataFactory(&factory);
        mgr.SetDir(dir.Wide());
        ready = mgr.InitFactoryDefault() == 0;
    }

    Ptr NewVersion(u64 category, u64 v) {
        auto object = boost::make_shared<GuardedCfg>(category, &ledger);
        object->SetVersion(v);
        return object;
    }

    // The version in the category's file, read by an object of no manager;
    // kNoVersion when the file is not one whole version.
    u64 OnDisk(u64 category) const { return OnDisk(dir.path(), category); }
    static u64 OnDisk(const vela_test::fs::path& in, u64 category) {
        GuardedCfg probe(category, nullptr);
        const std::string file = (in / FileName(category)).string();
        if (probe.Load(vela_test::Wide(file)) != 0 || !probe.IsCompleteNow())
            return VersionedCfg::kNoVersion;
        return probe.Version();
    }

    ScratchDir dir;
    Ledger ledger;
    Vela::CfgDataFactory factory;
    Vela::CfgMgr mgr;  // last, so it goes first: it uses the others
    bool ready = false;
};

double StressSeconds() {
    const char* text = std::getenv("VELA_STRESS_SECONDS");
    return text != nullptr && *text != '\0' ? std::strtod(text, nullptr) : 1.0;
}

// Runs `round` until the time is up, and at least `minimum` times.
template <typename Round>
void Repeat(std::chrono::steady_clock::time_point until, int minimum, Round round) {
    for (int i = 0; i < minimum || std::chrono::steady_clock::now() < until; ++i)
        round(i);
}

// Savers give new versions and re-save what is held, reloaders load one
// category or all, readers look objects up and read them, all at once.
// Every reload must read the last document serialised for its category,
// every object a reader gets must be one whole version of its own category,
// and at the end each file, and each held object, must be the version its
// category's last save serialised.
TEST(CfgMgrIoLock, SavesReloadsAndReadsAtOnceKeepEachFileAtItsLastSave) {
    Rig rig("io-lock-stress");
    ASSERT_TRUE(rig.ready);
    Vela::CfgMgr& mgr = rig.mgr;
    constexpr int kSavers = 3, kReloaders = 2, kReaders = 3, kMinimumRounds = 20;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(StressSeconds()));
    std::array<std::atomic<u64>, kCategories + 1> nextVersion{};
    std::atomic<int> unexpected{0}, badReads{0}, reads{0}, saves{0};

    auto saver = [&](unsigned seed) {
        std::mt19937 random(seed);
        Repeat(until, kMinimumRounds, [&](int round) {
            const u64 c = 1 + random() % kCategories;
            if (round % 5 == 4) {
                unexpected += mgr.Save(c) != 0;
                return;
            }
            Vela::CfgDataList objects{rig.NewVersion(c, ++nextVersion[c])};
            unexpected += mgr.SetCfgData(objects) != 0;
            ++saves;
        });
    };
    auto reloader = [&](unsigned seed) {
        std::mt19937 random(seed);
        Repeat(until, kMinimumRounds, [&](int round) {
            if (round % 4 == 3) {
                Vela::CategorySet failed;
                unexpected += mgr.Load(&failed) != 0 || !failed.empty();
            } else {
                unexpected += mgr.Load(1 + random() % kCategories) != 0;
            }
        });
    };
    auto reader = [&](unsigned seed) {
        std::mt19937 random(seed);
        Repeat(until, kMinimumRounds, [&](int) {
            const u64 c = 1 + random() % kCategories;
            Ptr object;
            if (mgr.GetCfgData(c, object) != 0 || !object) {
                ++unexpected;
                return;
            }
            badReads += object->GetCategory() != c || !As(object).IsCompleteNow();
            ++reads;
        });
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kSavers; ++t)
        threads.emplace_back(saver, 100u + t);
    for (int t = 0; t < kReloaders; ++t)
        threads.emplace_back(reloader, 200u + t);
    for (int t = 0; t < kReaders; ++t)
        threads.emplace_back(reader, 300u + t);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(badReads, 0) << "of " << reads << " reads";
    EXPECT_EQ(rig.ledger.staleLoads, 0) << "reloads that read an older document";
    EXPECT_GE(saves, kSavers * kMinimumRounds * 4 / 5);
    for (u64 c = 1; c <= kCategories; ++c) {
        SCOPED_TRACE("category " + std::to_string(c));
        const u64 last = rig.ledger.lastSaved[c];
        EXPECT_EQ(rig.OnDisk(c), last);
        Ptr held;
        ASSERT_EQ(mgr.GetCfgData(c, held), 0);
        EXPECT_EQ(As(held).Version(), last);
    }
}

// While one save is held inside its write, look-ups on the same manager
// finish and a second manager on the directory reads the old file, as
// another process would; a load on the same manager that starts then waits
// and reads the held save's document.
TEST(CfgMgrIoLock, ReadsFinishWhileASaveIsHeldInItsWrite) {
    Rig rig("io-lock-held");
    ASSERT_TRUE(rig.ready);
    Vela::CfgMgr& mgr = rig.mgr;
    HeldFirstWrite env;
    Vela::ScopedEnv installed(&env);

    std::atomic<bool> saveReturned{false};
    int saved = -1;
    std::thread saver([&] {
        Vela::CfgDataList objects{rig.NewVersion(1, 7)};
        saved = mgr.SetCfgData(objects);
        saveReturned = true;
    });
    env.AwaitEntered();

    Ptr object, other;
    EXPECT_EQ(mgr.GetCfgData(1, object), 0);
    EXPECT_EQ(mgr.GetCfgData(2, other), 0);
    Vela::CategorySet held;
    EXPECT_EQ(mgr.GetCfgCategories(held), 0);
    Vela::CfgError error;
    EXPECT_NE(mgr.GetLastError(1, error), 0) << "no failure recorded";

    Vela::CfgDataFactory unchecked;
    AddCreators(unchecked, nullptr);
    Vela::CfgMgr second;
    second.SetDataFactory(&unchecked);
    second.SetDir(rig.dir.Wide());
    Ptr beside;
    EXPECT_EQ(second.Load(u64{1}), 0);
    ASSERT_EQ(second.GetCfgData(1, beside), 0);
    EXPECT_EQ(As(beside).Version(), 0u) << "the held save has not replaced the file";

    EXPECT_FALSE(saveReturned) << "everything above finished while the save was held";
    int loaded = -1;
    std::thread loader([&] { loaded = mgr.Load(u64{1}); });
    env.Release();
    saver.join();
    loader.join();

    EXPECT_EQ(saved, 0);
    EXPECT_EQ(loaded, 0);
    ASSERT_TRUE(object);
    EXPECT_EQ(As(object).Version(), 7u) << "stored before its file was written, then reloaded";
    EXPECT_EQ(held.size(), kCategories);
    EXPECT_EQ(rig.OnDisk(1), 7u);
    EXPECT_EQ(rig.ledger.staleLoads, 0);
}

// A Clear on another thread may drop what SetCfgData stored, before or after,
// but never the save that the call reported: when it returns 0 the file
// holds the object it was given.
TEST(CfgMgrIoLock, ASaveReportedIsNeverLostToAClear) {
    Rig rig("io-lock-clear");
    ASSERT_TRUE(rig.ready);
    Vela::CfgMgr& mgr = rig.mgr;
    constexpr u64 kCategory = 1;
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::thread clearer([&] {
        while (!done)
            mgr.Clear(kCategory);
    });
    int unexpected = 0, lost = 0;
    for (int v = 1; v <= kRounds; ++v) {
        Vela::CfgDataList objects{rig.NewVersion(kCategory, v)};
        unexpected += mgr.SetCfgData(objects) != 0;
        lost += rig.OnDisk(kCategory) != static_cast<u64>(v);
    }
    done = true;
    clearer.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(lost, 0) << "of " << kRounds << " saves";
}

// A SetDir on another thread takes effect before or after a Save() of every
// category, never in the middle: each Save() leaves all the files of the
// version it saved in one directory.
TEST(CfgMgrIoLock, ASaveOfEveryCategoryGoesToOneDirectory) {
    Rig rig("io-lock-dir");
    ASSERT_TRUE(rig.ready);
    Vela::CfgMgr& mgr = rig.mgr;
    const vela_test::fs::path dirs[] = {rig.dir.path() / "a", rig.dir.path() / "b"};
    constexpr int kRounds = 100;
    ASSERT_EQ(mgr.SetDir(vela_test::Wide(dirs[0].string())), 0);
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (int i = 0; !done; ++i)
            mgr.SetDir(vela_test::Wide(dirs[i % 2].string()));
    });
    int unexpected = 0, split = 0;
    for (int v = 1; v <= kRounds; ++v) {
        for (u64 c = 1; c <= kCategories; ++c) {
            Ptr held;
            unexpected += mgr.GetCfgData(c, held) != 0;
            As(held).SetVersionNow(v);
        }
        unexpected += mgr.Save() != 0;
        bool whole = false;
        for (const auto& dir : dirs) {
            bool all = true;
            for (u64 c = 1; c <= kCategories; ++c)
                all = all && Rig::OnDisk(dir, c) == static_cast<u64>(v);
            whole = whole || all;
        }
        split += !whole;
    }
    done = true;
    mover.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(split, 0) << "of " << kRounds << " saves";
}

// A look-up lets go of the object the caller's reference held before. When
// that was its last reference, its destructor may call the manager, while a
// save of another category holds the I/O lock: the object is let go with no
// lock held, so neither waits for the other for ever.
TEST(CfgMgrIoLock, AnObjectALookUpLetsGoMayCallTheManager) {
    const std::pair<const char*, std::function<void(Vela::CfgMgr&)>> calls[] = {
        {"Save", [](Vela::CfgMgr& mgr) { mgr.Save(u64{2}); }},
        {"Clear", [](Vela::CfgMgr& mgr) { mgr.Clear(u64{2}); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        Rig rig("io-lock-dying");
        ASSERT_TRUE(rig.ready);
        Vela::CfgMgr& mgr = rig.mgr;
        std::atomic<bool> dying{false};
        Ptr mine = boost::make_shared<DyingCfg>(1, [&] {
            dying = true;
            call.second(mgr);
        });
        // A new version, so that the save has something to write.
        Ptr three;
        ASSERT_EQ(mgr.GetCfgData(3, three), 0);
        As(three).SetVersionNow(9);
        HeldFirstWrite env;
        Vela::ScopedEnv installed(&env);
        int saved = -1, found = -1;
        std::thread saver([&] { saved = mgr.Save(u64{3}); });
        env.AwaitEntered();
        std::thread reader([&] { found = mgr.GetCfgData(1, mine); });
        while (!dying)
            std::this_thread::yield();
        env.Release();
        saver.join();
        reader.join();
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(found, 0);
        ASSERT_TRUE(mine);
        EXPECT_EQ(mine->GetCategory(), 1u);
    }
}

}  // namespace
