// Linked into the tests that run on both scan paths: with
// VELA_TEST_SCALAR_SCAN set, the program's tests run with the reader's
// vector path switched off, so that the scalar path meets every check too.

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/XmlScan.h"

namespace {

class ScalarScanPath : public ::testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv("VELA_TEST_SCALAR_SCAN") != nullptr)
            Vela::xmlscan::SetVectorPath(false);
    }
};

::testing::Environment* const kScanPath = ::testing::AddGlobalTestEnvironment(new ScalarScanPath);

}  // namespace
