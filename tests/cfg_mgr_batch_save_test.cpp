// A call that saves several categories flushes each new file before its
// rename and each directory once, after the last rename into it and before
// the call returns; a save is reported only once its directory is flushed.
// Watched through the library's file seam (Env).

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Env.h"
#include "support/CfgMgrTestBase.h"

namespace {

using Vela::CategorySet;
using Vela::CfgDataList;
using Vela::CfgError;
using Vela::u64;
using vela_test::As;
using vela_test::CfgMgrTestBase;
using vela_test::ReadFile;
using vela_test::WriteFile;
namespace fs = std::filesystem;

// Logs the flushes and renames of the calls made through it, in order; a
// directory's flush fails with `dirFlushError` when that is set.
class Journal : public Vela::Env {
  public:
    int Open(const char* path, int flags, mode_t mode) override {
        const int fd = Env::Open(path, flags, mode);
        std::lock_guard<std::mutex> hold(mutex_);
        if (fd >= 0 && (flags & O_DIRECTORY) && (flags & O_TMPFILE) != O_TMPFILE) {
            dirs_.emplace_back(fd, path);
        }
        return fd;
    }
    int Close(int fd) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            dirs_.erase(std::remove_if(dirs_.begin(), dirs_.end(),
                                       [fd](const auto& d) { return d.first == fd; }),
                        dirs_.end());
        }
        return Env::Close(fd);
    }
    int Fsync(int fd) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto dir =
            std::find_if(dirs_.begin(), dirs_.end(), [fd](const auto& d) { return d.first == fd; });
        if (dir == dirs_.end()) {
            events.push_back("flush file");
        } else {
            events.push_back("flush dir " + dir->second);
            if (dirFlushError != 0) {
                errno = dirFlushError;
                return -1;
            }
        }
        return Env::Fsync(fd);
    }
    int Rename(const char* from, const char* to) override {
        const int rc = Env::Rename(from, to);
        std::lock_guard<std::mutex> hold(mutex_);
        if (rc == 0) {
            events.push_back("rename to " + fs::path(to).filename().string());
        }
        return rc;
    }

    std::vector<std::string> events;
    int dirFlushError = 0;

  private:
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> dirs_;
};

class CfgMgrBatchSave : public CfgMgrTestBase {
  protected:
    static constexpr u64 kCount = 5;

    void SetUp() override {
        CfgMgrTestBase::SetUp();
        for (u64 c = 1; c <= kCount; ++c) {
            Register(c);
            Put(c, "old");
        }
        ASSERT_EQ(mgr.Load(nullptr), 0);
    }
    void ChangeAll(const std::wstring& value) {
        for (u64 c = 1; c <= kCount; ++c) {
            As(Held(c)).value = value;
        }
    }
    // Runs `call` with the journal installed; its result.
    int Journaled(const std::function<int()>& call) {
        Vela::ScopedEnv installed(&journal);
        return call();
    }
    // The directory was flushed once, after every rename of `renames` files.
    void ExpectOneFlushAfterTheRenames(std::size_t renames) {
        const std::string flush = "flush dir " + dir.path().string();
        std::size_t flushes = 0, renamed = 0, renamedBeforeFlush = 0;
        for (const std::string& e : journal.events) {
            if (e == flush) {
                ++flushes;
                renamedBeforeFlush = renamed;
            }
            renamed += e.rfind("rename to cat", 0) == 0;
        }
        EXPECT_EQ(renamed, renames);
        EXPECT_EQ(flushes, 1u);
        EXPECT_EQ(renamedBeforeFlush, renames) << "flushed before the last rename";
        EXPECT_EQ(journal.events.back(), flush);
    }

    Journal journal;
};

TEST_F(CfgMgrBatchSave, SaveOfAllFlushesTheDirectoryOnce) {
    ChangeAll(L"new");
    EXPECT_EQ(Journaled([&] { return mgr.Save(); }), 0);
    ExpectOneFlushAfterTheRenames(kCount);
    for (u64 c = 1; c <= kCount; ++c) {
        EXPECT_EQ(OnDisk(c), L"new");
    }
}

