// The manager's lock: free while the observer runs, released when an object
// throws, and sound under many threads at once. A fault here shows as a hang
// (caught by the test runner's timeout), as a result no interleaving allows,
// or as a report of the sanitizers.
//
// Threads touch configuration objects only through the manager: the objects
// themselves carry no lock (a reload changes a held object in place), so a
// host that reads one while another thread reloads it has a race of its own.

#include <vela/cfg/CfgMgr.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/CfgMgrTestBase.h"

namespace {

using Vela::CategorySet;
using Vela::CfgDataList;
using Vela::CfgDataMap;
using Vela::CfgMgr;
using Vela::u64;
using vela_test::As;
using vela_test::CfgMgrTestBase;
using vela_test::Recipe;
using vela_test::TestCfg;

// Uses the manager as a second thread would, and waits for it.
void UseFromAnotherThread(CfgMgr* mgr) {
    std::thread other([mgr] {
        CategorySet held;
        mgr->GetCfgCategories(held);
        mgr->Save();
    });
    other.join();
}

class CfgMgrThreads : public CfgMgrTestBase {};

TEST_F(CfgMgrThreads, ObserverMayCallBackFromThisThreadAndAnother) {
    Register(1);
    Register(2);
    Put(1, "one");
    Put(2, "two");
    int callbacks = 0;
    auto callBack = [&](CfgMgr* m, CfgDataMap& map) {
        ++callbacks;
        CfgDataList objects;
        m->GetCfgData(objects);
        Ptr object;
        EXPECT_EQ(m->GetCfgData(map.begin()->first, object), 0);
        m->Save(map.begin()->first);
        UseFromAnotherThread(m);
    };
    observer.onLoaded = callBack;
    observer.onDefault = callBack;

    const std::vector<std::pair<const char*, std::function<int()>>> telling = {
        {"Load(failed)", [&] { return mgr.Load(nullptr); }},
        {"Load(category)", [&] { return mgr.Load(u64{2}); }},
        {"SetCfgData",
         [&] {
             CfgDataList objects{NewObject(2, L"changed")};
             return mgr.SetCfgData(objects);
         }},
        {"SetNewLoaded",
         [&] {
             return mgr.SetNewLoaded(CategorySet{1, 2});
         }},
        {"InitFactoryDefault", [&] { return mgr.InitFactoryDefault(); }},
        {"InitFactoryDefault(set)", [&] { return mgr.InitFactoryDefault(CategorySet{1}); }},
    };
    for (const auto& op : telling) {
        SCOPED_TRACE(op.first);
        const int before = callbacks;
        EXPECT_EQ(op.second(), 0);
        EXPECT_GT(callbacks, before);
    }
}

TEST_F(CfgMgrThreads, LockIsReleasedWhenAnObjectThrows) {
    Register(1)->recipe.throwOnLoad = true;
    const int alive = TestCfg::Alive();
    EXPECT_THROW(mgr.Load(u64{1}), std::runtime_error);
    EXPECT_THROW(mgr.Load(nullptr), std::runtime_error);
    EXPECT_EQ(TestCfg::Alive(), alive);
    UseFromAnotherThread(&mgr);
    EXPECT_FALSE(Held(1));
}

// Calls `onDestroy` as it is destroyed, as a host's object may call the
// manager from its destructor.
class DyingCfg : public TestCfg {
  public:
    DyingCfg(u64 category, Recipe recipe, std::function<void()> onDestroy)
        : TestCfg(category, std::move(recipe)), onDestroy_(std::move(onDestroy)) {}
    ~DyingCfg() override { onDestroy_(); }

