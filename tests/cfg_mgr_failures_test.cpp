// What the manager keeps and says when a file goes bad, a save fails or host
// code throws: no setting is lost, and every failure names its file.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include <vela/cfg/CfgTestMgr.h>

#include "support/CfgMgrTestBase.h"

namespace vela_test {
namespace {

using Vela::CategorySet;
using Vela::CfgDataList;
using Vela::CfgError;
namespace fs = std::filesystem;

std::string Bad(const fs::path& file) {
    return file.string() + ".bad";
}

// One way a file can go bad: what to do to it, and what the manager says.
struct BadFile {
    const char* name;
    std::function<void(const fs::path&, Recipe&)> spoil;
    CfgError::Kind kind;
    bool kept;  // whether the next save keeps the file as <name>.bad
};

const std::vector<BadFile>& BadFiles() {
    static const std::vector<BadFile> cases = {
        {"syntax error",
         [](const fs::path& f, Recipe&) {
             WriteFile(f,
                       "<?xml version=\"1.0\"?>\n<Configuration Version=\"1\">\n"
                       "  <Item Value=\"x\"/\n</Configuration>\n");
         },
         CfgError::kMalformed, true},
        {"truncated", [](const fs::path& f, Recipe&) { WriteFile(f, Document("x").substr(0, 60)); },
         CfgError::kMalformed, true},
        {"deleted", [](const fs::path& f, Recipe&) { fs::remove(f); }, CfgError::kMissing, false},
        {"version 2",
         [](const fs::path& f, Recipe&) {
             WriteFile(f, "<Configuration Version=\"2\"><Item Value=\"x\"/></Configuration>");
         },
         CfgError::kWrongVersion, true},
        {"Latin-1 byte in a value",
         [](const fs::path& f, Recipe&) {
             WriteFile(f, "<Configuration Version=\"1\"><Item Value=\"caf\xE9\"/></Configuration>");
         },
         CfgError::kMalformed, true},
        {"LoadXml refuses",
         [](const fs::path& f, Recipe& r) {
             WriteFile(f, Document("refused"));
             r.loadXmlResult = 7;
         },
         CfgError::kRefused, true},
        {"LoadXml throws",
         [](const fs::path& f, Recipe& r) {
             WriteFile(f, Document("thrown"));
             r.throwInLoadXml = true;
         },
         CfgError::kException, true},
    };
    return cases;
}

class CfgMgrFailures : public CfgMgrTestBase {
  protected:
    // Loads all, as a host starts up, and tells whether it threw.
    bool LoadAll(CategorySet& failed) {
        try {
            mgr.Load(&failed);
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }

    CfgError LastError(u64 category) {
        CfgError error;
        EXPECT_EQ(mgr.GetLastError(category, error), 0);
        return error;
    }
};

TEST_F(CfgMgrFailures, FirstLoadOfABadFileKeepsItAsBadWhenDefaultsAreSaved) {
    u64 category = 0;
    for (const BadFile& c : BadFiles()) {
        SCOPED_TRACE(c.name);
        TestCreator* creator = Register(++category);
        Put(category, "good");
        c.spoil(File(category), creator->recipe);
        const std::string spoilt =
            fs::is_regular_file(File(category)) ? ReadFile(File(category)) : std::string();
        CategorySet failed;

        EXPECT_EQ(LoadAll(failed), c.kind == CfgError::kException);
        if (c.kind != CfgError::kException) {
            EXPECT_EQ(failed, CategorySet{category});
        }
        EXPECT_FALSE(Held(category));
        const CfgError error = LastError(category);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_NE(error.message.find(File(category).wstring()), std::wstring::npos);

        creator->recipe = Recipe{Name(category)};
        EXPECT_EQ(mgr.InitFactoryDefault(CategorySet{category}), 0);
        EXPECT_EQ(OnDisk(category), TestCfg::kDefault);
        EXPECT_EQ(fs::exists(Bad(File(category))), c.kept);
        if (c.kept && !spoilt.empty()) {
            EXPECT_EQ(ReadFile(Bad(File(category))), spoilt);
        }
        CfgError cleared;
        EXPECT_EQ(mgr.GetLastError(category, cleared), 121) << "the save succeeded";

        // The file is the library's own now: the next save keeps nothing.
        fs::remove(Bad(File(category)));
        As(Held(category)).value = L"changed";
        EXPECT_EQ(mgr.Save(u64{category}), 0);
        EXPECT_FALSE(fs::exists(Bad(File(category))));
    }
}

TEST_F(CfgMgrFailures, FailedReloadKeepsTheHeldContentAndTheNextSaveKeepsTheFile) {
    u64 category = 0;
    for (const BadFile& c : BadFiles()) {
        SCOPED_TRACE(c.name);
        Register(++category);
        Put(category, "good");
        ASSERT_EQ(mgr.Load(category), 0);
        const Ptr held = Held(category);
        As(held).value = L"changed in memory";
        const std::size_t told = observer.Calls().size();

        c.spoil(File(category), As(held).recipe);
        const std::string spoilt =
            fs::is_regular_file(File(category)) ? ReadFile(File(category)) : std::string();
        bool threw = false;
        try {
            EXPECT_NE(mgr.Load(category), 0);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.kind == CfgError::kException);

        EXPECT_EQ(Held(category), held);
        EXPECT_EQ(As(held).value, L"changed in memory");
        EXPECT_EQ(observer.Calls().size(), told);
        EXPECT_EQ(LastError(category).kind, c.kind);

        As(held).recipe = Recipe{Name(category)};
        EXPECT_EQ(mgr.Save(u64{category}), 0);
        EXPECT_EQ(OnDisk(category), L"changed in memory");
        EXPECT_EQ(fs::exists(Bad(File(category))), c.kept);
        if (c.kept && !spoilt.empty()) {
            EXPECT_EQ(ReadFile(Bad(File(category))), spoilt);
        }
    }
}

// Content that the writer refuses cannot be kept aside before a reload, so
// such an object is offered only a sound document: a bad file of any other
// kind leaves the content as it was.
TEST_F(CfgMgrFailures, FailedReloadKeepsContentThatCannotBeSaved) {
    u64 category = 0;
    for (const BadFile& c : BadFiles()) {
        if (c.kind == CfgError::kRefused || c.kind == CfgError::kException) {
            continue;  // the object's own LoadXml has the document then
        }
        SCOPED_TRACE(c.name);
        Register(++category);
        Put(category, "good");
        ASSERT_EQ(mgr.Load(category), 0);
        const Ptr held = Held(category);
        As(held).value = L"a\x01z";

        c.spoil(File(category), As(held).recipe);
        EXPECT_EQ(mgr.Load(category), 1);
        EXPECT_EQ(As(held).value, L"a\x01z");
        EXPECT_EQ(LastError(category).kind, c.kind);
    }
}

// A failed reload does not rely on the object reading back what it wrote:
// every bad file against every object that could not take its own content
// back (a rule its changed value breaks, a value it throws on, a lossy
// SaveXml, a value the writer refuses).
TEST_F(CfgMgrFailures, FailedReloadKeepsContentTheObjectCouldNotReadBack) {
    struct FileFault {
        const char* name;
        std::string bytes;
        CfgError::Kind kind;
    };
    const std::vector<FileFault> files = {
        {"broken file", Document("x").substr(0, 60), CfgError::kMalformed},
        {"wrong root", "<Settings><Item Value=\"x\"/></Settings>", CfgError::kNotConfiguration},
        {"content LoadXml refuses", Document("refused"), CfgError::kRefused},
    };
    struct Quirk {
        const char* name;
        std::wstring inMemory;
        bool lossySaveXml;
    };
    const std::vector<Quirk> quirks = {
        {"a value LoadXml refuses", L"refused", false},
        {"a value LoadXml throws on", L"throw me", false},
        {"a lossy SaveXml", L"changed", true},
        {"a value the writer refuses", L"a\x01z", false},
    };
    u64 category = 0;
    for (const FileFault& file : files) {
        for (const Quirk& quirk : quirks) {
            SCOPED_TRACE(std::string(file.name) + ", " + quirk.name);
            TestCreator* creator = Register(++category);
            creator->recipe.refusedValue = L"refused";
            creator->recipe.throwingValue = L"throw me";
            creator->recipe.lossySaveXml = quirk.lossySaveXml;
            Put(category, "good");
            ASSERT_EQ(mgr.Load(category), 0);
            const Ptr held = Held(category);
            As(held).value = quirk.inMemory;
            const std::size_t told = observer.Calls().size();

            WriteFile(File(category), file.bytes);
            EXPECT_NE(mgr.Load(category), 0);

            EXPECT_EQ(Held(category), held);
            EXPECT_EQ(As(held).value, quirk.inMemory);
            EXPECT_EQ(observer.Calls().size(), told);
            const CfgError error = LastError(category);
            EXPECT_EQ(error.kind, file.kind);
            EXPECT_EQ(error.message.find(L"lost"), std::wstring::npos);
        }
    }
}

// A document that a new object takes but the held one refuses: the held one
// gets its content back where it can, and the record says when it cannot.
TEST_F(CfgMgrFailures, HeldObjectRefusingASoundFileGetsItsContentBackOrSaysItIsLost) {
    struct Case {
        const char* name;
        std::wstring inMemory;
        bool lost;
    };
    const std::vector<Case> cases = {
        {"content that saves", L"changed", false},
        {"content the writer refuses", L"a\x01z", true},
    };
    u64 category = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Register(++category);
        Put(category, "good");
        ASSERT_EQ(mgr.Load(category), 0);
        const Ptr held = Held(category);
        As(held).value = c.inMemory;
        As(held).recipe.refusedValue = L"new";  // only the held object refuses it

        Put(category, "new");
        EXPECT_EQ(mgr.Load(category), 9);

        EXPECT_EQ(Held(category), held);
        const CfgError error = LastError(category);
        EXPECT_EQ(error.kind, CfgError::kRefused);
        EXPECT_EQ(error.code, 9);
        EXPECT_EQ(As(held).value == c.inMemory, !c.lost);
        EXPECT_EQ(error.message.find(L"lost") != std::wstring::npos, c.lost);
    }
}

TEST_F(CfgMgrFailures, LoadErrorsSayWhereAndWhat) {
    Register(1);
    WriteFile(File(1),
              "<Configuration Version=\"1\">\n  <Item Value=\"&nbsp;\"/>\n</Configuration>");
    EXPECT_EQ(mgr.Load(u64{1}), 1);
    CfgError error = LastError(1);
    EXPECT_EQ(error.kind, CfgError::kMalformed);
    EXPECT_EQ(error.line, 2u);
    EXPECT_GT(error.column, 0u);
    EXPECT_EQ(error.path, File(1).wstring());
    EXPECT_EQ(error.message.rfind(File(1).wstring() + L":2:", 0), 0u);

    WriteFile(File(1), "<Configuration Version=\"2\"><Item/></Configuration>");
    EXPECT_EQ(mgr.Load(u64{1}), 1);
    error = LastError(1);
    EXPECT_EQ(error.kind, CfgError::kWrongVersion);
    EXPECT_EQ(error.found, L"2");

    WriteFile(File(1), "<Settings><Item/></Settings>");
    EXPECT_EQ(mgr.Load(u64{1}), 1);
    EXPECT_EQ(LastError(1).kind, CfgError::kNotConfiguration);
    WriteFile(File(1), "<Configuration Version=\"1\"/>");
    EXPECT_EQ(mgr.Load(u64{1}), 1);
    EXPECT_EQ(LastError(1).kind, CfgError::kNotConfiguration);

    Put(1, "fine");
    EXPECT_EQ(mgr.Load(u64{1}), 0);
    EXPECT_EQ(mgr.GetLastError(1, error), 121) << "a success clears the record";
    EXPECT_EQ(mgr.GetLastError(2, error), 121) << "nothing was tried";
}

// Runs `body` in a child process and gives its exit status; a child may drop
// privileges or set limits without touching the test process.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Saves one object of category 1 into `dir` and checks the record: 0 when
// the save failed at `step` with `error` and the old file stayed.
int CheckFailedSave(Vela::CfgDataFactory& factory, const std::wstring& dir,
                    const std::wstring& value, CfgError::Step step, int error) {
    Vela::CfgMgr local;
    local.SetDataFactory(&factory);
    local.SetDir(dir);
    auto object = boost::make_shared<TestCfg>(1, Recipe{L"cat1.xml"});
    object->value = value;
    CfgDataList objects{object};
    if (local.SetCfgData(objects) != 1) {
        return 1;
    }
    CfgError why;
    if (local.GetLastError(1, why) != 0 || why.kind != CfgError::kNotSaved) {
        return 2;
    }
    if (why.step != step) {
        return 3;
    }
    if (why.code != error) {
        return 4;
    }
    return local.Save() == 1 ? 0 : 5;
}

TEST_F(CfgMgrFailures, SaveFailuresByRealFaults) {
    Register(1);
    Put(1, "old");

    // A read-only directory, for a saver that is not root (root drops to
    // nobody; anyone else finds the directory closed to its owner).
    ASSERT_EQ(chmod(dir.path().c_str(), getuid() == 0 ? 0755 : 0555), 0);
    const std::wstring wide = dir.Wide();
    EXPECT_EQ(InChild([&] {
                  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
                      return 90;
                  }
                  return CheckFailedSave(factory, wide, L"new", CfgError::kCreate, EACCES);
              }),
              0);
    EXPECT_EQ(OnDisk(1), L"old");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

