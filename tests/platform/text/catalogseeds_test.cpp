// The catalogue fuzzer's seed files are written by the .mo writer. This test keeps the
// checked-in files equal to what the writer makes; run it with QUAVEN_WRITE_CORPUS=1 to
// rewrite them.
#include "fixtures/mowriter.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogSeedCorpus, MatchesTheWriter) {
    quaven::test::checkSeedCorpus("catalog", quaven::fixtures::catalogSeeds());
}

} // namespace
