/*
 * Checks that the stored instance channel seed corpus matches what the fixture writer produces.
 */
#include "fixtures/instancechannelseeds.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(InstanceChannelSeeds, CorpusIsWhatTheFixtureWriterMakes) {
    quaven::test::checkSeedCorpus("instancechannel", quaven::fixtures::instanceChannelSeeds());
}

} // namespace
