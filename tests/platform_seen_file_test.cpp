// What the manager remembers of a file: every way a file can change after it
// was read or written, found by its stamp alone where the stamp can tell and
// by its bytes where it cannot.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/SeenFile.h"
#include "support/Scratch.h"

namespace vela_test {
namespace {

using Vela::SeenFile;
using Vela::StampedRead;

constexpr std::int64_t kSecond = 1'000'000'000;

// Rewrites the file in place, keeping its inode.
void Overwrite(const fs::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Replaces the file by a rename, as editors and deployment tools do.
void Replace(const fs::path& file, const std::string& bytes) {
    const fs::path next = file.string() + ".next";
    WriteFile(next, bytes);
    fs::rename(next, file);
}

void Touch(const fs::path& file) {
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct Edit {
    const char* name;
    std::function<void(const fs::path&)> apply;
    SeenFile::Change change;
};

const std::vector<Edit>& Edits() {
    static const std::vector<Edit> edits = {
        {"nothing", [](const fs::path&) {}, SeenFile::kSame},
        // Within the time resolution: same size, and on a fast machine the
        // same times too, so only the bytes tell.
        {"same size in place", [](const fs::path& f) { Overwrite(f, "<b/>"); }, SeenFile::kChanged},
        {"longer in place", [](const fs::path& f) { Overwrite(f, "<bb/>"); }, SeenFile::kChanged},
        {"touched", [](const fs::path& f) { Touch(f); }, SeenFile::kSame},
        {"rewritten with the same bytes", [](const fs::path& f) { Overwrite(f, "<a/>"); },
         SeenFile::kSame},
        {"replaced by rename", [](const fs::path& f) { Replace(f, "<b/>"); }, SeenFile::kChanged},
        {"replaced by rename, same bytes", [](const fs::path& f) { Replace(f, "<a/>"); },
         SeenFile::kSame},
        {"removed", [](const fs::path& f) { fs::remove(f); }, SeenFile::kGone},
    };
    return edits;
}

TEST(SeenFileTest, EveryEditAfterARead) {
    ScratchDir dir("seen");
    for (const Edit& edit : Edits()) {
        SCOPED_TRACE(edit.name);
        const fs::path file = dir.path() / "f.xml";
        WriteFile(file, "<a/>");
        StampedRead read;
        Vela::ReadStamped(file, read);
        ASSERT_EQ(read.status, Vela::FileReadStatus::kRead);
        SeenFile seen;
        seen.Saw(file, read);
        ASSERT_TRUE(seen.IsKnownAt(file));

        edit.apply(file);
        StampedRead again;
        EXPECT_EQ(seen.Look(file, again, nullptr), edit.change);
        if (edit.change == SeenFile::kChanged) {
            EXPECT_EQ(again.bytes, ReadFile(file)) << "the bytes read are handed out";
        }
        // Once judged the same, it stays the same.
        if (edit.change == SeenFile::kSame) {
            EXPECT_EQ(seen.Look(file, again, nullptr), SeenFile::kSame);
        }
    }
}

// A stamp taken well after the file's last change tells on its own: nothing
// is read while it matches, and any edit changes it.
TEST(SeenFileTest, StampTakenAfterTheLastChangeIsOneStat) {
    ScratchDir dir("seen");
    for (const Edit& edit : Edits()) {
        SCOPED_TRACE(edit.name);
        const fs::path file = dir.path() / "f.xml";
        WriteFile(file, "<a/>");
        Vela::FileStamp stamp;
        ASSERT_EQ(Vela::ReadFileStamp(file, stamp), 0);
        SeenFile seen;
        seen.Wrote(file, "<a/>", 4, stamp, std::max(stamp.modified, stamp.changed) + 3 * kSecond);

        bool readDone = true;
        StampedRead read;
        EXPECT_EQ(seen.Look(file, read, &readDone), SeenFile::kSame);
        EXPECT_FALSE(readDone);

        edit.apply(file);
        Vela::FileStamp after;
        Vela::ReadFileStamp(file, after);
        if (after == stamp) {
            continue;  // an edit that left the stamp is the racy case, above
        }
        EXPECT_EQ(seen.Look(file, read, &readDone), edit.change);
        EXPECT_EQ(readDone, edit.change != SeenFile::kGone);
    }
}

TEST(SeenFileTest, MissingFileAppearsAndThePathCounts) {
    ScratchDir dir("seen");
    const fs::path file = dir.path() / "f.xml";
    StampedRead read;
    Vela::ReadStamped(file, read);
    ASSERT_EQ(read.status, Vela::FileReadStatus::kMissing);
    SeenFile seen;
    seen.Saw(file, read);
    EXPECT_TRUE(seen.IsKnownAt(file));
    EXPECT_FALSE(seen.HadFile());
    EXPECT_EQ(seen.Look(file, read, nullptr), SeenFile::kSame) << "still missing";

    WriteFile(file, "<a/>");
    EXPECT_EQ(seen.Look(file, read, nullptr), SeenFile::kChanged);
    EXPECT_FALSE(seen.IsKnownAt(dir.path() / "other.xml"));
    EXPECT_FALSE(SeenFile().IsKnownAt(file));
}

TEST(SeenFileTest, HoldsTellsTheBytesLastSeen) {
    SeenFile seen;
    EXPECT_FALSE(seen.Holds("", 0)) << "nothing seen";
    seen.Wrote("/x", "<a/>", 4, Vela::FileStamp(), 0);
    EXPECT_TRUE(seen.Holds("<a/>", 4));
    EXPECT_FALSE(seen.Holds("<b/>", 4));
}

}  // namespace
}  // namespace vela_test
