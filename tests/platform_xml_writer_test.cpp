// The XML writer: what it refuses, how it escapes, and when it gives the
// document out.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vela/platform/VelaXmlReader.h>
#include <vela/platform/VelaXmlWriter.h>

namespace {

using Vela::u64;
using Vela::VelaXmlReader;
using Vela::VelaXmlWriter;
using Vela::XmlReader;
using Vela::XmlWriter;

// A null buffer becomes an empty string, so a caller can test for a document not given out with
// empty(). The bytes are copied, so the result outlives the writer, which Document relies on when
// it returns the text of a local writer.
std::string Buffer(XmlWriter& writer) {
    u64 size = 0;
    const unsigned char* data = writer.GetXmlBuffer(size);
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// The finished document of a root named "r" with the given attributes.
std::string Document(const std::vector<std::pair<std::wstring, std::wstring>>& attributes) {
    // The checks here are EXPECT and not ASSERT because gtest's ASSERT macros return without a
    // value and so do not compile in a function that returns one. The root is left open, and
    // EndDocument closes it.
    VelaXmlWriter writer;
    EXPECT_TRUE(writer.BeginDocument());
    EXPECT_TRUE(writer.BeginElement(L"r"));
    for (const auto& a : attributes)
        EXPECT_TRUE(writer.WriteAttribute(a.first, a.second));
    EXPECT_TRUE(writer.EndDocument());
    return Buffer(writer);
}

// The root's attributes as the reader hands them out.
std::vector<std::pair<std::wstring, std::wstring>> ReadBack(const std::string& text) {
    // A text that fails to load gives the same empty list as a root without attributes, so a test
    // that expects no attributes needs a second check on the text itself.
    VelaXmlReader reader;
    std::vector<std::pair<std::wstring, std::wstring>> out;
    if (!reader.Load(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
        return out;
    // Attributes are collected in the order the reader gives them, so comparing two lists checks
    // the order as well as the names and values.
    for (XmlReader::Attribute* a = reader.GetFirstAttribute(reader.GetRootElement()); a;
         a = reader.NextAttribute(a)) {
        std::wstring name, value;
        EXPECT_TRUE(reader.GetAttribute(a, name, value));
        out.emplace_back(name, value);
    }
    return out;
}

std::wstring Wide(std::initializer_list<unsigned> codes) {
    std::wstring out;
    for (unsigned c : codes)
        out += static_cast<wchar_t>(c);
    return out;
}

TEST(XmlWriterTest, RoundTripsEveryCharacterXmlCanCarry) {
    // XML readers turn a literal tab or line break in an attribute value into a space, so the
    // whitespace entry comes back unchanged only if those characters go out as character
    // references. The non-ASCII entry reaches the edges of what is allowed: U+FFFD sits just below
    // the refused U+FFFE, and U+10FFFF is the last code point.
    const std::vector<std::pair<std::wstring, std::wstring>> attributes = {
        {L"special", L"& < > \" ' &amp; &#0; ]]>"},
        {L"whitespace", L"\t|\n|\r|\r\n|  lead and trail  "},
        {L"beyond_ascii", L"\u00E9\u20AC\uFFFD\U0001F600\U0010FFFF\u007F\u0085"},
        {L"empty", L""},
        {L"\u00E9l\u00E8ve-\U00010000", L"name outside ASCII"},
        {L"ns:x_y.z-1", L"punctuated name"},
    };
    const std::string text = Document(attributes);
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means the text starts with the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_EQ(ReadBack(text), attributes) << text;
    // Characters past the Basic Multilingual Plane go out as four-byte UTF-8.
    EXPECT_NE(text.find("\xF0\x9F\x98\x80"), std::string::npos);
}

// A writer whose refusal record a test can read.
class Probe : public VelaXmlWriter {
  public:
    using XmlWriter::GetRefusal;
};

// What a refused call leaves: the call gives 0, the document is never given
// out (even once finished), and the refusal names what was refused.
void ExpectRefused(Probe& writer, const std::wstring& name) {
    // The marker text tells a refusal that sets an empty name, as a refused EndElement does, from
    // one that leaves the string alone.
    std::wstring refused = L"(untouched)";
    EXPECT_NE(writer.GetRefusal(refused), 0);
    EXPECT_EQ(refused, name);
    // The document is finished first, so that the null buffer below comes from the refusal and not
    // from elements still open. The result is ignored because some callers arrive without a root,
    // where EndDocument itself gives 0.
    writer.EndDocument();
    // Starting from 99 shows that GetXmlBuffer sets the size to 0 itself when it gives nothing
    // out.
    u64 size = 99;
    EXPECT_EQ(writer.GetXmlBuffer(size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(XmlWriterTest, RefusesInvalidNames) {
    // Digits, '-' and '.' are refused here as first characters, while "ns:x_y.z-1" in the round
    // trip shows them accepted later in a name. U+00D7 falls in a gap between the letter ranges
    // XML allows in names, so a check for "anything above ASCII" would wrongly accept it.
    const std::wstring refused[] = {
        L"",
        L"1a",
        L"-a",
        L".a",
        L"a b",
        L"a<",
        L"a=",
        L"a\"",
        L"a&",
        L"a/",
        L"\u00D7",
        Wide({'a', 0}),
        Wide({0xD800}),
        Wide({'a', 0xDFFF}),
        Wide({0x110000}),
        Wide({0xFFFE}),
    };
    for (const std::wstring& name : refused) {
        SCOPED_TRACE(testing::PrintToString(name));
        // Element and attribute names must follow the same rules. Each try gets a new writer
        // because the first refusal stays on record, and a second one in the same document would
        // be reported under the earlier name.
        for (bool asAttribute : {false, true}) {
            Probe writer;
            ASSERT_TRUE(writer.BeginDocument());
            ASSERT_TRUE(writer.BeginElement(L"r"));
            EXPECT_EQ(asAttribute ? writer.WriteAttribute(name, L"v") : writer.BeginElement(name),
                      0);
            ExpectRefused(writer, name);
        }
    }
}

TEST(XmlWriterTest, RefusesValuesXmlCannotCarry) {
    // The control characters XML 1.0 can carry are tab, line feed and carriage return, so 1 and
    // 0x1F are refused. Where wchar_t is a signed 32-bit type, 0xFFFFFFFF becomes -1, which a
    // comparison against the upper limit alone would let through.
    const std::wstring refused[] = {
        Wide({'a', 0, 'b'}), Wide({1}),      Wide({0x1F}),     Wide({0xFFFE}),      Wide({0xFFFF}),
        Wide({'x', 0xD800}), Wide({0xDC00}), Wide({0x110000}), Wide({0xFFFFFFFFu}),
    };
    for (const std::wstring& value : refused) {
        SCOPED_TRACE(testing::PrintToString(value));
        Probe writer;
        ASSERT_TRUE(writer.BeginDocument());
        ASSERT_TRUE(writer.BeginElement(L"r"));
        ASSERT_TRUE(writer.WriteAttribute(L"before", L"1"));
        // The valid prefix puts the bad character well inside the value, so the refusal cannot
        // depend on the first character. The record holds the attribute's name, not its value.
        EXPECT_EQ(writer.WriteAttribute(L"bad", L"long prefix " + value), 0);
        ASSERT_TRUE(writer.WriteAttribute(L"after", L"2")) << "the document goes on";
        ExpectRefused(writer, L"bad");
    }
}

TEST(XmlWriterTest, RefusesARepeatedAttributeName) {
    // Enough attributes that a lookup structure beyond a short list is in play.
    for (int count : {1, 8, 9, 40}) {
        SCOPED_TRACE(count);
        // Steps of 7 pick early and late names: for 40 attributes the repeated ones are a0, a7,
        // a14, a21, a28 and a35; for 8 or 9 they are a0 and a7.
        for (int repeated = 0; repeated < count; repeated += 7) {
            Probe writer;
            ASSERT_TRUE(writer.BeginDocument());
            ASSERT_TRUE(writer.BeginElement(L"r"));
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(writer.WriteAttribute(L"a" + std::to_wstring(i), L"v"));
            const std::wstring name = L"a" + std::to_wstring(repeated);
            EXPECT_EQ(writer.WriteAttribute(name, L"again"), 0);
            ExpectRefused(writer, name);
        }
        // Names are compared exactly: case and a prefix make a new name, and
        // each element has names of its own.
        Probe writer;
        ASSERT_TRUE(writer.BeginDocument());
        ASSERT_TRUE(writer.BeginElement(L"r"));
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(writer.WriteAttribute(L"a" + std::to_wstring(i), L"v"));
        // "A0" differs from "a0" in case alone, and "a" is a prefix of all the names written so
        // far; both must count as new.
        EXPECT_TRUE(writer.WriteAttribute(L"A0", L"v"));
        EXPECT_TRUE(writer.WriteAttribute(L"a", L"v"));
        ASSERT_TRUE(writer.BeginElement(L"child"));
        EXPECT_TRUE(writer.WriteAttribute(L"a0", L"v"));
        ASSERT_TRUE(writer.EndDocument());
        std::wstring none;
        EXPECT_EQ(writer.GetRefusal(none), 0);
        // ReadBack looks at the root alone: its numbered attributes plus "A0" and "a", so 42 for a
        // count of 40. The child's "a0" is not counted.
        EXPECT_EQ(ReadBack(Buffer(writer)).size(), static_cast<std::size_t>(count) + 2);
    }
}

// Calls out of the shape of a document, each after a document was begun: the
// call is refused and the document is not given out.
TEST(XmlWriterTest, RefusesCallsOutOfTheShapeOfADocument) {
    const struct {
        const char* what;
        // Only the result of the last call is returned and checked; the calls before it just set
        // the scene. An EndElement has no name to report, so its cases expect an empty one.
        std::function<int(VelaXmlWriter&)> calls;  // the last call is the one refused
        std::wstring refused;
    } cases[] = {
        {"attribute without an element",
         [](VelaXmlWriter& w) { return w.WriteAttribute(L"a", L"v"); }, L"a"},
        {"end without an element", [](VelaXmlWriter& w) { return w.EndElement(); }, L""},
        {"attribute after a closed child, of a name written before",
         [](VelaXmlWriter& w) {
             // Closing the child makes "r" the current element again, and its names must still be
             // known then, or the second "early" would produce a start tag with a duplicate
             // attribute.
             w.BeginElement(L"r");
             w.WriteAttribute(L"early", L"v");
             w.BeginElement(L"child");
             w.EndElement();
             return w.WriteAttribute(L"early", L"again");
         },
         L"early"},
        {"second root",
         [](VelaXmlWriter& w) {
             // Once "r" is closed the document has its one root, so a further element has nowhere
             // to go.
             w.BeginElement(L"r");
             w.EndElement();
             return w.BeginElement(L"second");
         },
         L"second"},
        {"end after the root closed",
         [](VelaXmlWriter& w) {
             w.BeginElement(L"r");
             w.EndElement();
             return w.EndElement();
         },
         L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Probe writer;
        ASSERT_TRUE(writer.BeginDocument());
        EXPECT_EQ(c.calls(writer), 0);
        ExpectRefused(writer, c.refused);
    }
}

TEST(XmlWriterTest, WritesAttributesToTheInnermostElement) {
    VelaXmlWriter writer;
    ASSERT_TRUE(writer.BeginDocument());
    // Ending without a root fails but is not held against the document: the elements that follow
    // are accepted and the last EndDocument succeeds.
    EXPECT_EQ(writer.EndDocument(), 0) << "no root";
    ASSERT_TRUE(writer.BeginElement(L"r"));
    ASSERT_TRUE(writer.BeginElement(L"child"));
    EXPECT_TRUE(writer.WriteAttribute(L"own", L"v"));
    ASSERT_TRUE(writer.EndElement());
    ASSERT_TRUE(writer.EndElement());
    EXPECT_TRUE(writer.EndDocument());

    VelaXmlReader reader;
    const std::string text = Buffer(writer);
    ASSERT_TRUE(reader.Load(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    std::wstring name;
    // The root must have no attributes at all, which shows that "own" went to the child and not to
    // the element opened first.
    EXPECT_EQ(reader.GetFirstAttribute(reader.GetRootElement()), nullptr);
    XmlReader::Element* child = reader.ChildElement(reader.GetRootElement(), nullptr);
    ASSERT_TRUE(reader.GetElement(child, name));
    EXPECT_EQ(name, L"child");
    EXPECT_NE(reader.GetFirstAttribute(child), nullptr);
    EXPECT_EQ(reader.NextElement(child, nullptr), nullptr);
}

// An attribute written after an element's children goes into that element's
// start tag, after those written before it, however deep the children went;
// each element keeps its own names.
TEST(XmlWriterTest, AttributesAfterChildrenGoToTheElementsStartTag) {
    VelaXmlWriter writer;
    ASSERT_TRUE(writer.BeginDocument());
    ASSERT_TRUE(writer.BeginElement(L"r"));
    ASSERT_TRUE(writer.WriteAttribute(L"a", L"1"));
    ASSERT_TRUE(writer.BeginElement(L"outer"));
    ASSERT_TRUE(writer.BeginElement(L"inner"));
    ASSERT_TRUE(writer.WriteAttribute(L"own", L"x"));
    ASSERT_TRUE(writer.EndElement());
    // The value mixes characters that need escaping; the expected text below has them as &lt;
    // &amp; &quot; &#10; and &gt; in turn.
    ASSERT_TRUE(writer.WriteAttribute(L"late", L"<&\"\n>"));
    ASSERT_TRUE(writer.EndElement());
    ASSERT_TRUE(writer.WriteAttribute(L"b", L"2"));
    EXPECT_TRUE(writer.WriteAttribute(L"late", L"v")) << "a name of another element";
    ASSERT_TRUE(writer.BeginElement(L"next"));
    ASSERT_TRUE(writer.EndElement());
    ASSERT_TRUE(writer.WriteAttribute(L"c", L"3"));
    ASSERT_TRUE(writer.EndDocument());
    // Comparing the whole text fixes the layout too: four spaces per level, a short tag for an
    // element without children, and the root's attributes in the order written although children
    // came between them.
    EXPECT_EQ(Buffer(writer),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<r a=\"1\" b=\"2\" late=\"v\" c=\"3\">\n"
              "    <outer late=\"&lt;&amp;&quot;&#10;&gt;\">\n"
              "        <inner own=\"x\"/>\n"
              "    </outer>\n"
              "    <next/>\n"
              "</r>\n");

    // Enough attributes that a lookup structure beyond a short list is in
    // play, and an element's names found again after its children.
    for (int count : {3, 9, 40}) {
        SCOPED_TRACE(count);
        Probe probe;
        ASSERT_TRUE(probe.BeginDocument());
        ASSERT_TRUE(probe.BeginElement(L"r"));
        // Each round switches from the root's names to a child's and back. The child's "a0" must
        // not clash with the root's, nor may it displace the names the root has already written.
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(probe.WriteAttribute(L"a" + std::to_wstring(i), L"v"));
            ASSERT_TRUE(probe.BeginElement(L"child"));
            ASSERT_TRUE(probe.WriteAttribute(L"a0", L"child's own"));
            ASSERT_TRUE(probe.EndElement());
        }
        // The repeated name is the last one the root wrote, a39 for a count of 40, and a child
        // with names of its own was opened and closed after it.
        EXPECT_EQ(probe.WriteAttribute(L"a" + std::to_wstring(count - 1), L"again"), 0);
        ExpectRefused(probe, L"a" + std::to_wstring(count - 1));
        const std::string text = Buffer(probe);
        EXPECT_TRUE(text.empty());

        // The probe's document is lost to its refusal, so a second writer builds one that can be
        // read back. Here each attribute follows a child, and the order a0, a1, a2 and so on must
        // survive.
        VelaXmlWriter whole;
        ASSERT_TRUE(whole.BeginDocument());
        ASSERT_TRUE(whole.BeginElement(L"r"));
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(whole.BeginElement(L"child"));
            ASSERT_TRUE(whole.EndElement());
            ASSERT_TRUE(whole.WriteAttribute(L"a" + std::to_wstring(i), std::to_wstring(i)));
        }
        ASSERT_TRUE(whole.EndDocument());
        const auto back = ReadBack(Buffer(whole));
        ASSERT_EQ(back.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(back[i].first, L"a" + std::to_wstring(i));
    }
}

// A refusal belongs to its document: a new document, or a dropped one,
// starts clean, and a copy takes the refusal along.
TEST(XmlWriterTest, ARefusalLastsUntilTheDocumentEnds) {
    Probe writer;
    std::wstring name;
    // This call fails before any document exists, and the new document must not inherit a refusal
    // from it.
    EXPECT_EQ(writer.BeginElement(L"r"), 0) << "no document begun";
    ASSERT_TRUE(writer.BeginDocument());
    EXPECT_EQ(writer.GetRefusal(name), 0);
    ASSERT_TRUE(writer.BeginElement(L"r"));
    EXPECT_EQ(writer.BeginElement(L"bad name"), 0);
    // A second refusal does not replace the first: the record still says "bad name" and not "1".
    EXPECT_EQ(writer.BeginElement(L"1"), 0);
    // The copy is checked first, and finishing it must leave the original's own record in place
    // for the check that follows.
    Probe copy(writer);
    ExpectRefused(copy, L"bad name");
    ExpectRefused(writer, L"bad name");

    writer.Close();
    EXPECT_EQ(writer.GetRefusal(name), 0);
    ASSERT_TRUE(writer.BeginDocument());
    ASSERT_TRUE(writer.BeginElement(L"r"));
    EXPECT_EQ(writer.BeginElement(L"bad name"), 0);
    // Beginning again without Close drops the unfinished document together with its refusal, so
    // the new one can be finished and given out.
    ASSERT_TRUE(writer.BeginDocument());
    ASSERT_TRUE(writer.BeginElement(L"r"));
    ASSERT_TRUE(writer.EndDocument());
    EXPECT_EQ(writer.GetRefusal(name), 0);
    EXPECT_FALSE(Buffer(writer).empty());
}

// Indentation stops growing, so a deep document costs a constant number of
// bytes per level however deep it goes, and reads back whole.
TEST(XmlWriterTest, DeepDocumentsGrowLinearly) {
    // Uncapped indentation of four spaces per level would need about 20 billion bytes for the
    // start tags alone (4 times the sum of 0 to 99999). The limit below allows 16 million for the
    // whole text.
    constexpr int kDepth = 100000;
    VelaXmlWriter writer;
    ASSERT_TRUE(writer.BeginDocument());
    for (int i = 0; i < kDepth; ++i)
        ASSERT_TRUE(writer.BeginElement(L"e"));
    ASSERT_TRUE(writer.EndDocument());
    const std::string text = Buffer(writer);
    EXPECT_LT(text.size(), static_cast<std::size_t>(kDepth) * 160);

    VelaXmlReader reader;
    ASSERT_TRUE(reader.Load(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    int depth = 0;
    // Goes down one child at a time in a loop, so the test itself needs no stack per level. The
    // count matches only if no level was lost or closed early.
    for (XmlReader::Element* e = reader.GetRootElement(); e != nullptr;
         e = reader.ChildElement(e, nullptr))
        ++depth;
    EXPECT_EQ(depth, kDepth);
}

TEST(XmlWriterTest, TakesOnlyUtf8AsEncoding) {
    // Letter case is ignored but the name must match in full: a missing hyphen or a trailing space
    // is enough for a refusal.
    const std::pair<const char*, bool> encodings[] = {
        {"UTF-8", true},   {"utf-8", true},       {"Utf-8", true}, {"UTF8", false},
        {"UTF-16", false}, {"ISO-8859-1", false}, {"", false},     {"UTF-8 ", false},
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.first);
        VelaXmlWriter writer;
        EXPECT_EQ(writer.BeginDocument(std::string(e.first)) != 0, e.second);
        // A refused encoding leaves no document begun, so the next element is refused as well.
        EXPECT_EQ(writer.BeginElement(L"r") != 0, e.second);
    }
}

TEST(XmlWriterTest, GivesOutOnlyAFinishedDocument) {
    VelaXmlWriter writer;
    u64 size = 99;
    EXPECT_EQ(writer.GetXmlBuffer(size), nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(writer.BeginDocument());
    EXPECT_EQ(writer.GetXmlBuffer(size), nullptr) << "no root";
    ASSERT_TRUE(writer.BeginElement(L"r"));
    ASSERT_TRUE(writer.BeginElement(L"open"));
    EXPECT_EQ(writer.GetXmlBuffer(size), nullptr) << "elements left open";
    // EndDocument closes what is left open.
    ASSERT_TRUE(writer.EndDocument());
    // An empty list would also come from a text that failed to load, so the next line looks for
    // the inner element in the bytes.
    EXPECT_EQ(ReadBack(Buffer(writer)).size(), 0u);
    EXPECT_NE(Buffer(writer).find("<open/>"), std::string::npos);
    EXPECT_TRUE(writer.EndDocument()) << "finishing twice is harmless";
    writer.Close();
    EXPECT_EQ(writer.GetXmlBuffer(size), nullptr) << "closed";

    // A plain writer's document is finished once its root is closed.
    XmlWriter plain;
    // The base class needs no EndDocument: closing the root is what makes the buffer available,
    // and just before that it is still null.
    ASSERT_TRUE(plain.BeginDocument("UTF-8"));
    ASSERT_TRUE(plain.BeginElement(L"r"));
    ASSERT_TRUE(plain.WriteAttribute(L"k", L"v"));
    EXPECT_EQ(plain.GetXmlBuffer(size), nullptr);
    ASSERT_TRUE(plain.EndElement());
    EXPECT_EQ(ReadBack(Buffer(plain)),
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"k", L"v"}}));
}

TEST(XmlWriterTest, BuffersStayValidUntilTheWriterIsDestroyed) {
    VelaXmlWriter writer;
    // Each entry pairs the pointer handed out with a copy of its bytes taken at once, so a later
    // change to the buffer can be seen.
    std::vector<std::pair<const unsigned char*, std::string>> handedOut;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writer.BeginDocument());
        ASSERT_TRUE(writer.BeginElement(L"r"));
        // The value differs from round to round (a hundred '0', then '1', then '2'), so a buffer
        // reused for the next document would no longer match its copy.
        ASSERT_TRUE(writer.WriteAttribute(L"i", std::wstring(100, L'0' + i)));
        ASSERT_TRUE(writer.EndDocument());
        u64 size = 0;
        const unsigned char* data = writer.GetXmlBuffer(size);
        ASSERT_NE(data, nullptr);
        handedOut.emplace_back(data, std::string(reinterpret_cast<const char*>(data), size));
        EXPECT_EQ(writer.GetXmlBuffer(size), data) << "asking again gives the same bytes";
        // Closing after the second round checks that Close, like a new BeginDocument, leaves
        // earlier buffers alone.
        if (i == 1)
            writer.Close();
    }
    VelaXmlWriter copy(writer);
    // Assignment replaces the writer's state, yet the buffers it handed out before must stay
    // readable, also after one more document is begun.
    writer = copy;
    ASSERT_TRUE(writer.BeginDocument());
    for (const auto& h : handedOut)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.first), h.second.size()), h.second);
}

TEST(XmlWriterTest, CopiesTheDocumentBeingBuilt) {
    VelaXmlWriter writer;
    ASSERT_TRUE(writer.BeginDocument());
    ASSERT_TRUE(writer.BeginElement(L"r"));
    ASSERT_TRUE(writer.WriteAttribute(L"a", L"1"));
    VelaXmlWriter copy(writer);
    // The refused call needs a writer of its own, since the refusal would keep that document from
    // being given out. The other two go on to be finished.
    VelaXmlWriter probe(writer);
    ASSERT_TRUE(writer.WriteAttribute(L"b", L"2"));
    EXPECT_EQ(probe.WriteAttribute(L"a", L"again"), 0) << "a copy knows the names written";
    ASSERT_TRUE(copy.WriteAttribute(L"c", L"3"));
    ASSERT_TRUE(writer.EndDocument());
    ASSERT_TRUE(copy.EndDocument());
    // Neither document shows the attribute added to the other after the copy: "c" is absent here
    // and "b" is absent from the copy.
    EXPECT_EQ(ReadBack(Buffer(writer)),
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"a", L"1"}, {L"b", L"2"}}));
    EXPECT_EQ(ReadBack(Buffer(copy)),
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"a", L"1"}, {L"c", L"3"}}));
}

}  // namespace
