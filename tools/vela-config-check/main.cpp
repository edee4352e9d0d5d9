// vela-config-check DIR|FILE...: reads configuration documents the way the
// library loads them and prints one line per problem. It only reads.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <vela/cfg/CfgError.h>

#include "cfg/CfgDiagnose.h"
#include "platform/LineText.h"
#include "platform/Utf8Codec.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAllSound = 0;
constexpr int kProblemFound = 1;
constexpr int kBadUsage = 2;

const char kUsage[] = "usage: vela-config-check [--] DIR|FILE...\n";

const char kHelp[] =
    "usage: vela-config-check [--] DIR|FILE...\n"
    "\n"
    "Reads each configuration document the way the Vela platform configuration\n"
    "library loads it, and prints one line per problem:\n"
    "\n"
    "  file:line:column: message   (file: message when there is no place)\n"
    "\n"
    "Text from a file or a file name that could break or disguise a line is\n"
    "shown escaped: control and bidirectional characters as \\n, \\x1b or \\u202e,\n"
    "bytes that are not UTF-8 as \\xff; a quoted value is cut to 100 characters.\n"
    "\n"
    "A sound file prints nothing. A DIR stands for every *.xml name directly in\n"
    "it, whatever it names (a directory or a device there is a problem); names\n"
    "starting with '.' (the library's temporaries) are skipped. The copies the\n"
    "library keeps beside a document, <name>.bad of a file it could not load and\n"
    "<name>.edited of a file changed on disk since it read it, each kept before a\n"
    "save replaced the file, are listed one line each with the local time each\n"
    "was kept:\n"
    "\n"
    "  file.edited: kept 2026-12-25 11:40:46 +0100: a file changed on disk ...\n"
    "\n"
    "A copy is not a problem of the document and does not change the exit\n"
    "status: compare it with the document, take in by hand what is wanted, and\n"
    "remove it.\n"
    "\n"
    "It checks that the file can be read, that it is a document the library's\n"
    "reader accepts (well-formed XML 1.0 in UTF-8, only the five predefined\n"
    "entities, no document type declaration beyond a bare <!DOCTYPE name>), that\n"
    "its root is \"Configuration\" with Version=\"1\", and that the root holds an\n"
    "element. It cannot know a host module's own content rules: a file it passes\n"
    "may still be refused by the module that owns it, or have values the module\n"
    "replaces by their defaults. A module can check its files by its own rules\n"
    "(the library's CfgMgr::Check, for instance behind a --check-config option).\n"
    "It changes nothing.\n"
    "\n"
    "Exit status: 0 when every file is sound, 1 when one is not (a path that does\n"
    "not exist included), 2 on bad usage.\n";

// Paths and messages travel as UTF-8, the encoding the library gives file
// names, whatever the operator's locale says. A character a message cannot
// carry is shown as '?'.
std::string Narrow(const std::wstring& wide) {
    std::string text;
    for (wchar_t c : wide) {
        if (Vela::utf8::IsScalar(static_cast<char32_t>(c))) {
            Vela::utf8::Append(text, static_cast<char32_t>(c));
        } else {
            text += '?';
        }
    }
    return text;
}

// A path as the operator gave it or the directory holds it, escaped so that
// it cannot break or disguise the line: file names are whatever bytes their
// makers chose.
std::string Shown(const std::string& path) {
    return Narrow(Vela::LineTextFromUtf8(path));
}

class Checker {
  public:
    // A FILE is checked; a DIR stands for its *.xml files.
    void CheckArgument(const std::string& path) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_type::not_found) {
            Problem(Shown(path) + ": no such file or directory");
        } else if (status.type() == fs::file_type::directory) {
            CheckDirectory(path);
        } else {
            CheckFile(path);
        }
    }

    bool AllSound() const { return allSound_; }

  private:
    void CheckDirectory(const std::string& dir) {
        std::error_code error;
        std::vector<std::string> names;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Whatever its type: a directory or a device under a document's
            // name is a problem the library would meet too.
            if (IsDocumentName(name) || CopyOf(name) != nullptr) {
                names.push_back(name);
            }
        }
        if (error) {
            Problem(Shown(dir) + ": cannot list the directory: " + error.message());
            return;
        }
        std::sort(names.begin(), names.end());
        const std::string prefix = dir.back() == '/' ? dir : dir + "/";
        for (const std::string& name : names) {
            const char* what = CopyOf(name);
            if (what != nullptr) {
                ListCopy(prefix + name, what);
            } else {
                CheckFile(prefix + name);
            }
        }
    }

    // What the library kept a copy named `name` for, or null when the name
    // is no copy of a document's: `<document>.bad` or `<document>.edited`.
    static const char* CopyOf(const std::string& name) {
        static const struct {
            const char* suffix;
            const char* what;
        } kCopies[] = {
            {".bad", "a file the library could not load, kept before a save replaced it"},
            {".edited",
             "a file changed on disk since the library read it, kept before a save replaced it"},
        };
        for (const auto& copy : kCopies) {
            const std::string suffix = copy.suffix;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                IsDocumentName(name.substr(0, name.size() - suffix.size()))) {
                return copy.what;
            }
        }
        return nullptr;
    }

    // A copy is made under a temporary name and renamed to its own, and its
    // status changes last then: that is when it was kept.
    static void ListCopy(const std::string& path, const char* what) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return;
        }
        std::fputs((Shown(path) + ": kept " + LocalTime(st.st_ctime) + ": " + what + "\n").c_str(),
                   stdout);
    }

    static std::string LocalTime(std::time_t when) {
        std::tm local{};
        char text[40];
        if (::localtime_r(&when, &local) == nullptr ||
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) == 0) {
            return "at an unknown time";
        }
        return text;
    }

    // Not the library's temporaries, which start with '.'.
    static bool IsDocumentName(const std::string& name) {
        const std::string suffix = ".xml";
        return name.size() > suffix.size() && name[0] != '.' &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    }

    void CheckFile(const std::string& path) {
        std::wstring wide;
        if (!Vela::utf8::ToWide(path.c_str(), wide)) {
            Problem(Shown(path) + ": the name is not UTF-8, so the library cannot open it");
            return;
        }
        Vela::CfgError error;
        if (!Vela::DiagnoseDocument(wide, error)) {
            Problem(Line(path, error));
        }
    }

    // The record's message names the file and the place already, escaped; a
    // record without one still gives a line in the same form.
    static std::string Line(const std::string& path, const Vela::CfgError& error) {
        if (!error.message.empty()) {
            return Narrow(error.message);
        }
        std::string line = Shown(path);
        if (error.line != 0) {
            line += ":" + std::to_string(error.line) + ":" + std::to_string(error.column);
        }
        return line + ": not a configuration document the library loads";
    }

    void Problem(const std::string& line) {
        std::fputs((line + "\n").c_str(), stdout);
        allSound_ = false;
    }

    bool allSound_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kHelp, stdout);
            return kAllSound;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "vela-config-check: unknown option %s\n%s", arg.c_str(), kUsage);
            return kBadUsage;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        std::fputs(kUsage, stderr);
        return kBadUsage;
    }
    Checker checker;
    for (const std::string& path : paths) {
        checker.CheckArgument(path);
    }
    return checker.AllSound() ? kAllSound : kProblemFound;
}
