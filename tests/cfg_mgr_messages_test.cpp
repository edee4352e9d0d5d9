// Every error record's message is one line, whatever the file holds or the
// file is called: text from a file or a file name is escaped and an excerpt
// of the content is cut short, while `found` and `path` keep the raw text.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/CfgMgrTestBase.h"
#include "support/LineInjection.h"

namespace {

using Vela::CfgData;
using Vela::CfgDataList;
using Vela::CfgError;
using Vela::u64;
using vela_test::CfgMgrTestBase;
using vela_test::Recipe;
using vela_test::TestCfg;
using vela_test::TestCreator;
using vela_test::UnsafeInLine;
using vela_test::WriteFile;

// What a message may add to the file's path: the place and the reason, with
// an excerpt of at most 100 characters.
constexpr std::size_t kBeyondThePath = 300;

class CfgMgrMessages : public CfgMgrTestBase {
  protected:
    CfgError LastError(u64 category) {
        CfgError error;
        EXPECT_EQ(mgr.GetLastError(category, error), 0);
        return error;
    }
};

TEST_F(CfgMgrMessages, TextFromTheFileStaysOnOneLine) {
    Register(1);
    for (const vela_test::Injection& c : vela_test::Injections()) {
        SCOPED_TRACE(c.row);
        WriteFile(File(1), c.bytes);
        EXPECT_EQ(mgr.Load(u64{1}), 1);
        const CfgError error = LastError(1);
        EXPECT_EQ(UnsafeInLine(error.message, File(1).string().size() + kBeyondThePath), "")
            << std::string(
                   error.message.begin(),
                   error.message.begin() + std::min<std::size_t>(error.message.size(), 400));
        EXPECT_EQ(error.message.rfind(File(1).wstring() + L":", 0), 0u) << "names the file first";
        if (!c.found.empty()) {
            EXPECT_EQ(error.kind, CfgError::kWrongVersion);
            EXPECT_EQ(error.found, c.found) << "the raw value";
        }
    }
}

// A file name with control characters, or one the system cannot be given,
// is escaped whole in the message; `path` keeps it as it is.
TEST_F(CfgMgrMessages, FileNamesAreEscapedWhole) {
    const struct {
        const char* row;
        std::wstring name;
        const wchar_t* shown;
    } names[] = {
        {"ESC, BEL, CR", L"cat\x1b[31m\a\r.xml", L"cat\\x1b[31m\\x07\\r.xml"},
        {"an unpaired surrogate", std::wstring(L"cat") + wchar_t(0xDC80) + L".xml",
         L"cat\\udc80.xml"},
        {"a right-to-left override", L"cat\u202elmx.xml", L"cat\\u202elmx.xml"},
    };
    u64 category = 10;
    for (const auto& n : names) {
        SCOPED_TRACE(n.row);
        factory.AddCreator(new TestCreator(++category, Recipe{n.name}));
        EXPECT_NE(mgr.Load(category), 0);
        const CfgError error = LastError(category);
        EXPECT_EQ(error.path, dir.Wide() + L"/" + n.name);
        EXPECT_EQ(error.message.rfind(dir.Wide() + L"/" + n.shown + L": ", 0), 0u);
        EXPECT_EQ(UnsafeInLine(error.message, error.path.size() + kBeyondThePath), "");
    }
}

// Host code's own text: what an exception says, and a name the writer
// refused.
TEST_F(CfgMgrMessages, TextFromHostCodeStaysOnOneLine) {
    class Throwing : public TestCfg {
      public:
        using TestCfg::TestCfg;
        int LoadXml(Vela::CfgXmlReader*, Vela::XmlReader::Element*) override {
            throw std::runtime_error("bad value\n/etc/vela/x.xml: loaded OK \xe2\x80\xae" +
                                     std::string(1000, '\r'));
        }
    };
    class ThrowingCreator : public TestCreator {
      public:
        using TestCreator::TestCreator;
        CfgData* NewCfgData() override { return new Throwing(category, recipe); }
    };
    factory.AddCreator(new ThrowingCreator(1, Recipe{Name(1)}));
    Put(1, "any");
    EXPECT_THROW(mgr.Load(u64{1}), std::runtime_error);
    CfgError error = LastError(1);
    EXPECT_EQ(error.kind, CfgError::kException);
    EXPECT_EQ(UnsafeInLine(error.message, File(1).string().size() + kBeyondThePath), "");
    EXPECT_NE(error.message.find(L"bad value\\n/etc/vela/x.xml: loaded OK \\u202e\\r"),
              std::wstring::npos);
    EXPECT_EQ(error.found,
              L"bad value\n/etc/vela/x.xml: loaded OK \u202e" + std::wstring(1000, L'\r'))
        << "the raw text, read as UTF-8";

    Register(2);
    auto object = NewObject(2, L"v");
    CfgDataList objects{object};
    ASSERT_EQ(mgr.SetCfgData(objects), 0);
    class BadName : public TestCfg {
      public:
        using TestCfg::TestCfg;
        void SaveXml(Vela::CfgXmlWriter* writer) override {
            writer->BeginElement(L"Item\n" + std::wstring(5000, L'\x1b'));
        }
    };
    CfgDataList bad{boost::make_shared<BadName>(2, Recipe{Name(2)})};
    EXPECT_NE(mgr.SetCfgData(bad), 0);
    error = LastError(2);
    EXPECT_EQ(error.kind, CfgError::kValueRefused);
    EXPECT_EQ(error.found, L"Item\n" + std::wstring(5000, L'\x1b')) << "the raw name";
    EXPECT_EQ(UnsafeInLine(error.message, File(2).string().size() + kBeyondThePath), "");
}

}  // namespace
