// Malformed and hostile documents through CfgData::Load, from a buffer and
// from a file. Each must give 1, or the result of the class's own LoadXml
// when the reader could make sense of it, and never crash, hang, read a file
// the document names, or trip a sanitizer. Which well-formedness faults the
// reader refuses, and where it says they are, is the reader's own test; the
// cases here are the inputs that attack the load as a whole: size, depth,
// expansion, outside files, and bytes that a C string would cut short.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Scratch.h"
#include "support/WalkingCfg.h"

namespace {

using Vela::u64;
using vela_test::ScratchDir;
using vela_test::Walk;
using vela_test::WalkingCfg;

const std::string kValid =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Configuration Version=\"1\">\n"
    "    <Network name=\"cam &amp; co\" mtu=\"1500\">\n"
    "        <Host address=\"10.0.0.1\" label=\"caf\xC3\xA9 \xF0\x9F\x98\x80\"/>\n"
    "        <Host address=\"10.0.0.2\" label=\"&lt;two&gt; &#x263A;\"/>\n"
    "    </Network>\n"
    "    <!-- note -->\n"
    "</Configuration>\n";

std::string Document(const std::string& content) {
    return "<Configuration Version=\"1\">" + content + "</Configuration>";
}

std::string Nested(std::size_t depth, bool closed) {
    std::string doc = "<Configuration Version=\"1\">";
    doc.reserve(depth * 8 + 64);
    for (std::size_t i = 0; i < depth; ++i)
        doc += "<a>";
    if (closed) {
        for (std::size_t i = 0; i < depth; ++i)
            doc += "</a>";
        doc += "</Configuration>";
    }
    return doc;
}

// Each level's entity stands for ten of the level below: a billion "lol"s.
std::string EntityBomb() {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE Configuration [\n<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        doc += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            doc += "&l" + std::to_string(level - 1) + ";";
        doc += "\">\n";
    }
    return doc + "]>\n" + Document("<Bomb text=\"&l9;\"/>");
}

std::string Large(std::size_t atLeast, std::size_t& items) {
    std::string doc = "<Configuration Version=\"1\"><Items>\n";
    doc.reserve(atLeast + 1024);
    for (items = 0; doc.size() < atLeast; ++items)
        doc += "<I n=\"" + std::to_string(items) +
               "\" v=\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\"/>\n";
    return doc + "</Items></Configuration>\n";
}

const char kSecret[] = "the-content-of-a-local-file-7f3a";

struct Case {
    const char* what;
    std::string bytes;
    int result;
    // Further checks on what was read; only for documents that load.
    std::function<void(const WalkingCfg&)> check = nullptr;
};

std::vector<Case> Cases(const std::string& secretPath) {
    std::size_t items = 0;
    const std::string large = Large(50u << 20, items);
    std::vector<Case> cases = {
        {"only a declaration", "<?xml version=\"1.0\"?>", 1},
        {"a valid document", kValid, 0,
         [](const WalkingCfg& w) {
             EXPECT_EQ(w.elements, 3u);
             EXPECT_EQ(w.unreadable, 0u);
         }},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + kValid, 0,
         [](const WalkingCfg& w) { EXPECT_EQ(w.elements, 3u); }},
        {"a NUL first", std::string(1, '\0') + Document("<A/>"), 1},
        {"100,000 nested elements", Nested(100000, true), 0,
         [](const WalkingCfg& w) { EXPECT_EQ(w.deepest, 100000u); }},
        {"100,000 nested elements never closed", Nested(100000, false), 1},
        {"an entity-expansion bomb", EntityBomb(), 1},
        {"an external entity in an internal subset",
         "<!DOCTYPE Configuration [<!ENTITY secret SYSTEM \"file://" + secretPath + "\">]>" +
             Document("<A b=\"&secret;\"/>"),
         1},
        {"an external document type",
         "<!DOCTYPE Configuration SYSTEM \"" + secretPath + "\">" + Document("<A b=\"c\"/>"), 1},
        {"an external parameter entity",
         "<!DOCTYPE Configuration [<!ENTITY % p SYSTEM \"" + secretPath + "\"> %p;]>" +
             Document("<A b=\"c\"/>"),
         1},
        {"a 50 MB document", large, 0,
         [items](const WalkingCfg& w) { EXPECT_EQ(w.elements, items + 1); }},
    };
    return cases;
}

