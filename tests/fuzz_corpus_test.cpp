// Replays the fuzz target's seed corpus in every build, so that what the
// fuzzer checks (no crash, look-ups that agree, rewrites that read back the
// same) is checked also where libFuzzer is not available. An input the fuzzer
// once failed on belongs in the corpus too.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/Scratch.h"
#include "support/WalkingCfg.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(__FILE__).parent_path() / "fuzz" / "corpus";

TEST(FuzzCorpus, EverySeedLoadsWithoutAProblem) {
    int seeds = 0, loaded = 0;
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = vela_test::ReadFile(entry.path());
        vela_test::Walk walk;
        vela_test::WalkDocument(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                walk);
        EXPECT_TRUE(walk.result == 0 || walk.result == 1) << walk.result;
        EXPECT_TRUE(walk.data.problems.empty()) << walk.data.problems.front();
        ++seeds;
        loaded += walk.result == 0;
    }
    EXPECT_GT(seeds, 0) << "no corpus at " << kCorpus;
    // The seeds are to lead the fuzzer into documents that load, not only
    // into refusals.
    EXPECT_GT(loaded, seeds / 2);
}

}  // namespace
