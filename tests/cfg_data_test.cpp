// CfgData loading and saving itself as a configuration document, in a file
// and in a memory buffer: round trips, every result code of both forms, the
// reset before every load, and who owns the bytes a buffer save hands out.

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vela/cfg/CfgData.h>

#include "support/SampleCfg.h"
#include "support/Scratch.h"

namespace {

using vela_test::ReadFile;
using vela_test::SampleCfg;
using vela_test::ScratchDir;
using vela_test::WriteFile;

// The tests fill a SampleCfg, run Save and Load on it, and compare the result code with what is
// left in value, items and loadedElement. Both calls answer 0 for success. Objects are given old
// content before a load wherever the reset matters, so one that was never touched cannot pass for
// one that was cleared or filled. Out-parameters of a failing buffer save start at a sentinel for
// the same reason. A buffer from a successful save is released by the test with delete[], and
// files go into the scratch directory of the fixture.
const Vela::u64 kCategory = 42;

// An empty text gives an empty vector, whose data() may be null, so the "empty" row of the table
// reaches the buffer Load with size 0 and possibly no pointer at all.
std::vector<unsigned char> Bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A filled object whose Reset and LoadXml calls start counting from zero.
SampleCfg Filled(const std::wstring& value) {
    SampleCfg data(kCategory, value);
    // Two items beside the value let a load prove that it clears a list as well as a plain field.
    data.items = {L"one", L"two"};
    return data;
}

// Saves `data` to a buffer and loads the buffer into `into`; the load's
// result, or -1 when the save failed.
int RoundTripThroughBuffer(SampleCfg& data, SampleCfg& into) {
    unsigned char* buffer = nullptr;
    Vela::u64 size = 0;
    // A failed save hands out no array, so there is nothing to free on this path. The -1 keeps a
    // save failure apart from the load result 1 that some tests expect.
    if (data.Save(buffer, size) != 0) {
        return -1;
    }
    // The result is held back so the buffer can be freed before returning. Callers look at `into`
    // only afterwards, so it must own what it loaded and not point into the buffer.
    int result = into.Load(buffer, size);
    delete[] buffer;
    return result;
}

// GoogleTest builds a new fixture object for each test, so `dir` is constructed anew every time
// and no test relies on files saved by another.
class CfgDataTest : public ::testing::Test {
  protected:
    ScratchDir dir{"data"};
};

TEST_F(CfgDataTest, ValuesSurviveFileAndBufferRoundTrips) {
    // These values are the ones XML handling tends to change. An unescaped tab or line end in an
    // attribute is read back as a blank, "&amp;" must return as five characters and not as one,
    // and the last value has a character beyond U+FFFF, which takes two units where wchar_t has 16
    // bits.
    const std::wstring values[] = {
        L"",
        L"plain",
        L"& < > \" ' &amp; ]]>",
        L"tab\tnew\nline\r\nend",
        L"  blanks kept  ",
        L"caf\u00e9 \u4e2d\u6587 \U0001F600",
    };
    for (const std::wstring& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        SampleCfg original = Filled(value);

        // The stale value matters most for the empty string: a load that skipped an empty value
        // would leave "stale" here and fail the comparison.
        SampleCfg fromBuffer(kCategory, L"stale");
        EXPECT_EQ(RoundTripThroughBuffer(original, fromBuffer), 0);
        EXPECT_EQ(fromBuffer.value, value);
        EXPECT_EQ(fromBuffer.items, original.items);

        // The name is the same for each value, so from the second turn on the save also has to
        // replace an existing file.
        const std::wstring path = dir.File("round.xml");
        ASSERT_EQ(original.Save(path), 0);
        SampleCfg fromFile(kCategory, L"stale");
        EXPECT_EQ(fromFile.Load(path), 0);
        EXPECT_EQ(fromFile.value, value);
        EXPECT_EQ(fromFile.items, original.items);
        EXPECT_EQ(fromFile.IsEqual(&original), 1);
    }
}

TEST_F(CfgDataTest, SavedDocumentIsFramedAndHandsTheContentToLoadXml) {
    SampleCfg data = Filled(L"v");
    const std::wstring path = dir.File("framed.xml");
    ASSERT_EQ(data.Save(path), 0);

    Vela::CfgXmlReader reader;
    // The XML reader answers nonzero for success, the reverse of CfgData, hence NE here and EQ 0
    // for the Load further down.
    ASSERT_NE(reader.Load(path), 0);
    std::wstring name;
    ASSERT_NE(reader.GetRootElement(), nullptr);
    reader.GetElement(reader.GetRootElement(), name);
    EXPECT_EQ(name, L"Sample");

    SampleCfg loaded(kCategory);
    ASSERT_EQ(loaded.Load(path), 0);
    EXPECT_EQ(loaded.loadedElement, L"Sample");
}

// One document given to both Load forms: the result, and the element LoadXml
// was given (none when it was not reached). Every load resets first, whatever
// the document.
struct LoadCase {
    const char* what;
    std::string document;
    // This matters only in rows whose frame is accepted. The rejected rows leave it at 0 and still
    // expect 1, so that 1 cannot have come from LoadXml.
    int loadXmlResult;
    int result;
    const wchar_t* loadXmlGiven;
};

// LoadXml's answer is passed on unchanged, be it 7, 1 or -3. An answer of 1 therefore looks like a
// rejected document, and only loadXmlGiven separates them: "Sample" when LoadXml was reached,
// empty when it was not.
const LoadCase kLoadCases[] = {
    {"configuration document", R"(<Configuration Version="1"><Sample value="x"/></Configuration>)",
     0, 0, L"Sample"},
    {"other first element", R"(<Configuration Version="1"><Other/></Configuration>)", 0, 0,
     L"Other"},
    {"LoadXml refuses", R"(<Configuration Version="1"><Sample value="x"/></Configuration>)", 7, 7,
     L"Sample"},
    {"LoadXml answers 1", R"(<Configuration Version="1"><Sample/></Configuration>)", 1, 1,
     L"Sample"},
    {"LoadXml answers a negative code", R"(<Configuration Version="1"><Sample/></Configuration>)",
     -3, -3, L"Sample"},
    {"not parsed", R"(<Configuration Version="1"><Sample/>)", 0, 1, L""},
    {"empty", "", 0, 1, L""},
    {"not XML", "key=value\n", 0, 1, L""},
    {"other root", R"(<Settings Version="1"><Sample/></Settings>)", 0, 1, L""},
    {"version 2", R"(<Configuration Version="2"><Sample/></Configuration>)", 0, 1, L""},
    {"extra root attribute", R"(<Configuration Version="1" Owner="x"><Sample/></Configuration>)", 0,
     1, L""},
    {"no content", R"(<Configuration Version="1"></Configuration>)", 0, 1, L""},
};

TEST_F(CfgDataTest, BothLoadFormsGiveTheSameResults) {
    const std::wstring path = dir.File("case.xml");
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.document);
        std::vector<unsigned char> bytes = Bytes(c.document);

