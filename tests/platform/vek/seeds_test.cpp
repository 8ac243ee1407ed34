#include "fixtures/vekseeds.h"
#include "support/seedcorpus.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// The checked-in seed corpus of the archive fuzz target is what the fixture writer makes now
// ("qfixture vek seeds fuzz/corpus/vek" or a run with --write-corpus writes it again).
TEST(VekSeeds, CorpusIsUpToDate) {
    const std::filesystem::path corpus =
        quaven::test::sourceDirectory() / "fuzz" / "corpus" / "vek";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    quaven::test::checkSeedCorpus("vek", quaven::fixtures::vekSeeds());
}

} // namespace
