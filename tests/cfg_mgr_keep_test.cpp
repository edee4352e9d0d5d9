// What the manager's saves keep of the files they replace, and what they
// never replace: a name that holds no regular file, and a `.bad` copy of the
// bytes that failed to load, whoever saves next.

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CfgMgrTestBase.h"

namespace {

using Vela::CategorySet;
using Vela::CfgError;
using Vela::u64;
using vela_test::As;
using vela_test::CfgMgrTestBase;
using vela_test::ReadFile;
using vela_test::TestCfg;
using vela_test::WriteFile;
namespace fs = std::filesystem;

class CfgMgrKeep : public CfgMgrTestBase {
  protected:
    CfgError LastError(u64 category) {
        CfgError error;
        EXPECT_EQ(mgr.GetLastError(category, error), 0);
        return error;
    }
    static fs::path Bad(const fs::path& file) { return file.string() + ".bad"; }
};

// What stands at a configuration file's name instead of a regular file.
struct Special {
    const char* what;
    const wchar_t* type;  // as the messages name it
    int error;            // of the refused save
    // Makes it at `file`, with `node` free for what a link leads to; false
    // when this process may not (a device, not root).
    std::function<bool(const fs::path& file, const fs::path& node)> make;
};

const std::vector<Special>& Specials() {
    static const std::vector<Special> cases = {
        {"a FIFO", L"a FIFO", EINVAL,
         [](const fs::path& file, const fs::path&) { return mkfifo(file.c_str(), 0644) == 0; }},
        {"a link to a FIFO", L"a FIFO", EINVAL,
         [](const fs::path& file, const fs::path& node) {
             fs::create_symlink(node, file);
             return mkfifo(node.c_str(), 0644) == 0;
         }},
        {"a directory", L"a directory", EISDIR,
         [](const fs::path& file, const fs::path&) { return fs::create_directory(file); }},
        // The usual way to switch a file off, with a node of /dev/null's
        // numbers in the scratch directory.
        {"a link to a character device", L"a character device", EINVAL,
         [](const fs::path& file, const fs::path& node) {
             fs::create_symlink(node, file);
             return geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }},
    };
    return cases;
}

// A load of it fails as the reader's refusal says; the start-up's save of
// defaults, and any later save, is refused with the type, and neither the
// name, nor what a link leads to, nor anything beside them changes.
TEST_F(CfgMgrKeep, NameThatHoldsNoRegularFileIsNeverReplaced) {
    u64 category = 0;
    for (const Special& s : Specials()) {
        SCOPED_TRACE(s.what);
        Register(++category);
        const fs::path node = dir.path() / ("node" + std::to_string(category));
        if (!s.make(File(category), node)) {
            fs::remove(File(category));
            continue;  // a device needs root
        }
        const auto before = vela_test::Snapshot(dir.path());

        CategorySet failed;
        mgr.Load(&failed);
        EXPECT_EQ(failed.count(category), 1u);
        CfgError error = LastError(category);
        EXPECT_EQ(error.kind, CfgError::kUnreadable);
        EXPECT_NE(error.message.find(L"it is " + std::wstring(s.type) + L", not a regular file"),
                  std::wstring::npos);

        EXPECT_EQ(mgr.InitFactoryDefault(CategorySet{category}), 1);
        error = LastError(category);
        EXPECT_EQ(error.kind, CfgError::kNotSaved);
        EXPECT_EQ(error.step, CfgError::kCreate);
        EXPECT_EQ(error.code, s.error);
        EXPECT_EQ(error.keptAs, L"");
        EXPECT_NE(error.message.find(std::wstring(s.type) + L", not a regular file"),
                  std::wstring::npos);
        EXPECT_EQ(vela_test::Snapshot(dir.path()), before);
        ASSERT_TRUE(Held(category)) << "the defaults are held all the same";
        EXPECT_EQ(As(Held(category)).value, TestCfg::kDefault);
        EXPECT_EQ(mgr.Save(u64{category}), 1);
        EXPECT_EQ(vela_test::Snapshot(dir.path()), before);
    }
}

const std::string kTypo =
    "<Configuration Version=\"1\">\n  <Item Value=\"typed &by hand\"/>\n</Configuration>\n";

// Two managers on one directory both fail to load a hand-edited file: the
// first's save of defaults keeps it as `.bad`; the second's save finds the
// first's document at the name, not the file that failed, and keeps nothing
// over the operator's only copy.
TEST_F(CfgMgrKeep, BadCopyHoldsTheBytesThatFailedWhoeverSavesNext) {
    Register(1);
    WriteFile(File(1), kTypo);
    Vela::CfgDataFactory otherFactory;
    otherFactory.AddCreator(new vela_test::TestCreator(1, vela_test::Recipe{Name(1)}));
    Vela::CfgMgr other;
    other.SetDataFactory(&otherFactory);
    other.SetDir(dir.Wide());

    CategorySet failed, otherFailed;
    mgr.Load(&failed);
    other.Load(&otherFailed);
    ASSERT_EQ(failed, CategorySet{1});
    ASSERT_EQ(otherFailed, CategorySet{1});
    EXPECT_EQ(mgr.InitFactoryDefault(failed), 0);
    EXPECT_EQ(ReadFile(Bad(File(1))), kTypo);
    const std::string first = ReadFile(File(1));
    EXPECT_EQ(OnDisk(1), TestCfg::kDefault);

    EXPECT_EQ(other.InitFactoryDefault(otherFailed), 0);
    EXPECT_EQ(ReadFile(Bad(File(1))), kTypo) << "the operator's only copy";
    EXPECT_EQ(OnDisk(1), TestCfg::kDefault);
}

// A link pointed elsewhere between the failed load and the save: the file it
// names now did not fail, so it replaces no `.bad`; it is a change the
// manager has not seen, so it is kept as `.edited`, and nothing is lost with
// the save.
TEST_F(CfgMgrKeep, LinkPointedElsewhereReplacesNoCopy) {
    Register(1);
    Register(2);
    const fs::path store = dir.path() / "store";
    fs::create_directory(store);
    WriteFile(store / "v1.xml", kTypo);
    WriteFile(store / "v2.xml", "<Configuration Version=\"2\"><Item/></Configuration>");
    WriteFile(store / "v2.xml.bad", "the operator's copy");
    WriteFile(store / "v3.xml", "version three, never read");
    fs::create_symlink(store / "v1.xml", File(1));
    fs::create_symlink(store / "v1.xml", File(2));
    CategorySet failed;
    mgr.Load(&failed);
    ASSERT_EQ(failed, (CategorySet{1, 2}));

    fs::remove(File(1));
    fs::create_symlink(store / "v2.xml", File(1));
    fs::remove(File(2));
    fs::create_symlink(store / "v3.xml", File(2));
    EXPECT_EQ(mgr.InitFactoryDefault(failed), 0);
    EXPECT_EQ(ReadFile(store / "v2.xml.bad"), "the operator's copy");
    EXPECT_EQ(ReadFile(store / "v2.xml.edited"),
              "<Configuration Version=\"2\"><Item/></Configuration>");
    EXPECT_EQ(ReadFile(store / "v3.xml.edited"), "version three, never read");
    EXPECT_FALSE(fs::exists(store / "v3.xml.bad"));
    EXPECT_EQ(ReadFile(store / "v1.xml"), kTypo);
    EXPECT_FALSE(fs::exists(store / "v1.xml.bad"));
    EXPECT_TRUE(fs::is_symlink(File(1)));
    EXPECT_EQ(OnDisk(1), TestCfg::kDefault);
    EXPECT_EQ(OnDisk(2), TestCfg::kDefault);
}

// A saver that is not root replacing another owner's file in a directory
// open to all: the save succeeds, and the record says what it could not
// keep, for the file and for its `.bad` copy.
TEST_F(CfgMgrKeep, OwnerAndGroupThatCannotBeKeptAreRecorded) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file of another owner";
    }
    constexpr unsigned kNobody = 65534, kGroup = 20;
    Register(1);
    WriteFile(File(1), kTypo);
    ASSERT_EQ(chown(File(1).c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(File(1).c_str(), 0664), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::wstring wide = dir.Wide();
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(90);
        }
        Vela::CfgDataFactory local;
        local.AddCreator(new vela_test::TestCreator(1, vela_test::Recipe{Name(1)}));
        Vela::CfgMgr saver;
        saver.SetDataFactory(&local);
        saver.SetDir(wide);
        CategorySet failed;
        saver.Load(&failed);
        if (saver.InitFactoryDefault(failed) != 0) {
            _exit(1);
        }
        CfgError error;
        if (saver.GetLastError(1, error) != 0 || error.kind != CfgError::kOwnerChanged) {
            _exit(2);
        }
        const std::wstring expected = dir.Wide() + L"/" + Name(1) +
                                      L": saved, but its owner 0 and group 20 could not be kept: "
                                      L"the file is now 65534:65534 with mode 0604, so group 20 "
                                      L"lost its read and write access; so is its copy " +
                                      dir.Wide() + L"/" + Name(1) + L".bad";
        if (error.found != L"0:20 0664" || error.message != expected) {
            _exit(3);
        }
        _exit(saver.Save(u64{1}) == 0 && saver.GetLastError(1, error) == 121 ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(ReadFile(Bad(File(1))), kTypo);
    EXPECT_EQ(OnDisk(1), TestCfg::kDefault);
}

// The document below is held twice while the writer grows it, about 500 MB,
// which a sanitizer's shadow memory multiplies; the platform's own test of
// the limit runs everywhere.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELA_TEST_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(VELA_TEST_SANITIZED)
// A document larger than the reader takes would be refused by every later
// load: its save fails before anything is written, and says why.
TEST_F(CfgMgrKeep, DocumentLargerThanTheReaderTakesIsNotSaved) {
    // 257 values of 1 MiB, written from one string: the host holds little,
    // the document just over 256 MiB.
    class Huge : public TestCfg {
      public:
        using TestCfg::TestCfg;
        void SaveXml(Vela::CfgXmlWriter* writer) override {
            const std::wstring value(std::size_t{1} << 20, L'v');
            writer->BeginElement(L"Item");
            for (int i = 0; i < 257; ++i) {
                writer->WriteAttribute(L"V" + std::to_wstring(i), value);
            }
            writer->EndElement();
        }
    };
    Register(1);
    Put(1, "old");
    Vela::CfgDataList objects{boost::make_shared<Huge>(1, vela_test::Recipe{Name(1)})};
    const auto before = vela_test::Snapshot(dir.path());
    EXPECT_EQ(mgr.SetCfgData(objects), 1);
    const CfgError error = LastError(1);
    EXPECT_EQ(error.kind, CfgError::kNotSaved);
    EXPECT_EQ(error.step, CfgError::kWrite);
    EXPECT_EQ(error.code, EFBIG);
    EXPECT_NE(error.message.find(L"256 MiB"), std::wstring::npos);
    EXPECT_EQ(vela_test::Snapshot(dir.path()), before);
}
#endif

}  // namespace
