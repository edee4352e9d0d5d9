// The manager's lock: free while the observer runs, released when an object
// throws, and sound under many threads at once. A fault here shows as a hang
// (caught by the test runner's timeout) or as a report of the sanitizers.

#include <vela/cfg/CfgMgr.h>

#include <atomic>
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
    EXPECT_EQ(callbacks, 8);  // each factory default tells twice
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

// Counts the calls and checks each map, without touching the objects, which
// other threads may be changing.
class CheckingObserver : public Vela::CfgMgrObserver {
  public:
    void OnCfgLoaded(CfgMgr* mgr, CfgDataMap& map) override { Check(mgr, map); }
    void OnCfgFactoryDefault(CfgMgr* mgr, CfgDataMap& map) override { Check(mgr, map); }

    CfgMgr* expected = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> faults{0};

  private:
    void Check(CfgMgr* mgr, CfgDataMap& map) {
        ++calls;
        bool sound = mgr == expected && !map.empty();
        for (const auto& entry : map) {
            sound = sound && entry.second && entry.second->GetCategory() == entry.first;
        }
        if (!sound) {
            ++faults;
        }
        // Calling back in from an observer is allowed at any time.
        boost::shared_ptr<Vela::CfgData> object;
        mgr->GetCfgData(map.begin()->first, object);
    }
};

TEST_F(CfgMgrThreads, ManyThreadsMixingEveryOperation) {
    constexpr u64 kCategories = 6;
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    for (u64 category = 1; category <= kCategories; ++category) {
        Register(category);
    }
    CheckingObserver checking;
    checking.expected = &mgr;
    mgr.SetObserver(&checking);
    const std::wstring dirs[] = {dir.Wide(), dir.Wide() + L"\\sub\\"};

    auto work = [&](unsigned seed) {
        std::mt19937 random(seed);
        auto pick = [&] { return u64{1} + random() % kCategories; };
        for (int round = 0; round < kRounds; ++round) {
            const u64 category = pick();
            switch (random() % 12) {
                case 0: {
                    CategorySet failed;
                    mgr.Load(&failed);
                    break;
                }
                case 1:
                    mgr.Load(category);
                    break;
                case 2:
                    mgr.Save();
                    break;
                case 3:
                    mgr.Save(CategorySet{category, pick()});
                    break;
                case 4: {
                    CfgDataList objects{NewObject(category, std::to_wstring(round)), Ptr()};
                    mgr.SetCfgData(objects);
                    break;
                }
                case 5: {
                    CfgDataList objects;
                    mgr.GetCfgData(CategorySet{category, pick()}, objects);
                    break;
                }
                case 6:
                    mgr.SetNewLoaded(category);
                    break;
                case 7:
                    mgr.InitFactoryDefault();
                    break;
                case 8:
                    mgr.InitFactoryDefault(CategorySet{category});
                    break;
                case 9:
                    mgr.Clear(category);
                    break;
                case 10:
                    mgr.SetDir(dirs[random() % 2]);
                    break;
                default: {
                    Ptr object;
                    mgr.GetCfgData(category, object);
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

    EXPECT_GT(checking.calls, 0);
    EXPECT_EQ(checking.faults, 0);
    CfgDataList held;
    mgr.GetCfgData(held);
    for (const Ptr& object : held) {
        ASSERT_TRUE(object);
        EXPECT_GE(object->GetCategory(), 1u);
        EXPECT_LE(object->GetCategory(), kCategories);
    }
    held.clear();
    mgr.Clear();
    EXPECT_EQ(TestCfg::Alive(), 0) << "every object is gone with the manager's references";
}

}  // namespace