TEST_F(CfgMgrBatchSave, EveryCallThatSavesSeveralFlushesOnce) {
    const struct {
        const char* what;
        std::function<int()> call;
        std::size_t renames;
    } calls[] = {
        {"Save(categories)",
         [this] {
             ChangeAll(L"set");
             return mgr.Save(CategorySet{1, 3, 5});
         },
         3},
        {"SetCfgData of several",
         [this] {
             CfgDataList objects{NewObject(2, L"given"), NewObject(4, L"given")};
             return mgr.SetCfgData(objects);
         },
         2},
        {"InitFactoryDefault()",
         [this] {
             mgr.Clear();
             return mgr.InitFactoryDefault();
         },
         kCount},
        {"InitFactoryDefault(categories), files missing",
         [this] {
             mgr.Clear();
             for (u64 c : {1, 2}) {
                 fs::remove(File(c));
             }
             return mgr.InitFactoryDefault(CategorySet{1, 2});
         },
         2},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        journal.events.clear();
        EXPECT_EQ(Journaled(c.call), 0);
        ExpectOneFlushAfterTheRenames(c.renames);
    }
}

// Where the one flush fails, every save that waited for it fails with it:
// the documents are at their names, but a power cut could take them away.
// The next save flushes the directory again, though its bytes are unchanged.
TEST_F(CfgMgrBatchSave, FailedFlushFailsEverySaveThatWaitedForIt) {
    ChangeAll(L"new");
    journal.dirFlushError = EIO;
    EXPECT_EQ(Journaled([&] { return mgr.Save(); }), 1);
    for (u64 c = 1; c <= kCount; ++c) {
        SCOPED_TRACE(c);
        CfgError error;
        ASSERT_EQ(mgr.GetLastError(c, error), 0);
        EXPECT_EQ(error.kind, CfgError::kNotSaved);
        EXPECT_EQ(error.step, CfgError::kFlushDirectory);
        EXPECT_EQ(error.code, EIO);
        EXPECT_EQ(OnDisk(c), L"new");
    }
    journal.dirFlushError = 0;
    journal.events.clear();
    EXPECT_EQ(Journaled([&] { return mgr.Save(); }), 0);
    EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(),
                         "flush dir " + dir.path().string()),
              1);
    CfgError error;
    EXPECT_EQ(mgr.GetLastError(1, error), 121);
}

// A file whose failed load must be kept has its copy made durable before the
// file is replaced: its directory is flushed between the two.
TEST_F(CfgMgrBatchSave, CopyIsDurableBeforeItsFileIsReplaced) {
    WriteFile(File(3), "broken");
    EXPECT_EQ(mgr.Load(u64{3}), 1);
    ChangeAll(L"new");
    EXPECT_EQ(Journaled([&] { return mgr.Save(); }), 0);
    EXPECT_EQ(ReadFile(dir.path() / "cat3.xml.bad"), "broken");
    const std::string flush = "flush dir " + dir.path().string();
    const auto bad =
        std::find(journal.events.begin(), journal.events.end(), "rename to cat3.xml.bad");
    const auto replaced =
        std::find(journal.events.begin(), journal.events.end(), "rename to cat3.xml");
    ASSERT_NE(bad, journal.events.end());
    ASSERT_NE(replaced, journal.events.end());
    EXPECT_NE(std::find(bad, replaced, flush), replaced)
        << "no flush between keeping and replacing";
    EXPECT_EQ(journal.events.back(), flush);
}

// Host code that throws ends the call, but the saves made before it are
// flushed and recorded first, as they would have been at its end.
TEST_F(CfgMgrBatchSave, SavesBeforeAnExceptionAreFlushed) {
    ChangeAll(L"new");
    As(Held(4)).recipe.throwInSaveXml = true;
    EXPECT_THROW(Journaled([&] { return mgr.Save(); }), std::runtime_error);
    ExpectOneFlushAfterTheRenames(3);
    for (u64 c = 1; c <= 3; ++c) {
        EXPECT_EQ(OnDisk(c), L"new");
    }
    CfgError error;
    EXPECT_EQ(mgr.GetLastError(4, error), 0);
    EXPECT_EQ(error.kind, CfgError::kException);
    EXPECT_EQ(OnDisk(5), L"old") << "not tried";
}

}  // namespace
