// TempDir makes a fresh directory under the system's temporary directory and
// removes it, with everything in it, when it goes out of scope.

#ifndef VELA_TESTS_SUPPORT_TEMPDIR_H_
#define VELA_TESTS_SUPPORT_TEMPDIR_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vela_test {

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vela-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    // The wide path of `name` inside the directory, as the library takes it.
    std::wstring File(const std::string& name) const { return (path_ / name).wstring(); }

  private:
    std::filesystem::path path_;
};

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_TEMPDIR_H_
