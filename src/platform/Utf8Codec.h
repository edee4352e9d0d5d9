// Conversion between wide strings (UTF-32 on Linux) and UTF-8. Every
// conversion is strict: surrogates, code points past U+10FFFF, overlong forms
// and truncated sequences are errors, never replaced or passed through.

#ifndef VELA_SRC_PLATFORM_UTF8CODEC_H_
#define VELA_SRC_PLATFORM_UTF8CODEC_H_

#include <string>

namespace Vela::utf8 {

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

/// Converts the NUL-terminated UTF-8 `text` to a wide string into `out`
/// (replacing its content). False, with `out` unspecified, for a sequence
/// that is not UTF-8.
bool ToWide(const char* text, std::wstring& out);

/// Appends the code units in [first, last), which must all be ASCII, to
/// `out`, widening or narrowing each one. Text is mostly ASCII, and a plain
/// out.append(first, last) would build a temporary string for every run.
template <typename To, typename From>
void AppendAscii(std::basic_string<To>& out, const From* first, const From* last) {
    const std::size_t start = out.size();
    out.resize(start + (last - first));
    for (To* o = &out[0] + start; first != last; ++first, ++o)
        *o = static_cast<To>(*first);
}

}  // namespace Vela::utf8

#endif  // VELA_SRC_PLATFORM_UTF8CODEC_H_
