// The manager's store, its directory and file paths, Load and Save.

#include <vela/cfg/CfgMgr.h>
#include <vela/platform/Utf8.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CfgMgrTestBase.h"

namespace {

using Vela::CategorySet;
using Vela::CfgDataList;
using Vela::u64;
using vela_test::As;
using vela_test::CfgMgrTestBase;
using vela_test::Keys;
using vela_test::RecordingObserver;
using vela_test::TestCfg;
using vela_test::TestCreator;
using vela_test::WriteFile;

// Runs a manager through its directory setting, loads, reloads and saves, checking result codes,
// held instances, files on disk and the calls the observer got. A test registers creators, puts
// files on disk or hands objects over with SetCfgData, and then calls Load or Save. A creator's
// recipe shapes the objects it makes from then on, while a held object has a recipe of its own, so
// a test that must steer both sets both.
class CfgMgrLoad : public CfgMgrTestBase {};

// The rows share one manager, so their order matters: the refused empty string expects the path
// left by the row before it. Joining adds one backslash whatever the directory ends in, so two
// trailing backslashes lose one and get one back, and a trailing slash is followed by a backslash.
TEST_F(CfgMgrLoad, SetDirDropsOneTrailingBackslashAndFormsPathsWithOne) {
    struct Case {
        std::wstring dir;
        int result;
        std::wstring path;  // the path a held object is loaded from afterwards
    };
    const std::wstring scratch = dir.Wide();
    const std::vector<Case> cases = {
        {L"D:\\cfg", 0, L"D:\\cfg\\cat1.xml"},
        {L"D:\\cfg\\", 0, L"D:\\cfg\\cat1.xml"},
        {L"D:\\cfg\\\\", 0, L"D:\\cfg\\\\cat1.xml"},
        {L"D:/cfg/", 0, L"D:/cfg/\\cat1.xml"},
        {L"", 104, L"D:/cfg/\\cat1.xml"},  // the directory before stays
        {L"\\", 0, L"cat1.xml"},           // the empty directory: the name alone
    };
    std::vector<std::wstring> paths;
    Register(1)->recipe.pathLog = &paths;
    CfgDataList objects{NewObject(1, L"held")};
    // SetCfgData also writes the object, so it runs while the scratch directory is still set; the
    // loop below only loads.
    ASSERT_EQ(mgr.SetCfgData(objects), 0);
    TestCfg& held = As(Held(1));
    // New objects and the held one log to the same vector, so the path is seen whichever of them
    // is asked to load.
    held.recipe.pathLog = &paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir.begin(), c.dir.end()));
        EXPECT_EQ(mgr.SetDir(c.dir), c.result);
        // None of these files exists; the held object stays held all the same.
        paths.clear();
        EXPECT_NE(mgr.Load(u64{1}), 0);
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.back(), c.path);
        EXPECT_EQ(&As(Held(1)), &held);
    }
}

TEST_F(CfgMgrLoad, EmptyPathIsRefusedBeforeTheObjectIsAsked) {
    std::vector<u64> loads;
    TestCreator* creator = Register(1);
    creator->recipe.fileName.clear();
    creator->recipe.loadLog = &loads;
    // Both halves must be empty to get an empty path: a lone backslash gives the empty directory,
    // and the file name was cleared above.
    ASSERT_EQ(mgr.SetDir(L"\\"), 0);

    EXPECT_EQ(mgr.Load(u64{1}), 1501);
    EXPECT_TRUE(loads.empty());
    EXPECT_FALSE(Held(1));

    Ptr object = NewObject(1, L"nameless");
    As(object).recipe.fileName.clear();
    CfgDataList objects{object};
    ASSERT_EQ(mgr.SetCfgData(objects), 1501) << "its save is reported";
    // 1501 rather than 1, the result for a category with nothing held, shows that the object was
    // taken in although its first save failed.
    EXPECT_EQ(mgr.Save(u64{1}), 1501);
}

