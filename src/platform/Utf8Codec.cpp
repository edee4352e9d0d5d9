/*
 * Converts strictly between UTF-8 and wide strings, alternating between runs of ASCII, copied in
 * bulk, and single characters beyond it. ToWide hands such a character to DecodeMultiByte, which
 * moves the caller's pointer past it; FromWide tests it with IsScalar before Append encodes it.
 * The first bad one ends the conversion with false.
 */
#include "platform/Utf8Codec.h"

namespace Vela::utf8 {

namespace {

// Shifts six payload bits into `c` and advances only past a byte within the bounds, so a
// terminating NUL is refused and never stepped over.
inline bool TakeContinuation(const unsigned char*& p, unsigned char low, unsigned char high,
                             char32_t& c) {
    const unsigned char b = *p;
    if (b < low || b > high)
        return false;
    c = (c << 6) | (b & 0x3F);
    ++p;
    return true;
}

}  // namespace

// Follows the table of well-formed byte sequences in the Unicode standard: the
// bounds on the second byte exclude overlong forms, surrogates and values past
// U+10FFFF.
char32_t DecodeMultiByte(const unsigned char*& p) {
    const unsigned char lead = *p++;
    char32_t c;
    unsigned char low = 0x80, high = 0xBF;
    int trailing;
    if (lead >= 0xC2 && lead <= 0xDF) {
        c = lead & 0x1F;
        trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        c = lead & 0x0F;
        trailing = 2;
        // E0 80 80 would spell U+0000 in three bytes; with A0 as the lowest second byte the value
        // is at least 0x800.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        c = lead & 0x07;
        trailing = 3;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return kInvalid;
    }
    // Only the second byte has narrowed bounds. E2 82 AC takes `c` from 0x2 to 0x82, then to
    // 0x20AC.
    if (!TakeContinuation(p, low, high, c))
        return kInvalid;
    while (--trailing > 0) {
        if (!TakeContinuation(p, 0x80, 0xBF, c))
            return kInvalid;
    }
    return c;
}

bool FromWide(const std::wstring& in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    const wchar_t* p = in.data();
    const wchar_t* const end = p + in.size();
    while (p != end) {
        // Paths and names are mostly ASCII: each run is narrowed at once.
        const wchar_t* run = p;
        while (p != end && static_cast<char32_t>(*p) < 0x80)
            ++p;
        AppendAscii(out, run, p);
        if (p == end)
            break;
        const char32_t c = static_cast<char32_t>(*p++);
        if (!IsScalar(c))
            return false;
        Append(out, c);
    }
    return true;
}

bool ToWide(const char* text, std::wstring& out) {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        const unsigned char* run = p;
        // Unsigned subtraction wraps a NUL to the largest value, so one comparison stops at it and
        // at bytes from 0x80 up.
        while (*p - 1u < 0x7Fu)
            ++p;
        AppendAscii(out, run, p);
        if (*p == '\0')
            return true;
        const char32_t c = DecodeMultiByte(p);
        if (c == kInvalid)
            return false;
        out += static_cast<wchar_t>(c);
    }
}

}  // namespace Vela::utf8
