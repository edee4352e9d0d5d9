#include <vela/platform/FileSys.h>

#include <sys/stat.h>

#include <cerrno>

#include "platform/Path.h"

namespace Vela {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

// mkdir -p: each missing level from the top down. A level that cannot be made
// is not fatal by itself (it may be a directory we cannot stat); the result is
// what the last mkdir says.
bool MakeDirectoryWithParents(const std::string& path) {
    for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (path[slash - 1] == '/')
            continue;
        MakeDirectory(path.substr(0, slash));
    }
    return MakeDirectory(path);
}

}  // namespace

int FileSys::IsExistFile(const std::wstring& path) {
    std::string native;
    struct stat st;
    return ToNativePath(path, native) && ::lstat(native.c_str(), &st) == 0;
}

int FileSys::CreateDirLevel(const std::wstring& path, u64 /*level*/, int parents) {
    std::string native;
    if (!ToNativePath(path, native))
        return 0;
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (IsDirectory(native))
        return 1;
    return parents ? MakeDirectoryWithParents(native) : MakeDirectory(native);
}

}  // namespace Vela
