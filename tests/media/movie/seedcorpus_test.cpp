// The checked-in seed corpus of the movie fuzz target is what the fixture writer makes.
#include "fixtures/moviewriter.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

TEST(MovieSeedCorpusTest, MatchesTheWriter) {
    quaven::test::checkSeedCorpus("movie", quaven::fixtures::movieSeeds());
}
