// Configuration classes declared by their fields (CfgRecord): every field
// type and rule through a save and a load, defaults for missing and bad
// values, the warnings and refusals with their places, strict loading,
// unknown content kept through a save, and the manager's Check.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vela/cfg/CfgMgr.h>
#include <vela/cfg/CfgRecord.h>

#include "support/Scratch.h"

namespace {

using Vela::CfgError;
using Vela::u64;
using vela_test::ReadFile;
using vela_test::WriteFile;

// A Mode is stored as a word from the label table in SinkCfg::Fields, so an enumerator added here
// needs a label there as well. A value without a label makes the whole save fail, which a later
// test shows with the number 9.
enum class Mode { kAuto, kManual, kOff };

// A field rule in the form the records expect: an empty string accepts the value, and any other
// text is the reason, which ends up in the warning or refusal message. HandCfg calls it directly
// with the same meaning, so the wording here is part of the expected messages in several tests.
std::wstring TimeOfDay(const std::wstring& text) {
    // The length is tested first so that the indexing after it stays inside the text. For "7" the
    // expression stops at the size and text[2] is not read.
    const bool digits = text.size() == 5 && text[2] == L':' && std::iswdigit(text[0]) &&
                        std::iswdigit(text[1]) && std::iswdigit(text[3]) && std::iswdigit(text[4]);
    // The digit test must stand before the conversions, because std::stoi throws on text that does
    // not start with a number. "25:00" passes the digit test and fails here on 25 > 23; "23:59" is
    // the last value accepted.
    if (!digits || std::stoi(text.substr(0, 2)) > 23 || std::stoi(text.substr(3)) > 59) {
        return L"not a time of day";
    }
    return std::wstring();
}

// Kept an aggregate, without constructors, because the tests build lists with braces such as
// Preset{L"wide", 1.5}. The order of the members is therefore the order of the values in those
// braces.
struct Preset {
    std::wstring label;
    // The initialiser 0 differs from the declared default 1.0 and lies outside 1..30, so an item
    // whose field rules were not applied can be told from one that was loaded.
    double zoom = 0;
    template <class F>
    void Fields(F& f) {
        f(L"Label", label, L"");
        f(L"Zoom", zoom, 1.0, Vela::Range(1, 30));
    }
};

struct Camera {
    std::wstring name;
    int channel = 0;
    // Lists nest: each camera holds its own presets, and both levels go through the same kind of
    // Fields function. Round-trip and unknown-content tests use this second level to reach below
    // the direct children of the record.
    std::vector<Preset> presets;
    template <class F>
    void Fields(F& f) {
        f(L"Name", name, L"");
        f(L"Channel", channel, 1, Vela::Range(1, 64));
        f.List(L"Preset", presets);
    }
};

// A field of every type and every kind of rule.
class SinkCfg : public Vela::CfgRecord<SinkCfg> {
  public:
    static constexpr u64 kCategory = 3;
    // The three arguments are the key the manager finds the object by, the file name inside its
    // directory, and the element expected under Configuration. A file whose content element has
    // another name is refused, even though this class is not strict.
    SinkCfg() : CfgRecord(kCategory, L"sink.xml", L"Sink") {}

    // Several initialisers here differ on purpose of the test from the defaults in Fields: false
    // against true, 0 against 8554, kOff against kAuto. The defaults test would fail if
    // InitDefault left the members alone.
    bool enabled = false;
    int port = 0;
    unsigned short slot = 0;
    long long offset = 0;
    std::uint64_t bytes = 0;
    double ratio = 0;
    std::wstring address;
    // Narrow text is held as UTF-8 bytes and checked on saving: a broken sequence makes Save fail
    // instead of producing a document that cannot be read.
    std::string label;  // UTF-8
    Mode mode = Mode::kOff;
    std::wstring codec;
    std::wstring start;
    std::vector<Camera> cameras;

    // The order of the calls is the order of the attributes in the saved document. The tests
    // search for runs of neighbouring attributes, so a field inserted between two others changes
    // the strings they must expect.
    template <class F>
    void Fields(F& f) {
        f(L"Enabled", enabled, true);
        f(L"Port", port, 8554, Vela::Range(1, 65535));
        // No rule is given, so the limits of the type itself apply. For an unsigned short, "65536"
        // and "-1" are both reported as not in 0..65535, and neither wraps round to another port
        // of the range.
        f(L"Slot", slot, 7);
        f(L"Offset", offset, -5);
        // 1u << 20 is 1048576, and that written-out number is what the warning for an overflowing
        // Bytes value names as the value used.
        f(L"Bytes", bytes, 1u << 20);
        f(L"Ratio", ratio, 0.5, Vela::Range(0.0, 1.0));
        f(L"Address", address, L"0.0.0.0");
        f(L"Label", label, "caf\xC3\xA9");
        // Labels match with their case, so "Auto" is not "auto". The order of the pairs also shows
        // in the message, which lists auto, manual, off.
        f(L"Mode", mode, Mode::kAuto,
          Vela::Names({{Mode::kAuto, L"auto"}, {Mode::kManual, L"manual"}, {Mode::kOff, L"off"}}));
        f(L"Codec", codec, L"h264", Vela::OneOf(L"h264", L"h265"));
        f(L"Start", start, L"22:00", TimeOfDay);
        f.List(L"Camera", cameras);
    }
};

// With kStrict a bad value refuses the whole document with code 1, where SinkCfg would put in the
// default and warn. Port has the same range and default as in SinkCfg, so the two ways of treating
// one mistake can be compared.
class StrictCfg : public Vela::CfgRecord<StrictCfg> {
  public:
    static constexpr u64 kCategory = 4;
    StrictCfg() : CfgRecord(kCategory, L"strict.xml", L"Strict", Vela::kStrict) {}

    int port = 0;
    std::vector<Camera> cameras;
    template <class F>
    void Fields(F& f) {
        f(L"Port", port, 8554, Vela::Range(1, 65535));
        f.List(L"Camera", cameras);
    }
};

// A record whose held object refuses a file that a new object took: the
// load that fails is the `failOn`-th from now.
class FlakyCfg : public Vela::CfgRecord<FlakyCfg> {
  public:
    static constexpr u64 kCategory = 6;
    FlakyCfg() : CfgRecord(kCategory, L"flaky.xml", L"Flaky") {}
    // The counter is static because the manager makes its new objects itself and a test has no
    // other way to reach them. All FlakyCfg objects share it, so it counts loads across objects,
    // not loads of one object.
    static int& FailOn() {
        static int failOn = 0;
        return failOn;
    }

