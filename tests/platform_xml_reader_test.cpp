// The XML reader: which documents it takes, how it decodes names and values,
// and how its handles behave.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vela/platform/VelaXmlReader.h>

namespace {

using namespace std::string_literals;
using Vela::VelaXmlReader;
using Vela::XmlReader;
using Element = XmlReader::Element;
using Attribute = XmlReader::Attribute;

int LoadText(XmlReader& reader, const std::string& text) {
    return reader.Load(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Every readable attribute of `element` as name/value pairs, in document
// order; an unreadable one shows up as {"?", "?"}.
std::vector<std::pair<std::wstring, std::wstring>> Attributes(XmlReader& reader, Element* element) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (Attribute* a = reader.GetFirstAttribute(element); a; a = reader.NextAttribute(a)) {
        std::wstring name, value;
        if (reader.GetAttribute(a, name, value))
            out.emplace_back(name, value);
        else
            out.emplace_back(L"?", L"?");
    }
    return out;
}

// The decoded value of the root's only attribute.
std::wstring RootValue(const std::string& text) {
    VelaXmlReader reader;
    if (!LoadText(reader, text))
        return L"<not loaded>";
    const auto attributes = Attributes(reader, reader.GetRootElement());
    return attributes.size() == 1 ? attributes[0].second : L"<not one attribute>";
}

struct DocumentCase {
    const char* what;
    std::string text;
    bool accepted;
};

TEST(XmlReaderTest, AcceptsOnlyDocumentsItReadsRight) {
    const DocumentCase cases[] = {
        {"plain root", "<a/>", true},
        {"declaration, comments, PIs and whitespace around the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><?pi x?>\n<a/>\n<!-- c "
         "-->\n<?pi?>\n",
         true},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", true},
        {"byte-order mark and declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", true},
        {"declaration naming UTF-8 in lower case",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a/>", true},
        {"bare doctype", "<!DOCTYPE a>\n<a/>", true},
        {"bare doctype with trailing space", "<!DOCTYPE a >\n<a/>", true},
        {"markup-like text in comments and PIs", "<a><!-- &x; < --><?pi &x; <?></a>", true},
        {"predefined entities and character references",
         "<a v=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x1F600;&#xe9;\">&amp;&#10;</a>", true},
        {"CDATA inside the root", "<a><![CDATA[<&]]></a>", true},
        {"single-quoted value and raw '>'", "<a v='\">'/>", true},

        {"empty", "", false},
        {"whitespace only", " \n\t", false},
        {"comment only", "<!-- c -->", false},
        {"text after the root", "<a/>x", false},
        {"text before the root", "x<a/>", false},
        {"reference after the root", "<a/>&amp;", false},
        {"CDATA after the root", "<a/><![CDATA[x]]>", false},
        {"CDATA before the root", "<![CDATA[x]]><a/>", false},
        {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF<a/>", false},
        {"two roots", "<a/><b/>", false},
        {"declaration naming Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
         false},
        {"declaration naming UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", false},
        {"declaration naming UTF-8 with a suffix",
         "<?xml version=\"1.0\" encoding=\"UTF-8x\"?><a/>", false},
        {"declaration after the root", "<a/><?xml version=\"1.0\"?>", false},
        {"declaration inside the root", "<a><?xml version=\"1.0\"?></a>", false},
        {"unclosed root", "<a>", false},
        {"mismatched end tag", "<a></b>", false},
        {"raw '<' in a value", "<a v=\"<\"/>", false},
        {"unknown entity in a value", "<a v=\"&foo;\"/>", false},
        {"unknown entity in text", "<a>&foo;</a>", false},
        {"bare '&' in a value", "<a v=\"a & b\"/>", false},
        {"bare '&' in text", "<a>a & b</a>", false},
        {"entity without ';'", "<a v=\"&amp\"/>", false},
        {"deep unknown entity", "<a><b><c v=\"1\"/><c>&nbsp;</c></b></a>", false},
        {"&#0;", "<a v=\"x&#0;y\"/>", false},
        {"&#1;", "<a v=\"&#1;\"/>", false},
        {"&#x1; in text", "<a>&#x1;</a>", false},
        {"high surrogate reference", "<a v=\"&#xD800;\"/>", false},
        {"low surrogate reference", "<a v=\"&#57343;\"/>", false},
        {"&#xFFFE;", "<a v=\"&#xFFFE;\"/>", false},
        {"past U+10FFFF", "<a v=\"&#x110000;\"/>", false},
        {"huge reference", "<a v=\"&#99999999999999999999;\"/>", false},
        {"reference without digits", "<a v=\"&#;\"/>", false},
        {"hex reference without digits", "<a v=\"&#x;\"/>", false},
        {"upper-case X", "<a v=\"&#X41;\"/>", false},
        {"reference without ';'", "<a v=\"&#65\"/>", false},
        {"doctype with internal subset", "<!DOCTYPE a [<!ENTITY e \"boom\">]>\n<a v=\"&e;\"/>",
         false},
        {"doctype with empty internal subset", "<!DOCTYPE a []><a/>", false},
        {"doctype with SYSTEM id", "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", false},
        {"doctype with PUBLIC id", "<!DOCTYPE a PUBLIC \"-//x//y\" \"a.dtd\"><a/>", false},
        {"doctype after the root", "<a/><!DOCTYPE a>", false},
        {"two doctypes", "<!DOCTYPE a><!DOCTYPE a><a/>", false},
        {"doctype inside the root", "<a><!DOCTYPE a></a>", false},
        {"NUL after the root", "<a/>\0"s, false},
        {"NUL inside a value", "<a v=\"x\0y\"/>"s, false},
        {"UTF-16LE with BOM", "\xFF\xFE<\0a\0/\0>\0"s, false},
        {"UTF-16BE with BOM", "\xFE\xFF\0<\0a\0/\0>"s, false},
        {"UTF-16LE without BOM", "<\0a\0/\0>\0"s, false},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        VelaXmlReader reader;
        EXPECT_EQ(LoadText(reader, c.text) != 0, c.accepted);
        EXPECT_EQ(reader.GetRootElement() != nullptr, c.accepted);
    }
}

TEST(XmlReaderTest, InvalidUtf8MakesOnlyThatNameOrValueUnreadable) {
    const std::pair<const char*, std::string> sequences[] = {
        {"lone continuation byte", "\x80"},
        {"truncated two-byte sequence", "\xC3"},
        {"truncated four-byte sequence", "\xF0\x9F\x98"},
        {"overlong '/' in two bytes", "\xC0\xAF"},
        {"overlong '/' in three bytes", "\xE0\x80\xAF"},
        {"overlong in four bytes", "\xF0\x80\x80\xAF"},
        {"encoded high surrogate", "\xED\xA0\x80"},
        {"encoded low surrogate", "\xED\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"byte 0xFF", "\xFF"},
        {"encoded U+FFFE", "\xEF\xBF\xBE"},
    };
    for (const auto& s : sequences) {
        SCOPED_TRACE(s.first);
        const std::string& bad = s.second;
        {
            VelaXmlReader reader;
            ASSERT_TRUE(LoadText(reader, "<a ok=\"1\" v=\"x" + bad + "y\" k=\"2\"/>"));
            EXPECT_EQ(Attributes(reader, reader.GetRootElement()),
                      (std::vector<std::pair<std::wstring, std::wstring>>{
                          {L"ok", L"1"}, {L"?", L"?"}, {L"k", L"2"}}));
        }
        {
            VelaXmlReader reader;
            ASSERT_TRUE(LoadText(reader, "<a x" + bad + "=\"1\"/>"));
            std::wstring name = L"old", value = L"old";
            EXPECT_EQ(
                reader.GetAttribute(reader.GetFirstAttribute(reader.GetRootElement()), name, value),
                0);
        }
        {
            VelaXmlReader reader;
            ASSERT_TRUE(LoadText(reader, "<r><x" + bad + "/><b/></r>"));
            Element* bad = reader.ChildElement(reader.GetRootElement(), nullptr);
            ASSERT_NE(bad, nullptr);
            std::wstring name;
            EXPECT_EQ(reader.GetElement(bad, name), 0);
            EXPECT_TRUE(reader.GetElement(reader.NextElement(bad, nullptr), name));
            EXPECT_EQ(name, L"b");
        }
    }
}

TEST(XmlReaderTest, ConvertsUtf8ToWideExactly) {
    // U+00E9, U+20AC, U+FFFD and two characters past the Basic Multilingual Plane.
    VelaXmlReader reader;
    ASSERT_TRUE(
        LoadText(reader,
                 "<\xC3\xA9l\xF0\x9F\x98\x80 n\xE2\x82\xAC=\"\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD"
                 "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"/>"));
    std::wstring name;
    ASSERT_TRUE(reader.GetElement(reader.GetRootElement(), name));
    EXPECT_EQ(name, L"\u00E9l\U0001F600");
    EXPECT_EQ(Attributes(reader, reader.GetRootElement()),
              (std::vector<std::pair<std::wstring, std::wstring>>{
                  {L"n\u20AC", L"\u00E9\u20AC\uFFFD\U0001F600\U0010FFFF"}}));

    // Looking a child up by name converts the wanted name the same way.
    ASSERT_TRUE(LoadText(reader, "<r><x/><\xC3\xA9\xF0\x9F\x98\x80 i=\"1\"/></r>"));
    std::wstring wanted = L"\u00E9\U0001F600";
    EXPECT_NE(reader.GetFirstAttribute(reader.ChildElement(reader.GetRootElement(), &wanted)),
              nullptr);
}

TEST(XmlReaderTest, DecodesReferencesAndNormalisesValues) {
    const std::pair<std::string, std::wstring> cases[] = {
        {"<a v=\"&amp;&lt;&gt;&quot;&apos;\"/>", L"&<>\"'"},
        {"<a v=\"&#65;&#x42;&#x00043;&#x1F600;&#xe9;\"/>", L"ABC\U0001F600\u00E9"},
        // Literal whitespace reads as spaces (a CR LF pair as one) ...
        {"<a v=\"x\ty\nz\r\nw\rq  \"/>", L"x y z w q  "},
        // ... while references keep the characters they stand for.
        {"<a v=\"&#9;&#10;&#13;&#xD;&#xA;\"/>", L"\t\n\r\r\n"},
        {"<a v=\"&amp;amp;&amp;#0;\"/>", L"&amp;&#0;"},
        {"<a v=''/>", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(RootValue(c.first), c.second);
    }
}

TEST(XmlReaderTest, HandsOutRepeatedAttributesInDocumentOrder) {
    VelaXmlReader reader;
    ASSERT_TRUE(LoadText(reader, "<a Version=\"1\" x=\"y\" Version=\"2\"/>"));
    EXPECT_EQ(Attributes(reader, reader.GetRootElement()),
              (std::vector<std::pair<std::wstring, std::wstring>>{
                  {L"Version", L"1"}, {L"x", L"y"}, {L"Version", L"2"}}));
}

TEST(XmlReaderTest, NullHandlesGiveNothing) {
    VelaXmlReader reader;
    EXPECT_EQ(reader.GetRootElement(), nullptr);
    std::wstring name, value, wanted = L"a";
    EXPECT_EQ(reader.GetElement(nullptr, name), 0);
    EXPECT_EQ(reader.GetFirstAttribute(nullptr), nullptr);
    EXPECT_EQ(reader.NextAttribute(nullptr), nullptr);
    EXPECT_EQ(reader.GetAttribute(nullptr, name, value), 0);
    EXPECT_EQ(reader.ChildElement(nullptr, nullptr), nullptr);
    EXPECT_EQ(reader.ChildElement(nullptr, &wanted), nullptr);
    EXPECT_EQ(reader.NextElement(nullptr, nullptr), nullptr);
    EXPECT_EQ(reader.NextElement(nullptr, &wanted), nullptr);
    EXPECT_EQ(reader.Load(nullptr, 4), 0);
    const unsigned char text[] = "<a/>";
    EXPECT_EQ(reader.Load(text, 0), 0);

    ASSERT_TRUE(LoadText(reader, "<a/>"));
    Element* root = reader.GetRootElement();
    EXPECT_EQ(reader.GetFirstAttribute(root), nullptr);
    EXPECT_EQ(reader.ChildElement(root, nullptr), nullptr);
    EXPECT_EQ(reader.NextElement(root, nullptr), nullptr);
}

TEST(XmlReaderTest, FindsChildrenAndSiblingsByName) {
    VelaXmlReader reader;
    ASSERT_TRUE(LoadText(reader,
                         "<r>text<!-- c --><a i=\"1\"/><b i=\"2\"><a i=\"inner\"/></b>"
                         "<a i=\"3\"/>more<b i=\"4\"/><c i=\"5\"/></r>"));
    Element* root = reader.GetRootElement();
    auto id = [&](Element* e) {
        const auto attributes = Attributes(reader, e);
        return attributes.empty() ? std::wstring(L"-") : attributes[0].second;
    };
    // Walks the siblings from the first child, all of them or those named `name`.
    auto walk = [&](std::wstring* name) {
        std::wstring ids;
        for (Element* e = reader.ChildElement(root, name); e; e = reader.NextElement(e, name))
            ids += id(e) + L" ";
        return ids;
    };
    std::wstring a = L"a", b = L"b", c = L"c", none = L"z", invalid = L"1a",
                 unconvertible(1, static_cast<wchar_t>(0xD800)), empty;
    EXPECT_EQ(walk(nullptr), L"1 2 3 4 5 ");
    EXPECT_EQ(walk(&a), L"1 3 ");
    EXPECT_EQ(walk(&b), L"2 4 ");
    EXPECT_EQ(walk(&c), L"5 ");
    EXPECT_EQ(walk(&none), L"");
    EXPECT_EQ(walk(&invalid), L"");
    EXPECT_EQ(walk(&unconvertible), L"");
    EXPECT_EQ(walk(&empty), L"");
    // The next sibling of that name, skipping others, and never a nephew.
    Element* first_b = reader.ChildElement(root, &b);
    EXPECT_EQ(id(reader.NextElement(first_b, &a)), L"3");
    EXPECT_EQ(id(reader.ChildElement(first_b, &a)), L"inner");
}

TEST(XmlReaderTest, CopiesAreDeepAndIndependent) {
    VelaXmlReader original;
    ASSERT_TRUE(LoadText(original, "<a v=\"first\"><child/></a>"));
    VelaXmlReader copy(original);
    VelaXmlReader assigned;
    ASSERT_TRUE(LoadText(assigned, "<other/>"));
    assigned = original;
    ASSERT_TRUE(LoadText(original, "<b v=\"second\"/>"));

    for (VelaXmlReader* reader : {&copy, &assigned}) {
        Element* root = reader->GetRootElement();
        ASSERT_NE(root, nullptr);
        std::wstring name;
        EXPECT_TRUE(reader->GetElement(root, name));
        EXPECT_EQ(name, L"a");
        EXPECT_EQ(Attributes(*reader, root),
                  (std::vector<std::pair<std::wstring, std::wstring>>{{L"v", L"first"}}));
        EXPECT_NE(reader->ChildElement(root, nullptr), nullptr);
    }
    EXPECT_NE(copy.GetRootElement(), assigned.GetRootElement());

    VelaXmlReader empty;
    copy = empty;
    EXPECT_EQ(copy.GetRootElement(), nullptr);
    const VelaXmlReader& same = assigned;
    assigned = same;
    EXPECT_NE(assigned.GetRootElement(), nullptr);
}

TEST(XmlReaderTest, LoadReplacesTheDocumentAndAFailedLoadLeavesNone) {
    VelaXmlReader reader;
    ASSERT_TRUE(LoadText(reader, "<a/>"));
    ASSERT_TRUE(LoadText(reader, "<b/>"));
    std::wstring name;
    ASSERT_TRUE(reader.GetElement(reader.GetRootElement(), name));
    EXPECT_EQ(name, L"b");

    for (const std::string& bad : {"<a v=\"&x;\"/>"s, "<a>"s, ""s}) {
        ASSERT_TRUE(LoadText(reader, "<c/>"));
        EXPECT_EQ(LoadText(reader, bad), 0);
        EXPECT_EQ(reader.GetRootElement(), nullptr);
    }
    ASSERT_TRUE(LoadText(reader, "<c/>"));
    EXPECT_EQ(reader.Load(nullptr, 0), 0);
    EXPECT_EQ(reader.GetRootElement(), nullptr);
}

TEST(XmlReaderTest, HandlesDeepNesting) {
    constexpr int kDepth = 100000;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "<e>";
    text += "<leaf v=\"x\"/>";
    for (int i = 0; i < kDepth; ++i)
        text += "</e>";

    VelaXmlReader reader;
    ASSERT_TRUE(LoadText(reader, text));
    VelaXmlReader copy(reader);
    Element* e = copy.GetRootElement();
    for (int i = 0; i < kDepth && e; ++i)
        e = copy.ChildElement(e, nullptr);
    std::wstring name;
    ASSERT_TRUE(copy.GetElement(e, name));
    EXPECT_EQ(name, L"leaf");

    // The check for bad references reaches the deepest level too.
    const std::string::size_type at = text.find("x\"");
    EXPECT_EQ(LoadText(reader, text.replace(at, 1, "&bad;")), 0);
}

}  // namespace
