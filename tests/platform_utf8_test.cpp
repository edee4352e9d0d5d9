// The public UTF-8 conversions: exact for every scalar value, whatever the C
// locale, and all or nothing for text that cannot be converted.

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include <vela/platform/Utf8.h>

namespace {

using namespace std::string_literals;

TEST(Utf8Test, ConvertsEveryScalarValueBothWaysUnderTheCLocale) {
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    const std::pair<std::string, std::wstring> cases[] = {
        {"", L""},
        {"plain ascii", L"plain ascii"},
        {"a\0b"s, L"a\0b"s},  // a NUL is a character like any other
        {"/srv/\xC3\xA9t\xC3\xA9", L"/srv/\u00E9t\u00E9"},
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         L"\u0080\u07FF\u0800\uD7FF\uE000\uFFFF"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", L"\U00010000\U0010FFFF"},
    };
    for (const auto& [narrow, wide] : cases) {
        SCOPED_TRACE(narrow);
        EXPECT_EQ(Vela::FromUtf8(narrow), wide);
        EXPECT_EQ(Vela::ToUtf8(wide), narrow);
    }
}

TEST(Utf8Test, GivesNothingForTextThatIsNotUtf8) {
    const std::string cases[] = {
        "\x80",              // a continuation byte alone
        "ab\xC3",            // a sequence cut short at the end
        "\xC3(",             // ... or by another character
        "\xE2\x82\0x"s,      // ... or by a NUL
        "\xC0\x80",          // an overlong NUL
        "\xE0\x9F\xBF",      // an overlong three-byte form
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xFF",
        "valid start \xC3\xA9 then \xFE",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Vela::FromUtf8(text), L"");
    }
}

TEST(Utf8Test, GivesNothingForWideTextThatHoldsNoScalarValue) {
    const std::wstring cases[] = {
        std::wstring(1, static_cast<wchar_t>(0xD800)),
        L"x" + std::wstring(1, static_cast<wchar_t>(0xDFFF)),
        std::wstring(1, static_cast<wchar_t>(0x110000)),
        L"ok" + std::wstring(1, static_cast<wchar_t>(-1)),
    };
    for (const std::wstring& text : cases) {
        EXPECT_EQ(Vela::ToUtf8(text), "");
    }
}

}  // namespace