    int port = 0;
    template <class F>
    void Fields(F& f) {
        f(L"Port", port, 8554, Vela::Range(1, 65535));
    }
    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override {
        // The counter drops on each call and only the call that brings it to 0 refuses with 9. Set
        // to 2, it goes 2 to 1 and loads, then 1 to 0 and refuses. Left at 0, it goes to -1 and
        // below, so ordinary loads pass.
        return --FailOn() == 0 ? 9 : CfgRecord::LoadXml(reader, element);
    }
};

// A class written by hand that says why it refuses, and what it warns of.
class HandCfg : public Vela::CfgData {
  public:
    static constexpr u64 kCategory = 5;
    HandCfg() : CfgData(kCategory) {}

    std::wstring start = L"22:00";
    std::wstring stop = L"06:00";

    void GetFileName(std::wstring& name) override { name = L"hand.xml"; }
    // The cast gives null for a null pointer and for an object of another class alike, so both
    // compare as unequal without a separate test.
    int IsEqual(const CfgData* other) override {
        auto* that = dynamic_cast<const HandCfg*>(other);
        return that != nullptr && that->start == start && that->stop == stop;
    }
    // This class takes no copies. It answers with 104, the same code the records give when asked
    // to copy from null or from another class.
    int CopyFrom(const CfgData*) override { return 104; }
    CfgData* Clone() override { return new HandCfg(*this); }
    // Assigning a fresh object brings back the member initialisers, so the defaults are written in
    // one place, at the members.
    void InitDefault() override { *this = HandCfg(); }
    void Reset() override { InitDefault(); }
    // The return value is the class's own refusal code: the manager's Load returns it unchanged
    // and stores it in CfgError::code. The numbers 4 and 5 let a test tell a bad Start from an
    // unwanted child element.
    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override {
        std::wstring name, value;
        for (auto* a = reader->GetFirstAttribute(element); a; a = reader->NextAttribute(a)) {
            reader->GetAttribute(a, name, value);
            if (name == L"Start") {
                if (!TimeOfDay(value).empty()) {
                    // Refuse attaches the place and the reason to the attribute, and the return
                    // right after it ends the load before start is assigned. The manager later
                    // puts the path, line and column in front of this text.
                    reader->Refuse(a, L"not a time of day");
                    return 4;
                }
                start = value;
            } else if (name == L"Stop") {
                if (!TimeOfDay(value).empty()) {
                    // A warning does not stop the loop: stop is left as it is, which in a new
                    // object is 06:00 as the message says, and the load still ends with 0.
                    reader->Warn(a, L"not a time of day; 06:00 used");
                } else {
                    stop = value;
                }
            }
        }
        if (reader->ChildElement(element, nullptr) != nullptr) {
            // The refusal points at the child, not at its parent. The place is that of the
            // element's name: in "  <Hand><" the bracket is column 9, so the name is reported at
            // column 10.
            reader->Refuse(reader->ChildElement(element, nullptr), L"holds no elements");
            return 5;
        }
        return 0;
    }
    void SaveXml(Vela::CfgXmlWriter* writer) override {
        writer->BeginElement(L"Hand");
        writer->WriteAttribute(L"Start", start);
        writer->WriteAttribute(L"Stop", stop);
        writer->EndElement();
    }
};

class HandCreator : public Vela::CfgDataCreator {
  public:
    u64 GetCategory() override { return HandCfg::kCategory; }
    Vela::CfgData* NewCfgData() override { return new HandCfg; }
};

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration Version=\"1\">\n";
const std::string kTail = "</Configuration>\n";

std::string Document(const std::string& content) {
    return kHead + content + kTail;
}

// The column of the character after `prefix`, which is UTF-8.
u64 ColumnAfter(const std::string& prefix) {
    // Columns count from 1, so an empty prefix gives 1, the first character of the line.
    u64 column = 1;
    for (unsigned char c : prefix) {
        // A UTF-8 continuation byte has the bits 10xxxxxx and adds nothing, while any other byte
        // starts a character and adds one. For "a\xC3\xA9" the column goes 1, 2, 3 and stays at 3
        // on the last byte.
        column += (c & 0xC0) != 0x80;
    }
    return column;
}

std::string Narrow(const std::wstring& text) {
    return Vela::ToUtf8(text);
}

// The document an object saves, as text.
std::string Saved(Vela::CfgData& object) {
    unsigned char* buffer = nullptr;
    u64 size = 0;
    if (object.Save(buffer, size) != 0) {
        return "<not saved>";
    }
    // Save hands over an array the caller must free, so it is owned before the string is built and
    // is released even if that throws. The size is passed along because the string is made from a
    // length, not from a terminator.
    std::unique_ptr<unsigned char[]> owned(buffer);
    return std::string(reinterpret_cast<char*>(buffer), size);
}

int LoadText(Vela::CfgData& object, const std::string& text) {
    // Load takes a pointer to bytes it may write to, so it gets a private copy and the caller's
    // text stays usable for comparing afterwards.
    std::string copy = text;
    return object.Load(reinterpret_cast<unsigned char*>(&copy[0]), copy.size());
}

class CfgRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        factory.AddCreator(new Vela::CfgCreatorFor<SinkCfg>);
        factory.AddCreator(new Vela::CfgCreatorFor<StrictCfg>);
        factory.AddCreator(new HandCreator);
        factory.AddCreator(new Vela::CfgCreatorFor<FlakyCfg>);
        mgr.SetDataFactory(&factory);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a manager
        // without its directory. The factory is set before any load because it makes the objects
        // the loads fill.
        ASSERT_EQ(mgr.SetDir(dir.Wide()), 0);
    }

    std::string PathOf(const std::string& name) const { return (dir.path() / name).string(); }

    template <class T>
    boost::shared_ptr<T> Held() {
        // The result of GetCfgData is dropped: if nothing is held, the pointer stays empty and so
        // does the cast one. What comes back is the held object itself, not a copy, so a test can
        // change a field through it and see the change in the next mgr.Save.
        boost::shared_ptr<Vela::CfgData> object;
        mgr.GetCfgData(T::kCategory, object);
        return boost::dynamic_pointer_cast<T>(object);
    }

    std::vector<CfgError> Warnings(u64 category) {
        std::vector<CfgError> warnings;
        mgr.GetWarnings(category, warnings);
        return warnings;
    }

    // Members are destroyed in reverse order: first the manager, then the factory it points to,
    // and the scratch directory last. Keep that order, so the manager does not outlive what it
    // uses.
    vela_test::ScratchDir dir{"record"};
    Vela::CfgDataFactory factory;
    Vela::CfgMgr mgr;
};

