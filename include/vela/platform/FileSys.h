#ifndef VELA_PLATFORM_FILESYS_H_
#define VELA_PLATFORM_FILESYS_H_

#include <string>

#include <vela/platform/Types.h>

namespace Vela {

/// The few file-system helpers the configuration manager needs.
///
/// Paths are wide strings; on Linux they are converted to UTF-8 and every
/// backslash is taken as a separator, so L"/srv/cfg\\net.xml" names
/// /srv/cfg/net.xml. A path that cannot be converted (an unpaired surrogate,
/// a code point past U+10FFFF, an embedded NUL) makes the operation fail.
/// Stateless and safe to call from any thread.
class VELA_EXPORT FileSys {
  public:
    /// @return nonzero when something exists at `path` (file, directory or
    ///         other); 0 otherwise.
    static int IsExistFile(const std::wstring& path);

    /// Makes the directory `path`; with `parents` nonzero every missing
    /// parent too. Each directory it makes is flushed into its parent, so
    /// that a power cut cannot take it away. `level` is reserved and ignored.
    /// @return nonzero when the directory exists afterwards; 0 otherwise.
    static int CreateDirLevel(const std::wstring& path, u64 level, int parents);
};

}  // namespace Vela

#endif  // VELA_PLATFORM_FILESYS_H_
