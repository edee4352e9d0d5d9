// CfgTestMgr: which objects it takes over and destroys (when, in what order,
// exactly once), the pairs it refuses, and how it compares old with new.
// Objects record their comparisons and destruction in a shared journal; run
// under AddressSanitizer, a leak or a second delete fails the program too.

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <vela/cfg/CfgTestMgr.h>

#include "support/SampleCfg.h"

namespace {

using vela_test::Journal;
using vela_test::SampleCfg;
using Events = std::vector<std::string>;
using CloneKind = SampleCfg::CloneKind;

// A copy would share the pairs, and both copies would destroy them.
static_assert(!std::is_copy_constructible_v<Vela::CfgTestMgr>);
static_assert(!std::is_copy_assignable_v<Vela::CfgTestMgr>);

// Each test runs on a fresh fixture, so the journal starts empty and the manager holds no pair.
class CfgTestMgrTest : public ::testing::Test {
  protected:
    // Objects are named "<category><tag>"; a clone's name gets a "'".
    SampleCfg* Make(Vela::u64 category, const std::string& tag, const std::wstring& value = L"v") {
        // Returns a bare pointer: it belongs to the test until an AddCfgData call returns 0.
        // Make(1, "o") is named "1o", and its destruction is journalled as "~1o".
        return new SampleCfg(category, value, &journal, std::to_string(category) + tag);
    }

    // Matches whole entries, so "~2x" and "~2x'" are counted apart and an object is not mistaken
    // for its clone.
    int Destroyed(const std::string& name) const {
        return static_cast<int>(
            std::count(journal.events.begin(), journal.events.end(), "~" + name));
    }