TEST_F(CfgRecordTest, EveryFieldTypeAndRuleGoesThroughASaveAndALoad) {
    SinkCfg saved;
    saved.InitDefault();
    saved.enabled = false;
    saved.port = 65535;
    saved.slot = 65535;
    saved.offset = std::numeric_limits<long long>::min();
    saved.bytes = std::numeric_limits<std::uint64_t>::max();
    // 0.1 has no exact binary form. The test wants it written as the short "0.1" and still read
    // back as the very same double, so the comparison below is exact and has no tolerance.
    saved.ratio = 0.1;
    // The text mixes characters that must be escaped in an attribute (&, < and the quotes) with
    // characters of different encoded lengths, the last of them outside the 16-bit range and thus
    // a surrogate pair where wchar_t is 16 bits wide.
    saved.address = L"caf\u00E9 & <\u20AC> \"q\" \U0001F600";
    saved.label = "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80";
    saved.mode = Mode::kManual;
    saved.codec = L"h265";
    saved.start = L"07:30";
    saved.cameras = {Camera{L"door", 2, {Preset{L"wide", 1.5}, Preset{L"near", 30}}},
                     Camera{L"yard", 64, {}}};
    const std::string text = Saved(saved);
    // The run stops before Address, so the exact escaping of that value is not fixed here; only
    // its survival through the load is. The next search picks up again at Label.
    EXPECT_NE(text.find("<Sink Enabled=\"false\" Port=\"65535\" Slot=\"65535\" "
                        "Offset=\"-9223372036854775808\" Bytes=\"18446744073709551615\" "
                        "Ratio=\"0.1\" "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Label=\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\" Mode=\"manual\" "
                        "Codec=\"h265\" Start=\"07:30\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<Camera Name=\"door\" Channel=\"2\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<Preset Label=\"near\" Zoom=\"30\"/>"), std::string::npos) << text;

    SinkCfg loaded;
    ASSERT_EQ(LoadText(loaded, text), 0);
    // IsEqual alone could hide a field it does not compare, so the values at the edges of their
    // types are also checked one by one.
    EXPECT_TRUE(loaded.IsEqual(&saved));
    EXPECT_EQ(loaded.offset, saved.offset);
    EXPECT_EQ(loaded.bytes, saved.bytes);
    EXPECT_EQ(loaded.ratio, 0.1);
    EXPECT_EQ(loaded.address, saved.address);
    EXPECT_EQ(loaded.label, saved.label);
    EXPECT_EQ(loaded.mode, Mode::kManual);
    ASSERT_EQ(loaded.cameras.size(), 2u);
    ASSERT_EQ(loaded.cameras[0].presets.size(), 2u);
    EXPECT_EQ(loaded.cameras[0].presets[0].zoom, 1.5);
    EXPECT_EQ(loaded.cameras[1].channel, 64);

    // Clone and CopyFrom copy it all; a change of any field shows in IsEqual.
    std::unique_ptr<Vela::CfgData> clone(loaded.Clone());
    EXPECT_TRUE(clone->IsEqual(&saved));
    SinkCfg copy;
    EXPECT_EQ(copy.CopyFrom(clone.get()), 0);
    EXPECT_TRUE(copy.IsEqual(&saved));
    // The change is made at the deepest level, a preset inside a camera, so the comparison has to
    // go through both lists to notice it.
    copy.cameras[0].presets[1].label = L"far";
    EXPECT_FALSE(copy.IsEqual(&saved));
    StrictCfg other;
    EXPECT_FALSE(copy.IsEqual(&other));
    EXPECT_EQ(copy.CopyFrom(&other), 104);
    EXPECT_EQ(copy.CopyFrom(nullptr), 104);
}

TEST_F(CfgRecordTest, DefaultsAreEachFieldsOwn) {
    SinkCfg defaults;
    defaults.InitDefault();
    EXPECT_TRUE(defaults.enabled);
    EXPECT_EQ(defaults.port, 8554);
    EXPECT_EQ(defaults.slot, 7);
    EXPECT_EQ(defaults.offset, -5);
    EXPECT_EQ(defaults.bytes, 1u << 20);
    EXPECT_EQ(defaults.ratio, 0.5);
    EXPECT_EQ(defaults.address, L"0.0.0.0");
    EXPECT_EQ(defaults.label, "caf\xC3\xA9");
    EXPECT_EQ(defaults.mode, Mode::kAuto);
    EXPECT_EQ(defaults.codec, L"h264");
    EXPECT_EQ(defaults.start, L"22:00");
    EXPECT_TRUE(defaults.cameras.empty());

    // What the creator makes starts at the defaults too.
    std::unique_ptr<Vela::CfgData> made(Vela::CfgCreatorFor<SinkCfg>().NewCfgData());
    EXPECT_TRUE(made->IsEqual(&defaults));
    std::wstring name;
    made->GetFileName(name);
    EXPECT_EQ(name, L"sink.xml");
}

// A file written before a field existed loads with that field's default,
// with no warning: nothing in it is wrong.
TEST_F(CfgRecordTest, MissingFieldsTakeTheirDefaults) {
    WriteFile(dir.path() / "sink.xml",
              Document("  <Sink Port=\"9000\"><Camera Name=\"door\"/></Sink>\n"));
    ASSERT_EQ(mgr.Load(u64{SinkCfg::kCategory}), 0);
    auto sink = Held<SinkCfg>();
    SinkCfg expected;
    expected.InitDefault();
    expected.port = 9000;
    expected.cameras = {Camera{L"door", 1, {}}};
    EXPECT_TRUE(sink->IsEqual(&expected));
    std::vector<CfgError> warnings;
    // 121 is the manager's answer when it has no record to give. GetLastError uses the same number
    // when there was no error.
    EXPECT_EQ(mgr.GetWarnings(SinkCfg::kCategory, warnings), 121);
}

