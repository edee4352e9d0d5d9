#include <vela/platform/Utf8.h>

#include "platform/Utf8Codec.h"

namespace Vela {

std::wstring FromUtf8(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    // The codec stops at a NUL, which std::string also has after its last
    // byte; a NUL inside the text is taken as the character it is.
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    const auto* end = p + text.size();
    while (p != end) {
        const unsigned char* run = p;
        while (*p - 1u < 0x7Fu)
            ++p;
        utf8::AppendAscii(wide, run, p);
        if (p == end)
            break;
        if (*p == '\0') {
            wide += L'\0';
            ++p;
            continue;
        }
        const char32_t c = utf8::DecodeMultiByte(p);
        if (c == utf8::kInvalid || p > end)
            return std::wstring();
        wide += static_cast<wchar_t>(c);
    }
    return wide;
}

std::string ToUtf8(const std::wstring& text) {
    std::string narrow;
    if (!utf8::FromWide(text, narrow))
        narrow.clear();
    return narrow;
}

}  // namespace Vela