  private:
    std::function<void()> onDestroy_;
};

// Looks up `category` in a loop on threads of their own until destroyed, so
// that calls meet readers in the middle of a look-up.
class BusyReaders {
  public:
    BusyReaders(CfgMgr& mgr, u64 category, int threads) {
        for (int t = 0; t < threads; ++t) {
            threads_.emplace_back([this, &mgr, category] {
                while (!done_) {
                    boost::shared_ptr<Vela::CfgData> object;
                    found_ += mgr.GetCfgData(category, object) == 0 ? 1 : 0;
                }
            });
        }
    }
    ~BusyReaders() {
        done_ = true;
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    long Found() const { return found_; }

  private:
    std::atomic<bool> done_{false};
    std::atomic<long> found_{0};
    std::vector<std::thread> threads_;
};

// The object a call replaces or drops is destroyed by the time the call
// returns when nobody else holds it, after the call has released its locks:
// its destructor can use the manager from another thread, and finds what
// the manager holds now.
TEST_F(CfgMgrThreads, TheObjectACallLetsGoIsDestroyedBeforeItReturns) {
    Register(1);
    Register(2);
    Put(2, "two");
    mgr.SetObserver(nullptr);  // the recording one keeps every object it was told about
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"SetCfgData",
         [&] {
             CfgDataList objects{NewObject(1, L"new")};
             mgr.SetCfgData(objects);
         }},
        {"ReloadChanged",
         [&] {
             Put(1, "edited by hand");
             CategorySet reloaded;
             mgr.ReloadChanged(&reloaded, nullptr);
             EXPECT_EQ(reloaded, CategorySet{1});
         }},
        {"Clear(category)", [&] { mgr.Clear(1); }},
        {"Clear()", [&] { mgr.Clear(); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        ASSERT_EQ(mgr.Load(u64{2}), 0);
        BusyReaders readers(mgr, 2, 2);
        bool destroyed = false;
        Ptr seen;
        Ptr dying = boost::make_shared<DyingCfg>(1, Recipe{Name(1)}, [&] {
            destroyed = true;
            seen = Held(1);
            UseFromAnotherThread(&mgr);
        });
        As(dying).value = L"old";
        CfgDataList objects{dying};
        ASSERT_EQ(mgr.SetCfgData(objects), 0);
        dying.reset();
        ASSERT_FALSE(destroyed) << "the manager holds it";
        call.second();
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(seen, Held(1));
        mgr.Clear(1);
    }
}

// A writer replaces and drops objects while readers look them up: a look-up
// never gives an object older than the last change that had returned before
// it began, nor one of another category.
TEST_F(CfgMgrThreads, ALookUpNeverGivesWhatAFinishedCallReplaced) {
    constexpr u64 kCategories = 3;
    constexpr int kReaders = 4;
    constexpr u64 kSteps = 20000;
    for (u64 category = 1; category <= kCategories; ++category) {
        Register(category);
    }
    mgr.SetObserver(nullptr);  // the recording one keeps every object it was told about
    std::atomic<u64> finished[kCategories + 1] = {};  // the last step done per category
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 random(r);
            while (!done) {
                const u64 category = 1 + random() % (kCategories + 1);  // one unregistered
                const u64 before = category <= kCategories ? finished[category].load() : 0;
                Ptr object;
                const int rc = mgr.GetCfgData(category, object);
                const bool sound = rc == 0 ? object && object->GetCategory() == category &&
                                                 std::stoull(As(object).value) >= before
                                           : rc == 121 && !object;
                faults += sound ? 0 : 1;
            }
        });
    }
    std::mt19937 random(7);
    for (u64 step = 1; step <= kSteps; ++step) {
        const u64 category = 1 + random() % kCategories;
        switch (random() % 6) {
            case 0:
                mgr.Clear(category);
                finished[category] = step;
                break;
            case 1:
                mgr.Clear();
                for (u64 c = 1; c <= kCategories; ++c) {
                    finished[c] = step;
                }
                break;
            default: {
                Ptr object = NewObject(category, std::to_wstring(step));
                As(object).recipe.saveResult = 7;  // kept, not written: no disk in the loop
                CfgDataList objects{object};
                mgr.SetCfgData(objects);
                finished[category] = step;
            }
        }
    }
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(faults, 0);
    mgr.Clear();
    EXPECT_EQ(TestCfg::Alive(), 0) << "every object is gone with the manager's references";
}

// Checks each map it is given and calls back into the manager, as a host's
// observer may, without touching the objects, which other threads may be
// changing.
class CheckingObserver : public Vela::CfgMgrObserver {
  public:
    void OnCfgLoaded(CfgMgr* mgr, CfgDataMap& map) override { Check(mgr, map); }
    void OnCfgFactoryDefault(CfgMgr* mgr, CfgDataMap& map) override { Check(mgr, map); }

    CfgMgr* expected = nullptr;
    std::atomic<int> faults{0};

  private:
    void Check(CfgMgr* mgr, CfgDataMap& map) {
        bool sound = mgr == expected && !map.empty();
        for (const auto& entry : map) {
            sound = sound && entry.second && entry.second->GetCategory() == entry.first;
        }
        if (!sound) {
            ++faults;
        }
        CallBack(*mgr, map);
    }

    // One level deep: the SetNewLoaded below comes back here.
    static void CallBack(CfgMgr& mgr, const CfgDataMap& map) {
        thread_local int depth = 0;
        if (depth > 0) {
            return;
        }
        ++depth;
        CategorySet held;
        mgr.GetCfgCategories(held);
        for (const auto& entry : map) {
            boost::shared_ptr<Vela::CfgData> object;
            mgr.GetCfgData(entry.first, object);
            mgr.Save(entry.first);
        }
        mgr.SetNewLoaded(held);
        --depth;
    }
};

