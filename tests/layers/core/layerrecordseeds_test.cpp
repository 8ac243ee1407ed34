// The layer record fuzz seeds: the checked-in corpus is what the fixture writer makes, and
// every seed loads into image, user-command button and audio layers that save back to the same
// bytes.

#include "enginecore/usercmd.h"
#include "fixtures/layerrecordseeds.h"
#include "layers/audiolayer.h"
#include "layers/imagelayer.h"
#include "layers/layermanager.h"
#include "layers/usercmdlayer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "scenario/qelreader.h"
#include "screen/component.h"
#include "support/scratchdir.h"
#include "support/seedcorpus.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Finishes at once with success, so buttons have real commands to refer to that do nothing.
class IdleCmd : public nov::UserCmd {
public:
    explicit IdleCmd(std::string name) : UserCmd(std::move(name)) {}
    void run() override { finish(true); }
};

TEST(LayerRecordSeeds, CorpusMatchesAndEverySeedLoadsAndSavesBack) {
    // Fails if the checked-in corpus differs from what the fixture writer makes now.
    quaven::test::checkSeedCorpus("layerrecord", quaven::fixtures::layerRecordSeeds());

    // Holds one code page for the whole test, so text in the scenario and the records is read the
    // same way each run.
    kelp::ScopedAcpForTesting acp(932);
    quaven::test::ScratchDir dir;
    // The reader takes the scenario from disk, so every fixture file is first written into the
    // scratch directory.
    for (const auto& [name, bytes] : quaven::fixtures::layerRecordScenarioFiles()) {
        FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    nov::QelReader reader;
    ASSERT_TRUE(reader.read(dir.file("layers.qel5")));
    auto area = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
    nov::LayerManager layers;
    layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(area.get()), true, -3);
    layers.registerLayerType(std::make_shared<nov::ImageLayerType>(&reader, nullptr));
    nov::UserCmdManager commands;
    // The "On" command is kept so it can be disabled later and the toggle's state checked.
    auto on = std::make_shared<IdleCmd>("On");
    commands.addCmd(on);
    commands.addCmd(std::make_shared<IdleCmd>("Off"));
    layers.registerLayerType(std::make_shared<nov::UserCmdLayerType>(
        &reader, nullptr, &commands, kelp::imagecompo::makeComponent<nov::ToolTip>()));
    layers.registerLayerType(std::make_shared<nov::AudioLayerType>(nullptr));
    const auto seeds = quaven::fixtures::layerRecordSeeds();
    // Each seed must load and then save back byte for byte. Any seed with a layer type not
    // registered above would make load return false.
    for (const auto& [name, bytes] : seeds) {
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        layers.reset();
        ASSERT_TRUE(layers.load(in)) << name;
        kelp::io::ByteArrayOutputStream out;
        layers.save(out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), bytes)
            << name;
    }
    // These checks see whichever seed the loop loaded last.
    auto image = dynamic_cast<nov::ImageLayer*>(layers.findLayer(6).get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageIndex(), 2);
    EXPECT_EQ(layers.focusedLayerId(), 6);

    // The buttons know their commands and images, the audio layers their sounds.
    kelp::io::MemoryInputStream buttons(seeds.at("buttons").data(), seeds.at("buttons").size());
    layers.reset();
    ASSERT_TRUE(layers.load(buttons));
    auto* toggle = dynamic_cast<nov::UserCmdLayer*>(layers.findLayer(7).get());
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isToggle());
    EXPECT_EQ(toggle->stateImageIndex(nov::UserCmdLayer::kRollover), 2);
    // With its command disabled, the toggle reports pressed, so its state comes from the command
    // and not from the record alone.
    on->disable();
    EXPECT_TRUE(toggle->isPressed()) << "it follows its commands";
    auto* plain = dynamic_cast<nov::UserCmdLayer*>(layers.findLayer(8).get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getAttribute(nov::UserCmdLayer::kToolTipImage), 2);
    kelp::io::MemoryInputStream audio(seeds.at("audio").data(), seeds.at("audio").size());
    layers.reset();
    ASSERT_TRUE(layers.load(audio));
    auto* sound = dynamic_cast<nov::AudioLayer*>(layers.findLayer(9).get());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->audioId(), 3);
    EXPECT_EQ(sound->playCount(), 2);
    // layers was declared before commands and would be destroyed after it. Resetting here drops
    // the loaded layers while the command manager and reader still exist.
    layers.reset();
}

} // namespace
