// The checked-in seed corpora of the sound reader fuzz targets are what the fixture writers
// make.
#include "fixtures/soundwriters.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

TEST(SoundSeedCorpusTest, MatchesTheWriters) {
    for (const char* target : {"wav", "acmwav", "war", "ogg"}) {
        quaven::test::checkSeedCorpus(target, quaven::fixtures::soundSeeds(target));
    }
}