class HostileInput : public ::testing::Test {
  protected:
    ScratchDir dir{"hostile"};
    const vela_test::fs::path secret = dir.path() / "secret.txt";
    const vela_test::fs::path file = dir.path() / "input.xml";

    void SetUp() override { vela_test::WriteFile(secret, kSecret); }

    /// Loads through a buffer or a file; large documents are walked without
    /// keeping what was read.
    int Load(const std::string& bytes, bool fromFile, WalkingCfg& walked) {
        walked.needle = vela_test::Wide(kSecret);
        if (!fromFile) {
            std::vector<unsigned char> exact(bytes.begin(), bytes.end());
            return walked.Load(exact.empty() ? nullptr : exact.data(), exact.size());
        }
        vela_test::WriteFile(file, bytes);
        return walked.Load(vela_test::Wide(file.string()));
    }
};

TEST_F(HostileInput, EveryCaseGetsItsResultFromABufferAndAFile) {
    for (const Case& c : Cases(secret.string())) {
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fromFile ? ", from a file" : ", from a buffer"));
            WalkingCfg walked(c.bytes.size() < (1u << 20));
            EXPECT_EQ(Load(c.bytes, fromFile, walked), c.result);
            EXPECT_FALSE(walked.sawNeedle) << "the content of a named file was read";
            EXPECT_TRUE(walked.problems.empty()) << walked.problems.front();
            if (c.result == 0 && c.check) {
                c.check(walked);
            }
            if (c.result != 0) {
                EXPECT_EQ(walked.elements, 0u) << "LoadXml ran on a refused document";
            }
        }
    }
}

// A sparse file of 4 TB: refused without being read, and without an
// allocation that could fail.
TEST_F(HostileInput, AFileLargerThanTheReaderTakesIsRefusedUnread) {
    vela_test::WriteFile(file, "<Configuration Version=\"1\"><A/></Configuration>");
    vela_test::fs::resize_file(file, u64{4} << 40);
    WalkingCfg walked;
    EXPECT_EQ(walked.Load(vela_test::Wide(file.string())), 1);
    EXPECT_EQ(walked.elements, 0u);
}

// Cut anywhere before the root's end tag, a document is refused; cut after
// it, only trailing whitespace is lost and it loads whole.
TEST_F(HostileInput, EveryTruncationOfAValidDocumentIsRefused) {
    const std::size_t end = kValid.rfind("</Configuration>") + std::strlen("</Configuration>");
    Walk whole;
    vela_test::WalkDocument(reinterpret_cast<const unsigned char*>(kValid.data()), kValid.size(),
                            whole);
    ASSERT_EQ(whole.result, 0);
    for (std::size_t length = 0; length < kValid.size(); ++length) {
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE("cut to " + std::to_string(length) + (fromFile ? " in a file" : ""));
            WalkingCfg walked;
            const int result = Load(kValid.substr(0, length), fromFile, walked);
            if (length < end) {
                EXPECT_EQ(result, 1);
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(walked.walked, whole.data.walked);
            }
        }
    }
}

// A document that loads is rewritten and read back the same; what the
// walker checks for arbitrary input holds for these well-formed ones.
TEST_F(HostileInput, LoadedDocumentsReadBackTheSameAfterARewrite) {
    for (const std::string& doc :
         {kValid, Document("<A b=\"&#9;tab&#10;line&#13;cr\" c=\"&quot;&apos;\"/>"),
          Document("<A b=\"one\ttwo\r\nthree\"/>"), Document("<x:A xmlns:x=\"u\" x:b=\"\"/>")}) {
        SCOPED_TRACE(doc);
        Walk walk;
        vela_test::WalkDocument(reinterpret_cast<const unsigned char*>(doc.data()), doc.size(),
                                walk);
        EXPECT_EQ(walk.result, 0);
        EXPECT_TRUE(walk.data.IsRewritable());
        EXPECT_TRUE(walk.data.problems.empty()) << walk.data.problems.front();
    }
}

}  // namespace
