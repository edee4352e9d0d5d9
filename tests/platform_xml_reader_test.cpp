// The XML reader: which documents it takes, where and why it refuses the
// others, how it decodes names and values, and how its handles behave.

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vela/platform/VelaXmlReader.h>

#include "platform/HandedDocument.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Vela::u64;
using Vela::VelaXmlReader;
using Vela::XmlError;
using Vela::XmlReader;
using Element = XmlReader::Element;
using Attribute = XmlReader::Attribute;

// Load takes raw bytes with a length, so the text goes in as it stands: a NUL inside it reaches
// the reader instead of ending the document. The result is Load's own, 0 for a refusal and nonzero
// for success, which lets callers use it in EXPECT_EQ(..., 0) and ASSERT_TRUE alike.
int LoadText(XmlReader& reader, const std::string& text) {
    return reader.Load(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// For failure output: every character beyond ASCII as '?'.
std::string Narrow(const std::wstring& text) {
    // Messages are compared with ASCII expectations after this step, so an expected part that
    // spans a character beyond ASCII would have to hold '?' in its place.
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Every readable attribute of `element` as name/value pairs, in document
// order; an unreadable one shows up as {"?", "?"}.
std::vector<std::pair<std::wstring, std::wstring>> Attributes(XmlReader& reader, Element* element) {
    // A null `element` gives an empty list, since GetFirstAttribute(nullptr) returns null and the
    // loop does not start. The placeholder for an unreadable attribute keeps the count and order
    // right, so a comparison with an expected list fails at that entry instead of shifting the
    // later ones.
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
    // Failures come back as marker strings and not as assertions, because the function returns a
    // value and gtest's ASSERT macros need a void function. The caller's EXPECT_EQ then shows
    // which step went wrong.
    VelaXmlReader reader;
    if (!LoadText(reader, text))
        return L"<not loaded>";
    const auto attributes = Attributes(reader, reader.GetRootElement());
    return attributes.size() == 1 ? attributes[0].second : L"<not one attribute>";
}

// A document refused, and where and why the reader says it was.
struct Refused {
    // Names the case in the trace of a failure; it plays no part in the check itself.
    const char* what;
    std::string text;
    // Both count from 1. A column counts characters and not bytes, and a byte-order mark at the
    // very start takes none: a second mark right after the first is reported at 1, 1.
    u64 line, column;
    const char* message;  // a part of the message, in ASCII
};

// Checks one refusal with a fresh reader, so no case can see what an earlier one left behind. The
// function is void so that ASSERT_NE may be used; when it fails it leaves only this function, and
// the loops that call it go on with their next case.
void ExpectRefused(const Refused& c) {
    SCOPED_TRACE(c.what);
    VelaXmlReader reader;
    EXPECT_EQ(LoadText(reader, c.text), 0);
    EXPECT_EQ(reader.GetRootElement(), nullptr);
    XmlError error{};
    // Without an error to look at, the three checks below would compare a zeroed struct, so this
    // one ends the case.
    ASSERT_NE(reader.GetLastError(error), 0);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    // Only a part is looked for, which leaves the rest of the wording free to change without
    // touching the tables.
    EXPECT_NE(Narrow(error.message).find(c.message), std::string::npos) << Narrow(error.message);
}

// The place is part of what is checked. A bad reference is reported at its '&' and a mismatched
// end tag at its name. What is left open is reported where it began: a comment at its '<', a value
// at its opening quote, the root at its name. A start tag cut short is the exception and is
// reported at the end of the document, 1, 3 for "<a".
TEST(XmlReaderTest, RefusesWhatXmlDoesNotAllowAndSaysWhereAndWhy) {
    const Refused cases[] = {
        // Outside the root element.
        {"empty", "", 1, 1, "no root element"},
        {"whitespace only", " \n\t", 2, 2, "no root element"},
        {"comment only", "<!-- c -->", 1, 11, "no root element"},
        {"text after the root", "<a/>\nx", 2, 1, "text after the root element"},
        {"text before the root", "x<a/>", 1, 1, "text before the root element"},
        {"reference after the root", "<a/>&amp;", 1, 5, "text after the root element"},
        {"CDATA after the root", "<a/><![CDATA[x]]>", 1, 5, "CDATA section after"},
        {"CDATA before the root", "<![CDATA[x]]><a/>", 1, 1, "CDATA section before"},
        {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF<a/>", 1, 1, "text before"},
        {"two roots", "<a/><b/>", 1, 5, "a second root element"},
        {"end tag after the root", "<a/></a>", 1, 5, "end tag after the root"},
        {"'<!' before the root", "<!x><a/>", 1, 1, "'<!' that starts neither"},
        // The declaration.
        {"declaration naming Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", 1, 31,
         "encoding 'ISO-8859-1' is not supported"},
        {"declaration naming UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", 1, 31,
         "encoding 'UTF-16'"},
        {"declaration naming UTF-8 with a suffix",
         "<?xml version=\"1.0\" encoding=\"UTF-8x\"?><a/>", 1, 31, "encoding 'UTF-8x'"},
        {"version 1.1", "<?xml version=\"1.1\"?><a/>", 1, 16, "XML version '1.1' is not supported"},
        {"version \"1.0 \"", "<?xml version=\"1.0 \"?><a/>", 1, 16, "XML version '1.0 '"},
        {"version \"1.0?\"", "<?xml version=\"1.0?\"?><a/>", 1, 16, "XML version '1.0?'"},
        {"version missing", "<?xml encoding=\"UTF-8\"?><a/>", 1, 7, "must begin with version"},
        {"declaration without anything", "<?xml?><a/>", 1, 6, "must begin with version"},
        {"version not first", "<?xml standalone=\"yes\" version=\"1.0\"?><a/>", 1, 7,
         "must begin with version"},
        {"version given twice", "<?xml version=\"1.0\" version=\"1.0\"?><a/>", 1, 21,
         "unexpected 'version'"},
        {"quotes that do not match", "<?xml version=\"1.0'?><a/>", 1, 19, "unexpected \"'\""},
        {"standalone=\"YES\"", "<?xml version=\"1.0\" standalone=\"YES\"?><a/>", 1, 33,
         "standalone must be 'yes' or 'no'"},
        {"standalone before encoding",
         "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><a/>", 1, 37,
         "unexpected 'encoding'"},
        {"unknown pseudo-attribute", "<?xml version=\"1.0\" valid=\"no\"?><a/>", 1, 21,
         "unexpected 'valid'"},
        {"declaration after whitespace", " <?xml version=\"1.0\"?><a/>", 1, 4,
         "XML declaration not at the start"},
        {"declaration after a comment", "<!--c--><?xml version=\"1.0\"?><a/>", 1, 11,
         "XML declaration not at the start"},
        {"declaration after a processing instruction", "<?pi?><?xml version=\"1.0\"?><a/>", 1, 9,
         "XML declaration not at the start"},
        {"second declaration", "<?xml version=\"1.0\"?>\n<?xml version=\"1.0\"?><a/>", 2, 3,
         "XML declaration not at the start"},
        {"declaration after the root", "<a/><?xml version=\"1.0\"?>", 1, 7,
         "XML declaration not at the start"},
        {"declaration inside the root", "<a><?xml version=\"1.0\"?></a>", 1, 6,
         "XML declaration not at the start"},
        {"<?XML", "<?XML version=\"1.0\"?><a/>", 1, 3, "target 'XML' is reserved"},
        {"<?xmL", "<?xmL version=\"1.0\"?><a/>", 1, 3, "target 'xmL' is reserved"},
        {"processing instruction named XmL", "<a><?XmL x?></a>", 1, 6, "'XmL' is reserved"},
        {"processing instruction target not a name", "<a><?pitarget+++?></a>", 1, 14,
         "unexpected '+'"},
        {"processing instruction without a target", "<a><? x?></a>", 1, 6,
         "unexpected ' ' in a processing instruction target"},
        // Characters XML cannot carry, in every construct.
        {"form feed in text", "<a>x\fy</a>", 1, 5, "character U+000C is not allowed"},
        {"ESC in a value", "<a v=\"\x1B\"/>", 1, 7, "character U+001B"},
        {"C0 control in a comment", "<a><!-- \x01 --></a>", 1, 9, "character U+0001"},
        {"C0 control in a processing instruction", "<a><?pi \x02?></a>", 1, 9, "character U+0002"},
        {"C0 control in CDATA", "<a><![CDATA[\x03]]></a>", 1, 13, "character U+0003"},
        {"C0 control outside the root", "<a/>\x04", 1, 5, "character U+0004"},
        {"U+FFFE in text", "<a>\xEF\xBF\xBE</a>", 1, 4, "character U+FFFE"},
        {"U+FFFF in a value", "<a v=\"\xEF\xBF\xBF\"/>", 1, 7, "character U+FFFF"},
        {"encoded surrogate in text", "<a>\xED\xA0\x80</a>", 1, 4, "invalid UTF-8"},
        {"past U+10FFFF in a comment", "<a><!-- \xF4\x90\x80\x80 --></a>", 1, 9, "invalid UTF-8"},
        {"NUL after the root", "<a/>\0"s, 1, 5, "character U+0000"},
        {"NUL inside a value", "<a v=\"x\0y\"/>"s, 1, 8, "character U+0000"},
        {"UTF-16LE with BOM", "\xFF\xFE<\0a\0/\0>\0"s, 1, 1, "invalid UTF-8"},
        {"UTF-16BE with BOM", "\xFE\xFF\0<\0a\0/\0>"s, 1, 1, "invalid UTF-8"},
        {"UTF-16LE without BOM", "<\0a\0/\0>\0"s, 1, 1, "'<' that does not start a tag"},
        // Comments and text.
        {"'--' inside a comment", "<a><!-- a -- b --></a>", 1, 11, "'--' inside a comment"},
        {"comment ending in '--->'", "<a>\n<!-- a ---></a>", 2, 8, "'--' inside a comment"},
        {"']]>' in text", "<a>x]]>y</a>", 1, 5, "']]>' outside a CDATA section"},
        {"']]>' after a nested '<![CDATA['", "<a><![CDATA[x<![CDATA[y]]>z]]></a>", 1, 28,
         "']]>' outside"},
        {"raw '<' in text", "<a>1 < 2</a>", 1, 6, "'<' that does not start a tag"},
        {"'<!' inside the root", "<a><!x></a>", 1, 4, "'<!' that starts neither"},
        // Names and tags.
        {"name starting with a combining mark", "<\xCC\x81/>", 1, 2, "cannot start with U+0301"},
        {"name starting with U+00B7", "<\xC2\xB7/>", 1, 2, "cannot start with U+00B7"},
        {"attribute name starting with a combining mark", "<a \xCC\x81=\"1\"/>", 1, 4,
         "cannot start with U+0301"},
        {"attribute name starting with a digit", "<a 1b=\"x\"/>", 1, 4, "unexpected '1'"},
        {"attributes without whitespace between", "<a b=\"1\"c=\"2\"/>", 1, 9,
         "unexpected 'c' in a start tag"},
        {"attribute without a value", "<a b/>", 1, 4, "attribute b without a value"},
        {"value not in quotes", "<a b=c/>", 1, 6, "not in quotes"},
        {"unclosed root", "<a>\n<b/>", 1, 2, "element <a> is not closed"},
        {"unclosed start tag", "<a", 1, 3, "unexpected end of the document"},
        {"unclosed value", "<a v=\"x", 1, 6, "unclosed attribute value"},
        {"unclosed comment", "<a><!-- x", 1, 4, "unclosed comment"},
        {"unclosed CDATA section", "<a><![CDATA[", 1, 4, "unclosed CDATA section"},
        {"mismatched end tag", "<a>\n  <b></a>", 2, 8, "end tag </a> does not match <b>"},
        {"something else in an end tag", "<a></a x>", 1, 8, "unexpected 'x' in an end tag"},
        // References.
        {"raw '<' in a value", "<a v=\"<\"/>", 1, 7, "'<' in an attribute value"},
        {"unknown entity in a value", "<a v=\"&foo;\"/>", 1, 7, "unknown entity &foo;"},
        {"unknown entity in text", "<a>\n  <b>\n    &nbsp;</b></a>", 3, 5, "unknown entity &nbsp;"},
        {"bare '&' in a value", "<a v=\"a & b\"/>", 1, 9, "'&' that does not start a reference"},
        {"bare '&' in text", "<a>a & b</a>", 1, 6, "'&' that does not start a reference"},
        {"entity without ';'", "<a v=\"&amp\"/>", 1, 7, "'&' that does not start a reference"},
        {"&#0;", "<a v=\"x&#0;y\"/>", 1, 8, "&#0; to a character XML cannot carry"},
        {"&#x1; in text", "<a>&#x1;</a>", 1, 4, "&#x1; to a character"},
        {"high surrogate reference", "<a v=\"&#xD800;\"/>", 1, 7, "&#xD800; to a character"},
        {"low surrogate reference", "<a v=\"&#57343;\"/>", 1, 7, "&#57343; to a character"},
        {"&#xFFFE;", "<a v=\"&#xFFFE;\"/>", 1, 7, "&#xFFFE; to a character"},
        {"past U+10FFFF", "<a v=\"&#x110000;\"/>", 1, 7, "to a character XML cannot carry"},
        {"huge reference", "<a v=\"&#99999999999999999999;\"/>", 1, 7, "to a character"},
        {"reference without digits", "<a v=\"&#;\"/>", 1, 7, "malformed character reference &#;"},
        {"hex reference without digits", "<a v=\"&#x;\"/>", 1, 7, "malformed character reference"},
        {"upper-case X", "<a v=\"&#X41;\"/>", 1, 7, "malformed character reference &#X41;"},
        {"reference without ';'", "<a v=\"&#65\"/>", 1, 7, "malformed character reference &#65"},
        // Document type declarations.
        {"doctype with internal subset", "<!DOCTYPE a [<!ENTITY e \"boom\">]>\n<a v=\"&e;\"/>", 1,
         13, "with an internal subset"},
        {"doctype with empty internal subset", "<!DOCTYPE a []><a/>", 1, 13, "internal subset"},
        {"doctype with SYSTEM id", "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", 1, 13,
         "with an external identifier"},
        {"doctype with PUBLIC id", "<!DOCTYPE a PUBLIC \"-//x//y\" \"a.dtd\"><a/>", 1, 13,
         "external identifier"},
        {"doctype after the root", "<a/><!DOCTYPE a>", 1, 5, "document type declaration after"},
        {"two doctypes", "<!DOCTYPE a><!DOCTYPE a><a/>", 1, 13, "a second document type"},
        {"doctype inside the root", "<a><!DOCTYPE a></a>", 1, 4,
         "document type declaration inside"},
    };
    for (const Refused& c : cases)
        ExpectRefused(c);
}

// Each sequence that is not UTF-8 (and, last, the UTF-8 form of a character
// XML cannot carry) in each place where a document holds text. X marks the
// place; the column counts the characters before it.
TEST(XmlReaderTest, RefusesBytesThatAreNotUtf8Anywhere) {
    // The truncated sequences get their missing bytes from nowhere: in the places below they are
    // followed by an ASCII character or, after the root, by the end of the document, so the reader
    // has to notice the end of its input in the middle of a character. The last entry is
    // well-formed UTF-8 and is refused for the character it stands for, hence the other message
    // chosen below.
    const std::pair<const char*, std::string> sequences[] = {
        {"lone continuation byte", "\x80"},
        {"Latin-1 e-acute", "\xE9"},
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
    const char* const places[] = {
        "<a>\n<bX/></a>",          // element name
        "<a>\n<b cX=\"1\"/></a>",  // attribute name
        "<a>\n<b c=\"1X\"/></a>",  // value
        "<a>\nbX</a>",             // text
        "<a>\n<!--X--></a>",       // comment
        "<a>\n<?p X?></a>",        // processing instruction
        "<a>\n<![CDATA[X]]></a>",  // CDATA
        "<a/>\n X",                // after the root
        "<?xml version=\"1.0\"?>\n<!DOCTYPE aX><a/>",
    };
    for (const auto& s : sequences) {
        for (const std::string place : places) {
            std::string text = place;
            const std::size_t at = text.find('X');
            text.replace(at, 1, s.second);
            // The distance from the last line break is the column counted from 1. In
            // "<a>\n<bX/></a>" the break is at offset 3 and X at 6, which gives column 3: '<',
            // 'b', then the bad bytes. Searching after the replacement is fine, as none of the
            // sequences holds a line break.
            ExpectRefused({s.first, text, 2, at - text.rfind('\n', at),
                           s.second == "\xEF\xBF\xBE" ? "U+FFFE" : "invalid UTF-8"});
        }
    }
}

TEST(XmlReaderTest, TakesWellFormedDocuments) {
    const std::pair<const char*, std::string> cases[] = {
        {"plain root", "<a/>"},
        {"declaration, comments, PIs and whitespace around the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><?pi x?>\n<a/>\n<!-- c "
         "-->\n<?pi?>\n"},
        {"byte-order mark", "\xEF\xBB\xBF<a/>"},
        {"byte-order mark and declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>"},
        {"declaration naming UTF-8 in lower case",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a/>"},
        {"declaration in single quotes with standalone=\"no\"",
         "<?xml version='1.0' encoding='UTF-8' standalone='no'?><a/>"},
        {"declaration with blanks and a line break",
         "<?xml version = \"1.0\"\n encoding=\"UTF-8\" ?>\n<a/>"},
        {"bare doctype", "<!DOCTYPE a>\n<a/>"},
        {"bare doctype with trailing space", "<!DOCTYPE a >\n<a/>"},
        {"markup-like text in comments and PIs", "<a><!-- &x; < --><?pi &x; <?></a>"},
        {"comment holding '-'", "<a><!-- a-b - c --><!----></a>"},
        {"text holding ']]' and ']>'", "<a>]] ]> ]</a>"},
        {"CDATA inside the root", "<a><![CDATA[<&]]]]></a>"},
        {"processing instruction named like the declaration", "<?xml-stylesheet href=\"a\"?><a/>"},
        {"processing instruction holding '?'", "<a><?pi a?b ?\?></a>"},
        {"predefined entities and character references",
         "<a v=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x1F600;&#xe9;\">&amp;&#10;</a>"},
        {"single-quoted value and raw '>'", "<a v='\">'/>"},
        {"blanks around '='", "<a b = 'c' />"},
        {"tab and carriage return in a value", "<a v=\"x\ty\rz\"/>"},
        {"U+FFFD and DEL", "<a v=\"\xEF\xBF\xBD\x7F\">\xEF\xBF\xBD\x7F</a>"},
        {"largest character", "<a v=\"\xF4\x8F\xBF\xBF\"/>"},
        {"name starting with '_'", "<_a _b=\"1\"/>"},
        {"name starting with a non-ASCII letter", "<\xC3\xA9 \xE6\x97\xA5=\"1\"/>"},
        {"U+00B7 and a combining mark after the first character", "<a\xC2\xB7\xCC\x81/>"},
        {"end tag with a blank", "<a></a >"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        VelaXmlReader reader;
        EXPECT_NE(LoadText(reader, c.second), 0);
        EXPECT_NE(reader.GetRootElement(), nullptr);
        // Filled with values no load would produce, so that a GetLastError that answers 0 can be
        // seen to leave its argument alone.
        XmlError error{7, 7, L"untouched"};
        EXPECT_EQ(reader.GetLastError(error), 0) << Narrow(error.message);
        EXPECT_EQ(error.message, L"untouched");
    }
}

// Follows one reader through no load, a failed one, a good one and a failed one again. The state
// belongs to the latest Load: success has to clear what a failure left, and a reader that has not
// loaded anything has no error to give.
TEST(XmlReaderTest, LastErrorIsTheLastLoads) {
    VelaXmlReader reader;
    XmlError error{7, 7, L"untouched"};
    EXPECT_EQ(reader.GetLastError(error), 0);
    EXPECT_EQ(error.message, L"untouched");
    EXPECT_EQ(LoadText(reader, "<a>&x;</a>"), 0);
    ASSERT_NE(reader.GetLastError(error), 0);
    EXPECT_EQ(error.message, L"unknown entity &x;");

    // A copy says what its original says.
    VelaXmlReader copy(reader);
    // Starts zeroed and not from `error`, so the message compared below can only have come from
    // the copy.
    XmlError copied{};
    ASSERT_NE(copy.GetLastError(copied), 0);
    EXPECT_EQ(copied.message, error.message);

    ASSERT_NE(LoadText(reader, "<a/>"), 0);
    // The earlier failure wrote its own message into `error`, so the marker values have to be put
    // back before the next call can be shown to change nothing.
    error = {7, 7, L"untouched"};
    EXPECT_EQ(reader.GetLastError(error), 0);
    EXPECT_EQ(error.line, 7u);
    EXPECT_EQ(error.message, L"untouched");

    // A null buffer with a length is a failure with a message but without a place. Places count
    // from 1, so 0, 0 cannot be mistaken for one.
    EXPECT_EQ(reader.Load(nullptr, 4), 0);
    ASSERT_NE(reader.GetLastError(error), 0);
    EXPECT_EQ(error.line, 0u);
    EXPECT_EQ(error.column, 0u);
}

// A failure of the file itself has no place in it.
TEST(XmlReaderTest, SaysWhyAFileCannotBeLoaded) {
    vela_test::ScratchDir dir("reader");
    vela_test::WriteFile(dir.path() / "good.xml", "<a/>");
    vela_test::WriteFile(dir.path() / "bad.xml", "<a>\n&nbsp;</a>");
    vela_test::WriteFile(dir.path() / "large.xml", "");
    // One byte past the limit: 256 << 20 is 268,435,456, and the file gets 268,435,457. Growing an
    // empty file this way writes no data, which on file systems with sparse files takes next to no
    // disk space.
    fs::resize_file(dir.path() / "large.xml", (u64{256} << 20) + 1);
    fs::create_directory(dir.path() / "dir.xml");
    // A blocking open of a FIFO for reading waits until something opens it for writing, and
    // nothing here does. The load therefore has to refuse it without waiting, or the test hangs.
    // The mode lets the owner read and write it, so missing permission is not what stops the load.
    ASSERT_EQ(mkfifo((dir.path() / "fifo.xml").c_str(), 0600), 0);

    // The messages are compared whole, unlike those in ExpectRefused. The ends of the directory
    // and FIFO messages are the system's texts for EISDIR and EINVAL. A path below a regular file,
    // good.xml/below.xml, counts as a missing file. Only bad.xml is read far enough to fail at a
    // place, the '&' that opens its second line.
    const struct {
        std::wstring path;
        u64 line, column;
        const char* message;
    } cases[] = {
        {dir.File("missing.xml"), 0, 0, "no such file"},
        {dir.File("good.xml/below.xml"), 0, 0, "no such file"},
        {dir.File("large.xml"), 0, 0, "larger than 256 MiB"},
        {dir.File("dir.xml"), 0, 0, "cannot be read: Is a directory"},
        {dir.File("fifo.xml"), 0, 0, "cannot be read: Invalid argument"},
        {L"", 0, 0, "the path is not a valid file name"},
        {dir.File("bad.xml"), 2, 1, "unknown entity &nbsp;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        VelaXmlReader reader;
        // A good document goes in first, so the null root checked below shows that the failed load
        // dropped it and not merely that the reader started out empty.
        ASSERT_NE(reader.Load(dir.File("good.xml")), 0);
        EXPECT_EQ(reader.Load(c.path), 0);
        EXPECT_EQ(reader.GetRootElement(), nullptr);
        XmlError error{};
        ASSERT_NE(reader.GetLastError(error), 0);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(Narrow(error.message), c.message);
    }
}

TEST(XmlReaderTest, ConvertsUtf8ToWideExactly) {
    // U+00E9, U+20AC, U+FFFD and two characters past the Basic Multilingual Plane.
    VelaXmlReader reader;
    // The bytes cover sequences of two, three and four bytes in an element name, an attribute name
    // and a value. E2 82 AC, for example, gives 2 << 12 | 02 << 6 | 2C = U+20AC, and F0 9F 98 80
    // gives 1F << 12 | 18 << 6 | 00 = U+1F600. F4 8F BF BF is U+10FFFF, the largest character
    // there is.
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
    // Only the wanted child has an attribute. A lookup that found nothing passes null on and gets
    // null back, and one that stopped at <x/> finds no attribute, so a single check tells both
    // mistakes from success.
    EXPECT_NE(reader.GetFirstAttribute(reader.ChildElement(reader.GetRootElement(), &wanted)),
              nullptr);
}

TEST(XmlReaderTest, DecodesReferencesAndNormalisesValues) {
    // Decoding is a single pass: in "&amp;amp;" the first five characters give '&', and the "amp;"
    // after them is plain text, so the result is "&amp;" and not "&". Leading zeros in a number do
    // not matter, so &#x00043; is 0x43, 'C'. Blanks at the end of a value stay, as the two after
    // 'q' show.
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

// Runs of plain text are passed over many bytes at a time; what stops them
// is found and read the same wherever in a long run it falls.
TEST(XmlReaderTest, ReadsWhatEndsARunWhereverItFalls) {
    // Each entry pairs what is written with how it reads in a double-quoted value. The CR LF pair
    // is the one that shrinks, two bytes to one space, and the single quote must pass as text
    // because it does not close a value opened with a double quote.
    const std::pair<std::string, std::wstring> specials[] = {
        {"\xC3\xA9", L"\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"&amp;", L"&"},
        {"&#x1F600;", L"\U0001F600"},
        {"\t", L" "},
        {"\r\n", L" "},
        {"'", L"'"},
    };
    for (const auto& special : specials) {
        // Forty starts one byte apart cover every offset within a block of 8, 16 or 32 bytes,
        // wherever the value itself begins, including those where a sequence or a CR LF pair
        // straddles two blocks. Prefix and rest add up to 40, so at least one 'y' follows and the
        // reader has to get back into the run.
        for (std::size_t before = 0; before < 40; ++before) {
            const std::size_t after = 40 - before;
            SCOPED_TRACE(special.first + " after " + std::to_string(before));
            const std::string value =
                std::string(before, 'x') + special.first + std::string(after, 'y');
            const std::wstring expected =
                std::wstring(before, L'x') + special.second + std::wstring(after, L'y');
            EXPECT_EQ(RootValue("<a v=\"" + value + "\"/>"), expected);
            // The same run as text, in a comment, a processing instruction
            // and a CDATA section, where nothing of it is decoded.
            const std::string body = "<r>" + value + "<!--" + value + "--><?p " + value +
                                     "?><![CDATA[" + value + "]]></r>";
            // Only acceptance is checked for these four, as the reader's calls used here hand out
            // names and attributes but no text content.
            VelaXmlReader reader;
            EXPECT_TRUE(LoadText(reader, body)) << body;
        }
    }
    // A byte that is not UTF-8, wherever it falls in a long run of any kind,
    // is refused where it stands.
    const char* const places[] = {
        "<a v=\"R\"/>", "<a>R</a>", "<a><!--R--></a>", "<a><?p R?></a>", "<a><![CDATA[R]]></a>",
    };
    // All places are one line of ASCII, so the column is the byte offset plus one. In `<a v="R"/>`
    // the R is at offset 6; with 10 characters before the bad byte it stands at offset 16, column
    // 17. As in the table of places above, the marker must be the first capital R.
    for (const std::string place : places) {
        for (std::size_t before = 0; before < 40; ++before) {
            std::string text = place;
            const std::size_t at = text.find('R');
            text.replace(at, 1, std::string(before, 'x') + "\xFF" + std::string(40 - before, 'y'));
            ExpectRefused({"0xFF in a long run", text, 1, at + before + 1, "invalid UTF-8"});
        }
    }
}

// A name given twice does not make the load fail; both attributes are handed out and the choice is
// left to the caller. The x between them shows that they are not grouped by name either.
TEST(XmlReaderTest, HandsOutRepeatedAttributesInDocumentOrder) {
    VelaXmlReader reader;
    ASSERT_TRUE(LoadText(reader, "<a Version=\"1\" x=\"y\" Version=\"2\"/>"));
    EXPECT_EQ(Attributes(reader, reader.GetRootElement()),
              (std::vector<std::pair<std::wstring, std::wstring>>{
                  {L"Version", L"1"}, {L"x", L"y"}, {L"Version", L"2"}}));
}

// The first half runs on a reader without a document, so the calls have neither a handle nor a
// tree to work with. The second half uses a real root that has no attributes, children or
// siblings: the end of a list is the same null as a missing handle, which is what lets the loops
// in these tests stop on null alone.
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
    // The pointer is good but the length is 0. The length decides, so this is an empty document
    // and is refused, whatever the buffer holds.
    EXPECT_EQ(reader.Load(text, 0), 0);

    ASSERT_TRUE(LoadText(reader, "<a/>"));
    Element* root = reader.GetRootElement();
    EXPECT_EQ(reader.GetFirstAttribute(root), nullptr);
    EXPECT_EQ(reader.ChildElement(root, nullptr), nullptr);
    EXPECT_EQ(reader.NextElement(root, nullptr), nullptr);
}

// The place of every element and attribute, depth first in document order,
// each element followed by its attributes.
std::vector<std::pair<u64, u64>> Positions(XmlReader& reader, Element* element) {
    // An element's place is that of its name and not of its '<', so the root of "<r/>" is at 1, 2.
    // The order of the result matters: the expected lists below are written element, attributes,
    // then children. The function calls itself once per level, which suits shallow documents;
    // HandlesDeepNesting walks down with a loop instead.
    std::vector<std::pair<u64, u64>> out;
    u64 line = 0, column = 0;
    EXPECT_NE(reader.GetPosition(element, line, column), 0);
    out.emplace_back(line, column);
    for (Attribute* a = reader.GetFirstAttribute(element); a; a = reader.NextAttribute(a)) {
        EXPECT_NE(reader.GetPosition(a, line, column), 0);
        out.emplace_back(line, column);
    }
    for (Element* child = reader.ChildElement(element, nullptr); child;
         child = reader.NextElement(child, nullptr)) {
        const auto inner = Positions(reader, child);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

TEST(XmlReaderTest, GivesThePlaceOfEveryElementAndAttribute) {
    typedef std::vector<std::pair<u64, u64>> Places;
    const struct {
        const char* what;
        std::string text;
        Places places;
    } cases[] = {
        {"characters beyond ASCII before",
         "<r v=\"\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E\" w=\"1\"/>",
         {{1, 2}, {1, 4}, {1, 12}}},
        {"names beyond ASCII", "<\xC3\xA9 \xE5\x90\x8D=\"1\" x=\"2\"/>", {{1, 2}, {1, 4}, {1, 10}}},
        {"CR LF line ends", "<r>\r\n  <e a=\"1\"/>\r\n</r>", {{1, 2}, {2, 4}, {2, 6}}},
        {"lone CR line ends", "<r>\r<e\ra=\"1\"/></r>", {{1, 2}, {2, 2}, {3, 1}}},
        {"line ends right after names",
         "<r\nv=\"1\"\n><e\n\n  a\n=\"x\"/></r>",
         {{1, 2}, {2, 1}, {3, 3}, {5, 3}}},
        {"CR LF right after a name", "<\xC3\xA9\r\n \xC3\xBC=\"1\"/>", {{1, 2}, {2, 2}}},
        {"tabs count as one",
         "<r>\t<e\ta=\"1\"\t\tb=\"2\"/></r>",
         {{1, 2}, {1, 6}, {1, 8}, {1, 15}}},
        {"line ends inside values and text",
         "<r a=\"x\ny\r\nz\">&amp;\xC3\xA9\r<e b=\"\r\"/></r>",
         {{1, 2}, {1, 4}, {4, 2}, {4, 4}}},
        {"after a byte-order mark", "\xEF\xBB\xBF<r a=\"1\"/>", {{1, 2}, {1, 4}}},
        {"after the prolog",
         "<?xml version=\"1.0\"?>\n<!-- a\nb -->\r\n<!DOCTYPE r>\n<r/>",
         {{5, 2}}},
        {"attributes on later lines",
         "<r>\n  <e\n    a=\"1\"\n    b=\"2\"/>\n</r>",
         {{1, 2}, {2, 4}, {3, 5}, {4, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VelaXmlReader reader;
        ASSERT_TRUE(LoadText(reader, c.text));
        EXPECT_EQ(Positions(reader, reader.GetRootElement()), c.places);
        // A copy has to give the same places as the reader it was made from, so whatever they are
        // worked out from must be copied along with the tree.
        VelaXmlReader copy(reader);
        EXPECT_EQ(Positions(copy, copy.GetRootElement()), c.places);
    }
}

// The 1-based line and column of the byte at `offset` of `text`, counted the
// plain way.
std::pair<u64, u64> PlaceOf(const std::string& text, std::size_t offset) {
    // Goes over the text from its start for each call, independently of how the reader counts.
    // `offset` may be at most text.size(). A byte-order mark would count as a column here, though
    // not in the reader, so the text must not begin with one.
    u64 line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CR LF pair so that the two end one line. When the CR is the
            // last byte, text[i + 1] is the terminating NUL that std::string guarantees at size(),
            // so the look ahead stays within bounds.
            i += c == '\r' && text[i + 1] == '\n';
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            // Bytes of the form 10xxxxxx continue a character and are not counted. For C3 A9, C3 &
            // C0 is C0 and adds a column, while A9 & C0 is 80 and adds none.
            ++column;
        }
    }
    return {line, column};
}

// Documents made of every kind of separator, name, value and text, with the
// expected place of each name taken from where it was written.
TEST(XmlReaderTest, PlacesAgreeWithTheTextForManyDocuments) {
    const std::vector<std::string> spaces = {" ", "\t", "\n", "\r", "\r\n", " \r\n\t", "\n\r"};
    const std::vector<std::string> names = {"a", "\xC3\xA9l", "\xE5\x90\x8D", "x\xF0\x90\x80\x80"};
    const std::vector<std::string> values = {"", "\xC3\xBC", "&amp;", "a\nb", "\r\n", "&#x1F600;"};
    const std::vector<std::string> texts = {
        "", "t", "\xC3\xA9\r\n", "<!-- c\n -->", "&lt;\r", "<![CDATA[\n]]>", "<?p\r?>"};
    // The fixed seed gives the same documents on every run, so a failing round can be repeated.
    // The order of several picks within one expression is up to the compiler, so another compiler
    // may build other documents; the test still holds, because the expected places are measured on
    // the text as it was written.
    std::uint32_t seed = 12345;
    auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
        seed = seed * 1103515245u + 12345u;
        // The product wraps modulo 2^32 by design. In such a generator the low bits repeat after
        // short periods, so the choice is made from the upper 16.
        return from[(seed >> 16) % from.size()];
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::string text = pick(spaces);
        std::vector<std::pair<u64, u64>> expected;
        // Writes an element with up to two attributes and, `depth` allowing,
        // up to two children.
        std::function<void(int)> element = [&](int depth) {
            text += "<";
            // Nothing of the name is written yet, so the text's size is the offset at which it
            // will begin. Taking the place before appending is what makes it the name's and not
            // that of what follows.
            expected.push_back(PlaceOf(text, text.size()));
            // Kept in a variable because the end tag must repeat it; a second pick could give
            // another name and the document would be refused.
            const std::string name = pick(names);
            text += name;
            // The byte length of a picked value serves as the random number. The lengths 0, 2, 5,
            // 3, 2 and 9 leave 0, 2, 2, 0, 2 and 0, so an element gets either no attributes or
            // two. An entry added to `values` shifts these odds.
            const int attributes = static_cast<int>(pick(values).size() % 3);
            for (int i = 0; i < attributes; ++i) {
                text += pick(spaces);
                expected.push_back(PlaceOf(text, text.size()));
                // The index keeps the two names of one element apart, as two picks may be equal.
                // The blanks go on both sides of '=' and may hold line ends, which moves the place
                // of everything after them.
                text += pick(names) + std::to_string(i) + pick(spaces) + "=" + pick(spaces) + "\"" +
                        pick(values) + "\"";
            }
            text += pick(spaces) + ">" + pick(texts);
            // Lengths of 0, 1, 4, 11, 5, 13 and 6 bytes give 0, 1, 1, 2, 2, 1 and 0 children. At
            // depth 0 there are none, which ends the recursion: starting from 3, a document has at
            // most four levels and 1 + 2 + 4 + 8 = 15 elements.
            const int children = depth > 0 ? static_cast<int>(pick(texts).size() % 3) : 0;
            for (int i = 0; i < children; ++i)
                element(depth - 1);
            text += pick(texts) + "</" + name + pick(spaces) + ">";
        };
        element(3);
        text += pick(spaces);

        VelaXmlReader reader;
        ASSERT_TRUE(LoadText(reader, text)) << text;
        EXPECT_EQ(Positions(reader, reader.GetRootElement()), expected) << text;
        // Asking for places must not use up or change what they are worked out from, so a second
        // walk has to give the same list.
        EXPECT_EQ(Positions(reader, reader.GetRootElement()), expected) << "asked again";
        VelaXmlReader copy;
        // Assignment to an existing reader takes another way than the copy constructor, which the
        // test before this one covers, and has to carry the places over just as well.
        copy = reader;
        EXPECT_EQ(Positions(copy, copy.GetRootElement()), expected) << text;
    }
}

TEST(XmlReaderTest, NoPlaceWithoutAHandleOrADocument) {
    VelaXmlReader reader;
    u64 line = 7, column = 7;
    // GetPosition takes either kind of handle, so a bare nullptr would be ambiguous; the cast
    // picks the overload. A call without a place returns 0 and also sets both numbers to 0, unlike
    // GetLastError, which leaves its argument as it was.
    EXPECT_EQ(reader.GetPosition(static_cast<Element*>(nullptr), line, column), 0);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(column, 0u);

    ASSERT_TRUE(LoadText(reader, "<r a=\"1\"/>"));
    Element* root = reader.GetRootElement();
    Attribute* attribute = reader.GetFirstAttribute(root);
    line = column = 7;
    EXPECT_EQ(reader.GetPosition(static_cast<Attribute*>(nullptr), line, column), 0);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(column, 0u);
    // Handles into another reader's document have no place in this one.
    VelaXmlReader empty;
    EXPECT_EQ(empty.GetPosition(root, line, column), 0);
    EXPECT_EQ(empty.GetPosition(attribute, line, column), 0);

    // The failed load leaves the reader without a document, so handles taken before it no longer
    // belong to anything it holds. They are passed on purpose: the answer has to be 0 and not a
    // place from the earlier text.
    EXPECT_EQ(LoadText(reader, "<r a=\"&x;\"/>"), 0);
    line = column = 7;
    EXPECT_EQ(reader.GetPosition(root, line, column), 0);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(column, 0u);
    EXPECT_EQ(reader.GetPosition(attribute, line, column), 0);
}

TEST(XmlReaderTest, FindsChildrenAndSiblingsByName) {
    VelaXmlReader reader;
    // The attribute values number the root's children in document order, across text and a comment
    // that are not elements. The a inside the second child is marked "inner" so that a walk which
    // went down a level would show it.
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
        // The same name has to go to both calls, since NextElement does its own matching and keeps
        // nothing from ChildElement. A null name matches any element.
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

// Both ways of copying are tried, and the original is then loaded with another document. A copy
// that shared its tree or its text would afterwards read <b> and "second", or memory already given
// back.
TEST(XmlReaderTest, CopiesAreDeepAndIndependent) {
    VelaXmlReader original;
    ASSERT_TRUE(LoadText(original, "<a v=\"first\"><child/></a>"));
    VelaXmlReader copy(original);
    VelaXmlReader assigned;
    // The target holds a document of its own, so the assignment has to replace one and not just
    // fill an empty reader.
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
    // Equal content in different nodes: each reader owns its tree, so a handle from one is not a
    // handle into the other.
    EXPECT_NE(copy.GetRootElement(), assigned.GetRootElement());

    VelaXmlReader empty;
    // Copying from a reader without a document is a copy too, and leaves the target without one.
    copy = empty;
    EXPECT_EQ(copy.GetRootElement(), nullptr);
    const VelaXmlReader& same = assigned;
    // Assigning a reader to itself must keep its document, which an assignment that cleared the
    // target before reading the source would lose.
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

    // Three failures at different points: a bad reference in a value, a root still open at the
    // end, and no text at all. A good document is loaded before each one, so the null root shows
    // that nothing of it remains.
    for (const std::string& bad : {"<a v=\"&x;\"/>"s, "<a>"s, ""s}) {
        ASSERT_TRUE(LoadText(reader, "<c/>"));
        EXPECT_EQ(LoadText(reader, bad), 0);
        EXPECT_EQ(reader.GetRootElement(), nullptr);
    }
    ASSERT_TRUE(LoadText(reader, "<c/>"));
    EXPECT_EQ(reader.Load(nullptr, 0), 0);
    EXPECT_EQ(reader.GetRootElement(), nullptr);
}

// The manager gives the reader the buffer it read a file into; only a buffer
// offered, and only for a load of exactly its bytes, is taken, and the
// document read from it does not depend on what the caller does with it.
TEST(XmlReaderTest, TakesAnOfferedBufferOnlyForALoadOfItsBytes) {
    const std::string text = "<a b=\"c &amp; d\"><e/></a>";
    struct Case {
        const char* what;
        bool offered;
        bool sameBuffer;  // the load is of the offered buffer, not a copy of it
        bool taken;
    };
    const Case cases[] = {
        {"offered and loaded", true, true, true},
        {"not offered", false, true, false},
        {"another buffer of the same bytes loaded", true, false, false},
    };
    // The strings are made anew for each case, because a taken buffer is emptied. `bytes` and
    // `copy` hold equal text at different addresses, which is what the third case turns on: the
    // buffer itself has to match, not just what it holds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = text;
        const std::string copy = text;
        VelaXmlReader reader;
        {
            // `handed` lives only for this block, so Taken is asked before it ends, and the last
            // load of the loop body runs after it is gone.
            Vela::HandedDocument handed(bytes, c.offered);
            ASSERT_TRUE(LoadText(reader, c.sameBuffer ? bytes : copy));
            EXPECT_EQ(handed.Taken(), c.taken);
        }
        // A taken buffer leaves the caller's string empty; one that was not taken must come back
        // unchanged, even though the reader has read from it.
        EXPECT_EQ(bytes, c.taken ? "" : text);
        // Writes over the caller's string at its full former length. A reader that still pointed
        // into it would now read 'x' in place of the names and values checked below.
        bytes.assign(text.size(), 'x');
        Element* root = reader.GetRootElement();
        std::wstring name, value;
        ASSERT_TRUE(reader.GetAttribute(reader.GetFirstAttribute(root), name, value));
        EXPECT_EQ(value, L"c & d");
        ASSERT_TRUE(reader.GetElement(reader.ChildElement(root, nullptr), name));
        EXPECT_EQ(name, L"e");
        EXPECT_EQ(LoadText(reader, text), 1) << "a later load copies";
    }
}

TEST(XmlReaderTest, HandlesDeepNesting) {
    // One stack frame per level could exhaust the stack at this depth. That goes for loading and
    // copying, and also for taking the trees apart when `reader` and `copy` go out of scope at the
    // end of the test.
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
    // The root is the first <e>, so 99,999 steps reach the innermost <e> and the last one reaches
    // <leaf>. If a level is missing, `e` becomes null, the loop stops, and GetElement fails the
    // assertion below.
    for (int i = 0; i < kDepth && e; ++i)
        e = copy.ChildElement(e, nullptr);
    std::wstring name;
    ASSERT_TRUE(copy.GetElement(e, name));
    EXPECT_EQ(name, L"leaf");

    // The check for bad references reaches the deepest level too.
    const std::string::size_type at = text.find("x\"");
    // The first `x"` in the text is the leaf's value, as only <e> tags come before it. replace
    // changes `text` in place and returns it, so the whole changed document is loaded, and its one
    // bad reference lies below all 100,000 levels.
    EXPECT_EQ(LoadText(reader, text.replace(at, 1, "&bad;")), 0);
}

}  // namespace
