// The scans that pass over runs of plain text: the vector path and the
// scalar one stop at the same byte, for every kind of run, wherever in a run
// the byte stands and however the run lines up with sixteen-byte blocks.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/XmlScan.h"

namespace {

namespace scan = Vela::xmlscan;
using scan::Ptr;

// Restores the vector path however a test ends.
struct VectorPathRestored {
    ~VectorPathRestored() { scan::SetVectorPath(true); }
};

// The first byte at or after `from` that `S` stops at, one byte at a time.
template <class S>
std::size_t Expected(const std::string& text, std::size_t from) {
    while (!S::StopsAt(static_cast<unsigned char>(text[from])))
        ++from;
    return from;
}

// Texts of plain bytes with one byte of every kind at every place, each
// followed by the NUL that ends a text.
std::vector<std::string> Texts() {
    std::string kinds;
    for (int c = 0; c < 256; ++c)
        kinds += static_cast<char>(c);
    std::vector<std::string> texts;
    for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 47, 70}) {
        for (unsigned char c : kinds) {
            for (std::size_t at = 0; at < length; at += at < 20 ? 1 : 7) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(c);
                texts.push_back(text);
            }
        }
    }
    // Mixed texts with many stops, from a fixed sequence.
    std::uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        for (int k = 0; k < 80; ++k) {
            seed = seed * 1103515245u + 12345u;
            const unsigned r = (seed >> 16) & 0xFF;
            text += r < 200 ? static_cast<char>('a' + r % 26) : static_cast<char>(r);
        }
        texts.push_back(text);
    }
    return texts;
}

template <class S>
void ExpectBothPathsAgree(const char* what) {
    SCOPED_TRACE(what);
    VectorPathRestored restored;
    for (std::string text : Texts()) {
        text += '\0';
        const Ptr begin = reinterpret_cast<Ptr>(text.data());
        const Ptr readable = begin + text.size();
        for (std::size_t from = 0; from < text.size(); ++from) {
            const std::size_t expected = Expected<S>(text, from);
            for (bool vector : {true, false}) {
                scan::SetVectorPath(vector);
                ASSERT_EQ(scan::Skip<S>(begin + from, readable) - begin,
                          static_cast<std::ptrdiff_t>(expected))
                    << (vector ? "vector" : "scalar") << " path, from " << from;
                // Without a known readable end, bytes are taken one by one.
                ASSERT_EQ(scan::Skip<S>(begin + from, begin + from) - begin,
                          static_cast<std::ptrdiff_t>(expected));
            }
        }
    }
}

TEST(XmlScanTest, BothPathsStopAtTheSameByte) {
    ExpectBothPathsAgree<scan::TextRun>("text");
    ExpectBothPathsAgree<scan::ValueRun>("attribute value");
    ExpectBothPathsAgree<scan::CommentRun>("comment");
    ExpectBothPathsAgree<scan::PiRun>("processing instruction");
    ExpectBothPathsAgree<scan::CdataRun>("CDATA section");
    ExpectBothPathsAgree<scan::DecodedRun>("decoded value");
}

TEST(XmlScanTest, StopsAtWhatEachRunCannotPassOver) {
    // Bytes of 0x80 and above and control bytes stop every run; white space
    // stops only the decoding, which normalises it.
    for (unsigned c : {0x00u, 0x01u, 0x1Fu, 0x80u, 0xC3u, 0xFFu}) {
        EXPECT_TRUE(scan::TextRun::StopsAt(c)) << c;
        EXPECT_TRUE(scan::DecodedRun::StopsAt(c)) << c;
    }
    for (unsigned c : {'\t', '\n', '\r'}) {
        EXPECT_FALSE(scan::TextRun::StopsAt(c)) << c;
        EXPECT_FALSE(scan::ValueRun::StopsAt(c)) << c;
        EXPECT_TRUE(scan::DecodedRun::StopsAt(c)) << c;
    }
    for (unsigned c : {'<', '&', ']'})
        EXPECT_TRUE(scan::TextRun::StopsAt(c)) << c;
    for (unsigned c : {'<', '&', '"', '\''})
        EXPECT_TRUE(scan::ValueRun::StopsAt(c)) << c;
    EXPECT_FALSE(scan::TextRun::StopsAt('"'));
    EXPECT_FALSE(scan::ValueRun::StopsAt(']'));
    EXPECT_TRUE(scan::CommentRun::StopsAt('-'));
    EXPECT_TRUE(scan::PiRun::StopsAt('?'));
    EXPECT_TRUE(scan::CdataRun::StopsAt(']'));
    EXPECT_FALSE(scan::DecodedRun::StopsAt('<'));
    EXPECT_FALSE(scan::DecodedRun::StopsAt(0x7F));
}

}  // namespace
