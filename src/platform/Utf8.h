// Conversion between wide strings (UTF-32 on Linux) and UTF-8, and the
// character classes of XML 1.0. Every conversion is strict: surrogates, code
// points past U+10FFFF, overlong forms and truncated sequences are errors,
// never replaced or passed through.

#ifndef VELA_PLATFORM_UTF8_H_
#define VELA_PLATFORM_UTF8_H_

#include <string>

namespace Vela {
namespace utf8 {

/// Returned by Decode for a malformed sequence.
constexpr char32_t kInvalid = 0xFFFFFFFF;

/// True for a Unicode scalar value: a code point that is not a surrogate.
inline bool IsScalar(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

/// Appends the UTF-8 form of the scalar value `c`.
inline void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        const char bytes[] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        out.append(bytes, 2);
    } else if (c < 0x10000) {
        const char bytes[] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                              char(0x80 | (c & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                              char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        out.append(bytes, 4);
    }
}

/// Decodes the multi-byte sequence that starts at `p` (whose first byte is
/// 0x80 or above) and advances `p` past it. The text must be NUL-terminated:
/// a NUL is never a continuation byte, so decoding stops at it. Gives
/// kInvalid, with `p` unspecified, for anything but a shortest-form sequence
/// of a scalar value.
char32_t DecodeMultiByte(const unsigned char*& p);

/// Converts `in` to UTF-8 into `out` (replacing its content). False when `in`
/// holds a value that is not a scalar value.
bool FromWide(const std::wstring& in, std::string& out);

}  // namespace utf8

namespace xmlchar {

/// A character XML 1.0 can carry (the Char production).
inline bool IsChar(char32_t c) {
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

namespace detail {

enum : unsigned char { kNameChar = 1, kNameStartChar = 2 };

// The classes of the ASCII characters, looked up inline because names are
// nearly always ASCII.
struct AsciiNameTable {
    unsigned char cls[0x80];
    constexpr AsciiNameTable() : cls() {
        for (int c = 'a'; c <= 'z'; ++c)
            cls[c] = cls[c - 'a' + 'A'] = kNameChar | kNameStartChar;
        Mark(':', kNameChar | kNameStartChar);
        Mark('_', kNameChar | kNameStartChar);
        for (int c = '0'; c <= '9'; ++c)
            cls[c] = kNameChar;
        Mark('-', kNameChar);
        Mark('.', kNameChar);
    }
    constexpr void Mark(int c, int classes) { cls[c] = static_cast<unsigned char>(classes); }
};
constexpr AsciiNameTable kAsciiNames;

bool IsNameStartBeyondAscii(char32_t c);
bool IsNameBeyondAscii(char32_t c);

}  // namespace detail

/// The NameStartChar production.
inline bool IsNameStart(char32_t c) {
    return c < 0x80 ? (detail::kAsciiNames.cls[c] & detail::kNameStartChar) != 0
                    : detail::IsNameStartBeyondAscii(c);
}
/// The NameChar production.
inline bool IsName(char32_t c) {
    return c < 0x80 ? (detail::kAsciiNames.cls[c] & detail::kNameChar) != 0
                    : detail::IsNameBeyondAscii(c);
}

}  // namespace xmlchar
}  // namespace Vela

#endif  // VELA_PLATFORM_UTF8_H_