        SampleCfg fromBuffer = Filled(L"old");
        // Set before Load, this has to outlive the reset that Load performs: if the reset put it
        // back to 0, the row with 7 would give 0.
        fromBuffer.loadXmlResult = c.loadXmlResult;
        EXPECT_EQ(fromBuffer.Load(bytes.data(), bytes.size()), c.result);
        SampleCfg fromFile = Filled(L"old");
        fromFile.loadXmlResult = c.loadXmlResult;
        EXPECT_EQ(fromFile.Load(path), c.result);

        for (const SampleCfg* data : {&fromBuffer, &fromFile}) {
            EXPECT_EQ(data->loadedElement, c.loadXmlGiven);
            // The check is against "old" and not for one exact value, because rows with value="x"
            // fill in a new one while others leave it empty. No row holds an item, so any item
            // found would be left from Filled.
            EXPECT_NE(data->value, L"old");
            EXPECT_TRUE(data->items.empty());
        }
    }
}

TEST_F(CfgDataTest, LoadWithoutADocumentResetsAndGivesOne) {
    SampleCfg missingFile = Filled(L"old");
    EXPECT_EQ(missingFile.Load(dir.File("absent.xml")), 1);
    SampleCfg directory = Filled(L"old");
    EXPECT_EQ(directory.Load(dir.path().wstring()), 1);
    SampleCfg emptyPath = Filled(L"old");
    EXPECT_EQ(emptyPath.Load(std::wstring()), 1);
    // The size claims 16 bytes that do not exist, so the pointer must be checked before anything
    // is read.
    SampleCfg nullBuffer = Filled(L"old");
    EXPECT_EQ(nullBuffer.Load(nullptr, 16), 1);
    SampleCfg emptyBuffer = Filled(L"old");
    // Here the pointer is valid and only the size says that there is no document.
    unsigned char byte = '<';
    EXPECT_EQ(emptyBuffer.Load(&byte, 0), 1);

    for (const SampleCfg* data :
         {&missingFile, &directory, &emptyPath, &nullBuffer, &emptyBuffer}) {
        EXPECT_EQ(data->loadedElement, L"");
        EXPECT_EQ(data->value, L"");
        EXPECT_TRUE(data->items.empty());
    }
}

