// Which ASCII characters the writer takes in a name, first and later, checked
// one by one against the rule for XML names; a few characters beyond ASCII
// stand in for the ranges above it.

#include <string>

#include <gtest/gtest.h>

#include <vela/platform/VelaXmlWriter.h>

namespace {

bool WritesElement(const std::wstring& name) {
    Vela::VelaXmlWriter writer;
    return writer.BeginDocument() && writer.BeginElement(name);
}

bool IsAsciiNameStart(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L':' || c == L'_';
}

bool IsAsciiName(wchar_t c) {
    return IsAsciiNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
}

TEST(NameCharsTest, EveryAsciiCharacterFirstAndLater) {
    for (wchar_t c = 1; c < 0x80; ++c) {
        EXPECT_EQ(WritesElement(std::wstring(1, c)), IsAsciiNameStart(c)) << "first " << int(c);
        EXPECT_EQ(WritesElement(std::wstring(L"a") + c), IsAsciiName(c)) << "later " << int(c);
    }
}

TEST(NameCharsTest, CharactersBeyondAscii) {
    const struct {
        wchar_t c;
        bool start, later;
    } cases[] = {
        {0xB7, false, true},   {0xC0, true, true},      {0xD7, false, false},
        {0x300, false, true},  {0x370, true, true},     {0x37E, false, false},
        {0x203F, false, true}, {0x3001, true, true},    {0xFFFE, false, false},
        {0x10000, true, true}, {0xF0000, false, false}, {static_cast<wchar_t>(-1), false, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(WritesElement(std::wstring(1, k.c)), k.start) << "first " << int(k.c);
        EXPECT_EQ(WritesElement(std::wstring(L"a") + k.c), k.later) << "later " << int(k.c);
    }
}

}  // namespace
