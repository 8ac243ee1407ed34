// The seed corpora of the save file fuzz targets: files the player itself saved.

#include "fixtures/savefileseeds.h"
#include "services/contextmanager.h"
#include "support/scratchdir.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(SaveFileSeedsTest, CorporaAreWhatThePlayerSaves) {
    const auto game = quaven::fixtures::gameFileSeeds();
    ASSERT_EQ(game.size(), 2u);
    quaven::test::checkSeedCorpus("savefile", game);
    const auto system = quaven::fixtures::systemFileSeeds();
    ASSERT_EQ(system.size(), 1u);
    quaven::test::checkSeedCorpus("systemfile", system);

    // A fresh player loads them.
    quaven::test::ScratchDir dir;
    auto player = quaven::fixtures::SavePlayer::start(dir.file("player"));
    ASSERT_TRUE(player);
    for (const auto& [name, bytes] : game) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(player->manager().loadFile(dir.write(name, bytes)));
    }
    EXPECT_TRUE(player->manager().loadSystemFile(dir.write("persists.cfg", system[0].second)));
}

} // namespace