    // Declared first, so that it outlives the manager and every object.
    Journal journal;
    // Pairs a test leaves here are destroyed with the fixture, so such tests need no cleanup of
    // their own.
    Vela::CfgTestMgr mgr;
};

TEST_F(CfgTestMgrTest, DestructorDestroysEveryObjectOnceByAscendingCategory) {
    {
        // The inner scope ends the manager's life while the journal can still be read.
        Vela::CfgTestMgr local;
        // Added as 3, 1, 2, so that ascending order in the journal cannot be mistaken for the
        // order of adding.
        for (Vela::u64 category : {3u, 1u, 2u}) {
            ASSERT_EQ(local.AddCfgData(Make(category, "o"), Make(category, "n")), 0);
        }
        EXPECT_TRUE(journal.events.empty());
    }
    // Within each pair the old object goes before the new one.
    EXPECT_EQ(journal.events, (Events{"~1o", "~1n", "~2o", "~2n", "~3o", "~3n"}));
}

TEST_F(CfgTestMgrTest, ClearAllWithTheFlagDestroysAndWithoutLeavesTheObjects) {
    ASSERT_EQ(mgr.AddCfgData(Make(9, "o"), Make(9, "n")), 0);
    ASSERT_EQ(mgr.AddCfgData(Make(0, "o")), 0);
    // A single argument is the flag for all pairs, not a category: 1 destroys the pairs of both 0
    // and 9. The lone object of category 0 was paired with its clone "0o'", which goes too.
    mgr.Clear(1);
    EXPECT_EQ(journal.events, (Events{"~0o", "~0o'", "~9o", "~9n"}));
    EXPECT_EQ(mgr.GetOldCfgData(9), nullptr);

    journal.events.clear();
    // Two owners for a while: the manager must let go without destroying, or this pointer would
    // delete the object a second time.
    std::unique_ptr<SampleCfg> kept(Make(5, "o"));
    ASSERT_EQ(mgr.AddCfgData(kept.get()), 0);
    // Takes over the clone that AddCfgData made. After Clear(0) the manager no longer refers to
    // it, so without this owner it would leak.
    std::unique_ptr<Vela::CfgData> keptClone(mgr.GetNewCfgData(5));
    mgr.Clear(0);
    EXPECT_TRUE(journal.events.empty());
    EXPECT_EQ(mgr.GetOldCfgData(5), nullptr);
    EXPECT_EQ(mgr.GetNewCfgData(5), nullptr);
    // With no pairs left none can differ, so the answer is 1.
    EXPECT_EQ(mgr.Test(), 1);
    // Both stay usable by the caller, who frees them here.
    EXPECT_EQ(kept->IsEqual(keptClone.get()), 1);
}

TEST_F(CfgTestMgrTest, ClearOneCategoryTouchesOnlyItsPair) {
    ASSERT_EQ(mgr.AddCfgData(Make(1, "o"), Make(1, "n")), 0);
    ASSERT_EQ(mgr.AddCfgData(Make(2, "o"), Make(2, "n")), 0);
    // Kept as plain pointers because the getters return null after Clear(3, 0), and the test still
    // has to delete both objects.
    SampleCfg* old3 = Make(3, "o");
    SampleCfg* new3 = Make(3, "n");
    ASSERT_EQ(mgr.AddCfgData(old3, new3), 0);

    mgr.Clear(2, 1);
    EXPECT_EQ(journal.events, (Events{"~2o", "~2n"}));
    EXPECT_EQ(mgr.GetOldCfgData(2), nullptr);

    mgr.Clear(3, 0);
    EXPECT_EQ(mgr.GetNewCfgData(3), nullptr);
    // Still the two entries from category 2: letting go of category 3 journalled nothing.
    EXPECT_EQ(journal.events.size(), 2u);
    // Writing to and comparing the released objects proves they are alive; had the manager
    // destroyed them, AddressSanitizer would stop here.
    old3->value = L"changed";
    EXPECT_EQ(old3->IsEqual(new3), 0);
    delete old3;
    delete new3;

    // Drops the comparison and the two deletions just made by the test, so that the check below
    // sees only what the next two calls do.
    journal.events.clear();
    mgr.Clear(2, 1);  // nothing left there
    mgr.Clear(77, 1);
    EXPECT_TRUE(journal.events.empty());
    EXPECT_NE(mgr.GetOldCfgData(1), nullptr);
}

TEST_F(CfgTestMgrTest, OneObjectFormKeepsTheObjectAndAddsItsClone) {
    SampleCfg* data = Make(4, "o", L"content");
    data->items = {L"a", L"b"};
    ASSERT_EQ(mgr.AddCfgData(data), 0);

    EXPECT_EQ(mgr.GetOldCfgData(4), data);
    // The cast gives null for a missing object as well as for one of another type, and the
    // assertion stops the test before it is used.
    auto* clone = dynamic_cast<SampleCfg*>(mgr.GetNewCfgData(4));
    ASSERT_NE(clone, nullptr);
    // The pair must be two separate objects, since the manager destroys both.
    EXPECT_NE(clone, data);
    EXPECT_EQ(clone->GetCategory(), 4u);
    EXPECT_EQ(clone->tag, "4o'");
    EXPECT_EQ(mgr.Test(4), 1);

    // What the caller changes through the pointers is what Test sees.
    clone->items.push_back(L"c");
    EXPECT_EQ(mgr.Test(4), 0);
    EXPECT_EQ(mgr.Test(), 0);
}

TEST_F(CfgTestMgrTest, CategoryWithoutAPairGivesNothing) {
    ASSERT_EQ(mgr.AddCfgData(Make(1, "o"), Make(1, "n")), 0);
    // 0 and 2 lie on either side of the held category 1, and ~0 is the largest value. A lookup
    // that settled for the nearest key would return the pair of 1 for category 0.
    for (Vela::u64 category : {Vela::u64{0}, Vela::u64{2}, ~Vela::u64{0}}) {
        EXPECT_EQ(mgr.GetOldCfgData(category), nullptr);
        EXPECT_EQ(mgr.GetNewCfgData(category), nullptr);
        // A missing category answers 0, unlike Test() on an empty manager, which answers 1.
        EXPECT_EQ(mgr.Test(category), 0);
    }
    EXPECT_TRUE(journal.events.empty());
}

TEST_F(CfgTestMgrTest, TwoObjectFormRefusalsTakeNothingOver) {
    SampleCfg* heldOld = Make(1, "held");
    SampleCfg* heldNew = Make(1, "heldNew");
    ASSERT_EQ(mgr.AddCfgData(heldOld, heldNew), 0);

    // These owners free the objects at the end of the test, which is right only if each refusal
    // leaves them with the caller.
    std::unique_ptr<SampleCfg> a(Make(1, "a"));
    std::unique_ptr<SampleCfg> b(Make(1, "b"));
    std::unique_ptr<SampleCfg> other(Make(2, "other"));
    std::unique_ptr<SampleCfg> twice(Make(3, "twice"));
    struct Refusal {
        const char* what;
        Vela::CfgData* oldData;
        Vela::CfgData* newData;
    };
    // In the last row a and b are a valid pair in themselves, both of category 1, and fail only
    // because that category is held. The other rows break a rule about the objects themselves.
    const Refusal refusals[] = {
        {"old null", nullptr, other.get()},
        {"new null", other.get(), nullptr},
        {"both null", nullptr, nullptr},
        {"categories differ", a.get(), other.get()},
        {"categories differ the other way", other.get(), a.get()},
        {"one object twice", twice.get(), twice.get()},
        {"category already has a pair", a.get(), b.get()},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(mgr.AddCfgData(r.oldData, r.newData), 104);
    }

    EXPECT_EQ(mgr.GetOldCfgData(1), heldOld);
    EXPECT_EQ(mgr.GetNewCfgData(1), heldNew);
    // The refused calls also named categories 2 and 3; a half-made entry would show here.
    for (Vela::u64 category : {2u, 3u}) {
        EXPECT_EQ(mgr.GetOldCfgData(category), nullptr);
    }
    mgr.Clear(1);
    // Only the held pair was destroyed; the caller's objects die with their
    // unique_ptrs, which would be a second delete had the manager taken any.
    EXPECT_EQ(journal.events, (Events{"~1held", "~1heldNew"}));
}

TEST_F(CfgTestMgrTest, OneObjectFormRefusalsDestroyOnlyTheCloneTheyMade) {
    SampleCfg* held = Make(1, "held");
    ASSERT_EQ(mgr.AddCfgData(held), 0);
    Vela::CfgData* heldClone = mgr.GetNewCfgData(1);

    // clonesDestroyed is 1 where a separate clone was made and then refused, and 0 where there was
    // none or it was the caller's own object.
    struct Refusal {
        const char* what;
        Vela::u64 category;
        CloneKind clone;
        int clonesDestroyed;
    };
    // The first three rows use the free category 2, so only the clone can be the reason. For
    // kSelf, destroying the refused clone would destroy the caller's object.
    const Refusal refusals[] = {
        {"clone is null", 2, CloneKind::kNull, 0},
        {"clone is the object itself", 2, CloneKind::kSelf, 0},
        {"clone of another category", 2, CloneKind::kOtherCategory, 1},
        {"category already has a pair", 1, CloneKind::kCopy, 1},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        journal.events.clear();
        std::unique_ptr<SampleCfg> data(Make(r.category, "x"));
        data->cloneKind = r.clone;
        // Copied before the call, so that the checks do not depend on the object having survived
        // it.
        const std::string name = data->tag;
        EXPECT_EQ(mgr.AddCfgData(data.get()), 104);
        EXPECT_EQ(Destroyed(name + "'"), r.clonesDestroyed);
        EXPECT_EQ(Destroyed(name), 0);
        // The total rules out other entries, such as the destruction of the held pair.
        EXPECT_EQ(journal.events.size(), static_cast<size_t>(r.clonesDestroyed));
        EXPECT_EQ(mgr.GetOldCfgData(2), nullptr);
        EXPECT_EQ(mgr.GetOldCfgData(1), held);
        EXPECT_EQ(mgr.GetNewCfgData(1), heldClone);
    }
    EXPECT_EQ(mgr.AddCfgData(nullptr), 104);
}

TEST_F(CfgTestMgrTest, TestAsksTheOldObjectAboutTheNewOne) {
    SampleCfg* oldData = Make(1, "o");
    SampleCfg* newData = Make(1, "n");
    // Opposite answers reveal which object was asked: 1 can come only from the old one.
    oldData->equalAnswer = 1;
    newData->equalAnswer = 0;
    ASSERT_EQ(mgr.AddCfgData(oldData, newData), 0);
    EXPECT_EQ(mgr.Test(1), 1);
    EXPECT_EQ(mgr.Test(), 1);
    // One entry from Test(1) and one from Test(), both with the old object on the left.
    EXPECT_EQ(journal.events, (Events{"1o==1n", "1o==1n"}));

    // The answer is passed on as it stands, not folded to 1.
    oldData->equalAnswer = 5;
    EXPECT_EQ(mgr.Test(1), 5);
}

TEST_F(CfgTestMgrTest, TestOfAllStopsAtTheFirstPairThatDiffers) {
    EXPECT_EQ(mgr.Test(), 1);
    // Added in descending order, while the comparisons below must run in ascending order.
    for (Vela::u64 category : {3u, 2u, 1u}) {
        ASSERT_EQ(mgr.AddCfgData(Make(category, "o"), Make(category, "n")), 0);
    }
    EXPECT_EQ(mgr.Test(), 1);
    EXPECT_EQ(journal.events, (Events{"1o==1n", "2o==2n", "3o==3n"}));

    journal.events.clear();
    // Only the middle pair differs: 1 is compared and found equal, 2 ends the run, and 3 must not
    // appear in the journal.
    static_cast<SampleCfg*>(mgr.GetNewCfgData(2))->value = L"other";
    EXPECT_EQ(mgr.Test(), 0);
    EXPECT_EQ(journal.events, (Events{"1o==1n", "2o==2n"}));
}

}  // namespace