    // A file size limit.
    EXPECT_EQ(InChild([&] {
                  signal(SIGXFSZ, SIG_IGN);
                  const rlimit limit{16, 16};
                  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                      return 91;
                  }
                  return CheckFailedSave(factory, wide, L"new", CfgError::kWrite, EFBIG);
              }),
              0);
    EXPECT_EQ(OnDisk(1), L"old");

    // A name too long for the file system.
    auto object = NewObject(1, L"long");
    As(object).recipe.fileName = std::wstring(300, L'n');
    CfgDataList objects{object};
    EXPECT_EQ(mgr.SetCfgData(objects), 1);
    const CfgError error = LastError(1);
    EXPECT_EQ(error.kind, CfgError::kNotSaved);
    EXPECT_EQ(error.step, CfgError::kCreate);
    EXPECT_EQ(error.code, ENAMETOOLONG);
    EXPECT_NE(error.message.find(L"not saved"), std::wstring::npos);
}

// Address-space limits mean nothing to a sanitizer's shadow memory.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELA_TEST_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(VELA_TEST_SANITIZED)
// A file the reader may take but memory cannot hold fails its own category
// only; the load goes on with the next one.
TEST_F(CfgMgrFailures, RunningOutOfMemoryFailsOneCategoryOnly) {
    Register(1);
    Register(2);
    Put(1, "big");
    Put(2, "small");
    fs::resize_file(File(1), 255u << 20);
    EXPECT_EQ(InChild([&] {
                  rlimit limit{};
                  getrlimit(RLIMIT_AS, &limit);
                  long pages = 0;
                  FILE* statm = std::fopen("/proc/self/statm", "r");
                  if (!statm || std::fscanf(statm, "%ld", &pages) != 1) {
                      return 90;
                  }
                  std::fclose(statm);
                  limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
                  if (setrlimit(RLIMIT_AS, &limit) != 0) {
                      return 91;
                  }
                  CategorySet failed;
                  mgr.Load(&failed);
                  if (failed != CategorySet{1}) {
                      return 1;
                  }
                  CfgError why;
                  if (mgr.GetLastError(1, why) != 0 || why.kind != CfgError::kUnreadable ||
                      why.code != ENOMEM) {
                      return 2;
                  }
                  return Held(2) && As(Held(2)).value == L"small" ? 0 : 3;
              }),
              0);
}
#endif

