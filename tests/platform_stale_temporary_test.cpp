// What a killed save leaves, and what the next save of the same file does
// with it: every temporary of the library's own pattern for that file that no
// live save holds is removed; everything else in the directory, however
// close its name, is left as it was.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <vela/platform/VelaXmlWriter.h>

#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;

const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Doc Value=\"short\"/>\n";

using vela_test::ReadFile;
using vela_test::WriteFile;

bool Save(const std::wstring& path) {
    Vela::VelaXmlWriter writer;
    return writer.BeginDocument() && writer.BeginElement(L"Doc") &&
           writer.WriteAttribute(L"Value", L"short") && writer.EndDocument() && writer.Save(path);
}

// Holds a file open and locked, as a live save holds its temporary.
class Held {
  public:
    explicit Held(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~Held() { close(fd_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    int fd_;
};

TEST(StaleTemporaryTest, SaveRemovesOnlyItsOwnDeadTemporaries) {
    const struct {
        const char* name;
        bool removed;
    } entries[] = {
        {".cfg.xml.AbCdEf012345.vela-tmp", true},  // a killed save's, empty or not
        {".cfg.xml.zzzzzzzzzzzz.vela-tmp", true},
        {".cfg.xml.vela-tmp", true},  // the usual name, for the moment before a rename
        {".other.xml.vela-tmp", false},
        {".cfg.xml.tmp", false},  // a host's files of similar names
        {"cfg.xml.new", false},
        {"cfg.xml~", false},
        {".cfg.xml.AbCdEf01234.vela-tmp", false},   // random part of another length
        {".cfg.xml.AbCdEf01234-.vela-tmp", false},  // a character not of the pattern
        {".cfg.xml.AbCdEf012345.vela-tmp~", false},
        {".other.xml.AbCdEf012345.vela-tmp", false},  // another file's
        {".cfg.xmlAbCdEf012345.vela-tmp", false},
    };
    vela_test::ScratchDir dir("stale");
    std::map<std::string, std::string> before;
    for (const auto& e : entries) {
        before[e.name] = std::string("content of ") + e.name;
        WriteFile(dir.path() / e.name, before[e.name]);
    }
    ASSERT_TRUE(Save(dir.File("cfg.xml")));

    EXPECT_EQ(ReadFile(dir.path() / "cfg.xml"), kDocument);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(fs::exists(dir.path() / e.name), !e.removed);
        if (!e.removed) {
            EXPECT_EQ(ReadFile(dir.path() / e.name), before[e.name]);
        }
    }
}

// A temporary that a live save holds locked is never taken from it, and a
// name of the pattern that is not a regular file is never removed.
TEST(StaleTemporaryTest, SaveLeavesLiveTemporariesAndOtherKindsAlone) {
    vela_test::ScratchDir dir("stale");
    const fs::path live = dir.path() / ".cfg.xml.LiveLiveLive.vela-tmp";
    const fs::path fifo = dir.path() / ".cfg.xml.FifoFifoFifo.vela-tmp";
    const fs::path link = dir.path() / ".cfg.xml.LinkLinkLink.vela-tmp";
    const fs::path subdir = dir.path() / ".cfg.xml.DirsDirsDirs.vela-tmp";
    WriteFile(live, "being written");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("cfg.xml", link);
    fs::create_directory(subdir);
    {
        Held held(live);
        ASSERT_TRUE(Save(dir.File("cfg.xml")));
        EXPECT_EQ(ReadFile(live), "being written");
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(subdir));
    // Once its save is gone, the next save takes it away.
    ASSERT_TRUE(Save(dir.File("cfg.xml")));
    EXPECT_FALSE(fs::exists(live));
    EXPECT_EQ(ReadFile(dir.path() / "cfg.xml"), kDocument);
}

// The usual name is looked at by every save, however often the directory was
// listed before: what a killed save left there goes, a live save keeps it and
// the other save takes a fresh name, and then lists the directory.
TEST(StaleTemporaryTest, UsualNameIsTakenBackFromKilledSavesOnly) {
    vela_test::ScratchDir dir("stale");
    const fs::path usual = dir.path() / ".cfg.xml.vela-tmp";
    const fs::path fresh = dir.path() / ".cfg.xml.AbCdEf012345.vela-tmp";
    ASSERT_TRUE(Save(dir.File("cfg.xml")));
    WriteFile(usual, "left by a killed save");
    ASSERT_TRUE(Save(dir.File("cfg.xml")));
    EXPECT_FALSE(fs::exists(usual));

    WriteFile(usual, "being renamed");
    WriteFile(fresh, "left by a killed save");
    {
        Held held(usual);
        ASSERT_TRUE(Save(dir.File("cfg.xml")));
        EXPECT_EQ(ReadFile(usual), "being renamed");
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(ReadFile(dir.path() / "cfg.xml"), kDocument);
    ASSERT_TRUE(Save(dir.File("cfg.xml")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
