// The operator's check command, run as the operator runs it: its exit status
// and the lines it prints for a table of files.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Scratch.h"

extern char** environ;

namespace {

using vela_test::ScratchDir;
using vela_test::WriteFile;

struct Outcome {
    int status = -1;                 // the exit status, or -1 when it did not exit
    std::vector<std::string> lines;  // what it printed on stdout
};

// Runs vela-config-check with `args`; its stderr goes where the test's goes.
Outcome Check(const std::vector<std::string>& args) {
    std::vector<std::string> words = {VELA_CONFIG_CHECK};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    Outcome run;
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << argv[0];
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        run.lines.push_back(line);
    }
    return run;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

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
        EXPECT_TRUE(run.lines.empty()) << c.row << ": " << run.lines.front();
    }
}

TEST(ConfigCheckUsageTest, HelpSaysWhatItChecksAndWhatItCannotKnow) {
    const Outcome run = Check({"--help"});
    EXPECT_EQ(run.status, 0);
    std::string text;
    for (const std::string& line : run.lines) {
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
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(StartsWith(run.lines[0], missing + ": ")) << run.lines[0];
}

}  // namespace
