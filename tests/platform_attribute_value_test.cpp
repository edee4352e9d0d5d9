// Attribute values through the writer and back through the reader: the exact
// bytes written for plain runs, escapes and multi-byte characters wherever
// they fall in a value, and the values the writer must refuse.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vela/platform/VelaXmlReader.h>
#include <vela/platform/VelaXmlWriter.h>

namespace {

using Vela::u64;

// The whole document for one element "e" with the attribute v="value", or
// an empty string when the writer refused the value.
std::string WriteValue(const std::wstring& value) {
    Vela::VelaXmlWriter writer;
    if (!writer.BeginDocument() || !writer.BeginElement(L"e"))
        return "";
    const bool written = writer.WriteAttribute(L"v", value);
    writer.EndDocument();
    u64 size = 0;
    const unsigned char* bytes = writer.GetXmlBuffer(size);
    if (!written || bytes == nullptr)
        return "";
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

std::string Document(const std::string& escaped) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e v=\"" + escaped + "\"/>\n";
}

std::wstring ReadBack(const std::string& document) {
    Vela::VelaXmlReader reader;
    if (!reader.Load(reinterpret_cast<const unsigned char*>(document.data()), document.size()))
        return L"<not parsed>";
    std::wstring name, value;
    Vela::XmlReader::Attribute* a = reader.GetFirstAttribute(reader.GetRootElement());
    if (!reader.GetAttribute(a, name, value))
        return L"<not read>";
    return value;
}

TEST(AttributeValueTest, WritesExactBytesAndReadsBackEqual) {
    const struct {
        std::wstring value;
        std::string escaped;
    } cases[] = {
        {L"", ""},
        {L"rtsp://10.0.0.1:554/main?ch=1", "rtsp://10.0.0.1:554/main?ch=1"},
        {L"&", "&amp;"},
        {L"&<>\"", "&amp;&lt;&gt;&quot;"},
        {L"a&b", "a&amp;b"},
        {L"&start and end&", "&amp;start and end&amp;"},
        {L"'single' quotes stay", "'single' quotes stay"},
        {L"tab\there\nline\r", "tab&#9;here&#10;line&#13;"},
        {L"del\x7F", "del\x7F"},
        {L"caf\u00E9 \u20AC \U0001F600!", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!"},
        {L"\u00E9", "\xC3\xA9"},
        {std::wstring(100, L'x') + L"&" + std::wstring(100, L'y'),
         std::string(100, 'x') + "&amp;" + std::string(100, 'y')},
    };
    for (const auto& c : cases) {
        const std::string document = WriteValue(c.value);
        EXPECT_EQ(document, Document(c.escaped)) << "escaped form " << c.escaped;
        EXPECT_EQ(ReadBack(document), c.value) << "escaped form " << c.escaped;
    }
}

// Short values are decoded on the stack first and long ones in place; the
// string read into may be new, moved from, or hold an earlier value, longer
// or shorter.
TEST(AttributeValueTest, ReadsValuesOfEveryLengthIntoAnyString) {
    std::vector<std::wstring> values = {L"x", L"\u00E9", L"xy\u00E9", L"&"};
    // Each "\u00E9" takes two bytes and "&" five ("&amp;"): 9 + n bytes that
    // decode to fewer characters.
    for (std::size_t bytes : {9, 10, 255, 256, 257, 1000})
        values.push_back(L"\u00E9&" + std::wstring(bytes - 9, L'x') + L"\u00E9");
    for (const std::wstring& value : values) {
        const std::string document = WriteValue(value);
        const std::size_t bytes = document.size() - Document("").size();
        Vela::VelaXmlReader reader;
        ASSERT_TRUE(
            reader.Load(reinterpret_cast<const unsigned char*>(document.data()), document.size()));
        Vela::XmlReader::Attribute* a = reader.GetFirstAttribute(reader.GetRootElement());
        for (const std::wstring& before : {std::wstring(), std::wstring(2, L'o'),
                                           std::wstring(40, L'o'), std::wstring(2000, L'o')}) {
            std::wstring name, read = before;
            ASSERT_TRUE(reader.GetAttribute(a, name, read));
            EXPECT_EQ(read, value) << bytes << " bytes, read over " << before.size();
            std::wstring kept = std::move(read);  // as a host that moves values out
            ASSERT_TRUE(reader.GetAttribute(a, name, read));
            EXPECT_EQ(read, value) << bytes << " bytes, read into a string moved from";
        }
    }
}

TEST(AttributeValueTest, RefusesCharactersXmlCannotCarry) {
    const std::wstring refused[] = {
        std::wstring(1, L'\0'),
        L"plain then \x01",
        std::wstring(L"ok") + static_cast<wchar_t>(0xD800) + L"ok",
        std::wstring(L"ok") + static_cast<wchar_t>(0xFFFE),
        std::wstring(L"ok") + static_cast<wchar_t>(0x110000),
        std::wstring(L"ok") + static_cast<wchar_t>(-1),
    };
    for (const std::wstring& value : refused)
        EXPECT_EQ(WriteValue(value), "") << "value of length " << value.size();
}

}  // namespace
