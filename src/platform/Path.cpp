#include "platform/Path.h"

#include <algorithm>
#include <cstring>

#include "platform/Utf8Codec.h"

namespace Vela {

bool ToNativePath(const std::wstring& path, std::string& native) {
    if (path.empty() || !utf8::FromWide(path, native) ||
        std::memchr(native.data(), '\0', native.size()) != nullptr)
        return false;
    std::replace(native.begin(), native.end(), '\\', '/');
    return true;
}

}  // namespace Vela
