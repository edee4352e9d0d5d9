/*
 * Gives each test a uniquely named directory on a real file system, and reads, writes and compares
 * the files in it. The constructor asks ScratchBase for a parent and lets mkdtemp create the
 * directory; the destructor removes the tree. Snapshot reads files through ReadFile, and IsTmpfs
 * compares the name that FileSystemName derives from statfs.
 */
#include "support/Scratch.h"

#include <stdlib.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vela_test {

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only at the flush still shows in the
    // stream state tested next; left to the destructor, it would go unnoticed.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // The iterator does not descend into linked directories by default, so a link out of the tree,
    // or back into it, stays a single entry.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // Only regular files are read: reading a FIFO would wait for a writer.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_regular_file(status)) {
            entries[relative] = ReadFile(entry.path());
        } else if (fs::is_directory(status)) {
            entries[relative] = "<directory>";
        } else if (fs::is_symlink(status)) {
            entries[relative] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        } else {
            entries[relative] = "<type " + std::to_string(static_cast<int>(status.type())) + ">";
        }
    }
    return entries;
}

std::string FileSystemName(const fs::path& path) {
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<std::uint64_t>(info.f_type)) {
        case 0xEF53:
            return "ext2/3/4";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x01021994:
            return "tmpfs";
        case 0x794C7630:
            return "overlayfs";
        default: {
            std::ostringstream name;
            name << "0x" << std::hex << info.f_type;
            return name.str();
        }
    }
}

bool IsTmpfs(const fs::path& path) {
    return FileSystemName(path) == "tmpfs";
}

namespace {

// Where scratch directories go: VELA_SCRATCH_DIR when set, else /var/tmp,
// which is disk-backed (a tmpfs /tmp would hide what a flush costs) and
// open to every user, so that tests acting as another user can reach their
// directory whatever the clone's parent directories allow.
fs::path ScratchBase() {
    // A variable set to an empty string counts as unset.
    if (const char* chosen = std::getenv("VELA_SCRATCH_DIR"); chosen != nullptr && *chosen != '\0')
        return chosen;
    std::error_code ignored;
    // With the error code, a failed query yields false and falls back to the current directory
    // instead of throwing.
    return fs::is_directory("/var/tmp", ignored) ? fs::path("/var/tmp") : fs::current_path();
}

}  // namespace

ScratchDir::ScratchDir(const std::string& tag) {
    // mkdtemp needs the six trailing X characters and overwrites them in place, so after the call
    // `pattern` holds the real path.
    std::string pattern = (ScratchBase() / ("vela-" + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // A removal error goes into `ignored`, since an exception leaving a destructor would end the
    // test program.
    fs::remove_all(path_, ignored);
}

std::wstring ScratchDir::Wide() const {
    // Qualified because the member Wide hides the free function.
    return vela_test::Wide(path_.string());
}

std::wstring ScratchDir::File(const std::string& name) const {
    return vela_test::Wide((path_ / name).string());
}

}  // namespace vela_test
