// The catalogue fuzzer's seed files are written by the .mo writer. This test keeps the
// checked-in files equal to what the writer makes; run it with --write-corpus to
// rewrite them.
#include "fixtures/mowriter.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogSeedCorpus, MatchesTheWriter) {
    quaven::test::checkSeedCorpus("catalog", quaven::fixtures::catalogSeeds());
}

} // namespace