// A bad value costs only itself: its field takes the default, everything
// else loads, the load succeeds, and a warning names the place and value.
TEST_F(CfgRecordTest, ABadValueCostsOnlyItself) {
    struct Case {
        std::string attribute;
        std::wstring message;  // after the place
    };
    // Integers must be in plain decimal form: a plus sign, spaces, a leading zero, hex and
    // exponents are all refused. The type's limits come before the field's range, so the 23-digit
    // Port is reported against the limits of int, not 1..65535. In the messages a text default
    // stands in quotes and a number or label does not.
    const Case cases[] = {
        {"Port=\"99999\"", L"Port=\"99999\": not in 1..65535; 8554 used"},
        {"Port=\"0\"", L"Port=\"0\": not in 1..65535; 8554 used"},
        {"Port=\"+80\"", L"Port=\"+80\": not an integer; 8554 used"},
        {"Port=\" 80\"", L"Port=\" 80\": not an integer; 8554 used"},
        {"Port=\"80 \"", L"Port=\"80 \": not an integer; 8554 used"},
        {"Port=\"080\"", L"Port=\"080\": not an integer; 8554 used"},
        {"Port=\"0x50\"", L"Port=\"0x50\": not an integer; 8554 used"},
        {"Port=\"1e3\"", L"Port=\"1e3\": not an integer; 8554 used"},
        {"Port=\"\"", L"Port=\"\": not an integer; 8554 used"},
        {"Port=\"99999999999999999999999\"",
         L"Port=\"99999999999999999999999\": not in -2147483648..2147483647; 8554 used"},
        {"Slot=\"-1\"", L"Slot=\"-1\": not in 0..65535; 7 used"},
        {"Slot=\"65536\"", L"Slot=\"65536\": not in 0..65535; 7 used"},
        {"Offset=\"-9223372036854775809\"",
         L"Offset=\"-9223372036854775809\": not in "
         L"-9223372036854775808..9223372036854775807; -5 used"},
        {"Bytes=\"18446744073709551616\"",
         L"Bytes=\"18446744073709551616\": not in 0..18446744073709551615; 1048576 used"},
        {"Ratio=\"1e999\"",
         L"Ratio=\"1e999\": too large or too small in magnitude for a double; 0.5 used"},
        {"Ratio=\"1e-999\"",
         L"Ratio=\"1e-999\": too large or too small in magnitude for a double; 0.5 used"},
        {"Ratio=\"nan\"", L"Ratio=\"nan\": not a number; 0.5 used"},
        {"Ratio=\"inf\"", L"Ratio=\"inf\": not a number; 0.5 used"},
        {"Ratio=\".5\"", L"Ratio=\".5\": not a number; 0.5 used"},
        {"Ratio=\"0,5\"", L"Ratio=\"0,5\": not a number; 0.5 used"},
        {"Ratio=\"1.5\"", L"Ratio=\"1.5\": not in 0..1; 0.5 used"},
        {"Enabled=\"yes\"", L"Enabled=\"yes\": not \"true\" or \"false\"; true used"},
        {"Enabled=\"1\"", L"Enabled=\"1\": not \"true\" or \"false\"; true used"},
        {"Mode=\"Auto\"", L"Mode=\"Auto\": not one of auto, manual, off; auto used"},
        {"Codec=\"h266\"", L"Codec=\"h266\": not one of h264, h265; \"h264\" used"},
        {"Start=\"25:00\"", L"Start=\"25:00\": not a time of day; \"22:00\" used"},
        {"Address=\"10.0.0.2\" Address=\"10.0.0.3\"",
         L"Address=\"10.0.0.3\": given twice; the first is used"},
    };
    // The value before the bad one holds characters of two and four bytes,
    // which count as one column each.
    const std::string before = "  <Sink Label=\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\" ";
    const std::string after = "><Camera Name=\"door\" Channel=\"3\"/></Sink>\n";
    const std::string path = PathOf("sink.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // For the doubled Address the warning belongs to the second attribute, so the first one
        // has to be counted into the expected column. Here rfind with position 0 asks whether the
        // case begins with "Address".
        const std::string repeated =
            c.attribute.rfind("Address", 0) == 0 ? "Address=\"10.0.0.2\" " : "";
        WriteFile(dir.path() / "sink.xml", Document(before + c.attribute + after));
        ASSERT_EQ(mgr.Load(u64{SinkCfg::kCategory}), 0);
        const std::vector<CfgError> warnings = Warnings(SinkCfg::kCategory);
        ASSERT_EQ(warnings.size(), 1u);
        const CfgError& w = warnings[0];
        EXPECT_EQ(w.kind, CfgError::kValueInvalid);
        EXPECT_EQ(w.line, 3u);
        // The text before the bad value has 22 characters, so the expected column is 23; counting
        // bytes would give 28. For the repeated Address another 19 characters come first, and the
        // column is 42.
        EXPECT_EQ(w.column, ColumnAfter(before + repeated));
        EXPECT_EQ(Narrow(w.path), path);
        EXPECT_EQ(Narrow(w.message),
                  path + ":3:" + std::to_string(w.column) + ": " + Narrow(c.message));
        // Cuts the value out of the attribute: the last '=' plus 2 skips the equals sign and the
        // opening quote, and the next line drops the closing one. Taking the last '=' picks the
        // second value when Address is given twice.
        const std::string value = c.attribute.substr(c.attribute.rfind('=') + 2);
        EXPECT_EQ(Narrow(w.found), value.substr(0, value.size() - 1));
        CfgError error;
        EXPECT_EQ(mgr.GetLastError(SinkCfg::kCategory, error), 121) << "the load succeeded";

        auto sink = Held<SinkCfg>();
        SinkCfg expected;
        expected.InitDefault();
        expected.label = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
        expected.cameras = {Camera{L"door", 3, {}}};
        if (!repeated.empty()) {
            expected.address = L"10.0.0.2";
        }
        EXPECT_TRUE(sink->IsEqual(&expected)) << Saved(*sink);
    }
}

