// Several threads on one CfgMgr and on one UserAccount at once. The checks
// here are what any interleaving must keep; the races and lock misuse this
// cannot see are ThreadSanitizer's to report (the CI step runs this under it).
//
// Threads touch configuration objects only through the manager: the objects
// themselves carry no lock (a reload changes a held object in place), so a
// host that reads one while another thread reloads it has a race of its own.

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vela/account/UserAccount.h>
#include <vela/cfg/CfgDataFactory.h>
#include <vela/cfg/CfgMgr.h>

#include "support/SampleCfg.h"
#include "support/Scratch.h"

namespace {

using Vela::u64;
using vela_test::SampleCfg;
// A thread's copy keeps its object alive even if another thread clears that category meanwhile.
typedef boost::shared_ptr<Vela::CfgData> CfgDataPtr;

// Six threads of 300 turns give 1800 random operations in each of the two mixed tests.
constexpr int kThreads = 6;
constexpr int kOperationsPerThread = 300;
const u64 kCategories[] = {1, 2, 3};
// No creator is added for this category, so calls that name it exercise the path for unknown
// categories beside the known ones.
constexpr u64 kUnregistered = 99;

class SampleCreator : public Vela::CfgDataCreator {
  public:
    explicit SampleCreator(u64 category) : category_(category) {}
    u64 GetCategory() override { return category_; }
    Vela::CfgData* NewCfgData() override { return NewSample(category_, L"made"); }

    // Static, so that Churn can make objects without a creator. The file name follows from the
    // category, for example "category-2.xml", so two categories never share a file.
    static SampleCfg* NewSample(u64 category, const std::wstring& value) {
        auto* sample = new SampleCfg(category, value);
        sample->fileName = L"category-" + std::to_wstring(category) + L".xml";
        return sample;
    }

  private:
    u64 category_;
};

/// Checks every map it is given and calls back into the manager, as a host's
/// observer may: the manager has released its lock by then.
class Observer final : public Vela::CfgMgrObserver {
  public:
    // Atomic because several threads may be inside the callbacks at once.
    std::atomic<int> loaded{0}, factoryDefaults{0}, emptyMaps{0}, misfiled{0};

    void OnCfgLoaded(Vela::CfgMgr* mgr, Vela::CfgDataMap& objects) override {
        ++loaded;
        Check(objects);
        CallBack(*mgr, objects);
    }
    void OnCfgFactoryDefault(Vela::CfgMgr* mgr, Vela::CfgDataMap& objects) override {
        ++factoryDefaults;
        Check(objects);
        CallBack(*mgr, objects);
    }

  private:
    // Only the category is read: the content may be reloading elsewhere.
    void Check(const Vela::CfgDataMap& objects) {
        if (objects.empty())
            ++emptyMaps;
        // A null object and one filed under another category's key both count as misfiled.
        for (const auto& entry : objects)
            if (!entry.second || entry.second->GetCategory() != entry.first)
                ++misfiled;
    }

