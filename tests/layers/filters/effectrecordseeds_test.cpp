// The seeds of the effect records fuzz target are written by the fixture writer; run with
// --write-corpus to rewrite them. Each one loads as a game load reads it.

#include "fixtures/effectrecordseeds.h"
#include "layers/grapharea.h"
#include "layers/imageeffector.h"
#include "layers/imagefilter.h"
#include "layers/screenarea.h"
#include "platform/io/memoryinputstream.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

TEST(EffectRecordSeedCorpus, MatchesTheFixtureWriter) {
    quaven::test::checkSeedCorpus("effectrecords", quaven::fixtures::effectRecordSeeds());
}

TEST(EffectRecordSeedCorpus, SeedsLoad) {
    auto effector = std::make_shared<nov::ImageEffector>(32, 24);
    for (const auto& [name, bytes] : quaven::fixtures::effectRecordSeeds()) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        kelp::io::MemoryInputStream in(bytes.data() + 1, bytes.size() - 1);
        switch (bytes[0]) {
        case 0:
            EXPECT_TRUE(nov::imagefilter::FilterSequence::read(in, nullptr));
            break;
        case 1: {
            auto graph = kelp::imagecompo::makeComponent<nov::GraphArea>(nullptr, effector);
            EXPECT_TRUE(graph->load(in));
            graph->reset();
            break;
        }
        default: {
            auto screen = kelp::imagecompo::makeComponent<nov::ScreenArea>(effector);
            EXPECT_TRUE(screen->load(in));
            break;
        }
        }
        EXPECT_EQ(in.remainingSize(), std::optional<std::uint64_t>(0));
    }
}
