/*
 * Decides which characters beyond ASCII may start or continue an XML name, for the inline tests
 * that answer ASCII from a table.
 */
#include "platform/XmlChars.h"

namespace Vela::xmlchar {

namespace {

struct Range {
    char32_t first, last;
};

// NameStartChar, above the ASCII letters, ':' and '_'.
constexpr Range kNameStartRanges[] = {
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
    {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
    {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
};

}  // namespace

namespace detail {

bool IsNameStartBeyondAscii(char32_t c) {
    for (const Range& r : kNameStartRanges) {
        // The ranges ascend, so a character below one lies in a gap: 0xD7 is past the first range
        // and below 0xD8.
        if (c < r.first)
            return false;
        if (c <= r.last)
            return true;
    }
    return false;
}

bool IsNameBeyondAscii(char32_t c) {
    return IsNameStartBeyondAscii(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

}  // namespace detail
}  // namespace Vela::xmlchar
