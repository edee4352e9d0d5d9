// Turns the library's wide-string paths into the byte strings Linux expects.

#ifndef VELA_PLATFORM_PATH_H_
#define VELA_PLATFORM_PATH_H_

#include <string>

namespace Vela {

/// Converts `path` to UTF-8 into `native`, taking every backslash as a
/// separator. False for an empty path, an embedded NUL, or a value that is
/// not a Unicode scalar value; `native` is then unspecified.
bool ToNativePath(const std::wstring& path, std::string& native);

}  // namespace Vela

#endif  // VELA_PLATFORM_PATH_H_