// Every operation from several threads at once, each result checked against
// what any interleaving allows. The races and lock misuse this cannot see
// are ThreadSanitizer's to report (the CI step runs this under it).
TEST_F(CfgMgrThreads, ManyThreadsMixingEveryOperation) {
    constexpr u64 kCategories = 6;
    constexpr u64 kUnregistered = 99;
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    for (u64 category = 1; category <= kCategories; ++category) {
        Register(category);
    }
    CheckingObserver checking;
    checking.expected = &mgr;
    mgr.SetObserver(&checking);
    // The second is dir/sub, written with backslashes, which the manager
    // takes as separators.
    const std::wstring dirs[] = {dir.Wide(), dir.Wide() + L"\\sub\\"};

    std::atomic<int> unexpected{0};
    auto work = [&](unsigned seed) {
        std::mt19937 random(seed);
        auto pick = [&] { return u64{1} + random() % kCategories; };
        auto expect = [&](bool ok) { unexpected += ok ? 0 : 1; };
        for (int round = 0; round < kRounds; ++round) {
            const u64 category = pick();
            switch (random() % 14) {
                case 0: {
                    CategorySet failed;
                    expect(mgr.Load(&failed) == 0);
                    break;
                }
                case 1: {
                    const int rc = mgr.Load(category);
                    expect(rc == 0 || rc == 1);  // 1: not saved yet, or cleared and gone
                    break;
                }
                case 2:
                    expect(mgr.Save() == 0);
                    break;
                case 3: {
                    const int rc = mgr.Save(CategorySet{category, pick()});
                    expect(rc == 0 || rc == 1);  // 1: not held at this moment
                    break;
                }
                case 4: {
                    Ptr foreign = NewObject(kUnregistered, L"refused");
                    CfgDataList objects{NewObject(category, std::to_wstring(round)), foreign,
                                        Ptr()};
                    expect(mgr.SetCfgData(objects) == 0 &&
                           objects == (CfgDataList{foreign, Ptr()}));
                    break;
                }
                case 5: {
                    CfgDataList objects;
                    expect(mgr.GetCfgData(CategorySet{category, kUnregistered}, objects) == 0 &&
                           objects.size() <= 1);
                    break;
                }
                case 6: {
                    CfgDataList objects;
                    expect(mgr.GetCfgData(objects) == 0 && objects.size() <= kCategories);
                    break;
                }
                case 7:
                    expect(mgr.SetNewLoaded(category) == 0);
                    break;
                case 8:
                    expect(mgr.InitFactoryDefault() == 0);
                    break;
                case 9:
                    expect(mgr.InitFactoryDefault(CategorySet{category, kUnregistered}) == 0);
                    break;
                case 10:
                    mgr.Clear(category);
                    break;
                case 11:
                    if (random() % 4 == 0) {
                        mgr.Clear();
                    }
                    break;
                case 12:
                    expect(mgr.SetDir(dirs[random() % 2]) == 0);
                    break;
                default: {
                    Ptr object;
                    const int rc = mgr.GetCfgData(category, object);
                    expect(rc == 0 ? object && object->GetCategory() == category
                                   : rc == 121 && !object);
                    break;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(work, 1000u + t);
    }
    for (auto& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(checking.faults, 0);
    CfgDataList held;
    mgr.GetCfgData(held);
    for (const Ptr& object : held) {
        ASSERT_TRUE(object);
        EXPECT_GE(object->GetCategory(), 1u);
        EXPECT_LE(object->GetCategory(), kCategories);
    }
    held.clear();

    // Whatever the interleaving, every file in either place is a whole
    // document, and no temporary is left.
    for (const std::filesystem::path& place : {dir.path(), dir.path() / "sub"}) {
        SCOPED_TRACE(place.string());
        for (u64 category = 1; category <= kCategories; ++category) {
            if (std::filesystem::exists(place / Name(category))) {
                TestCfg probe(category, Recipe{});
                EXPECT_EQ(probe.Load((place / Name(category)).wstring()), 0)
                    << "category " << category;
            }
        }
        if (std::filesystem::is_directory(place)) {
            for (const auto& entry : std::filesystem::directory_iterator(place)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "sub" || name.rfind("cat", 0) == 0) << name;
            }
        }
    }
    mgr.Clear();
    EXPECT_EQ(TestCfg::Alive(), 0) << "every object is gone with the manager's references";
}

}  // namespace
