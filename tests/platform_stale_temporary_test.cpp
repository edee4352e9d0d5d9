// A save killed half-way leaves its temporary behind. The next save of the
// same file reuses it and must write exactly its own document over whatever
// the temporary held, leaving no temporary afterwards.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <vela/platform/VelaXmlWriter.h>

#include "support/TempDir.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StaleTemporaryTest, SaveReplacesWhatAKilledSaveLeft) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Doc Value=\"short\"/>\n";
    const struct {
        const char* what;
        bool present;
        std::string content;
    } leftovers[] = {
        {"no temporary", false, ""},
        {"an empty temporary", true, ""},
        {"a longer temporary", true, std::string(10000, 'x')},
        {"a shorter temporary", true, "<?xml"},
    };
    for (const auto& left : leftovers) {
        vela_test::TempDir dir;
        const std::filesystem::path temp = dir.path() / ".cfg.xml.tmp";
        if (left.present)
            std::ofstream(temp, std::ios::binary) << left.content;

        Vela::VelaXmlWriter writer;
        ASSERT_TRUE(writer.BeginDocument());
        ASSERT_TRUE(writer.BeginElement(L"Doc"));
        ASSERT_TRUE(writer.WriteAttribute(L"Value", L"short"));
        ASSERT_TRUE(writer.EndDocument());
        ASSERT_TRUE(writer.Save(dir.File("cfg.xml"))) << left.what;

        EXPECT_EQ(ReadFile(dir.path() / "cfg.xml"), document) << left.what;
        EXPECT_FALSE(std::filesystem::exists(temp)) << left.what;
    }
}

}  // namespace