TEST_F(CfgMgrLoad, FailedLoadsOfOneCategory) {
    TestCreator* creator = Register(1);
    Register(2);
    // Counted after registering, so that only objects made by the loads below can change it.
    const int alive = TestCfg::Alive();

    // Not registered: no creator is asked.
    EXPECT_EQ(mgr.Load(u64{9}), 1);
    // The creator gives nothing.
    creator->givesNull = true;
    EXPECT_EQ(mgr.Load(u64{1}), 1);
    creator->givesNull = false;
    // A file that cannot be read gives the object's own result.
    EXPECT_EQ(mgr.Load(u64{1}), 1);
    // The class's own LoadXml result is passed on unchanged.
    Put(1, "read, then refused");
    creator->recipe.loadXmlResult = 7;
    EXPECT_EQ(mgr.Load(u64{1}), 7);

    EXPECT_EQ(TestCfg::Alive(), alive) << "a new object that failed to load was kept";
    CategorySet held;
    mgr.GetCfgCategories(held);
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(observer.Calls().empty());
}

TEST_F(CfgMgrLoad, FailedReloadKeepsTheContentTheObjectHadBefore) {
    TestCreator* creator = Register(1);
    Put(1, "first");
    ASSERT_EQ(mgr.Load(u64{1}), 0);
    // Holding a reference keeps the instance alive, so the pointer comparisons below cannot be
    // fooled by a new object at a reused address.
    Ptr held = Held(1);

    Put(1, "second");
    creator->recipe.loadXmlResult = 7;  // new objects only
    As(held).recipe.loadXmlResult = 7;
    EXPECT_EQ(mgr.Load(u64{1}), 7);
    EXPECT_EQ(Held(1), held);
    EXPECT_EQ(As(held).value, L"first");

    // This text was in neither file, so finding it after the failed load shows that the object was
    // left alone, not restored from an earlier read.
    As(held).value = L"changed in memory";
    std::filesystem::remove(File(1));
    EXPECT_EQ(mgr.Load(u64{1}), 1);
    EXPECT_EQ(Held(1), held);
    EXPECT_EQ(As(held).value, L"changed in memory");
}

TEST_F(CfgMgrLoad, FirstLoadOfThreeCategoriesWithOneFileMissing) {
    std::vector<u64> visits;
    // Registered out of numeric order, with the category lacking a file in the middle, to show
    // that visits follow registration order and go on past a failure.
    for (u64 category : {30, 10, 20}) {
        Register(category)->recipe.loadLog = &visits;
    }
    Put(30, "thirty");
    Put(20, "twenty");
    // The stray 99 must be gone afterwards: Load replaces the content of the caller's set instead
    // of adding to it.
    CategorySet failed{99};

    EXPECT_EQ(mgr.Load(&failed), 0);

    EXPECT_EQ(visits, (std::vector<u64>{30, 10, 20}));
    EXPECT_EQ(failed, CategorySet{10});
    EXPECT_FALSE(Held(10));
    EXPECT_EQ(As(Held(20)).value, L"twenty");
    EXPECT_EQ(As(Held(30)).value, L"thirty");

    const auto calls = observer.Calls();
    // One call covers the whole Load, with only the categories that came in; its keys are
    // ascending although 30 was visited before 20.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, RecordingObserver::kLoaded);
    EXPECT_EQ(calls[0].mgr, &mgr);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(Keys(calls[0].objects), (std::vector<u64>{20, 30}));
    EXPECT_EQ(calls[0].objects.at(20), Held(20));
    EXPECT_EQ(calls[0].objects.at(30), Held(30));
}

TEST_F(CfgMgrLoad, LoadThatBringsNothingIn) {
    Register(1);
    Register(2);
    CategorySet failed{99};
    EXPECT_EQ(mgr.Load(&failed), 0);
    EXPECT_EQ(failed, (CategorySet{1, 2}));
    EXPECT_EQ(mgr.Load(nullptr), 0);
    EXPECT_TRUE(observer.Calls().empty());

    // A manager given no factory has nothing to load, yet it succeeds and still empties the
    // caller's set.
    Vela::CfgMgr bare;
    failed = {99};
    EXPECT_EQ(bare.Load(&failed), 0);
    EXPECT_TRUE(failed.empty());
}

