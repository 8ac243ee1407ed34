#include "enginecore/bitset.h"
#include "enginecore/resourcereadchecklist.h"
#include "fixtures/enginefuzzseeds.h"
#include "platform/text/acpoverride.h"
#include "support/scratchdir.h"
#include "support/seedcorpus.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(EngineFuzzSeeds, CorporaAreWhatTheFixtureWritersMake) {
    kelp::ScopedAcpForTesting acp(932);
    const auto records = quaven::fixtures::saveRecordSeeds();
    // Every holder has a record of its own among the seeds.
    EXPECT_EQ(records.size(), 3u * quaven::fixtures::kSaveRecordHolders);
    quaven::test::checkSeedCorpus("saverecord", records);
    quaven::test::checkSeedCorpus("decoder", quaven::fixtures::decoderSeeds());
}

// Points TMPDIR at a folder while it lives.
class ScopedTemporaryDirectory {
public:
    explicit ScopedTemporaryDirectory(const std::string& dir) {
        if (const char* old = std::getenv("TMPDIR")) {
            old_ = old;
            hadOld_ = true;
        }
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTemporaryDirectory() {
        if (hadOld_) {
            ::setenv("TMPDIR", old_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

// A player whose scenario lay directly in the temporary directory read messages and a resource
// and left them in its system file beside the scenario. The save record seeds made afterwards
// are still those of a clean machine: the writer's player starts in a folder of its own.
TEST(EngineFuzzSeeds, ASystemFileAnEarlierPlayerLeftDoesNotReachTheSeeds) {
    kelp::ScopedAcpForTesting acp(932);
    const auto clean = quaven::fixtures::saveRecordSeeds();
    quaven::test::ScratchDir tmp;
    ScopedTemporaryDirectory scoped(tmp.str());
    {
        auto earlier =
            quaven::fixtures::EngineFuzzWorld::make(quaven::fixtures::saveRecordCode(), tmp.str());
        ASSERT_TRUE(earlier);
        earlier->components().readMessages->set(0);
        earlier->components().readMessages->set(4);
        earlier->components().resourceReadCheckList->mark(0);
    }
    bool left = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
        left = left || entry.path().filename() == "persists.cfg";
    }
    ASSERT_TRUE(left) << "the earlier player wrote no system file";
    EXPECT_EQ(quaven::fixtures::saveRecordSeeds(), clean);
}

} // namespace
