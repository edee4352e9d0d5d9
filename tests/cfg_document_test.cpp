// The frame of a configuration document: which documents CfgXmlReader
// accepts and where it says the content begins, and how CfgXmlWriter opens
// and closes the root around the content.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vela/cfg/CfgXmlReader.h>
#include <vela/cfg/CfgXmlWriter.h>

namespace {

using Vela::CfgXmlReader;
using Vela::CfgXmlWriter;
using Vela::XmlReader;

// Both sides of the frame are checked by reading names back. ContentOf gives a text to
// CfgXmlReader and reports the element it takes as the start of the content, while ReadFrame
// parses a writer's bytes with VelaXmlReader, so the writer is not judged by the frame rules of
// CfgXmlReader. A writer is used in the order BeginDocument, elements, EndDocument, and its buffer
// is taken last. Loading and opening or closing elements answer nonzero for success. Texts are
// passed with their size, so no terminating zero is needed.
int LoadText(XmlReader& reader, const std::string& text) {
    return reader.Load(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The name of the element where the content begins, or "(rejected)".
std::wstring ContentOf(const std::string& document) {
    CfgXmlReader reader;
    // The result is not looked at: a text that does not parse has to show up as a null root, just
    // like a parsed document with the wrong frame.
    LoadText(reader, document);
    XmlReader::Element* content = reader.GetRootElement();
    std::wstring name;
    if (content == nullptr) {
        return L"(rejected)";
    }
    // No row of the table expects "(unreadable)", so an element whose name cannot be read fails
    // the comparison instead of passing as a rejection.
    return reader.GetElement(content, name) ? name : L"(unreadable)";
}

struct FrameCase {
    const char* what;
    std::string document;
    // Null marks a document that must be rejected.
    const wchar_t* content;
};

// "\xff" makes an attribute value that is not UTF-8: the reader refuses the
// whole document.
const FrameCase kFrameCases[] = {
    {"version and content", R"(<Configuration Version="1"><A/></Configuration>)", L"A"},
    {"declaration, BOM and layout",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<Configuration Version=\"1\">\n  <A/>\n</Configuration>\n",
     L"A"},
    {"no attribute at all", R"(<Configuration><A/></Configuration>)", L"A"},
    {"version given twice", R"(<Configuration Version="1" Version="1"><A/></Configuration>)", L"A"},
    {"first child of any name", R"(<Configuration Version="1"><Zed/><A/></Configuration>)", L"Zed"},
    {"text and comment before the child",
     R"(<Configuration Version="1">text<!-- note --><B x="1"/></Configuration>)", L"B"},

    {"root in lower case", R"(<configuration Version="1"><A/></configuration>)", nullptr},
    {"root in capitals", R"(<CONFIGURATION Version="1"><A/></CONFIGURATION>)", nullptr},
    {"another root", R"(<Config Version="1"><A/></Config>)", nullptr},
    {"version 2", R"(<Configuration Version="2"><A/></Configuration>)", nullptr},
    {"version 1.0", R"(<Configuration Version="1.0"><A/></Configuration>)", nullptr},
    {"version 01", R"(<Configuration Version="01"><A/></Configuration>)", nullptr},
    {"version with a blank after", R"(<Configuration Version="1 "><A/></Configuration>)", nullptr},
    {"version with a blank before", R"(<Configuration Version=" 1"><A/></Configuration>)", nullptr},
    {"empty version", R"(<Configuration Version=""><A/></Configuration>)", nullptr},
    {"version name in lower case", R"(<Configuration version="1"><A/></Configuration>)", nullptr},
    {"extra attribute after version", R"(<Configuration Version="1" Name="x"><A/></Configuration>)",
     nullptr},
    {"extra attribute before version",
     R"(<Configuration Name="x" Version="1"><A/></Configuration>)", nullptr},
    {"second version wrong", R"(<Configuration Version="1" Version="2"><A/></Configuration>)",
     nullptr},
    {"first version wrong", R"(<Configuration Version="2" Version="1"><A/></Configuration>)",
     nullptr},
    {"no child element", R"(<Configuration Version="1"/>)", nullptr},
    {"only text inside", R"(<Configuration Version="1">text</Configuration>)", nullptr},
    {"not parsed", R"(<Configuration Version="1"><A/>)", nullptr},
    {"empty document", "", nullptr},
    {"a value that is not UTF-8", "<Configuration Version=\"1\" Junk=\"\xff\"><A/></Configuration>",
     nullptr},
    {"a version that is not UTF-8", "<Configuration Version=\"\xff\"><A/></Configuration>",
     nullptr},
};

// The version is compared as exact text, not as a number: "1.0", "01" and "1 " are all refused. It
// may be absent or repeated, but each attribute that is present must be Version with the value
// "1", in whatever order they come, so "1" followed by "2" fails just as "2" followed by "1" does.
TEST(CfgXmlReaderTest, AcceptsOnlyTheConfigurationFrame) {
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.what);
        // Null is turned into the text ContentOf returns, because comparing a std::wstring with a
        // null pointer is undefined.
        EXPECT_EQ(ContentOf(c.document), c.content != nullptr ? c.content : L"(rejected)");
    }
}

TEST(CfgXmlReaderTest, GivesNothingWithoutADocument) {
    CfgXmlReader reader;
    EXPECT_EQ(reader.GetRootElement(), nullptr);

    ASSERT_NE(LoadText(reader, R"(<Configuration Version="1"><A/></Configuration>)"), 0);
    ASSERT_NE(reader.GetRootElement(), nullptr);
    // A failed load must also drop the document loaded before it. If the old one were kept, the
    // next call would still find A.
    ASSERT_EQ(LoadText(reader, "<Configuration"), 0);
    EXPECT_EQ(reader.GetRootElement(), nullptr);
}

TEST(CfgXmlReaderTest, CopiesCheckTheirOwnDocument) {
    CfgXmlReader original;
    ASSERT_NE(LoadText(original, R"(<Configuration Version="1"><A/></Configuration>)"), 0);
    CfgXmlReader copy(original);
    CfgXmlReader assigned;
    assigned = original;
    std::wstring name;
    for (CfgXmlReader* reader : {&copy, &assigned}) {
        XmlReader::Element* content = reader->GetRootElement();
        ASSERT_NE(content, nullptr);
        // A different address shows that the copy has its own elements and does not point into the
        // original's document.
        EXPECT_NE(content, original.GetRootElement());
        EXPECT_TRUE(reader->GetElement(content, name));
        EXPECT_EQ(name, L"A");
    }
}

// The root, its readable attributes and its child elements, as written.
struct Frame {
    std::wstring root;
    // A list of pairs keeps order and repeats, so an attribute written twice would be seen, which
    // a map would hide.
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    // Direct children only; an element nested deeper does not appear here.
    std::vector<std::wstring> children;
};

// Bytes that are missing or do not parse give an empty Frame, so the caller's comparison fails
// with a readable message instead of a null element being used. The buffer is not freed here,
// unlike the array from a buffer save of CfgData.
Frame ReadFrame(CfgXmlWriter& writer) {
    Frame frame;
    Vela::u64 size = 0;
    const unsigned char* bytes = writer.GetXmlBuffer(size);
    Vela::VelaXmlReader reader;
    if (bytes == nullptr || !reader.Load(bytes, size)) {
        return frame;
    }
    // VelaXmlReader gives the root itself, whereas CfgXmlReader would already give the first
    // element inside it.
    XmlReader::Element* root = reader.GetRootElement();
    reader.GetElement(root, frame.root);
    std::wstring name, value;
    for (auto* a = reader.GetFirstAttribute(root); a != nullptr; a = reader.NextAttribute(a)) {
        if (reader.GetAttribute(a, name, value)) {
            frame.attributes.emplace_back(name, value);
        }
    }
    // A null name means no filter: children of any name are walked, in document order.
    for (auto* e = reader.ChildElement(root, nullptr); e != nullptr;
         e = reader.NextElement(e, nullptr)) {
        reader.GetElement(e, name);
        frame.children.push_back(name);
    }
    return frame;
}

// A failing ASSERT leaves only this helper, and the calling test goes on. The macro needs a
// function that returns void, so a result cannot be handed back.
void WriteEmptyElement(CfgXmlWriter& writer, const std::wstring& name) {
    ASSERT_NE(writer.BeginElement(name), 0);
    ASSERT_NE(writer.EndElement(), 0);
}

// Readers copy and assign their document; a writer copies but is not
// assigned.
static_assert(std::is_copy_constructible_v<CfgXmlReader>);
static_assert(std::is_copy_assignable_v<CfgXmlReader>);
static_assert(std::is_copy_constructible_v<CfgXmlWriter>);
static_assert(!std::is_copy_assignable_v<CfgXmlWriter>);

TEST(CfgXmlWriterTest, WrapsTheContentInTheVersionedRoot) {
    CfgXmlWriter writer;
    ASSERT_NE(writer.BeginDocument(), 0);
    WriteEmptyElement(writer, L"A");
    WriteEmptyElement(writer, L"B");
    EXPECT_EQ(writer.EndDocument(), 1);

    Frame frame = ReadFrame(writer);
    EXPECT_EQ(frame.root, L"Configuration");
    // The whole list is compared, since one more attribute would make CfgXmlReader refuse the
    // document. The outer parentheses keep the macro from splitting its argument at the comma
    // inside the braces.
    EXPECT_EQ(frame.attributes, (decltype(frame.attributes){{L"Version", L"1"}}));
    EXPECT_EQ(frame.children, (std::vector<std::wstring>{L"A", L"B"}));
}

// B is opened inside A, so three elements are open when EndDocument is called: B, A and the root.
// Finding A as the only child shows that B stayed nested and did not end up beside it.
TEST(CfgXmlWriterTest, ContentLeftOpenIsClosedWithTheRoot) {
    CfgXmlWriter writer;
    ASSERT_NE(writer.BeginDocument(), 0);
    ASSERT_NE(writer.BeginElement(L"A"), 0);
    ASSERT_NE(writer.BeginElement(L"B"), 0);
    EXPECT_EQ(writer.EndDocument(), 1);
    EXPECT_EQ(ReadFrame(writer).children, std::vector<std::wstring>{L"A"});
}

// Content that closes the root itself still gives a document: finishing does
// not try to close the root a second time.
TEST(CfgXmlWriterTest, ContentThatClosedTheRootStillSaves) {
    CfgXmlWriter writer;
    ASSERT_NE(writer.BeginDocument(), 0);
    WriteEmptyElement(writer, L"A");
    // A is already closed, so this call closes Configuration itself.
    ASSERT_NE(writer.EndElement(), 0);
    EXPECT_EQ(writer.EndDocument(), 1);
    EXPECT_EQ(writer.EndDocument(), 1) << "finishing twice is harmless";
    EXPECT_EQ(ReadFrame(writer).children, std::vector<std::wstring>{L"A"});
}

// EndDocument answers 1 even when nothing was begun, so its result does not tell whether a
// document exists. The null buffer does.
TEST(CfgXmlWriterTest, EndDocumentWithoutADocumentGivesNothing) {
    CfgXmlWriter fresh;
    EXPECT_EQ(fresh.EndDocument(), 1);
    Vela::u64 size = 0;
    EXPECT_EQ(fresh.GetXmlBuffer(size), nullptr);
}

TEST(CfgXmlWriterTest, CloseDropsTheDocumentAndTheRoot) {
    CfgXmlWriter writer;
    ASSERT_NE(writer.BeginDocument(), 0);
    WriteEmptyElement(writer, L"Old");
    writer.Close();
    EXPECT_EQ(writer.EndDocument(), 1);
    Vela::u64 size = 0;
    EXPECT_EQ(writer.GetXmlBuffer(size), nullptr);

    // The writer can be used again after Close. Finding only "New" shows that the old content is
    // gone and that a root was opened afresh.
    ASSERT_NE(writer.BeginDocument(), 0);
    WriteEmptyElement(writer, L"New");
    writer.EndDocument();
    EXPECT_EQ(ReadFrame(writer).children, std::vector<std::wstring>{L"New"});
}

TEST(CfgXmlWriterTest, CopyTakesOverTheOpenRoot) {
    CfgXmlWriter idle;
    // The copy of an idle writer must not believe that a root is open: finishing it still yields
    // no buffer.
    CfgXmlWriter idleCopy(idle);
    idleCopy.EndDocument();
    Vela::u64 size = 0;
    EXPECT_EQ(idleCopy.GetXmlBuffer(size), nullptr);

    CfgXmlWriter begun;
    ASSERT_NE(begun.BeginDocument(), 0);
    // The copy is made while the root is open, so it has to take over both the unfinished document
    // and the knowledge that the root still needs closing. A is then written to the copy alone and
    // must land inside Configuration.
    CfgXmlWriter begunCopy(begun);
    WriteEmptyElement(begunCopy, L"A");
    EXPECT_EQ(begunCopy.EndDocument(), 1);
    Frame frame = ReadFrame(begunCopy);
    EXPECT_EQ(frame.root, L"Configuration");
    EXPECT_EQ(frame.children, std::vector<std::wstring>{L"A"});
}

}  // namespace
