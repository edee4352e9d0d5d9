// Files: loading a document from a path, saving one atomically, and the
// file-system helpers.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vela/platform/FileSys.h>
#include <vela/platform/VelaXmlReader.h>
#include <vela/platform/VelaXmlWriter.h>

#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using Vela::FileSys;
using Vela::u64;
using Vela::VelaXmlReader;
using Vela::VelaXmlWriter;

using vela_test::ReadFile;
using vela_test::Wide;
using vela_test::WriteFile;

// A finished document whose root carries `value`, padded to about `size` bytes.
struct Document {
    VelaXmlWriter writer;
    std::string bytes;

    // Both attributes are always written, so with the default size the pad is simply empty. The
    // checks are EXPECTs because the ASSERT macros cannot be used in a constructor.
    explicit Document(const std::wstring& value, std::size_t size = 0) {
        EXPECT_TRUE(writer.BeginDocument());
        EXPECT_TRUE(writer.BeginElement(L"r"));
        EXPECT_TRUE(writer.WriteAttribute(L"v", value));
        EXPECT_TRUE(writer.WriteAttribute(L"pad", std::wstring(size, L'p')));
        EXPECT_TRUE(writer.EndDocument());
        u64 length = 0;
        const unsigned char* data = writer.GetXmlBuffer(length);
        // Copied out with its explicit length, so later comparisons with file contents do not go
        // back to the writer's buffer.
        bytes.assign(reinterpret_cast<const char*>(data), length);
    }
};

// A fresh directory per test, removed with everything in it afterwards.
class FileTest : public testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
    std::wstring WidePath(const std::string& name) const { return Wide(Path(name)); }

    std::map<std::string, std::string> Snapshot() const { return vela_test::Snapshot(dir_.path()); }
    // Lists the top level only, without descending. Comparing the whole set, not just looking for
    // one name, is what exposes a temporary left beside the saved file.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            names.insert(e.path().filename().string());
        return names;
    }

    vela_test::ScratchDir dir_{"platform"};
};