// The reset happens before LoadXml and is not repeated when it fails: the value goes from "old" to
// "new" and the items from two to one, although the result is 9. A caller seeing a nonzero result
// cannot assume an empty object.
TEST_F(CfgDataTest, FailedLoadXmlKeepsWhatItFilledIn) {
    std::vector<unsigned char> bytes =
        Bytes(R"(<Configuration Version="1"><Sample value="new"><Item text="a"/></Sample>)"
              R"(</Configuration>)");
    SampleCfg data = Filled(L"old");
    data.loadXmlResult = 9;
    EXPECT_EQ(data.Load(bytes.data(), bytes.size()), 9);
    EXPECT_EQ(data.value, L"new");
    EXPECT_EQ(data.items, std::vector<std::wstring>{L"a"});
}

// Without content the save still writes the frame and answers 0, but a load needs a child element
// inside the root and gives 1, as in the "no content" row.
TEST_F(CfgDataTest, ObjectWithoutContentSavesButDoesNotLoadBack) {
    SampleCfg empty = Filled(L"x");
    empty.writeContent = false;
    const std::wstring path = dir.File("empty.xml");
    EXPECT_EQ(empty.Save(path), 0);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path)));
    SampleCfg loaded(kCategory);
    EXPECT_EQ(loaded.Load(path), 1);

    SampleCfg fromBuffer(kCategory);
    EXPECT_EQ(RoundTripThroughBuffer(empty, fromBuffer), 1);
    EXPECT_EQ(fromBuffer.loadedElement, L"") << "LoadXml is not called without content";
}

// A value or a name the writer refuses fails the save, whichever call of
// SaveXml met it: nothing is handed out and the old file stays as it was.
struct BadNameCfg : SampleCfg {
    BadNameCfg() : SampleCfg(kCategory) {}
    void SaveXml(Vela::CfgXmlWriter* writer) override {
        // An XML name cannot start with a digit or contain blanks. The results of both calls are
        // dropped here, so Save has to learn of the refusal from the writer itself.
        writer->BeginElement(L"1 not a name");
        writer->EndElement();
    }
};

