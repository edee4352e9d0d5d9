// The operator's check command, run as the operator runs it: its exit status
// and the lines it prints for a table of files.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LineInjection.h"
#include "support/Scratch.h"

// Drives the checker as a separate process and judges it from outside. Check() spawns it, drains
// its stdout through a pipe, reaps it and hands back an Outcome, which the tests compare with an
// expected exit status and expected lines. Each test lays out its files in a ScratchDir before the
// run, and the tests share nothing but the constant kSound and the table from Documents(). Status
// 0 goes with sound input, 1 with a reported problem and 2 with arguments the command cannot use.
// A status of 0 does not mean silence, since kept copies are listed without counting as problems.
extern char** environ;

namespace {

using vela_test::ScratchDir;
using vela_test::WriteFile;

// Stays at its defaults, status -1 and no lines, when the pipe or the spawn fails, so a test that
// goes on after such a failure cannot take it for a real exit.
struct Outcome {
    int status = -1;                 // the exit status, or -1 when it did not exit
    std::vector<std::string> lines;  // what it printed on stdout
};

// Runs vela-config-check with `args`; its stderr goes where the test's goes.
Outcome Check(const std::vector<std::string>& args) {
    std::vector<std::string> words = {VELA_CONFIG_CHECK};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer to the characters held in `words`, so `words` must not change or go away
    // before the spawn.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    Outcome run;
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its stdout into the pipe. It also closes its copy of the read end, which
    // only the parent uses.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    // argv[0] is used as a path, without a search through PATH. Passing `environ` gives the child
    // this process's environment, including any TZ, which the comparison of local times in the
    // kept-copies test relies on.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before reading: while it stays open, read() would
    // never report the end of the output and the loop below would hang.
    close(out[1]);
    std::string text;
    char buffer[4096];
    // Reading to the end comes before waitpid, because a child that fills the pipe blocks until
    // someone drains it and would never exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    // Checked only here so that both pipe ends are closed on this way out too. After a failed
    // spawn no writer is left, so the loop above has ended at once.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << argv[0];
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no expected status equals, so a crash fails the
    // test.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(text);
    // A last line without a newline still counts, an empty line counts as an entry, and no output
    // at all gives no entries.
    for (std::string line; std::getline(in, line);) {
        run.lines.push_back(line);
    }
    return run;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // compare() clamps the length to what `text` holds, so a text shorter than the prefix compares
    // unequal instead of being read past its end.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The first line is 39 bytes with its newline. The "truncated" row of Documents() depends on this:
// 60 bytes leave 21 of the second line, ending inside the name Version.
const char kSound[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Configuration Version=\"1\">\n"
    "  <Network Host=\"10.0.0.1\" Port=\"554\"/>\n"
    "</Configuration>\n";

TEST(ConfigCheckUsageTest, ExitStatusSaysWhatWentWrong) {
    ScratchDir dir("check-usage");
    WriteFile(dir.path() / "sound.xml", kSound);
    WriteFile(dir.path() / "-dash.xml", kSound);
    const std::string sound = (dir.path() / "sound.xml").string();
    struct Case {
        const char* row;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {"no path", {}, 2},
        {"only the end of options", {"--"}, 2},
        {"unknown option", {"--recursive", sound}, 2},
        {"unknown short option", {"-r", sound}, 2},
        {"a sound file", {sound}, 0},
        {"a name after -- is a path", {"--", (dir.path() / "-dash.xml").string()}, 0},
    };
    for (const Case& c : cases) {
        const Outcome run = Check(c.args);
        EXPECT_EQ(run.status, c.status) << c.row;
        // The message after << is evaluated only when the expectation fails, that is when there is
        // a line, so front() is not called on an empty vector.
        EXPECT_TRUE(run.lines.empty()) << c.row << ": " << run.lines.front();
    }
}

TEST(ConfigCheckUsageTest, HelpSaysWhatItChecksAndWhatItCannotKnow) {
    const Outcome run = Check({"--help"});
    EXPECT_EQ(run.status, 0);
    std::string text;
    for (const std::string& line : run.lines) {
        // The newline put back between lines means that each phrase searched for below has to
        // stand within one printed line.
        text += line + "\n";
    }
    EXPECT_NE(text.find("Version=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("cannot know"), std::string::npos) << text;
}

TEST(ConfigCheckUsageTest, PathThatDoesNotExistIsAProblem) {
    ScratchDir dir("check-missing");
    WriteFile(dir.path() / "sound.xml", kSound);
    const std::string missing = (dir.path() / "gone").string();
    const Outcome run = Check({missing, (dir.path() / "sound.xml").string()});
    // A path that is not there counts as a problem found, status 1, and not as wrong usage, status
    // 2. The sound file after it adds no line.
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(StartsWith(run.lines[0], missing + ": ")) << run.lines[0];
}

// One file each. `after` is how the line goes on after "<file>:": the line
// and column of the fault for a document the reader refuses (the column too,
// and the message, where the contract fixes them), a space where the fault
// has no place.
struct DocumentCase {
    const char* row;
    std::string bytes;
    bool sound;
    const char* after;
};

const std::vector<DocumentCase>& Documents() {
    static const std::vector<DocumentCase> cases = {
        {"sound", kSound, true, ""},
        {"sound with a byte-order mark and comments",
         "\xEF\xBB\xBF<!-- edited by hand -->\n<Configuration Version=\"1\"><A/></Configuration>",
         true, ""},
        {"unknown entity",
         "<Configuration Version=\"1\">\n  <A B=\"x&nbsp;y\"/>\n</Configuration>\n", false,
         "2:10: unknown entity &nbsp;"},
        {"truncated", std::string(kSound, 60), false, "2:"},
        {"not XML", "port=554\n", false, "1:1: "},
        {"empty", "", false, "1:"},
        {"Latin-1 byte in a value",
         "<Configuration Version=\"1\"><A B=\"caf\xE9\"/></Configuration>", false,
         "1:37: invalid UTF-8"},
        {"text after the root", "<Configuration Version=\"1\"><A/></Configuration>\nx", false,
         "2:1: text after the root element"},
        {"another root", "<Settings Version=\"1\"><A/></Settings>", false, " "},
        {"newer version", "<Configuration Version=\"2\"><A/></Configuration>", false, " "},
        {"no element inside", "<Configuration Version=\"1\"/>", false, " "},
    };
    return cases;
}

TEST(ConfigCheckDocumentTest, OneLinePerBadFileNamingIt) {
    ScratchDir dir("check-documents");
    for (const DocumentCase& c : Documents()) {
        const std::string path = (dir.path() / "cfg.xml").string();
        WriteFile(path, c.bytes);
        const Outcome run = Check({path});
        if (c.sound) {
            EXPECT_EQ(run.status, 0) << c.row;
            EXPECT_TRUE(run.lines.empty()) << c.row << ": " << run.lines.front();
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.row;
        // Ends the whole test on a wrong count, since the next check indexes the first line.
        ASSERT_EQ(run.lines.size(), 1u) << c.row;
        EXPECT_TRUE(StartsWith(run.lines[0], path + ":" + c.after))
            << c.row << ": " << run.lines[0];
    }
}

TEST(ConfigCheckDocumentTest, DirectoryStandsForItsDocumentsOnly) {
    ScratchDir dir("check-directory");
    const std::string broken = "<Configuration Version=\"1\"><A B=\"&nbsp;\"/></Configuration>";
    WriteFile(dir.path() / "a.xml", kSound);
    WriteFile(dir.path() / "b.xml", broken);
    WriteFile(dir.path() / "c.xml", kSound);
    WriteFile(dir.path() / "d.xml", broken);
    // Not documents of the library's: its temporaries, its copies of files it
    // could not read (listed, not checked), other files, and what lies in a
    // subdirectory.
    WriteFile(dir.path() / ".b.xml.tmp", broken);
    WriteFile(dir.path() / ".hidden.xml", broken);
    WriteFile(dir.path() / "b.xml.bad", broken);
    WriteFile(dir.path() / "notes.txt", broken);
    vela_test::fs::create_directory(dir.path() / "sub");
    WriteFile(dir.path() / "sub" / "e.xml", broken);

    const std::string root = dir.path().string();
    const Outcome run = Check({root});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 3u);
    // The three lines are expected in order of name, with the kept copy between the two broken
    // documents. Both sound files stay silent.
    EXPECT_TRUE(StartsWith(run.lines[0], root + "/b.xml:")) << run.lines[0];
    EXPECT_TRUE(StartsWith(run.lines[1], root + "/b.xml.bad: kept ")) << run.lines[1];
    EXPECT_TRUE(StartsWith(run.lines[2], root + "/d.xml:")) << run.lines[2];

    // Each path in its turn; a directory of sound files adds nothing.
    ScratchDir good("check-good");
    WriteFile(good.path() / "a.xml", kSound);
    // The directory run above passed over this file because it lies in a subdirectory; named
    // directly, it must be checked.
    const std::string single = (dir.path() / "sub" / "e.xml").string();
    // Four lines are due: one for the single file, none for the good directory and the same three
    // as before for the root. The trailing slash must not show up doubled in the printed paths.
    const Outcome mixed = Check({single, good.path().string(), root + "/"});
    EXPECT_EQ(mixed.status, 1);
    ASSERT_EQ(mixed.lines.size(), 4u);
    EXPECT_TRUE(StartsWith(mixed.lines[0], single + ":")) << mixed.lines[0];
    EXPECT_TRUE(StartsWith(mixed.lines[1], root + "/b.xml:")) << mixed.lines[1];
    EXPECT_EQ(Check({good.path().string()}).status, 0);
}

// The copies the library keeps beside a document, each with the time it was
// kept; they are no problem of the document.
TEST(ConfigCheckDocumentTest, ListsKeptCopiesWithTheTimeEachWasKept) {
    ScratchDir dir("check-copies");
    WriteFile(dir.path() / "a.xml", kSound);
    WriteFile(dir.path() / "a.xml.bad", "<broken");
    WriteFile(dir.path() / "a.xml.edited", kSound);
    WriteFile(dir.path() / "b.xml", kSound);
    WriteFile(dir.path() / "b.xml.edited", kSound);
    // The name left without its suffix is "notes", which does not end in .xml.
    WriteFile(dir.path() / "notes.edited", kSound);  // no document's copy
    WriteFile(dir.path() / ".a.xml.edited", kSound);

    const std::string root = dir.path().string();
    const Outcome run = Check({root});
    EXPECT_EQ(run.status, 0) << "copies do not make a document unsound";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.xml.bad", "a file the library could not load"},
        {"a.xml.edited", "a file changed on disk since the library read it"},
        {"b.xml.edited", "a file changed on disk since the library read it"},
    };
    ASSERT_EQ(run.lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string path = root + "/" + expected[i].first;
        // The expected time is the inode's change time, st_ctime, and not the time the contents
        // were last modified. It must be read from the file, as the test cannot choose it.
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        std::tm local{};
        // With a four-digit year the format gives 25 characters and a terminator, so 40 is enough.
        char when[40];
        localtime_r(&st.st_ctime, &local);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &local);
        // rfind() with position 0 tries only the start of the line, which makes this a prefix
        // test.
        EXPECT_EQ(run.lines[i].rfind(path + ": kept " + when + ": " + expected[i].second, 0), 0u)
            << run.lines[i];
    }
}

// Whatever a file holds or is called, each problem is one line, and no
// character in it can move the cursor or turn the text around.
TEST(ConfigCheckDocumentTest, TextFromFilesAndNamesStaysOnOneLine) {
    ScratchDir dir("check-injection");
    const std::string path = (dir.path() / "cfg.xml").string();
    for (const vela_test::Injection& c : vela_test::Injections()) {
        SCOPED_TRACE(c.row);
        WriteFile(path, c.bytes);
        const Outcome run = Check({path});
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.lines.size(), 1u);
        std::wstring line;
        // The line has to be valid UTF-8 before its characters can be judged, so a failed decoding
        // stops the test here.
        ASSERT_TRUE(vela_test::DecodeUtf8(run.lines[0], line));
        EXPECT_EQ(vela_test::UnsafeInLine(line, path.size() + 300), "")
            << run.lines[0].substr(0, 400);
        EXPECT_TRUE(StartsWith(run.lines[0], path + ":")) << run.lines[0].substr(0, 400);
    }

    ScratchDir names("check-names");
    WriteFile(names.path() / "bad\x1b[2J\a\r.xml", "not XML");
    // The content is sound, so the one line expected for this file can only be about its name.
    WriteFile(names.path() / "caf\xe9.xml", kSound);
    WriteFile(names.path() / "\xe2\x80\xaelmx.xml", "not XML");
    const std::string root = names.path().string();
    const Outcome run = Check({root});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_TRUE(StartsWith(run.lines[0], root + "/bad\\x1b[2J\\x07\\r.xml:")) << run.lines[0];
    EXPECT_TRUE(StartsWith(run.lines[1], root + "/caf\\xe9.xml: the name is not UTF-8"))
        << run.lines[1];
    EXPECT_TRUE(StartsWith(run.lines[2], root + "/\\u202elmx.xml:")) << run.lines[2];
    for (const std::string& printed : run.lines) {
        std::wstring line;
        ASSERT_TRUE(vela_test::DecodeUtf8(printed, line)) << printed;
        EXPECT_EQ(vela_test::UnsafeInLine(line, 1000), "") << printed;
    }
    // The same rule for names that come from the command line. The second one holds a newline,
    // which would split its problem over two lines if printed raw, and the count below would then
    // be wrong.
    const Outcome named = Check({root + "/bad\x1b[2J\a\r.xml", root + "/gone\x1b\n.xml"});
    ASSERT_EQ(named.lines.size(), 2u);
    EXPECT_TRUE(StartsWith(named.lines[1], root + "/gone\\x1b\\n.xml: no such file"))
        << named.lines[1];
}

// A document's name that holds no regular file is a problem, in a DIR and
// given alone, with what it holds: the library could not load it.
TEST(ConfigCheckDocumentTest, NamesThatHoldNoRegularFileAreProblems) {
    ScratchDir dir("check-special");
    const vela_test::fs::path root = dir.path();
    WriteFile(root / "a.xml", kSound);
    vela_test::fs::create_directory(root / "b.xml");
    // Opening a FIFO for reading normally blocks until a writer appears, so a command that opened
    // it would hang here instead of reporting it.
    ASSERT_EQ(mkfifo((root / "c.xml").c_str(), 0600), 0);
    // The relative target is resolved from the link's own directory, so d.xml leads to the FIFO,
    // and the line expected for it names what the link leads to.
    vela_test::fs::create_symlink("c.xml", root / "d.xml");
    std::vector<std::string> expected = {
        root.string() + "/b.xml: cannot be read: it is a directory, not a regular file",
        root.string() + "/c.xml: cannot be read: it is a FIFO, not a regular file",
        root.string() + "/d.xml: cannot be read: it is a FIFO, not a regular file",
    };
    // A device needs root to make; /dev/zero's numbers, which a reader that
    // opened it would read for ever.
    if (geteuid() == 0 && mknod((root / "e.xml").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0) {
        // Added only when the device was really made; without the rights for it, the test goes on
        // with three entries.
        expected.push_back(root.string() +
                           "/e.xml: cannot be read: it is a character device, not a regular file");
    }
    const Outcome run = Check({root.string()});
    EXPECT_EQ(run.status, 1);
    // Comparing whole vectors checks number, order and full text at once, and also that the sound
    // a.xml adds nothing.
    EXPECT_EQ(run.lines, expected);
    // Given alone; a directory given is a DIR.
    for (std::size_t i = 2; i <= expected.size(); ++i) {
        // Index i stands for the letter i places after 'a', whose line is expected[i - 1]: i = 2
        // gives c.xml and expected[1]. Starting at 2 leaves out b.xml, the directory.
        const std::string name = root.string() + "/" + std::string(1, char('a' + i)) + ".xml";
        const Outcome alone = Check({name});
        EXPECT_EQ(alone.status, 1) << name;
        EXPECT_EQ(alone.lines, std::vector<std::string>{expected[i - 1]});
    }
}

}  // namespace
