#include "fixtures/vekseeds.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// The checked-in seed corpus of the archive fuzz target is what the fixture writer makes now
// ("qfixture vek seeds fuzz/corpus/vek" writes it again).
TEST(VekSeeds, CorpusIsUpToDate) {
    const char* env = std::getenv("QUAVEN_SOURCE_DIR");
    std::filesystem::path source =
        env ? std::filesystem::path(env)
            : std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "..";
    std::filesystem::path corpus = source / "fuzz" / "corpus" / "vek";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    for (const auto& [name, bytes] : quaven::fixtures::vekSeeds()) {
        std::ifstream in(corpus / name, std::ios::binary);
        std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << name;
    }
}

} // namespace
