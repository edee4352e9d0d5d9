// The character classes of XML 1.0: which characters a document can carry
// and which may stand in a name.

#ifndef VELA_PLATFORM_XMLCHARS_H_
#define VELA_PLATFORM_XMLCHARS_H_

namespace Vela::xmlchar {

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

}  // namespace Vela::xmlchar

#endif  // VELA_PLATFORM_XMLCHARS_H_
