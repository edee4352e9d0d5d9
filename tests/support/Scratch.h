// Scratch directories and file helpers for tests that work on real files.
//
// A ScratchDir lives under the current working directory (ctest runs each
// test in the build tree, which is disk-backed, unlike a tmpfs /tmp) and is
// removed with everything in it when the object goes out of scope.

#ifndef VELA_TESTS_SUPPORT_SCRATCH_H_
#define VELA_TESTS_SUPPORT_SCRATCH_H_

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

namespace vela_test {

namespace fs = std::filesystem;

/// A path as the library takes it. Scratch paths are plain ASCII, so a
/// byte-for-character widening is exact.
inline std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Everything below `root`: relative path to a tag for a directory, or to the
/// file's bytes. Two equal snapshots mean no file changed, appeared or went.
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        entries[relative] =
            entry.is_directory() ? std::string("<directory>") : ReadFile(entry.path());
    }
    return entries;
}

/// The name of the file system holding `path`, for reports.
inline std::string FileSystemName(const fs::path& path) {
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

inline bool IsTmpfs(const fs::path& path) {
    return FileSystemName(path) == "tmpfs";
}

/// A fresh directory under the working directory, removed on destruction.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& tag)
        : path_(fs::absolute("scratch-" + tag + "-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    std::wstring wpath() const { return Wide(path_.string()); }
    /// The wide path of `name` inside the directory.
    std::wstring operator/(const std::string& name) const { return Wide((path_ / name).string()); }

  private:
    fs::path path_;
};

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_SCRATCH_H_
