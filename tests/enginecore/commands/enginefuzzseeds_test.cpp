#include "fixtures/enginefuzzseeds.h"
#include "platform/text/acpoverride.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineFuzzSeeds, CorporaAreWhatTheFixtureWritersMake) {
    kelp::ScopedAcpForTesting acp(932);
    const auto records = quaven::fixtures::saveRecordSeeds();
    // Every holder has a record of its own among the seeds.
    EXPECT_EQ(records.size(), 3u * quaven::fixtures::kSaveRecordHolders);
    quaven::test::checkSeedCorpus("saverecord", records);
    quaven::test::checkSeedCorpus("decoder", quaven::fixtures::decoderSeeds());
}

} // namespace
