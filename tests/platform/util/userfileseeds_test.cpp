/*
 * Checks that the stored seed corpora for settings files and font aliases match what the fixture
 * writers produce.
 */
#include "fixtures/userfileseeds.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(UserFileSeeds, CorporaAreWhatTheFixtureWritersMake) {
    quaven::test::checkSeedCorpus("settingsfile", quaven::fixtures::settingsFileSeeds());
    quaven::test::checkSeedCorpus("fontalias", quaven::fixtures::fontAliasSeeds());
}

} // namespace
