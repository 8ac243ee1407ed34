#include "fixtures/vekseeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// The checked-in seed corpus of the archive fuzz target is what the fixture writer makes now
// ("qfixture vek seeds fuzz/corpus/vek" writes it again).
TEST(VekSeeds, CorpusIsUpToDate) {
    const char* source = std::getenv("QUAVEN_SOURCE_DIR");
    if (source == nullptr) {
        GTEST_SKIP() << "QUAVEN_SOURCE_DIR is not set";
    }
    for (const auto& [name, bytes] : quaven::fixtures::vekSeeds()) {
        std::ifstream in(std::string(source) + "/fuzz/corpus/vek/" + name, std::ios::binary);
        std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << name;
    }
}

} // namespace