    // One level deep: the SetNewLoaded below comes back here.
    void CallBack(Vela::CfgMgr& mgr, const Vela::CfgDataMap& objects) {
        // One counter per thread. Were it shared, a callback running in one thread would make the
        // others skip theirs. The nested call finds depth at 1 and returns, but its map has been
        // counted and checked by then.
        thread_local int depth = 0;
        if (depth > 0)
            return;
        ++depth;
        Vela::CategorySet held;
        mgr.GetCfgCategories(held);
        // Results are ignored here: another thread may have cleared a category since the map was
        // built, so the get and the save may rightly fail.
        for (const auto& entry : objects) {
            CfgDataPtr object;
            mgr.GetCfgData(entry.first, object);
            mgr.Save(entry.first);
        }
        mgr.SetNewLoaded(held);
        --depth;
    }
};

/// One thread's share of the work: a random mix of every operation.
void Churn(Vela::CfgMgr& mgr, unsigned seed, std::atomic<int>& unexpected) {
    // The engine is local because it must not be shared without a lock. A fixed seed repeats each
    // thread's choice of operations, though not how the threads interleave.
    std::mt19937 random(seed);
    auto category = [&] { return kCategories[random() % 3]; };
    // Failures are only counted here; the main thread asserts on the sum after joining.
    auto expect = [&](bool ok) { unexpected += ok ? 0 : 1; };
    for (int i = 0; i < kOperationsPerThread; ++i) {
        switch (random() % 14) {
            case 0: {
                Vela::CategorySet failed;
                expect(mgr.Load(&failed) == 0);
                break;
            }
            case 1: {
                const int rc = mgr.Load(category());
                expect(rc == 0 || rc == 1);  // 1: not saved yet, or cleared and gone
                break;
            }
            case 2:
                // Must return 0 even when other threads have just cleared everything and there is
                // nothing to save.
                expect(mgr.Save() == 0);
                break;
            case 3: {
                const int rc = mgr.Save(category());
                expect(rc == 0 || rc == 1);  // 1: not held at this moment
                break;
            }
            case 4: {
                CfgDataPtr object;
                const int rc = mgr.GetCfgData(category(), object);
                // Code and pointer must agree: 0 comes with an object, 121 with an empty pointer.
                // A 121 that left an object behind counts as a failure.
                expect(rc == 0 ? object != nullptr : rc == 121 && !object);
                break;
            }
            case 5: {
                Vela::CfgDataList objects;
                // Only the three registered categories can be held, so a longer list means a
                // duplicate or an object that should have been refused.
                expect(mgr.GetCfgData(objects) == 0 && objects.size() <= 3);
                break;
            }
            case 6: {
                const u64 c = category();
                Vela::CfgDataList objects{
                    CfgDataPtr(SampleCreator::NewSample(c, L"set " + std::to_wstring(i))),
                    CfgDataPtr(SampleCreator::NewSample(kUnregistered, L"refused"))};
                // The list works both ways: accepted objects are taken out of it and refused ones
                // stay. It goes in with two and must come back with just the one of category 99.
                expect(mgr.SetCfgData(objects) == 0 && objects.size() == 1 &&
                       objects.front()->GetCategory() == kUnregistered);
                break;
            }
            case 7:
                expect(mgr.InitFactoryDefault() == 0);
                break;
            case 8:
                // The unknown category in the set must not make the whole call fail.
                expect(mgr.InitFactoryDefault(Vela::CategorySet{category(), kUnregistered}) == 0);
                break;
            case 9:
                mgr.Clear(category());
                break;
            case 10:
                // Clears everything in about one turn of 56 (1/14 times 1/4), some five times per
                // thread. Doing it much more often would leave the other operations little to work
                // on.
                if (random() % 4 == 0)
                    mgr.Clear();
                break;
            case 11:
                // Expected to return 0 whether or not the category is held at this moment.
                expect(mgr.SetNewLoaded(category()) == 0);
                break;
            case 12:
                expect(mgr.SetNewLoaded(Vela::CategorySet{1, 2, 3}) == 0);
                break;
            case 13: {
                Vela::CfgDataList objects;
                // Neither the unknown category nor one that is not held may turn this into an
                // error. The list is left unchecked because its content depends on the other
                // threads.
                expect(mgr.GetCfgData(Vela::CategorySet{category(), kUnregistered}, objects) == 0);
                break;
            }
        }
    }
}

TEST(Concurrency, ThreadsSharingOneManagerKeepItConsistent) {
    vela_test::ScratchDir dir("threads");
    Vela::CfgDataFactory factory;
    for (u64 c : kCategories)
        factory.AddCreator(new SampleCreator(c));
    // Declared before the manager, as the factory is, because the manager is given plain pointers
    // to both and must be destroyed first.
    Observer observer;
    Vela::CfgMgr mgr;
    // All setters run before the first thread starts, so the threads share a manager whose setup
    // no longer changes.
    mgr.SetDataFactory(&factory);
    mgr.SetObserver(&observer);
    mgr.SetDir(dir.Wide());

    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    // std::thread copies its arguments, hence std::ref for the manager and the counter. The seeds
    // run from 1000 to 1005.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(Churn, std::ref(mgr), 1000u + t, std::ref(unexpected));
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(unexpected.load(), 0);
    // Shows that the callbacks really ran; without calls, the two zero checks below would pass
    // without testing anything.
    EXPECT_GT(observer.loaded.load(), 0);
    EXPECT_GT(observer.factoryDefaults.load(), 0);
    EXPECT_EQ(observer.emptyMaps.load(), 0);
    EXPECT_EQ(observer.misfiled.load(), 0);

    // Whatever the interleaving, every file on disk is a whole document and
    // each held object is of its own category.
    mgr.Save();
    // A second manager has no objects in memory, so what it holds after Load comes from the files.
    Vela::CfgMgr fresh;
    fresh.SetDataFactory(&factory);
    fresh.SetDir(dir.Wide());
    Vela::CategorySet failed;
    fresh.Load(&failed);
    for (u64 c : kCategories) {
        CfgDataPtr object;
        // A late Clear may have left the first manager without this category, so its object is
        // checked only if there is one. The load from disk must succeed either way.
        const bool held = mgr.GetCfgData(c, object) == 0;
        EXPECT_EQ(failed.count(c), 0u) << "category " << c << " does not load";
        if (held) {
            EXPECT_EQ(object->GetCategory(), c);
        }
    }
    // One file for each category, so the check also fails if some category was never written.
    EXPECT_EQ(vela_test::Snapshot(dir.path()).size(), 3u) << "a temporary was left";
}

/// A record of a user in group `group`, with one right of its own.
Vela::UserAccount::User* NewUser(const std::wstring& name, const std::wstring& group) {
    auto* user = new Vela::UserAccount::User;
    user->name = name;
    // Derived from the name, so that a reader can tell a whole record from a mixed one by
    // comparing the two fields.
    user->password = L"pw-" + name;
    user->groupName = group;
    user->permission.globalRight = 0;
    user->permission.funcRights[L"view"] = 1;
    // -1 leaves the decision to the group, while "view" above is the user's own and does not
    // depend on one.
    user->permission.funcRights[L"ptz"] = -1;
    return user;
}

Vela::UserAccount::Group* NewGroup(const std::wstring& name) {
    auto* group = new Vela::UserAccount::Group;
    group->name = name;
    group->permission.globalRight = 0;
    // The value that a member's -1 for "ptz" resolves to.
    group->permission.funcRights[L"ptz"] = 1;
    return group;
}

TEST(Concurrency, ThreadsAddingTheSameNameAddItOnce) {
    Vela::UserAccount store;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    // Six threads each offer the same 50 names, 300 attempts in all. Exactly 50 may succeed,
    // whichever thread comes first for each name.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Each attempt needs a record of its own, because an accepted one belongs to the
                // store from then on.
                Vela::UserAccount::User* user = NewUser(L"user" + std::to_wstring(i), L"");
                if (store.AddUser(user))
                    ++taken;
                else
                    delete user;  // refused records stay the caller's
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(taken.load(), 50);
    EXPECT_EQ(store.GetUserCount(), 50u);
}

TEST(Concurrency, ThreadsSharingOneAccountStoreGetConsistentAnswers) {
    Vela::UserAccount store;
    std::atomic<int> unexpected{0};
    auto expect = [&](bool ok) { unexpected += ok ? 0 : 1; };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // rest outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            std::mt19937 random(2000u + t);
            // Users are private to a thread by their prefix, such as "t2-7", while the three group
            // names are shared, so that threads compete to add the same group.
            const std::wstring own = L"t" + std::to_wstring(t) + L"-";
            for (int i = 0; i < kOperationsPerThread; ++i) {
                const std::wstring name = own + std::to_wstring(random() % 20);
                const std::wstring group = L"g" + std::to_wstring(random() % 3);
                switch (random() % 9) {
                    case 0: {
                        Vela::UserAccount::User* user = NewUser(name, group);
                        // Refused when the name is already held, which happens often with only 20
                        // names per thread.
                        if (!store.AddUser(user))
                            delete user;
                        break;
                    }
                    case 1: {
                        Vela::UserAccount::Group* g = NewGroup(group);
                        if (!store.AddGroup(g))
                            delete g;
                        break;
                    }
                    case 2: {
                        const int rc = store.Authenticate(name, L"pw-" + name);
                        // 1204 stands for a user who is not held: not added yet, or removed by a
                        // Clear from thread 0.
                        expect(rc == 0 || rc == 1204);
                        // Must fail in both states, whether the user is held or not.
                        expect(store.Authenticate(name, L"wrong") != 0);
                        break;
                    }
                    case 3: {
                        Vela::UserAccount::Permission permission;
                        const int rc = store.GetPermission(name, permission, 1);
                        // Resolved: ptz is the group's 1 when the group is
                        // held, and left out when it is not.
                        const auto& rights = permission.funcRights;
                        const auto ptz = rights.find(L"ptz");
                        // The order matters: at() throws if "view" is missing, and an exception
                        // leaving a thread ends the program, so it is reached only when rc is 0.
                        expect(rc == 1204 || (rc == 0 && rights.at(L"view") == 1 &&
                                              (ptz == rights.end() || ptz->second == 1)));
                        break;
                    }
                    case 4: {
                        const int rc = store.HasFuncRight(name, L"ptz");
                        // 127 covers a user who is held while the group is not, which leaves "ptz"
                        // undecided.
                        expect(rc == 0 || rc == 127 || rc == 1204);
                        const int view = store.HasFuncRight(name, L"view");
                        // 127 is not accepted here, because "view" is the user's own right and
                        // needs no group.
                        expect(view == 0 || view == 1204);
                        break;
                    }
                    case 5: {
                        // Walk by position while others add: every copy
                        // handed out is a whole record.
                        Vela::UserAccount::User user;
                        // Ends at the first position without a user. Additions and a Clear may
                        // shift positions during the walk, so only single records are checked, not
                        // how many were seen.
                        for (u64 index = 0; store.GetUser(index, user); ++index)
                            expect(user.password == L"pw-" + user.name);
                        break;
                    }
                    case 6: {
                        Vela::UserAccount::User user;
                        // Group names are "g0" to "g2", hence a length of 2.
                        if (store.GetUser(name, user))
                            expect(user.name == name && user.groupName.size() == 2);
                        break;
                    }
                    case 7: {
                        Vela::UserAccount::Group g;
                        // Indexing the local copy adds a 0 when "ptz" is missing, so an incomplete
                        // group fails the comparison instead of throwing.
                        for (u64 index = 0; store.GetGroup(index, g); ++index)
                            expect(g.permission.funcRights[L"ptz"] == 1);
                        expect(store.GetGroupCount() <= 3);
                        break;
                    }
                    case 8:
                        // Only thread 0 clears, in about one of its turns in 90 (1/9 times 1/10),
                        // or some three times in a run, so the store has time to fill up in
                        // between.
                        if (t == 0 && random() % 10 == 0)
                            store.Clear();
                        break;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
