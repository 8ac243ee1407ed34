// The seeds of the user-command records fuzz target are written by the fixture writer; run
// with --write-corpus to rewrite them. Each one loads into its holder.

#include "enginecore/bitset.h"
#include "enginecore/execspeed.h"
#include "fixtures/usercmdrecordseeds.h"
#include "platform/frame/messagepump.h"
#include "services/autoclick.h"
#include "services/framehider.h"
#include "services/servicestest.h"
#include "services/usercmdcmdexecutor.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

TEST(UserCmdRecordSeedCorpus, MatchesTheFixtureWriter) {
    // The test name states the rule: the stored "usercmdrecords" corpus must match what
    // userCmdRecordSeeds() produces, so a changed writer means the corpus has to be rewritten.
    checkSeedCorpus("usercmdrecords", userCmdRecordSeeds());
}

TEST(UserCmdRecordSeedCorpus, SeedsLoad) {
    auto commands = std::make_shared<nov::UserCmdManager>();
    auto hideFrames = std::make_shared<TestCmd>("HideFrames");
    nov::NovFrameHider hider;
    for (const auto& [name, bytes] : userCmdRecordSeeds()) {
        SCOPED_TRACE(name);
        // The first byte picks the holder and the rest is the record; substr(1) throws
        // std::out_of_range on an empty string, so every seed needs at least that byte.
        const std::string record = bytes.substr(1);
        switch (bytes[0]) {
        case kScenarioDisabledSet: {
            nov::UserCmdCmdExecutor holder(commands);
            EXPECT_TRUE(loadRecord(holder, record));
            // Saving right after loading must give back exactly the loaded bytes, so each of these
            // records round-trips unchanged.
            EXPECT_EQ(saveRecord(holder), record);
            break;
        }
        case kAutoClickRecord: {
            nov::AutoClickManager holder(nullptr);
            EXPECT_TRUE(loadRecord(holder, record));
            EXPECT_EQ(saveRecord(holder), record);
            break;
        }
        case kFrameHiderRecord: {
            nov::FrameHiderCmdExecutor holder(hider, hideFrames, nullptr, nullptr);
            EXPECT_TRUE(loadRecord(holder, record));
            // This record's saved form is not compared; the holder is reset before it leaves
            // scope.
            holder.reset();
            break;
        }
        default: {
            // Any scenario byte not matched by the cases above lands here.
            nov::ExecSpeed holder(std::make_shared<nov::BitSet>(16));
            EXPECT_TRUE(loadRecord(holder, record));
            EXPECT_EQ(saveRecord(holder), record);
            break;
        }
        }
    }
    // Queued messages are delivered first, so anything a loaded record posted has run before the
    // hide count is read.
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(hider.hideCount(), 0);
}

} // namespace
