// Text from files and file names on one line: what is escaped, how bytes
// that are not UTF-8 show, and where a long excerpt is cut.

#include <string>

#include <gtest/gtest.h>

#include "platform/LineText.h"

namespace {

using Vela::kExcerptChars;
using Vela::LineText;
using Vela::LineTextFromUtf8;

TEST(LineTextTest, EscapesWhatCouldBreakOrDisguiseALine) {
    const struct {
        const char* row;
        // A text holding a NUL needs its length given, here 12 characters, or the literal would
        // end at the NUL.
        std::wstring text;
        std::wstring line;
    } cases[] = {
        {"plain text and a backslash", L"C:\\cfg caf\u00e9 \u4e2d", L"C:\\cfg caf\u00e9 \u4e2d"},
        {"line feed and carriage return", L"1\n/etc/vela/network.xml: loaded OK\r",
         L"1\\n/etc/vela/network.xml: loaded OK\\r"},
        {"tab, NUL, BEL, ESC, DEL", std::wstring(L"a\tb\0c\a\x1b[2Jd\x7f", 12),
         L"a\\tb\\x00c\\x07\\x1b[2Jd\\x7f"},
        {"C1: NEL and CSI", L"a\u0085b\u009b31m", L"a\\x85b\\x9b31m"},
        {"line and paragraph separators", L"a\u2028b\u2029c", L"a\\u2028b\\u2029c"},
        {"bidirectional formatting", L"\u202egpj.exe \u061c\u200e\u200f\u202a\u2066\u2069",
         L"\\u202egpj.exe \\u061c\\u200e\\u200f\\u202a\\u2066\\u2069"},
        {"not a scalar value", std::wstring(1, wchar_t(0xD800)) + wchar_t(0x110000),
         L"\\ud800\\u110000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(LineText(c.text), c.line);
    }
}

TEST(LineTextTest, BytesThatAreNotUtf8ShowAsHex) {
    const struct {
        const char* row;
        // The literal for the lone byte is in two pieces because \xff followed directly by b would
        // be read as one longer hex escape.
        std::string bytes;
        std::wstring line;
    } cases[] = {
        {"UTF-8", "caf\xc3\xa9 \xe2\x80\xae", L"caf\u00e9 \\u202e"},
        {"a lone byte",
         "a\xff"
         "b",
         L"a\\xffb"},
        {"Latin-1", "caf\xe9", L"caf\\xe9"},
        {"cut short at the end", "a\xe2\x80", L"a\\xe2\\x80"},
        {"an encoded surrogate", "\xed\xa0\x80", L"\\xed\\xa0\\x80"},
        {"an overlong form", "\xc0\xaf", L"\\xc0\\xaf"},
        {"NUL, ESC and C1 as UTF-8", std::string("\0\x1b\xc2\x85", 4), L"\\x00\\x1b\\x85"},
        {"a byte cut off by a NUL", std::string("\xc3\0", 2), L"\\xc3\\x00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(LineTextFromUtf8(c.bytes), c.line);
    }
}

// The limit counts what is shown; an escape is never split, and "…" says
// that something was cut.
TEST(LineTextTest, ExcerptsAreCutWithAnEllipsis) {
    EXPECT_EQ(LineText(std::wstring(kExcerptChars, L'a'), kExcerptChars),
              std::wstring(kExcerptChars, L'a'));
    // The ellipsis comes on top of the limit, so a cut result can be one character longer than it.
    EXPECT_EQ(LineText(std::wstring(kExcerptChars + 1, L'a'), kExcerptChars),
              std::wstring(kExcerptChars, L'a') + L"\u2026");
    const std::wstring feeds = LineText(std::wstring(10u << 20, L'\n'), kExcerptChars);
    // Each feed shows as two characters, so this exact size needs an even kExcerptChars.
    EXPECT_EQ(feeds.size(), kExcerptChars + 1);
    EXPECT_EQ(feeds.substr(kExcerptChars - 2), L"\\n\u2026");
    // One place is left but \x1b takes four, so the whole escape is dropped.
    EXPECT_EQ(LineText(std::wstring(kExcerptChars - 1, L'a') + L"\x1b", kExcerptChars),
              std::wstring(kExcerptChars - 1, L'a') + L"\u2026");
    // Two escapes fill 8 of 9 places; a third would need 12.
    EXPECT_EQ(LineTextFromUtf8(std::string(200, '\xff'), 9), L"\\xff\\xff\u2026");
    EXPECT_EQ(LineText(std::wstring(1000, L'p')).size(), 1000u) << "whole by default";
}

}  // namespace
