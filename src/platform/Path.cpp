#include "platform/Path.h"

#include "platform/Utf8Codec.h"

namespace Vela {

bool ToNativePath(const std::wstring& path, std::string& native) {
    if (path.empty() || !utf8::FromWide(path, native))
        return false;
    for (char& c : native) {
        if (c == '\0')
            return false;
        if (c == '\\')
            c = '/';
    }
    return true;
}

}  // namespace Vela