TEST_F(CfgDataTest, RefusedContentFailsTheSave) {
    // U+0001 is not allowed in an XML 1.0 document, not even as a character reference, so escaping
    // cannot rescue this value.
    SampleCfg badValue = Filled(std::wstring(L"bell\x01"));
    BadNameCfg badName;
    // The cast gives both pointers one type, without which the braced list could not be deduced.
    for (SampleCfg* data : {&badValue, static_cast<SampleCfg*>(&badName)}) {
        const std::wstring path = dir.File("refused.xml");
        WriteFile(path, "previous");
        EXPECT_EQ(data->Save(path), 1);
        EXPECT_EQ(ReadFile(path), "previous");
        unsigned char sentinel = 0;
        unsigned char* buffer = &sentinel;
        Vela::u64 size = 77;
        EXPECT_EQ(data->Save(buffer, size), 1);
        // Pointer and size must both be untouched after a failure, so a caller that started with a
        // null pointer still holds null.
        EXPECT_EQ(buffer, &sentinel);
        EXPECT_EQ(size, 77u);
    }
}

TEST_F(CfgDataTest, SaveToAPathThatCannotBeWrittenGivesOne) {
    SampleCfg data = Filled(L"x");
    const std::wstring paths[] = {
        std::wstring(),
        dir.File("missing/sub.xml"),
        dir.path().wstring(),
    };
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(testing::PrintToString(path));
        EXPECT_EQ(data.Save(path), 1);
    }
    // The save must not create missing parent directories on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// SaveXml dropping the writer's document leaves nothing to take out.
TEST_F(CfgDataTest, SaveOfADroppedDocumentGivesOneAndWritesNothing) {
    SampleCfg data = Filled(L"x");
    data.closeWhileSaving = true;
    const std::wstring path = dir.File("dropped.xml");
    EXPECT_EQ(data.Save(path), 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
    const std::wstring existing = dir.File("existing.xml");
    WriteFile(existing, "previous");
    EXPECT_EQ(data.Save(existing), 1);
    EXPECT_EQ(ReadFile(existing), "previous");
    // Of the two failed saves only existing.xml may remain. A temporary file left behind would
    // make the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);

    unsigned char sentinel = 0;
    unsigned char* buffer = &sentinel;
    Vela::u64 size = 77;
    EXPECT_EQ(data.Save(buffer, size), 1);
    EXPECT_EQ(buffer, &sentinel);
    EXPECT_EQ(size, 77u);
}

TEST_F(CfgDataTest, EveryBufferSaveIsANewArrayOfTheCaller) {
    auto data = std::make_unique<SampleCfg>(Filled(L"shared"));
    // The value held before is overwritten, never freed: a stack address
    // would make a free fail loudly.
    unsigned char sentinel = 0;
    unsigned char* first = &sentinel;
    unsigned char* second = &sentinel;
    Vela::u64 firstSize = 0, secondSize = 0;
    ASSERT_EQ(data->Save(first, firstSize), 0);
    ASSERT_EQ(data->Save(second, secondSize), 0);
    ASSERT_NE(first, &sentinel);
    EXPECT_NE(first, second);
    EXPECT_GT(firstSize, 0u);
    ASSERT_EQ(firstSize, secondSize);
    EXPECT_EQ(std::string(first, first + firstSize), std::string(second, second + secondSize));
    // The object is destroyed before the arrays are read again, so they cannot depend on its
    // lifetime.
    data.reset();

    // The first array goes before the second is loaded, which must still work: the two share no
    // storage.
    delete[] first;
    SampleCfg loaded(kCategory);
    EXPECT_EQ(loaded.Load(second, secondSize), 0);
    EXPECT_EQ(loaded.value, L"shared");
    delete[] second;
}

TEST_F(CfgDataTest, CopiesTakeTheCategoryOfTheirSource) {
    SampleCfg source(7, L"x");
    SampleCfg copy(source);
    EXPECT_EQ(copy.GetCategory(), 7u);
    SampleCfg assigned(0);
    assigned = source;
    EXPECT_EQ(assigned.GetCategory(), 7u);

    // The largest u64 would not survive a pass through a narrower type.
    SampleCfg big(~Vela::u64{0});
    Vela::CfgData& base = assigned;
    // Through a CfgData reference the base's own assignment is chosen, so the category has to be
    // copied there and not only by SampleCfg.
    base = big;
    EXPECT_EQ(assigned.GetCategory(), ~Vela::u64{0});
}

}  // namespace
