/*
 * Answers path queries by converting the wide path first; one that cannot be converted counts as
 * absent or as a failure.
 */
#include <vela/platform/FileSys.h>

#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "platform/Env.h"
#include "platform/Path.h"

namespace Vela {

int FileSys::IsExistFile(const std::wstring& path) {
    std::string native;
    struct stat st;
    if (!ToNativePath(path, native))
        return 0;
    Env& env = *Env::Current();
    // Lstat does not follow links, so a dangling symbolic link counts as existing.
    return RetryOnInterrupt([&] { return env.Lstat(native.c_str(), &st); }) == 0;
}

int FileSys::CreateDirLevel(const std::wstring& path, u64 /*level*/, int parents) {
    std::string native;
    return ToNativePath(path, native) && MakeDirectories(native, parents != 0) == 0;
}

}  // namespace Vela