TEST_F(CfgMgrLoad, ReloadKeepsTheInstancesAndBringsTheNewContent) {
    Register(1);
    Register(2);
    Put(1, "one");
    Put(2, "two");
    ASSERT_EQ(mgr.Load(nullptr), 0);
    Ptr one = Held(1);
    Ptr two = Held(2);

    Put(1, "one, edited");
    Put(2, "two, edited");
    CategorySet failed;
    EXPECT_EQ(mgr.Load(&failed), 0);

    EXPECT_TRUE(failed.empty());
    // A host's pointer from before the reload stays the held one and shows the new content.
    EXPECT_EQ(Held(1), one);
    EXPECT_EQ(Held(2), two);
    EXPECT_EQ(As(one).value, L"one, edited");
    EXPECT_EQ(As(two).value, L"two, edited");
    const auto calls = observer.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].objects.at(1), one);
    EXPECT_EQ(calls[1].objects.at(2), two);
}

// The base Load parses the bytes the manager read without copying them; a
// host's Load that calls it more than once still gets the file each time.
TEST_F(CfgMgrLoad, HostLoadCallingTheBaseLoadTwiceGetsTheFileBothTimes) {
    std::vector<std::wstring> paths;
    TestCreator* creator = Register(1);
    creator->recipe.baseLoads = 2;
    creator->recipe.pathLog = &paths;
    // Runs one way of loading against a freshly written file. A failed ASSERT leaves only this
    // lambda, so the later calls still run.
    const auto loadsOf = [&](const char* value, const std::function<int()>& load) {
        Put(1, value);
        paths.clear();
        EXPECT_EQ(load(), 0) << value;
        EXPECT_FALSE(paths.empty()) << value;
        const Ptr held = Held(1);
        ASSERT_TRUE(held) << value;
        EXPECT_EQ(As(held).value, Vela::FromUtf8(value));
    };
    loadsOf("first load", [&] { return mgr.Load(u64{1}); });
    loadsOf("reload in place", [&] { return mgr.Load(u64{1}); });
    loadsOf("taken in as edited, a little longer",
            [&] { return mgr.ReloadChanged(nullptr, nullptr); });
    std::vector<Vela::CfgError> problems;
    EXPECT_EQ(mgr.Check(problems), 0);
    EXPECT_TRUE(problems.empty());
}

// The hook sits in the creator's recipe and is set after the first load, so it fires for the new
// object only. That object reads "second", the file then becomes an unclosed tag, and the held
// object must still end with "second"; reading the file again would fail.
TEST_F(CfgMgrLoad, ReloadGivesTheHeldObjectTheBytesTheNewObjectTook) {
    TestCreator* creator = Register(1);
    Put(1, "first");
    ASSERT_EQ(mgr.Load(u64{1}), 0);
    const Ptr held = Held(1);
    // The file is spoilt just after the new object read it, before the held
    // object reloads in place.
    creator->recipe.afterLoad = [&] { WriteFile(File(1), "<Configuration"); };
    Put(1, "second");
    EXPECT_EQ(mgr.Load(u64{1}), 0);
    EXPECT_EQ(Held(1), held);
    EXPECT_EQ(As(held).value, L"second");
}

TEST_F(CfgMgrLoad, LoadOfOneCategoryReportsExactlyThatOne) {
    Register(1);
    Register(2);
    Put(1, "one");
    Put(2, "two");
    ASSERT_EQ(mgr.Load(u64{2}), 0);
    EXPECT_FALSE(Held(1));

    const auto calls = observer.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Keys(calls[0].objects), std::vector<u64>{2});
    EXPECT_EQ(calls[0].objects.at(2), Held(2));

    // A null observer turns the reports off without affecting the load, so the recorded count
    // stays at 1.
    mgr.SetObserver(nullptr);
    EXPECT_EQ(mgr.Load(u64{1}), 0);
    EXPECT_EQ(observer.Calls().size(), 1u);
}