// Numbers at the edges, and forms a careless reader would take another way,
// read as exactly what they say.
TEST_F(CfgRecordTest, HostileNumbersReadAsTheySay) {
    // One object takes all these loads, so values of an earlier load are still in it when the next
    // begins. That makes the last load a real test of the defaults: Ratio was 0.25 and Port 65535,
    // and they must become 0.5 and 8554.
    SinkCfg sink;
    const auto load = [&](const std::string& attribute) {
        return LoadText(sink, Document("<Sink " + attribute + "/>"));
    };
    ASSERT_EQ(load("Offset=\"-0\" Ratio=\"-0\""), 0);
    EXPECT_EQ(sink.offset, 0);
    EXPECT_EQ(sink.ratio, 0.0);
    // -0.0 compares equal to 0.0, so the check above cannot see the sign. Only signbit shows that
    // it was kept.
    EXPECT_TRUE(std::signbit(sink.ratio));
    ASSERT_EQ(load("Offset=\"-9223372036854775808\" Bytes=\"18446744073709551615\""), 0);
    EXPECT_EQ(sink.offset, std::numeric_limits<long long>::min());
    EXPECT_EQ(sink.bytes, std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(load("Ratio=\"1e-310\" Slot=\"0\""), 0);
    // 1e-310 is below the smallest normal double but still representable as a subnormal, so it is
    // accepted. 1e-999 in the earlier test would become zero and is refused.
    EXPECT_EQ(sink.ratio, 1e-310);
    EXPECT_EQ(sink.slot, 0);
    ASSERT_EQ(load("Ratio=\"2.5E-1\" Port=\"65535\""), 0);
    EXPECT_EQ(sink.ratio, 0.25);
    EXPECT_EQ(sink.port, 65535);
    // What does not read takes the default.
    ASSERT_EQ(load("Ratio=\"1e999\" Offset=\"1.0\" Port=\"8080\t\""), 0);
    EXPECT_EQ(sink.ratio, 0.5);
    EXPECT_EQ(sink.offset, -5);
    EXPECT_EQ(sink.port, 8554);

    // A double that would not read back is not written.
    sink.ratio = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Saved(sink), "<not saved>");
}

TEST_F(CfgRecordTest, AValueOutsideTheLabelsOrTheUtf8IsNotSaved) {
    SinkCfg sink;
    sink.InitDefault();
    // The cast makes a value the enum type can hold but none of its enumerators, so no label fits
    // it.
    sink.mode = static_cast<Mode>(9);
    EXPECT_EQ(Saved(sink), "<not saved>");
    sink.mode = Mode::kOff;
    // 0xC3 opens a two-byte sequence and "(" is not a continuation byte. Mode was put right just
    // before, so the label is the only reason left for the save to fail.
    sink.label = "\xC3(";
    EXPECT_EQ(Saved(sink), "<not saved>");
    sink.label.clear();
    // Shows that the failures came from the two bad values and not from the rest of the object:
    // with both gone, the same object saves, and an empty label is allowed.
    EXPECT_NE(Saved(sink), "<not saved>");
}