TEST_F(CfgMgrFailures, RefusedValueFailsTheSaveAndNamesIt) {
    Register(1);
    Put(1, "old");
    const std::string before = ReadFile(File(1));
    CfgDataList objects{NewObject(1, std::wstring(L"a\x01z"))};
    EXPECT_EQ(mgr.SetCfgData(objects), 1);
    const CfgError error = LastError(1);
    EXPECT_EQ(error.kind, CfgError::kValueRefused);
    EXPECT_EQ(error.found, L"Value");
    EXPECT_EQ(ReadFile(File(1)), before);
}

// Host code that throws at each place the manager calls it: the exception
// comes through, the locks are free for another thread, the observer hears
// nothing of that call, the object keeps its content and nothing leaks.
TEST_F(CfgMgrFailures, ExceptionsFromHostCodeAtEveryCallSite) {
    struct Site {
        const char* name;
        std::function<void(TestCfg* held, TestCreator&, RecordingObserver&)> arm;
        std::function<void(Vela::CfgMgr&)> call;
        bool heldAfter;
    };
    const std::vector<Site> sites = {
        {"creator", [](TestCfg*, TestCreator& c, RecordingObserver&) { c.throws = true; },
         [](Vela::CfgMgr& m) { m.Load(nullptr); }, false},
        {"LoadXml",
         [](TestCfg* h, TestCreator&, RecordingObserver&) { h->recipe.throwInLoadXml = true; },
         [](Vela::CfgMgr& m) { m.Load(u64{1}); }, true},
        {"SaveXml",
         [](TestCfg* h, TestCreator&, RecordingObserver&) { h->recipe.throwInSaveXml = true; },
         [](Vela::CfgMgr& m) { m.Save(); }, true},
        {"SaveXml keeping the content for a reload",
         [](TestCfg* h, TestCreator&, RecordingObserver&) { h->recipe.throwInSaveXml = true; },
         [](Vela::CfgMgr& m) { m.Load(u64{1}); }, true},
        {"GetFileName while saving",
         [](TestCfg* h, TestCreator&, RecordingObserver&) { h->recipe.throwInGetFileName = true; },
         [](Vela::CfgMgr& m) { m.Save(); }, true},
        {"IsEqual",
         [](TestCfg* h, TestCreator&, RecordingObserver&) { h->recipe.throwInIsEqual = true; },
         [](Vela::CfgMgr& m) {
             CfgDataList objects{NewObject(1, L"other")};
             m.SetCfgData(objects);
         },
         true},
        {"InitDefault",
         [](TestCfg*, TestCreator& c, RecordingObserver&) { c.recipe.throwInInitDefault = true; },
         [](Vela::CfgMgr& m) { m.InitFactoryDefault(CategorySet{1}); }, false},
        {"observer",
         [](TestCfg*, TestCreator&, RecordingObserver& o) {
             o.onLoaded = [](Vela::CfgMgr*, Vela::CfgDataMap&) {
                 throw std::runtime_error("observer failed");
             };
         },
         [](Vela::CfgMgr& m) { m.Load(u64{1}); }, true},
    };
    const int alive = TestCfg::Alive();
    for (const Site& site : sites) {
        SCOPED_TRACE(site.name);
        Vela::CfgDataFactory local;
        auto* creator = new TestCreator(1, Recipe{Name(1)});
        local.AddCreator(creator);
        Vela::CfgMgr m;
        RecordingObserver told;
        m.SetDataFactory(&local);
        m.SetObserver(&told);
        m.SetDir(dir.Wide());
        Put(1, "kept");
        Ptr held;
        if (site.heldAfter) {
            ASSERT_EQ(m.Load(u64{1}), 0);
            ASSERT_EQ(m.GetCfgData(1, held), 0);
        }
        const std::size_t calls = told.Calls().size();
        site.arm(held ? &As(held) : nullptr, *creator, told);

        EXPECT_THROW(site.call(m), std::runtime_error);

        std::thread other([&] {
            Ptr object;
            m.GetCfgData(1, object);
            m.Save(CategorySet{2});
        });
        other.join();
        if (std::string(site.name) != "observer") {
            EXPECT_EQ(told.Calls().size(), calls);
        }
        Ptr after;
        EXPECT_EQ(m.GetCfgData(1, after) == 0, site.heldAfter);
        if (site.heldAfter) {
            EXPECT_EQ(after, held);
            EXPECT_EQ(As(after).value, L"kept");
        }
        // The observer runs after the call has done its work.
        if (std::string(site.name) != "observer") {
            CfgError error;
            ASSERT_EQ(m.GetLastError(1, error), 0);
            EXPECT_EQ(error.kind, CfgError::kException);
            EXPECT_NE(error.message.find(L"failed"), std::wstring::npos);
        }
        held.reset();
        after.reset();
    }
    EXPECT_EQ(TestCfg::Alive(), alive);
}

