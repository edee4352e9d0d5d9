// Handing objects out and back, reporting them again, factory defaults and
// clearing.

#include <vela/cfg/CfgMgr.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/weak_ptr.hpp>

#include "support/CfgMgrTestBase.h"

namespace {

using Vela::CategorySet;
using Vela::CfgDataList;
using Vela::u64;
using vela_test::As;
using vela_test::CfgMgrTestBase;
using vela_test::Keys;
using vela_test::ReadFile;
using vela_test::RecordingObserver;
using vela_test::TestCfg;
using vela_test::TestCreator;

// A save replaces the file, so a file that keeps its inode was not saved.
ino_t Inode(const std::filesystem::path& file) {
    // Zeroed because a failed check here does not stop the test: if stat fails, the inode returned
    // is 0.
    struct stat st {};
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    return st.st_ino;
}

class CfgMgrExchange : public CfgMgrTestBase {
  protected:
    // Registers the categories and loads each from a file holding `value`.
    void Hold(std::initializer_list<u64> categories, const std::string& value = "held") {
        for (u64 category : categories) {
            Register(category);
            Put(category, value);
            // A failed ASSERT leaves only this helper; the calling test carries on.
            ASSERT_EQ(mgr.Load(category), 0);
        }
    }
};

TEST_F(CfgMgrExchange, HandsOutTheHeldInstancesAddingToTheCallersContainers) {
    Hold({3, 1});
    // Leaves 2 known to the factory but not held, while 9 below is known to neither.
    Register(2);

    CategorySet categories{7};
    EXPECT_EQ(mgr.GetCfgCategories(categories), 0);
    EXPECT_EQ(categories, (CategorySet{1, 3, 7}));

    Ptr before = NewObject(2, L"caller's");
    Ptr object = before;
    EXPECT_EQ(mgr.GetCfgData(2, object), 121);
    EXPECT_EQ(mgr.GetCfgData(9, object), 121);
    EXPECT_EQ(object, before);

    Ptr first = NewObject(5, L"first");
    CfgDataList some{first};
    EXPECT_EQ(mgr.GetCfgData(CategorySet{9, 3, 2, 1}, some), 0);
    // Of the categories asked for, 9 and 2 have no held object and are passed over without an
    // error; 1 and 3 are added in ascending order behind what the list already had.
    EXPECT_EQ(some, (CfgDataList{first, Held(1), Held(3)}));

    CfgDataList all{first};
    EXPECT_EQ(mgr.GetCfgData(all), 0);
    EXPECT_EQ(all, (CfgDataList{first, Held(1), Held(3)}));

    // A change by a holder is a change of the manager's object.
    As(some.back()).value = L"changed";
    EXPECT_EQ(As(Held(3)).value, L"changed");
}

TEST_F(CfgMgrExchange, EmptyManagerAddsNothing) {
    CategorySet categories{7};
    CfgDataList objects{NewObject(7, L"mine")};
    EXPECT_EQ(mgr.GetCfgCategories(categories), 0);
    EXPECT_EQ(mgr.GetCfgData(objects), 0);
    EXPECT_EQ(categories, CategorySet{7});
    EXPECT_EQ(objects.size(), 1u);
}

TEST_F(CfgMgrExchange, EntriesTheNewFactoryDoesNotKnowStayButOnlySomeCallsSeeThem) {
    Hold({1});
    Ptr held = Held(1);
    Vela::CfgDataFactory other;
    mgr.SetDataFactory(&other);

    Ptr object;
    // The entry is still held, but this call gives 121 for a category the current factory does not
    // know; the call with a set below still finds it.
    EXPECT_EQ(mgr.GetCfgData(1, object), 121);
    CfgDataList listed;
    mgr.GetCfgData(CategorySet{1}, listed);
    EXPECT_EQ(listed, CfgDataList{held});
    mgr.Clear(1);
    CategorySet categories;
    mgr.GetCfgCategories(categories);
    EXPECT_EQ(categories, CategorySet{1}) << "Clear(category) asks the factory";
    // Without a category the factory's knowledge does not matter, so the stranded entry goes too.
    mgr.Clear();
    categories.clear();
    mgr.GetCfgCategories(categories);
    EXPECT_TRUE(categories.empty());
}

TEST_F(CfgMgrExchange, SetCfgDataWithTheFourKindsOfElement) {
    Hold({2}, "same");
    Register(1);
    const std::string fileOfTwo = ReadFile(File(2));
    const ino_t inodeOfTwo = Inode(File(2));
    Ptr heldTwo = Held(2);

    Ptr fresh = NewObject(1, L"new");
    Ptr equal = NewObject(2, L"same");
    Ptr foreign = NewObject(99, L"unknown category");
    Ptr empty;
    CfgDataList objects{fresh, equal, foreign, empty};

    EXPECT_EQ(mgr.SetCfgData(objects), 0);

    // Elements that were taken leave the list, the equal one included; an object of an
    // unregistered category and a null pointer stay, in their order.
    EXPECT_EQ(objects, (CfgDataList{foreign, empty}));
    EXPECT_EQ(Held(1), fresh);
    EXPECT_EQ(OnDisk(1), L"new");
    // Content equal to the held object's does not displace it, so pointers handed out earlier
    // still refer to the manager's object.
    EXPECT_EQ(Held(2), heldTwo);
    EXPECT_EQ(ReadFile(File(2)), fileOfTwo);
    EXPECT_EQ(Inode(File(2)), inodeOfTwo) << "an equal object is not saved again";
    EXPECT_FALSE(std::filesystem::exists(File(99)));

    const auto calls = observer.Calls();
    ASSERT_EQ(calls.size(), 2u);  // the load, then this call
    EXPECT_EQ(Keys(calls[1].objects), (std::vector<u64>{1, 2}));
    EXPECT_EQ(calls[1].objects.at(1), fresh);
    EXPECT_EQ(calls[1].objects.at(2), equal) << "the given instance is reported";
}

TEST_F(CfgMgrExchange, SetCfgDataWithTwoObjectsOfOneCategory) {
    struct Case {
        const wchar_t* second;
        bool secondIsHeld;  // afterwards
    };
    // The second object meets the first one already held: "b" differs and replaces it, while "a"
    // equals it and the first stays.
    for (const Case& c : {Case{L"b", true}, Case{L"a", false}}) {
        SCOPED_TRACE(std::string(c.second, c.second + 1));
        Vela::CfgMgr local;
        RecordingObserver told;
        local.SetDataFactory(&factory);
        local.SetObserver(&told);
        local.SetDir(dir.Wide());
        if (factory.GetCategoryCount() == 0) {
            Register(1);
        }

        Ptr first = NewObject(1, L"a");
        Ptr second = NewObject(1, c.second);
        CfgDataList objects{first, second};
        EXPECT_EQ(local.SetCfgData(objects), 0);

        EXPECT_TRUE(objects.empty());
        Ptr held;
        ASSERT_EQ(local.GetCfgData(1, held), 0);
        EXPECT_EQ(held, c.secondIsHeld ? second : first);
        EXPECT_EQ(OnDisk(1), std::wstring(c.second));
        const auto calls = told.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].objects.at(1), held) << "the object held afterwards is reported";
    }
}

