// Scratch directories and file helpers for tests that work on real files.
//
// A ScratchDir lives under /var/tmp (or VELA_SCRATCH_DIR): disk-backed, and
// reachable by the other users that some tests act as. It is removed with
// everything in it when the object goes out of scope.

#ifndef VELA_TESTS_SUPPORT_SCRATCH_H_
#define VELA_TESTS_SUPPORT_SCRATCH_H_

#include <filesystem>
#include <map>
#include <string>

namespace vela_test {

namespace fs = std::filesystem;

/// A path as the library takes it. Scratch paths are plain ASCII, so a
/// byte-for-character widening is exact.
std::wstring Wide(const std::string& s);

/// The bytes of `path`; empty when it cannot be read.
std::string ReadFile(const fs::path& path);

/// Replaces the content of `path` with `bytes`; throws when it cannot.
void WriteFile(const fs::path& path, const std::string& bytes);

/// Everything below `root`: relative path to the bytes of a regular file, or
/// to a tag for anything else (a directory, a link and what it names, another
/// type). Two equal snapshots mean no file changed, appeared or went.
std::map<std::string, std::string> Snapshot(const fs::path& root);

/// The name of the file system holding `path`, for reports.
std::string FileSystemName(const fs::path& path);

bool IsTmpfs(const fs::path& path);

/// A fresh directory of its own under the scratch base, removed on
/// destruction. Throws when it cannot be made, so that no test runs against
/// an empty or shared path.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& tag = "test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    /// The directory's own path, as the library takes it.
    std::wstring Wide() const;
    /// The path of `name` inside the directory, as the library takes it.
    std::wstring File(const std::string& name) const;

  private:
    fs::path path_;
};

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_SCRATCH_H_