TEST_F(CfgMgrFailures, ObjectDestroyedByClearMayCallTheManager) {
    struct Calling : TestCfg {
        Calling(Vela::CfgMgr& mgr) : TestCfg(1, Recipe{L"cat1.xml"}), mgr(mgr) {}
        ~Calling() override {
            CategorySet held;
            mgr.GetCfgCategories(held);
            EXPECT_TRUE(held.empty()) << "the map is empty first";
        }
        Vela::CfgMgr& mgr;
    };
    Register(1);
    Register(2);
    for (int destroyByClear : {1, 0}) {
        auto local = std::make_unique<Vela::CfgMgr>();
        local->SetDataFactory(&factory);
        local->SetDir(dir.Wide());
        CfgDataList objects{boost::make_shared<Calling>(*local), NewObject(2, L"two")};
        ASSERT_EQ(local->SetCfgData(objects), 0);
        if (destroyByClear) {
            local->Clear();
        } else {
            local.reset();
        }
    }
}

// A replaced object whose destructor calls back into the manager: it runs
// after SetCfgData's locks, so the new object is saved, and the observer
// hears only of objects the manager still holds.
TEST_F(CfgMgrFailures, SetCfgDataLetsReplacedObjectsGoAfterItsWork) {
    struct Clearing : TestCfg {
        explicit Clearing(Vela::CfgMgr& mgr) : TestCfg(1, Recipe{L"cat1.xml"}), mgr(mgr) {}
        ~Clearing() override { mgr.Clear(); }
        Vela::CfgMgr& mgr;
    };
    Register(1);
    mgr.SetObserver(nullptr);  // the recording observer would keep the object alive
    CfgDataList first{boost::make_shared<Clearing>(mgr)};
    ASSERT_EQ(mgr.SetCfgData(first), 0);
    mgr.SetObserver(&observer);
    const std::size_t told = observer.Calls().size();
    Ptr replacement = NewObject(1, L"replacement");
    CfgDataList objects{replacement};

    EXPECT_EQ(mgr.SetCfgData(objects), 0);

    EXPECT_EQ(OnDisk(1), L"replacement");
    EXPECT_FALSE(Held(1)) << "the destructor cleared the map after the save";
    EXPECT_EQ(observer.Calls().size(), told) << "no object the manager no longer holds is told";
}