// Runs `save` in a child process whose files may not grow past `limit` bytes;
// gives the child's wait status.
template <class Save>
int SaveInLimitedChild(rlim_t limit, bool killOnLimit, Save save) {
    // Limits and signal handling are changed in the child alone, so the parent can go on writing
    // large files. The child leaves through _exit, which skips destructors and so keeps its copy
    // of the fixture from removing the directory that the parent still uses.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Writing past the limit raises SIGXFSZ. By default that kills the process, and the zero
        // core limit keeps it from leaving a core file; when the signal is ignored, the write
        // fails with an error instead and the save can report it.
        const rlimit none = {0, 0}, small = {limit, limit};
        ::setrlimit(RLIMIT_CORE, &none);
        ::signal(SIGXFSZ, killOnLimit ? SIG_DFL : SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::_exit(save() ? 0 : 1);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST_F(FileTest, ReaderLoadsOnlyARegularFileThatParses) {
    WriteFile(Path("good.xml"), "<r v=\"1\"/>");
    WriteFile(Path("bad.xml"), "<r v=\"&x;\"/>");
    WriteFile(Path("empty.xml"), "");
    fs::create_directory(Path("dir"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // A backslash must work as a separator. The last path would name good.xml if it were cut at
    // the NUL, so it has to be refused as a whole.
    const std::pair<std::wstring, bool> cases[] = {
        {WidePath("good.xml"), true},
        {dir_.Wide() + L"\\good.xml", true},
        {WidePath("missing.xml"), false},
        {WidePath("bad.xml"), false},
        {WidePath("empty.xml"), false},
        {WidePath("dir"), false},
        // Nobody writes to the FIFO: opening and reading it must not wait.
        {WidePath("fifo"), false},
        {L"/dev/null", false},
        {L"", false},
        {dir_.Wide() + L"/" + static_cast<wchar_t>(0xD800), false},
        {dir_.Wide() + L"/good.xml" + L'\0', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.first));
        VelaXmlReader reader;
        // A good document is loaded first, so a failed load has to drop the earlier root too: the
        // null check below would not hold if the old tree stayed.
        ASSERT_TRUE(reader.Load(Wide(Path("good.xml"))));
        EXPECT_EQ(reader.Load(c.first) != 0, c.second);
        EXPECT_EQ(reader.GetRootElement() != nullptr, c.second);
    }
}

TEST_F(FileTest, SaveReplacesTheFileAndLeavesNothingElse) {
    // Two different contents, so that the second save is seen to replace the first file and not
    // merely to succeed.
    Document first(L"first"), second(L"second \U0001F600");
    ASSERT_TRUE(first.writer.Save(WidePath("cfg.xml")));
    EXPECT_EQ(ReadFile(Path("cfg.xml")), first.bytes);
    ASSERT_TRUE(second.writer.Save(dir_.Wide() + L"\\cfg.xml"));
    EXPECT_EQ(ReadFile(Path("cfg.xml")), second.bytes);
    // The name goes to the system as UTF-8.
    ASSERT_TRUE(first.writer.Save(dir_.Wide() + L"/\u00E9\U0001F600.xml"));
    EXPECT_EQ(ReadFile(Path("\xC3\xA9\xF0\x9F\x98\x80.xml")), first.bytes);
    // A name too long to take a suffix still saves cleanly.
    const std::string longName(NAME_MAX, 'n');
    ASSERT_TRUE(first.writer.Save(WidePath(longName)));
    // Equality of the whole set checks two things at once: the three names exist as spelled, and
    // no temporary remains beside them.
    EXPECT_EQ(Names(),
              (std::set<std::string>{"cfg.xml", "\xC3\xA9\xF0\x9F\x98\x80.xml", longName}));

    VelaXmlReader reader;
    EXPECT_TRUE(reader.Load(WidePath("cfg.xml")));
}

TEST_F(FileTest, SaveKeepsTheFilesPermissionBitsAndOwner) {
    Document doc(L"v");
    // 0444 shows that a file without write permission is still replaced. It stands last, so no
    // later round has to write "old" into a read-only file.
    for (mode_t mode : {0600, 0640, 0604, 0750, 0444}) {
        SCOPED_TRACE(mode);
        WriteFile(Path("cfg.xml"), "old");
        ASSERT_EQ(::chmod(Path("cfg.xml").c_str(), mode), 0);
        ASSERT_TRUE(doc.writer.Save(WidePath("cfg.xml")));
        struct stat st;
        ASSERT_EQ(::stat(Path("cfg.xml").c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits along with set-user-ID,
        // set-group-ID and sticky, so a stray special bit would fail as well.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    // Giving a file to another owner normally needs root, so this part is skipped for ordinary
    // users.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(Path("cfg.xml").c_str(), 4321, 8765), 0);
        ASSERT_TRUE(doc.writer.Save(WidePath("cfg.xml")));
        struct stat st;
        ASSERT_EQ(::stat(Path("cfg.xml").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 8765u);
    }
    // A new file gets what the umask allows.
    const mode_t old = ::umask(027);
    ASSERT_TRUE(doc.writer.Save(WidePath("new.xml")));
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(Path("new.xml").c_str(), &st), 0);
    // A plain file is created from 0666, and the umask 027 takes away group write and all rights
    // of others: 0666 & ~027 = 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileTest, FailedSaveChangesNothing) {
    const std::string old = "<r v=\"old\"/>";
    WriteFile(Path("cfg.xml"), old);
    // One target directory has content and the other is empty, because an empty one could be
    // removed and replaced by a file where a filled one could not.
    fs::create_directories(Path("sub/inner"));
    fs::create_directory(Path("emptydir"));
    Document doc(L"new");
    // Several of these would reach something real if the path were tidied up first: cut at its
    // NUL, the embedded one names cfg.xml itself, and "sub/.." leads back to the scratch
    // directory.
    const std::pair<const char*, std::wstring> paths[] = {
        {"directory missing", WidePath("missing/cfg.xml")},
        {"parent is a regular file", WidePath("cfg.xml/cfg.xml")},
        {"target is a directory", WidePath("sub")},
        {"target is an empty directory", WidePath("emptydir")},
        {"unpaired surrogate", dir_.Wide() + L"/cfg" + static_cast<wchar_t>(0xDC00) + L".xml"},
        {"past U+10FFFF", dir_.Wide() + L"/cfg" + static_cast<wchar_t>(0x110000)},
        {"embedded NUL", WidePath("cfg.xml") + L'\0' + L"x"},
        {"empty path", L""},
        {"trailing separator", WidePath("sub/")},
        {"dot", WidePath(".")},
        {"dot dot", WidePath("sub/..")},
    };
    // Taken once, after the setup, and compared after each refusal, so the first path that changes
    // something is named by its trace.
    const auto before = Snapshot();
    for (const auto& p : paths) {
        SCOPED_TRACE(p.first);
        EXPECT_EQ(doc.writer.Save(p.second), 0);
        EXPECT_EQ(Snapshot(), before);
    }

    VelaXmlWriter unfinished;
    ASSERT_TRUE(unfinished.BeginDocument());
    EXPECT_EQ(unfinished.Save(WidePath("cfg.xml")), 0) << "no root yet";
    // The same writer goes on after the refused save, so a refusal must not end the document being
    // built.
    ASSERT_TRUE(unfinished.BeginElement(L"r"));
    EXPECT_EQ(unfinished.Save(WidePath("cfg.xml")), 0) << "root still open";
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(FileTest, SaveThatFailsWhileWritingLeavesTheOldFileAndNoTemporary) {
    const std::string old = "<r v=\"old\"/>";
    WriteFile(Path("cfg.xml"), old);
    // The padding alone is 65536 bytes, far past the 4096 allowed below, so the limit is hit
    // during the write.
    Document big(L"new", 64 * 1024);
    const auto before = Snapshot();
    const int status =
        SaveInLimitedChild(4096, false, [&] { return big.writer.Save(WidePath("cfg.xml")); });
    // The exit code has meaning only for a child that exited by itself, so this is checked first;
    // death by a signal would fail here.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save should have reported its failure";
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(FileTest, NextSaveReclaimsTheTemporaryOfAKilledSave) {
    Document big(L"new", 64 * 1024);
    // The second name already has the greatest length, so its temporary cannot be the name plus a
    // suffix and has to be found again some other way.
    for (const std::string& name : {std::string("cfg.xml"), std::string(NAME_MAX, 'n')}) {
        SCOPED_TRACE(name.size());
        const std::string old = "<r v=\"old\"/>";
        WriteFile(Path(name), old);
        // Names only, because the contents are meant to change with the final save.
        const auto before = Names();
        // Saves killed midway, again and again, leave at most one temporary.
        for (int i = 0; i < 3; ++i) {
            const int status =
                SaveInLimitedChild(4096, true, [&] { return big.writer.Save(WidePath(name)); });
            // Proves that the child really died in the middle of writing; a save that ended
            // normally would leave nothing to reclaim.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
            EXPECT_EQ(ReadFile(Path(name)), old);
            // For cfg.xml there is one entry before, so at most two may exist even after the third
            // kill.
            EXPECT_LE(Names().size(), before.size() + 1);
        }
        // Runs in the parent, where no size limit applies, and so completes.
        ASSERT_TRUE(big.writer.Save(WidePath(name)));
        // Compared inside EXPECT_TRUE, so a mismatch does not print two documents of more than 64
        // KiB.
        EXPECT_TRUE(ReadFile(Path(name)) == big.bytes);
        EXPECT_EQ(Names(), before);
    }
}

// Saves of the same file from several processes or threads at once: every
// save succeeds, a reader only ever sees one of the whole documents, and no
// temporary is left.
class ConcurrentSaveTest : public FileTest {
  protected:
    static constexpr int kSavers = 3;
    static constexpr int kSavesEach = 40;

    // The paddings are 16384, 17383 and 18382 characters, so the documents differ in length as
    // well as in value and a mix of two is recognisable. One save is made before any saver starts,
    // so the reader has a whole file to find from its first read.
    void SetUp() override {
        FileTest::SetUp();
        for (int i = 0; i < kSavers; ++i)
            docs_.emplace_back(new Document(L"saver " + std::to_wstring(i), 16 * 1024 + i * 999));
        ASSERT_TRUE(docs_[0]->writer.Save(WidePath("cfg.xml")));
        for (const auto& d : docs_)
            whole_.insert(d->bytes);
    }

    // Each saver uses only its own document; what they share is the target file. The save stands
    // left of &&, so it still runs after an earlier failure and all 40 rounds happen.
    bool SaveRepeatedly(int saver) {
        bool ok = true;
        for (int i = 0; i < kSavesEach; ++i)
            ok = docs_[saver]->writer.Save(WidePath("cfg.xml")) && ok;
        return ok;
    }

    // Reads the file until `running` says the savers are done; counts the
    // reads that saw anything but one whole document.
    template <class Running>
    int CountTornReads(Running running) {
        // The loop tests its condition last, so at least one read is made even if the savers have
        // already finished.
        int torn = 0;
        do {
            if (!whole_.count(ReadFile(Path("cfg.xml"))))
                ++torn;
        } while (running());
        return torn;
    }

    // Call only when all savers have ended, since a save in progress may have its temporary in the
    // directory. Which document won is left open; it only has to be a whole one.
    void ExpectCleanEnd() {
        EXPECT_TRUE(whole_.count(ReadFile(Path("cfg.xml"))));
        EXPECT_EQ(Names(), std::set<std::string>{"cfg.xml"});
    }

    std::vector<std::unique_ptr<Document>> docs_;
    std::set<std::string> whole_;
};

TEST_F(ConcurrentSaveTest, ProcessesSavingOneFileNeverTearIt) {
    std::vector<pid_t> savers;
    for (int i = 0; i < kSavers; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ::_exit(SaveRepeatedly(i) ? 0 : 1);
        savers.push_back(pid);
    }
    std::vector<int> statuses;
    // The condition also reaps the children. WNOHANG makes waitpid return 0 for one still running,
    // so reading is not held up; a finished child is moved from savers to statuses, and the loop
    // ends when savers is empty.
    const int torn = CountTornReads([&] {
        for (auto it = savers.begin(); it != savers.end();) {
            int status;
            if (::waitpid(*it, &status, WNOHANG) == *it) {
                statuses.push_back(status);
                it = savers.erase(it);
            } else {
                ++it;
            }
        }
        return !savers.empty();
    });
    EXPECT_EQ(torn, 0);
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectCleanEnd();
}

TEST_F(ConcurrentSaveTest, ThreadsSavingOneFileNeverTearIt) {
    std::atomic<int> running{kSavers};
    std::atomic<int> failed{0};
    std::vector<std::thread> savers;
    for (int i = 0; i < kSavers; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        savers.emplace_back([&, i] {
            if (!SaveRepeatedly(i))
                ++failed;
            // Counted down only after the saves are over, so a zero tells the reader that no more
            // writes will come.
            --running;
        });
    }
    const int torn = CountTornReads([&] { return running > 0; });
    // Still needed when the count is zero: destroying a thread object that was not joined would
    // end the program.
    for (auto& t : savers)
        t.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failed, 0);
    ExpectCleanEnd();
}

TEST_F(FileTest, IsExistFileSeesAnyKindOfEntry) {
    WriteFile(Path("file"), "x");
    fs::create_directory(Path("dir"));
    // Directories count as existing, also with a trailing separator. Cut at its NUL, the last path
    // would name the existing file, yet it must give false.
    const std::pair<std::wstring, bool> cases[] = {
        {WidePath("file"), true},
        {WidePath("dir"), true},
        {dir_.Wide(), true},
        {dir_.Wide() + L"\\dir", true},
        {dir_.Wide() + L"\\dir\\", true},
        {WidePath("missing"), false},
        {WidePath("file/below"), false},
        {L"", false},
        {dir_.Wide() + L"/" + static_cast<wchar_t>(0xD800), false},
        {WidePath("file") + L'\0', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.first));
        EXPECT_EQ(FileSys::IsExistFile(c.first) != 0, c.second);
    }
}

TEST_F(FileTest, CreateDirLevelMakesTheDirectoryAndWithParentsItsParents) {
    WriteFile(Path("file"), "x");
    fs::create_directory(Path("existing"));
    struct Case {
        std::wstring path;
        // With 0 only the last level may be made; with 1 missing levels above it are made too.
        int parents;
        bool made;
        // Made: this must then be a directory. Refused: this must not exist.
        std::string check;
    };
    // The order matters: "two/levels" is first refused without parents and must not leave "two"
    // behind, then is made with them. A directory that already exists counts as success, a regular
    // file in the way does not, and repeated or trailing separators add no level.
    const Case cases[] = {
        {WidePath("existing"), 0, true, "existing"},
        {WidePath("one"), 0, true, "one"},
        {WidePath("two/levels"), 0, false, "two"},
        {WidePath("two/levels"), 1, true, "two/levels"},
        {dir_.Wide() + L"\\back\\slash\\es", 1, true, "back/slash/es"},
        {dir_.Wide() + L"\\existing\\below", 0, true, "existing/below"},
        {WidePath("trailing//"), 0, true, "trailing"},
        {WidePath("double//sep/x"), 1, true, "double/sep/x"},
        {WidePath("file"), 0, false, ""},
        {WidePath("file"), 1, false, ""},
        {WidePath("file/below"), 1, false, "file/below"},
        {L"", 1, false, ""},
        {dir_.Wide() + L"/" + static_cast<wchar_t>(0x110000), 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path) + " parents " + std::to_string(c.parents));
        EXPECT_EQ(FileSys::CreateDirLevel(c.path, 0, c.parents) != 0, c.made);
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(Path(c.check)));
        } else if (!c.check.empty()) {
            // An empty check means there is no path whose absence could be tested, as for "file",
            // which exists throughout.
            EXPECT_FALSE(fs::exists(Path(c.check)));
        }
    }
    // Three cases above ran into this file, and none may have replaced it with a directory.
    EXPECT_TRUE(fs::is_regular_file(Path("file")));
}

}  // namespace
