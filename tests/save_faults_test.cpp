// Saves that meet a fault the operating system raises also for root: the
// directory's parent is a regular file, the file-size limit is hit, the name
// is longer than the file system allows, the path cannot be converted, the
// target is a directory. Each must be reported as a failure at every level
// (the platform writer, CfgData, CfgMgr), leave the old file byte for byte as
// it was and leave no temporary behind.

#include <signal.h>
#include <sys/resource.h>

#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>
#include <vela/cfg/CfgMgr.h>

#include "support/SampleCfg.h"
#include "support/Scratch.h"

namespace {

using vela_test::SampleCfg;
using vela_test::ScratchDir;
using vela_test::Wide;
namespace fs = vela_test::fs;

constexpr Vela::u64 kCategory = 7;
// Larger than the file-size limit below, so that its write fails midway.
constexpr int kNewItems = 2000;
constexpr rlim_t kFileSizeLimit = 16 * 1024;

/// Where a save goes: the manager's directory and the object's file name.
struct Target {
    std::wstring dir;
    std::wstring file;
    std::wstring Path() const { return dir + L"/" + file; }
};

/// Lowers the file-size limit and ignores SIGXFSZ, so that a write past the
/// limit fails with EFBIG instead of killing the process; restores both.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &savedAction_);
        struct rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit saved_ {};
    struct sigaction savedAction_ {};
};

/// Saves a small old version where a save can go, so that there is a file
/// whose survival can be checked.
void SaveOldVersion(const Target& target) {
    SampleCfg old(kCategory, L"old");
    old.fileName = target.file;
    ASSERT_EQ(old.Save(target.Path()), 0);
}

struct Fault {
    const char* what;
    // Sets up the scratch directory and gives where the failing save goes.
    std::function<Target(const ScratchDir&)> prepare;
    bool limitFileSize = false;
};

const Fault kFaults[] = {
    {"the directory's parent is a regular file",
     [](const ScratchDir& root) {
         vela_test::WriteFile(root.path() / "plain", "not a directory");
         return Target{root.File("plain/cfg"), L"sample.xml"};
     }},
    {"the file-size limit is hit",
     [](const ScratchDir& root) {
         const Target target{root.Wide(), L"sample.xml"};
         SaveOldVersion(target);
         return target;
     },
     true},
    {"the file name is longer than the file system allows",
     [](const ScratchDir& root) {
         SaveOldVersion({root.Wide(), L"sample.xml"});
         return Target{root.Wide(), std::wstring(300, L'n') + L".xml"};
     }},
    {"the directory holds an unpaired surrogate",
     [](const ScratchDir& root) {
         SaveOldVersion({root.Wide(), L"sample.xml"});
         return Target{root.Wide() + L"/\xD800", L"sample.xml"};
     }},
    {"the file name holds a code point past U+10FFFF",
     [](const ScratchDir& root) {
         SaveOldVersion({root.Wide(), L"sample.xml"});
         return Target{root.Wide(), std::wstring(L"sample") + wchar_t(0x110000) + L".xml"};
     }},
    {"the target is a directory",
     [](const ScratchDir& root) {
         fs::create_directory(root.path() / "sample.xml");
         vela_test::WriteFile(root.path() / "sample.xml" / "inside", "kept");
         return Target{root.Wide(), L"sample.xml"};
     }},
};

SampleCfg NewVersion(const Target& target) {
    SampleCfg data(kCategory, L"new");
    data.fileName = target.file;
    for (int i = 0; i < kNewItems; ++i)
        data.items.push_back(L"item " + std::to_wstring(i));
    return data;
}

/// The save at one level of the library; its result, and whether that result
/// reports failure as that level reports it.
struct Level {
    const char* what;
    std::function<int(const Target&)> save;
    std::function<bool(int)> isFailure;
};

int SaveThroughWriter(const Target& target) {
    Vela::CfgXmlWriter writer;
    if (!writer.BeginDocument())
        return -1;
    NewVersion(target).SaveXml(&writer);
    writer.EndDocument();
    return writer.Save(target.Path());
}

int SaveThroughCfgData(const Target& target) {
    return NewVersion(target).Save(target.Path());
}

// SetCfgData saves at once but does not report the failure; Save(category)
// must.
int SaveThroughManager(const Target& target) {
    Vela::CfgDataFactory factory;
    factory.AddCreator(new vela_test::SampleCreator(kCategory, target.file));
    Vela::CfgMgr mgr;
    mgr.SetDataFactory(&factory);
    mgr.SetDir(target.dir);
    Vela::CfgDataList objects{boost::shared_ptr<Vela::CfgData>(new SampleCfg(NewVersion(target)))};
    mgr.SetCfgData(objects);
    return mgr.Save(kCategory);
}

const Level kLevels[] = {
    {"XmlWriter::Save", SaveThroughWriter, [](int rc) { return rc == 0; }},
    {"CfgData::Save", SaveThroughCfgData, [](int rc) { return rc == 1; }},
    {"CfgMgr::Save(category)", SaveThroughManager, [](int rc) { return rc != 0; }},
};

TEST(SaveFaults, EveryLevelReportsTheFailureAndLeavesTheDirectoryAsItWas) {
    for (const Level& level : kLevels) {
        for (const Fault& fault : kFaults) {
            SCOPED_TRACE(std::string(level.what) + ", " + fault.what);
            ScratchDir root("faults");
            const Target target = fault.prepare(root);
            const auto before = vela_test::Snapshot(root.path());
            int rc;
            if (fault.limitFileSize) {
                FileSizeLimit limit(kFileSizeLimit);
                rc = level.save(target);
            } else {
                rc = level.save(target);
            }
            EXPECT_TRUE(level.isFailure(rc)) << "result " << rc;
            EXPECT_EQ(vela_test::Snapshot(root.path()), before);
        }
    }
}

// Once the fault is gone the same save goes through, so the failures above
// were the faults' doing and not the set-up's.
TEST(SaveFaults, TheSameSaveSucceedsWithoutTheFileSizeLimit) {
    ScratchDir root("faults");
    const Target target = kFaults[1].prepare(root);
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.what);
        EXPECT_FALSE(level.isFailure(level.save(target)));
        EXPECT_GT(fs::file_size(root.path() / "sample.xml"), kFileSizeLimit);
        EXPECT_EQ(vela_test::Snapshot(root.path()).size(), 1u) << "a temporary was left";
    }
}

// The longest name the file system allows leaves no room for a temporary
// named after it; the save must still go through and replace the old file.
TEST(SaveFaults, TheLongestAllowedNameIsSavedAndReplaced) {
    ScratchDir root("faults");
    const std::string name = std::string(NAME_MAX - 4, 'n') + ".xml";
    const Target target{root.Wide(), Wide(name)};
    SaveOldVersion(target);
    SampleCfg data = NewVersion(target);
    ASSERT_EQ(data.Save(target.Path()), 0);
    SampleCfg back(kCategory);
    ASSERT_EQ(back.Load(target.Path()), 0);
    EXPECT_EQ(back.value, L"new");
    EXPECT_EQ(vela_test::Snapshot(root.path()).size(), 1u) << "a temporary was left";
}

}  // namespace