TEST_F(CfgMgrFailures, FactoryDefaultObserverThatEmptiesTheMapStopsOnCfgLoaded) {
    Register(1);
    observer.onDefault = [](Vela::CfgMgr*, Vela::CfgDataMap& reset) { reset.clear(); };
    EXPECT_EQ(mgr.InitFactoryDefault(), 0);
    const auto calls = observer.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, RecordingObserver::kFactoryDefault);
}

TEST_F(CfgMgrFailures, ObjectOfAnotherCategoryFromACreatorIsRefused) {
    Register(2);
    TestCreator* wrong = Register(1);
    wrong->makesFor = 2;
    Put(1, "one");
    Put(2, "two");
    ASSERT_EQ(mgr.Load(u64{2}), 0);
    const Ptr two = Held(2);
    const int alive = TestCfg::Alive();

    EXPECT_EQ(mgr.Load(u64{1}), 1);
    EXPECT_EQ(mgr.InitFactoryDefault(CategorySet{1}), 0);
    EXPECT_FALSE(Held(1));
    EXPECT_EQ(Held(2), two);
    EXPECT_EQ(As(two).value, L"two");
    EXPECT_EQ(TestCfg::Alive(), alive) << "the wrong objects are destroyed";
}

TEST(CfgTestMgrPairs, ObjectHeldByAnotherPairIsRefused) {
    Vela::CfgTestMgr pairs;
    auto* a = new TestCfg(1, Recipe{});
    auto* b = new TestCfg(1, Recipe{});
    ASSERT_EQ(pairs.AddCfgData(a, b), 0);
    // After an assignment the object says another category.
    static_cast<CfgData&>(*a) = TestCfg(2, Recipe{});
    auto* c = new TestCfg(2, Recipe{});
    EXPECT_EQ(pairs.AddCfgData(a, c), 104);
    EXPECT_EQ(pairs.AddCfgData(c, b), 104);
    delete c;
}

TEST(CfgFactoryScale, ManyCreatorsRegisterInLogarithmicTime) {
    // Quadratic registration took seconds at this size and minutes past it;
    // the test's time limit catches a regression.
    Vela::CfgDataFactory factory;
    constexpr u64 kCreators = 200000;
    for (u64 category = 1; category <= kCreators; ++category) {
        ASSERT_EQ(factory.AddCreator(new TestCreator(category, Recipe{})), 1);
    }
    EXPECT_EQ(factory.GetCategoryCount(), kCreators);
}

}  // namespace
}  // namespace vela_test
