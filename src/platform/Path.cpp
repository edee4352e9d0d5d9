/*
 * Converts wide paths to UTF-8 with forward slashes.
 */
#include "platform/Path.h"

#include <algorithm>

#include "platform/Utf8Codec.h"

namespace Vela {

bool ToNativePath(const std::wstring& path, std::string& native) {
    if (path.empty() || !utf8::FromWide(path, native) || native.find('\0') != std::string::npos)
        return false;
    // Safe bytewise: UTF-8 multibyte sequences contain no byte below 0x80, so every 0x5C is a real
    // backslash.
    std::replace(native.begin(), native.end(), '\\', '/');
    return true;
}

}  // namespace Vela