TEST_F(CfgMgrExchange, SetCfgDataThatTakesNothingTellsNobody) {
    CfgDataList none;
    // An empty list is refused with 104, but a list whose elements are all unusable gives 0 and is
    // left as it was.
    EXPECT_EQ(mgr.SetCfgData(none), 104);
    Ptr foreign = NewObject(99, L"unknown");
    CfgDataList objects{Ptr(), foreign};
    EXPECT_EQ(mgr.SetCfgData(objects), 0);
    EXPECT_EQ(objects, (CfgDataList{Ptr(), foreign}));
    EXPECT_TRUE(observer.Calls().empty());

    // No factory is set here, so no category is known and nothing is taken.
    Vela::CfgMgr bare;
    EXPECT_EQ(bare.SetCfgData(objects), 0);
    EXPECT_EQ(objects.size(), 2u);
}

TEST_F(CfgMgrExchange, HandingBackTheHeldInstanceWritesNothingUntilSave) {
    Hold({1}, "before");
    Ptr held = Held(1);
    As(held).value = L"after";
    // The list carries the very instance that is held, so there is no difference to find and no
    // save, although the file is now behind the memory.
    CfgDataList objects{held};
    EXPECT_EQ(mgr.SetCfgData(objects), 0);
    EXPECT_EQ(OnDisk(1), L"before");
    EXPECT_EQ(mgr.Save(), 0);
    EXPECT_EQ(OnDisk(1), L"after");
}