// A load with warnings could not use the file as it is: the next save keeps
// the operator's text beside it.
TEST_F(CfgRecordTest, ALoadWithWarningsKeepsTheFileOnTheNextSave) {
    const std::string bytes = Document("  <Sink Port=\"99999\"/>\n");
    WriteFile(dir.path() / "sink.xml", bytes);
    ASSERT_EQ(mgr.Load(u64{SinkCfg::kCategory}), 0);
    ASSERT_EQ(mgr.Save(SinkCfg::kCategory), 0);
    // The kept copy must equal the original byte for byte, while sink.xml itself now holds the
    // default that was used in place of 99999.
    EXPECT_EQ(ReadFile(dir.path() / "sink.xml.bad"), bytes);
    EXPECT_NE(ReadFile(dir.path() / "sink.xml").find("Port=\"8554\""), std::string::npos);

    // A clean load has no warnings, and a save after it keeps nothing more.
    ASSERT_EQ(mgr.Load(u64{SinkCfg::kCategory}), 0);
    std::vector<CfgError> warnings;
    EXPECT_EQ(mgr.GetWarnings(SinkCfg::kCategory, warnings), 121);
    // The copy from the first save has to go first; otherwise the last check would find it and
    // could not tell whether the second save made a new one.
    std::filesystem::remove(dir.path() / "sink.xml.bad");
    ASSERT_EQ(mgr.Save(SinkCfg::kCategory), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sink.xml.bad"));
}

TEST_F(CfgRecordTest, StrictLoadingRefusesTheDocumentWithThePlace) {
    struct Case {
        std::string content;
        u64 line, column;
        std::wstring found, message;
    };
    // The columns point at the attribute's name. "  <Strict " is 10 characters, so Port is at 11,
    // and a second Port after the 9 characters of Port="1" and a space is at 20. The messages lack
    // the "used" part because a refused document puts no default to use.
    const Case cases[] = {
        {"  <Strict Port=\"99999\"/>\n", 3, 11, L"99999", L"Port=\"99999\": not in 1..65535"},
        {"  <Strict>\n    <Camera Name=\"x\" Channel=\"65\"/>\n  </Strict>\n", 4, 22, L"65",
         L"Channel=\"65\": not in 1..64"},
        {"  <Strict Port=\"1\" Port=\"2\"/>\n", 3, 20, L"2", L"Port=\"2\": given twice"},
    };
    const std::string path = PathOf("strict.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(dir.path() / "strict.xml", Document(c.content));
        EXPECT_EQ(mgr.Load(u64{StrictCfg::kCategory}), 1);
        CfgError error;
        ASSERT_EQ(mgr.GetLastError(StrictCfg::kCategory, error), 0);
        EXPECT_EQ(error.kind, CfgError::kRefused);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(error.found, c.found);
        EXPECT_EQ(Narrow(error.message), path + ":" + std::to_string(c.line) + ":" +
                                             std::to_string(c.column) + ": " + Narrow(c.message));
        EXPECT_FALSE(Held<StrictCfg>()) << "nothing is held";
    }
    // A held object keeps what it had.
    WriteFile(dir.path() / "strict.xml", Document("  <Strict Port=\"80\"/>\n"));
    ASSERT_EQ(mgr.Load(u64{StrictCfg::kCategory}), 0);
    WriteFile(dir.path() / "strict.xml", Document("  <Strict Port=\"99999\"/>\n"));
    EXPECT_EQ(mgr.Load(u64{StrictCfg::kCategory}), 1);
    // The refused reload must not leave its mark on the held object: it still has the 80 of the
    // load before.
    EXPECT_EQ(Held<StrictCfg>()->port, 80);
}

// The content a held object gets back after a failed reload is its own, not
// a file's: the field rules do not replace what the host set.
TEST_F(CfgRecordTest, AFailedReloadGivesBackEvenValuesAgainstTheRules) {
    WriteFile(dir.path() / "flaky.xml", Document("  <Flaky Port=\"80\"/>\n"));
    ASSERT_EQ(mgr.Load(u64{FlakyCfg::kCategory}), 0);
    auto flaky = Held<FlakyCfg>();
    // 0 is outside 1..65535, so a file could not bring it in. If the restored content went through
    // the field rules, the port would come back as 8554 instead of 0.
    flaky->port = 0;
    WriteFile(dir.path() / "flaky.xml", Document("  <Flaky Port=\"81\"/>\n"));
    FlakyCfg::FailOn() = 2;  // the new object takes it, the held one refuses it
    EXPECT_EQ(mgr.Load(u64{FlakyCfg::kCategory}), 9);
    // Compares the pointers: the manager still holds the same object after the failure, so
    // pointers the host took earlier stay current.
    EXPECT_EQ(Held<FlakyCfg>(), flaky);
    EXPECT_EQ(flaky->port, 0);
}

// A rule may itself load a record (here, the same kind of file): the inner
// load works apart from the outer one.
class NestingCfg : public Vela::CfgRecord<NestingCfg> {
  public:
    static constexpr u64 kCategory = 9;
    NestingCfg() : CfgRecord(kCategory, L"nesting.xml", L"Nesting") {}

    std::wstring inner;
    int port = 0;
    SinkCfg loaded;
    template <class F>
    void Fields(F& f) {
        // The rule does more than judge the text: it fills the loaded member through the captured
        // this. An outer load is still under way when it runs, so any reader state shared between
        // loads would be overwritten here.
        f(L"Inner", inner, L"", [this](const std::wstring& text) -> std::wstring {
            std::string document = Vela::ToUtf8(text);
            return loaded.Load(reinterpret_cast<unsigned char*>(&document[0]), document.size()) == 0
                       ? L""
                       : L"not a sink";
        });
        f(L"Port", port, 1);
    }
};

TEST_F(CfgRecordTest, ALoadInsideALoadIsItsOwn) {
    NestingCfg outer;
    // The inner document is escaped and uses single quotes so that it fits in a double-quoted
    // attribute. The outer reader undoes the escapes, and the rule receives a complete document of
    // its own.
    const std::string inner =
        "&lt;Configuration&gt;&lt;Sink Port='81'&gt;"
        "&lt;Camera Name='in'/&gt;&lt;/Sink&gt;&lt;/Configuration&gt;";
    // Port and the undeclared X stand after Inner, so they are read once the inner load has
    // finished. Both must still come from the outer document, and X must be kept with the outer
    // object.
    ASSERT_EQ(LoadText(outer, Document("<Nesting Inner=\"" + inner + "\" Port=\"7\" X=\"1\"/>")),
              0);
    EXPECT_EQ(outer.port, 7);
    EXPECT_EQ(outer.loaded.port, 81);
    ASSERT_EQ(outer.loaded.cameras.size(), 1u);
    EXPECT_EQ(outer.loaded.cameras[0].name, L"in");
    EXPECT_NE(Saved(outer).find("Port=\"7\" X=\"1\""), std::string::npos) << Saved(outer);
}

// Content of another kind is refused, strict or not.
TEST_F(CfgRecordTest, AContentElementOfAnotherNameIsRefused) {
    WriteFile(dir.path() / "sink.xml", Document("  <Network Port=\"80\"/>\n"));
    EXPECT_EQ(mgr.Load(u64{SinkCfg::kCategory}), 1);
    CfgError error;
    ASSERT_EQ(mgr.GetLastError(SinkCfg::kCategory, error), 0);
    EXPECT_EQ(error.kind, CfgError::kRefused);
    EXPECT_EQ(error.found, L"Network");
    EXPECT_EQ(Narrow(error.message), PathOf("sink.xml") + ":3:4: <Network>: expected <Sink>");
}

// What the class does not declare is written back as it was, in its order,
// after what it declares: an older module's save keeps what a newer wrote.
TEST_F(CfgRecordTest, UnknownContentIsKeptInOrderThroughASave) {
    const std::string content =
        "  <Sink Zeta=\"z &amp; &lt;\" Port=\"9000\" Alpha=\"a\">\n"
        "    <Extra Kind=\"first\"><Deep Level=\"2\"><Deeper/></Deep></Extra>\n"
        "    <Camera Name=\"door\" Codec=\"h265\"><Preset Label=\"p\" "
        "Speed=\"3\"/><Mask/></Camera>\n"
        "    <Extra Kind=\"second\"/>\n"
        "    <Camera Name=\"yard\"/>\n"
        "  </Sink>\n"
        "  <Later Note=\"after the content\"><Inside/></Later>\n";
    WriteFile(dir.path() / "sink.xml", Document(content));
    ASSERT_EQ(mgr.Load(u64{SinkCfg::kCategory}), 0);
    auto sink = Held<SinkCfg>();
    EXPECT_EQ(sink->port, 9000);
    sink->port = 9001;
    ASSERT_EQ(mgr.Save(SinkCfg::kCategory), 0);
    const std::string saved = ReadFile(dir.path() / "sink.xml");
    EXPECT_NE(saved.find("Port=\"9001\""), std::string::npos);
    // Start is the last declared attribute, and the undeclared ones follow it. Zeta and Alpha
    // stood on either side of Port in the file and keep their order between themselves.
    EXPECT_NE(saved.find("Start=\"22:00\" Zeta=\"z &amp; &lt;\" Alpha=\"a\">"), std::string::npos)
        << saved;
    // Declared list items come first, so both cameras now precede the first Extra although it
    // stood before them in the file. The Extras follow in their own order, and Later stays outside
    // Sink.
    const std::vector<std::string> inOrder = {
        "<Camera Name=\"door\" Channel=\"1\" Codec=\"h265\">",
        "<Preset Label=\"p\" Zoom=\"1\" Speed=\"3\"/>",
        "<Mask/>",
        "</Camera>",
        "<Camera Name=\"yard\" Channel=\"1\"/>",
        "<Extra Kind=\"first\">",
        "<Deep Level=\"2\">",
        "<Deeper/>",
        "</Deep>",
        "</Extra>",
        "<Extra Kind=\"second\"/>",
        "</Sink>",
        "<Later Note=\"after the content\">",
        "<Inside/>",
        "</Later>",
        "</Configuration>",
    };
    std::size_t at = 0;
    for (const std::string& piece : inOrder) {
        // Each search starts behind the piece found before, so a piece that is present but too
        // early counts as missing. That makes the list a check of order and not only of presence.
        const std::size_t found = saved.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " in order in\n" << saved;
        at = found + piece.size();
    }

    // A second load and save give the same document: nothing grows or moves.
    ASSERT_EQ(mgr.Load(u64{SinkCfg::kCategory}), 0);
    std::vector<CfgError> warnings;
    EXPECT_EQ(mgr.GetWarnings(SinkCfg::kCategory, warnings), 121);
    EXPECT_EQ(Saved(*Held<SinkCfg>()), saved);

    // Reset drops it; a clone keeps it; IsEqual does not look at it.
    std::unique_ptr<Vela::CfgData> clone(Held<SinkCfg>()->Clone());
    EXPECT_EQ(Saved(*clone), saved);
    SinkCfg plain;
    plain.CopyFrom(clone.get());
    plain.Reset();
    EXPECT_EQ(Saved(plain).find("Zeta"), std::string::npos);
    plain.CopyFrom(clone.get());
    SinkCfg bare;
    // bare gets its undeclared content from the load and loses it in Reset, then receives the same
    // declared values by hand. It equals plain, which still carries Zeta and the rest, so the
    // comparison looks at declared fields only.
    ASSERT_EQ(LoadText(bare, Saved(plain)), 0);
    bare.Reset();
    bare.port = 9001;
    bare.cameras = {Camera{L"door", 1, {Preset{L"p", 1}}}, Camera{L"yard", 1, {}}};
    EXPECT_TRUE(bare.IsEqual(&plain));
}

// Unknown content of a list item stays with that item, never another.
TEST_F(CfgRecordTest, AListItemKeepsItsOwnUnknownContent) {
    const std::string content =
        "  <Sink>\n"
        "    <Camera Name=\"a\" Codec=\"ca\"/>\n"
        "    <Camera Name=\"b\" Codec=\"cb\"/>\n"
        "    <Camera Name=\"c\" Codec=\"cc\"/>\n"
        "  </Sink>\n";
    // Each case is one change a host might make to the list between load and save. The edits
    // capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* what;
        void (*edit)(std::vector<Camera>&);
        std::vector<std::string> expected;  // each camera's element
    };
    const Case cases[] = {
        {"moved",
         [](std::vector<Camera>& c) { std::swap(c[0], c[2]); },
         {"Name=\"c\" Channel=\"1\" Codec=\"cc\"", "Name=\"b\" Channel=\"1\" Codec=\"cb\"",
          "Name=\"a\" Channel=\"1\" Codec=\"ca\""}},
        {"one removed",
         [](std::vector<Camera>& c) { c.erase(c.begin()); },
         {"Name=\"b\" Channel=\"1\" Codec=\"cb\"", "Name=\"c\" Channel=\"1\" Codec=\"cc\""}},
        {"one added in front",
         [](std::vector<Camera>& c) {
             c.insert(c.begin(), Camera{L"new", 1, {}});
         },
         {"Name=\"new\" Channel=\"1\"/>", "Name=\"a\" Channel=\"1\" Codec=\"ca\"",
          "Name=\"b\" Channel=\"1\" Codec=\"cb\"", "Name=\"c\" Channel=\"1\" Codec=\"cc\""}},
        {"changed in place",
         [](std::vector<Camera>& c) { c[1].channel = 5; },
         {"Name=\"a\" Channel=\"1\" Codec=\"ca\"", "Name=\"b\" Channel=\"5\" Codec=\"cb\"",
          "Name=\"c\" Channel=\"1\" Codec=\"cc\""}},
        {"changed and another removed",
         [](std::vector<Camera>& c) {
             // Camera b now has neither its loaded values nor its loaded place, so its Codec is
             // expected to be dropped: the "/>" straight after Channel shows that. Losing it is
             // preferred to handing it to the wrong camera, and the unchanged c keeps its own.
             c[1].channel = 5;
             c.erase(c.begin());
         },
         {"Name=\"b\" Channel=\"5\"/>", "Name=\"c\" Channel=\"1\" Codec=\"cc\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SinkCfg sink;
        ASSERT_EQ(LoadText(sink, Document(content)), 0);
        c.edit(sink.cameras);
        const std::string saved = Saved(sink);
        std::size_t at = 0;
        for (const std::string& camera : c.expected) {
            const std::size_t found = saved.find("<Camera " + camera, at);
            ASSERT_NE(found, std::string::npos) << camera << " in\n" << saved;
            // One step past the start of this match is enough, since the next "<Camera " can only
            // begin later. The check after the loop uses the same position to make sure no further
            // camera follows.
            at = found + 1;
        }
        EXPECT_EQ(saved.find("<Camera ", at), std::string::npos) << saved;
    }
}

TEST_F(CfgRecordTest, DeeplyNestedUnknownElementsAreKeptWithoutRecursion) {
    // A function calling itself once per level could run out of stack at 100000 levels, so
    // reading, saving and releasing the kept tree all have to manage without that.
    const std::size_t depth = 100000;
    std::string nested;
    nested.reserve(depth * 12);
    for (std::size_t i = 0; i < depth; ++i) {
        nested += "<N>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        nested += "</N>";
    }
    WriteFile(dir.path() / "sink.xml", Document("<Sink Port=\"80\">" + nested + "</Sink>"));
    ASSERT_EQ(mgr.Load(u64{SinkCfg::kCategory}), 0);
    EXPECT_EQ(Held<SinkCfg>()->port, 80);
    Held<SinkCfg>()->port = 81;
    ASSERT_EQ(mgr.Save(SinkCfg::kCategory), 0);
    SinkCfg again;
    ASSERT_EQ(again.Load((dir.path() / "sink.xml").wstring()), 0);
    EXPECT_EQ(again.port, 81);
    const std::string saved = Saved(again);
    std::size_t opened = 0;
    for (std::size_t at = saved.find("<N>"); at != std::string::npos;
         at = saved.find("<N>", at + 1)) {
        ++opened;
    }
    // "<N/>" does not contain "<N>", so of 100000 elements the search counts 99999.
    EXPECT_EQ(opened, depth - 1);  // the innermost is written <N/>
}

// A class written by hand says why it refuses, and what it got by without,
// with the place, through the same records.
TEST_F(CfgRecordTest, AHandWrittenClassRefusesAndWarnsWithThePlace) {
    const std::string path = PathOf("hand.xml");
    WriteFile(dir.path() / "hand.xml",
              Document("  <Hand Stop=\"07:00\"\n        Start=\"25:00\"/>\n"));
    EXPECT_EQ(mgr.Load(u64{HandCfg::kCategory}), 4);
    CfgError error;
    ASSERT_EQ(mgr.GetLastError(HandCfg::kCategory, error), 0);
    EXPECT_EQ(error.kind, CfgError::kRefused);
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(error.line, 4u);
    EXPECT_EQ(error.column, 9u);
    EXPECT_EQ(error.found, L"25:00");
    EXPECT_EQ(Narrow(error.message), path + ":4:9: Start=\"25:00\": not a time of day");

    WriteFile(dir.path() / "hand.xml", Document("  <Hand><\xC3\xA9l\xC3\xA9ment/></Hand>\n"));
    EXPECT_EQ(mgr.Load(u64{HandCfg::kCategory}), 5);
    ASSERT_EQ(mgr.GetLastError(HandCfg::kCategory, error), 0);
    EXPECT_EQ(error.found, L"\u00E9l\u00E9ment");
    EXPECT_EQ(Narrow(error.message), path + ":3:10: <\xC3\xA9l\xC3\xA9ment>: holds no elements");

    WriteFile(dir.path() / "hand.xml", Document("  <Hand Start=\"08:00\" Stop=\"7\"/>\n"));
    EXPECT_EQ(mgr.Load(u64{HandCfg::kCategory}), 0);
    const std::vector<CfgError> warnings = Warnings(HandCfg::kCategory);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, CfgError::kValueInvalid);
    EXPECT_EQ(Narrow(warnings[0].message),
              path + ":3:23: Stop=\"7\": not a time of day; 06:00 used");

    // A class that refuses without saying why still gets the plain record,
    // and a reader used outside a manager's load records nothing.
    HandCfg alone;
    // Here no manager is involved that could keep a record, yet the code returned by LoadXml must
    // still reach the caller.
    EXPECT_EQ(LoadText(alone, Document("<Hand Start=\"99:99\"/>")), 4);
}

// Check reads every file into a new object, the host's own rules included,
// and holds, saves and records nothing.
TEST_F(CfgRecordTest, CheckFindsWhatOnlyTheHostsRulesRefuse) {
    WriteFile(dir.path() / "sink.xml", Document("  <Sink Port=\"99999\" Start=\"25:00\"/>\n"));
    WriteFile(dir.path() / "strict.xml", Document("  <Strict Port=\"80\"/>\n"));
    WriteFile(dir.path() / "hand.xml", Document("  <Hand Start=\"24:00\"/>\n"));
    WriteFile(dir.path() / "flaky.xml", Document("  <Flaky/>\n"));
    // Taken before Check and compared after it, so that a file written, changed or removed by the
    // check would show.
    const auto before = vela_test::Snapshot(dir.path());

    std::vector<CfgError> problems;
    EXPECT_EQ(mgr.Check(problems), 1);
    // Sink gives two warnings and Hand one refusal, while Strict and Flaky are sound and add
    // nothing. Check goes on after each problem, so one call collects those of all files.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(Narrow(problems[0].message),
              PathOf("sink.xml") + ":3:9: Port=\"99999\": not in 1..65535; 8554 used");
    EXPECT_EQ(Narrow(problems[1].message),
              PathOf("sink.xml") + ":3:22: Start=\"25:00\": not a time of day; \"22:00\" used");
    EXPECT_EQ(problems[2].kind, CfgError::kRefused);
    EXPECT_EQ(Narrow(problems[2].message),
              PathOf("hand.xml") + ":3:9: Start=\"24:00\": not a time of day");

    Vela::CategorySet held;
    mgr.GetCfgCategories(held);
    EXPECT_TRUE(held.empty());
    CfgError error;
    EXPECT_EQ(mgr.GetLastError(HandCfg::kCategory, error), 121);
    std::vector<CfgError> warnings;
    EXPECT_EQ(mgr.GetWarnings(SinkCfg::kCategory, warnings), 121);
    EXPECT_EQ(vela_test::Snapshot(dir.path()), before);

    // Files that are sound for their classes give nothing; a missing one
    // and a broken one are failures.
    WriteFile(dir.path() / "sink.xml", Document("  <Sink Port=\"80\"/>\n"));
    WriteFile(dir.path() / "hand.xml", Document("  <Hand Start=\"23:00\"/>\n"));
    problems.clear();
    EXPECT_EQ(mgr.Check(problems), 0);
    EXPECT_TRUE(problems.empty());
    std::filesystem::remove(dir.path() / "hand.xml");
    // The Strict element is opened and not closed, so the document is malformed before any field
    // rule can be applied. hand.xml was just removed and is reported as missing after it.
    WriteFile(dir.path() / "strict.xml", Document("  <Strict Port=\"80\">\n"));
    EXPECT_EQ(mgr.Check(problems), 1);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].kind, CfgError::kMalformed);
    EXPECT_EQ(problems[1].kind, CfgError::kMissing);
}

}  // namespace
