// The seeds of the event records fuzz target are written by the fixture writer; run with
// --write-corpus to rewrite them. Each one loads as a game load reads it.

#include "enginecore/events/eventtest.h"
#include "fixtures/eventrecordseeds.h"
#include "support/seedcorpus.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

TEST(EventRecordSeedCorpus, MatchesTheFixtureWriter) {
    checkSeedCorpus("eventrecords", eventRecordSeeds());
}

TEST(EventRecordSeedCorpus, SeedsLoad) {
    for (const auto& [name, bytes] : eventRecordSeeds()) {
        SCOPED_TRACE(name);
        EventWorld world(Script().text("ab").end());
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        ASSERT_TRUE(world.timers->load(in));
        ASSERT_TRUE(world.manager->load(in));
        EXPECT_EQ(in.remainingSize(), std::optional<std::uint64_t>(0));
    }
}

} // namespace