TEST_F(CfgMgrExchange, AnObjectWhoseSaveFailsIsStillTakenAndReported) {
    Register(1);
    Ptr object = NewObject(1, L"unsaved");
    As(object).recipe.saveResult = 9;
    CfgDataList objects{object};
    // The 9 from the object's own save comes back as the result, yet the object has been taken: it
    // is out of the list, held and reported, and only its file is missing.
    EXPECT_EQ(mgr.SetCfgData(objects), 9);
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(Held(1), object);
    EXPECT_FALSE(std::filesystem::exists(File(1)));
    EXPECT_EQ(observer.Calls().size(), 1u);
}

TEST_F(CfgMgrExchange, SetNewLoadedReportsHeldObjectsWithoutReadingFiles) {
    Hold({1, 2});
    Register(3);
    // Makes a reload visible: had the file been read, the value checked at the end would no longer
    // be the one first loaded.
    Put(1, "changed on disk");
    const size_t before = observer.Calls().size();

    // A category that is registered but not held, or not registered at all, gives 0 and no
    // observer call.
    EXPECT_EQ(mgr.SetNewLoaded(u64{3}), 0);
    EXPECT_EQ(mgr.SetNewLoaded(CategorySet{3, 9}), 0);
    EXPECT_EQ(observer.Calls().size(), before);

    EXPECT_EQ(mgr.SetNewLoaded(u64{1}), 0);
    EXPECT_EQ(mgr.SetNewLoaded(CategorySet{2, 3, 1}), 0);
    const auto calls = observer.Calls();
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(Keys(calls[before].objects), std::vector<u64>{1});
    EXPECT_EQ(calls[before].objects.at(1), Held(1));
    EXPECT_EQ(Keys(calls[before + 1].objects), (std::vector<u64>{1, 2}));
    EXPECT_EQ(As(Held(1)).value, L"held") << "the file is not read again";
}

TEST_F(CfgMgrExchange, FactoryDefaultsResetHeldObjectsInPlaceAndWriteNewOnes) {
    std::vector<u64> visits;
    for (u64 category : {30, 10, 20}) {
        Register(category)->recipe.initLog = &visits;
    }
    Put(10, "held");
    ASSERT_EQ(mgr.Load(u64{10}), 0);
    // This file is never loaded, so 30 counts as unheld and its defaults overwrite the file.
    Put(30, "stale, not held");
    const std::string fileOfTen = ReadFile(File(10));
    Ptr ten = Held(10);
    const size_t before = observer.Calls().size();

    EXPECT_EQ(mgr.InitFactoryDefault(), 0);

    // Resetting everything follows registration order, unlike the call with a set, which goes
    // ascending.
    EXPECT_EQ(visits, (std::vector<u64>{30, 10, 20}));
    EXPECT_EQ(Held(10), ten);
    EXPECT_EQ(As(ten).value, TestCfg::kDefault);
    // Held objects are reset in memory only; the file of 10 keeps its old content.
    EXPECT_EQ(ReadFile(File(10)), fileOfTen);
    for (u64 unheld : {20, 30}) {
        EXPECT_EQ(As(Held(unheld)).value, TestCfg::kDefault);
        EXPECT_EQ(OnDisk(unheld), TestCfg::kDefault);
    }

    const auto calls = observer.Calls();
    ASSERT_EQ(calls.size(), before + 2);
    const auto& reset = calls[before];
    const auto& loaded = calls[before + 1];
    EXPECT_EQ(reset.kind, RecordingObserver::kFactoryDefault);
    EXPECT_EQ(loaded.kind, RecordingObserver::kLoaded);
    // Both callbacks get the same map, so what an observer changes in it during the first is there
    // in the second.
    EXPECT_EQ(reset.map, loaded.map);
    EXPECT_EQ(reset.mgr, &mgr);
    EXPECT_EQ(loaded.mgr, &mgr);
    EXPECT_EQ(Keys(reset.objects), (std::vector<u64>{10, 20, 30}));
    EXPECT_EQ(reset.objects.at(10), ten);
    EXPECT_EQ(loaded.objects, reset.objects);
}