TEST_F(CfgMgrLoad, SaveWritesHeldObjectsOnly) {
    for (u64 category : {1, 2, 3}) {
        Register(category);
    }
    CfgDataList objects{NewObject(1, L"one"), NewObject(3, L"three")};
    ASSERT_EQ(mgr.SetCfgData(objects), 0);
    As(Held(1)).value = L"one, changed";
    As(Held(3)).value = L"three, changed";

    EXPECT_EQ(mgr.Save(CategorySet{}), 0);
    // Category 2 is registered but not held and 9 is unknown; the set form skips both and returns
    // 0, whereas the single-category form below returns 1 for each.
    EXPECT_EQ(mgr.Save(CategorySet{2, 3, 9}), 0);
    // Still the text SetCfgData wrote, as category 1 was not in the set.
    EXPECT_EQ(OnDisk(1), L"one");
    EXPECT_EQ(OnDisk(3), L"three, changed");

    EXPECT_EQ(mgr.Save(), 0);
    EXPECT_EQ(OnDisk(1), L"one, changed");
    EXPECT_FALSE(std::filesystem::exists(File(2)));
    EXPECT_EQ(mgr.Save(u64{2}), 1);
    EXPECT_EQ(mgr.Save(u64{9}), 1);
    EXPECT_EQ(observer.Calls().size(), 1u) << "only SetCfgData tells";
}

TEST_F(CfgMgrLoad, SavePassesTheObjectsResultOnAndGoesOnAfterAFailure) {
    Register(1);
    Register(2);
    CfgDataList objects{NewObject(1, L"one"), NewObject(2, L"two")};
    ASSERT_EQ(mgr.SetCfgData(objects), 0);
    As(Held(1)).recipe.saveResult = 9;
    As(Held(2)).value = L"two, changed";

    EXPECT_EQ(mgr.Save(u64{1}), 9);
    // The successful save of category 2 does not hide the 9 from category 1.
    EXPECT_EQ(mgr.Save(), 9);
    EXPECT_EQ(OnDisk(2), L"two, changed");
}

TEST_F(CfgMgrLoad, DirectoryIsMadeBeforeEverySave) {
    const auto nested = dir.path() / "a" / "b";
    ASSERT_EQ(mgr.SetDir(dir.Wide() + L"\\a\\b\\"), 0);
    Register(1);
    Register(2);

    EXPECT_EQ(mgr.Save(u64{1}), 1);
    EXPECT_FALSE(std::filesystem::exists(nested)) << "nothing held, nothing made";

    CfgDataList objects{NewObject(1, L"one")};
    ASSERT_EQ(mgr.SetCfgData(objects), 0);
    EXPECT_TRUE(std::filesystem::exists(nested / Name(1)));

    // Removing both levels after a successful save shows that the directory is made again each
    // time, not just once after SetDir.
    std::filesystem::remove_all(dir.path() / "a");
    EXPECT_EQ(mgr.Save(u64{1}), 0);
    EXPECT_TRUE(std::filesystem::exists(nested / Name(1)));

    // A directory that cannot be made: the save is tried and its result given.
    vela_test::WriteFile(dir.path() / "plain", "not a directory");
    // SetDir accepts a directory below a plain file, so the trouble only shows in the save.
    ASSERT_EQ(mgr.SetDir(dir.Wide() + L"\\plain\\sub"), 0);
    EXPECT_EQ(mgr.Save(u64{1}), 1);
    // The full path reached the object, so its save was attempted despite the missing directory.
    EXPECT_EQ(As(Held(1)).lastPath, dir.Wide() + L"\\plain\\sub\\" + Name(1));
}

TEST_F(CfgMgrLoad, ObjectsOutliveTheManagerThatHeldThem) {
    Ptr kept;
    {
        // Uses the fixture's factory and observer by pointer and is destroyed at the end of this
        // block; the creator count of 1 afterwards shows that the factory's content was left in
        // place.
        Vela::CfgMgr local;
        local.SetDataFactory(&factory);
        local.SetObserver(&observer);
        local.SetDir(dir.Wide());
        Register(1);
        Put(1, "one");
        ASSERT_EQ(local.Load(u64{1}), 0);
        ASSERT_EQ(local.GetCfgData(1, kept), 0);
    }
    EXPECT_EQ(As(kept).value, L"one");
    EXPECT_EQ(kept.use_count(), 2) << "the observer's record and this test";
    EXPECT_EQ(factory.GetCategoryCount(), 1u);
}

}  // namespace
