// Feeds arbitrary bytes to CfgData::Load(buffer, size) through a class that
// reads every element and attribute, and stops at the first disagreement the
// walk finds: look-ups that contradict each other, a result LoadXml never
// gave, or a loaded document that does not read back the same once
// rewritten. Crashes, hangs, leaks and undefined behaviour are the
// sanitizers' and libFuzzer's to catch. With VELA_TEST_SCALAR_SCAN set, the
// reader's vector scans are switched off, so that the scalar path is fuzzed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/XmlScan.h"
#include "support/WalkingCfg.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("VELA_TEST_SCALAR_SCAN") != nullptr)
        Vela::xmlscan::SetVectorPath(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vela_test::Walk walk;
    vela_test::WalkDocument(data, size, walk);
    if (walk.result != 0 && walk.result != 1) {
        std::fprintf(stderr, "Load gave %d\n", walk.result);
        std::abort();
    }
    if (!walk.data.problems.empty()) {
        std::fprintf(stderr, "%s\n", walk.data.problems.front().c_str());
        std::abort();
    }
    return 0;
}