TEST_F(CfgMgrExchange, FactoryDefaultsOfASetVisitAscendingAndSkipWhatCannotBeReset) {
    std::vector<u64> visits;
    for (u64 category : {30, 10, 20}) {
        Register(category)->recipe.initLog = &visits;
    }
    TestCreator* none = Register(40);
    none->givesNull = true;

    EXPECT_EQ(mgr.InitFactoryDefault(CategorySet{}), 104);
    // Having nothing to reset is not an error, unlike the empty set, which gives 104: unregistered
    // categories and a creator that gives null are skipped, and the observer is not called.
    EXPECT_EQ(mgr.InitFactoryDefault(CategorySet{8, 9}), 0);
    EXPECT_EQ(mgr.InitFactoryDefault(CategorySet{40}), 0);
    EXPECT_TRUE(observer.Calls().empty());

    EXPECT_EQ(mgr.InitFactoryDefault(CategorySet{40, 30, 9, 10}), 0);
    EXPECT_EQ(visits, (std::vector<u64>{10, 30}));
    const auto calls = observer.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(Keys(calls[0].objects), (std::vector<u64>{10, 30}));
    EXPECT_FALSE(Held(20));
    EXPECT_FALSE(Held(40));

    Vela::CfgMgr bare;
    EXPECT_EQ(bare.InitFactoryDefault(), 0);
}

TEST_F(CfgMgrExchange, ObserverReplacedDuringFactoryDefaultGetsTheSecondCall) {
    Register(1);
    RecordingObserver next;
    // The manager looks up its observer anew for the second callback, so a swap made inside the
    // first takes effect at once.
    observer.onDefault = [&](Vela::CfgMgr* m, Vela::CfgDataMap&) { m->SetObserver(&next); };
    EXPECT_EQ(mgr.InitFactoryDefault(), 0);
    ASSERT_EQ(observer.Calls().size(), 1u);
    ASSERT_EQ(next.Calls().size(), 1u);
    EXPECT_EQ(next.Calls()[0].kind, RecordingObserver::kLoaded);

    next.onDefault = [](Vela::CfgMgr* m, Vela::CfgDataMap&) { m->SetObserver(nullptr); };
    EXPECT_EQ(mgr.InitFactoryDefault(), 0);
    // One loaded call from the round before plus this round's factory default call.
    EXPECT_EQ(next.Calls().size(), 2u) << "no second call once the observer is gone";
}

TEST_F(CfgMgrExchange, ClearDropsTheManagersReferenceOnly) {
    mgr.SetObserver(nullptr);  // its records would share the objects too
    Hold({1, 2});
    Register(3);
    const std::string fileOfOne = ReadFile(File(1));
    Ptr one = Held(1);

    // Neither category is held, one registered and one not, and clearing them changes nothing.
    mgr.Clear(3);
    mgr.Clear(9);
    CategorySet categories;
    mgr.GetCfgCategories(categories);
    EXPECT_EQ(categories, (CategorySet{1, 2}));

    mgr.Clear(1);
    Ptr object;
    EXPECT_EQ(mgr.GetCfgData(1, object), 121);
    EXPECT_EQ(As(one).value, L"held");
    EXPECT_EQ(ReadFile(File(1)), fileOfOne);

    // A cleared category counts as unheld: its defaults make a new object.
    ASSERT_EQ(mgr.InitFactoryDefault(CategorySet{1}), 0);
    // The pointer kept by the test still refers to the dropped object, whose value stays because
    // the defaults went into another.
    EXPECT_NE(Held(1), one);
    EXPECT_EQ(As(one).value, L"held");

    // The temporary pointer from Held is gone at the end of this statement, so the manager is the
    // only owner left when Clear runs.
    boost::weak_ptr<Vela::CfgData> two = Held(2);
    mgr.Clear();
    categories.clear();
    mgr.GetCfgCategories(categories);
    EXPECT_TRUE(categories.empty());
    EXPECT_TRUE(two.expired()) << "nobody else shared it";
    EXPECT_EQ(As(one).value, L"held");
}

}  // namespace
