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
