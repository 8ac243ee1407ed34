// The audio layer: attribute changes become plays, stops and volume, pan and pitch changes of
// one sound of the audio manager; its record; commands 256 and 257.
#include "enginecore/commands/enginetest.h"
#include "layers/audiolayer.h"
#include "layers/layermanager.h"
#include "media/audio/audiomanager.h"
#include "media/fakeplayer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::AudioLayer;

// Resources: 0 "se", 1 "voice"; sound 7 plays "se" and sound 8 plays "voice".
ResourceTableBuilder soundResources() {
    // The order of entries fixes resource indices 0 and 1. Those indices are the third argument of
    // the createSound calls below.
    ResourceTableBuilder table;
    table.entry("se", "audio", "file-wav");
    table.entry("voice", "audio", "file-wav");
    return table;
}

struct AudioWorld {
    // The harness gets the script together with the sound resource table. The executor is bound to
    // this fixture's layer manager before any command runs.
    explicit AudioWorld(const Script& script = Script().end())
        : h(script, std::nullopt, soundResources()), executor(&layers) {
        player = std::make_shared<FakePlayer>();
        audio = std::make_shared<nov::AudioManager>(h.reader);
        audio->setPlayer(player);
        // Sounds 7 and 8 exist before the audio layer type is registered, so layers can name them
        // as soon as they are created.
        audio->createSound(7, 0, 0, 10000, 0, 0);
        audio->createSound(8, 0, 1, 10000, 0, 0);
        layers.registerLayerType(std::make_shared<nov::AudioLayerType>(audio));
        h.decoder->registerExecutor(executor);
    }
    // Erasing the layers in the destructor body runs while the audio manager, player and harness
    // are all still alive.
    ~AudioWorld() { layers.eraseAllLayers(); }
    // The plays and stops the player was asked for, then forgets them.
    std::vector<std::string> takeLog() {
        std::vector<std::string> out;
        for (const std::string& line : player->log) {
            // rfind with position 0 is a prefix test. Only lines starting with "play" or "stop"
            // are kept, so volume, pan and pitch entries are dropped.
            if (line.rfind("play", 0) == 0 || line.rfind("stop", 0) == 0) {
                out.push_back(line);
            }
        }
        player->log.clear();
        return out;
    }
    FakePlayer::Handle& handleOf(std::int32_t id) {
        // Maps a sound id to the fake player's handle through the handle the audio manager
        // assigned to that sound.
        return player->at(audio->findSound(id)->handle());
    }
    AudioLayer* layer(std::int32_t id) {
        return dynamic_cast<AudioLayer*>(layers.findLayer(id).get());
    }

    EngineHarness h;
    nov::LayerManager layers;
    nov::AudioLayerCmdExecutor executor;
    std::shared_ptr<FakePlayer> player;
    std::shared_ptr<nov::AudioManager> audio;
};

void apply(AudioLayer& layer, std::int32_t id, double value) {
    layer.setAttribute(id, value);
    layer.applyAttributes();
}

TEST(AudioLayerTest, PlayCountChangesPlayRestartAndStop) {
    struct Step {
        double playCount;
        std::vector<std::string> expected;
        const char* why;
    };
    const Step steps[] = {
        {1, {"play from start 0"}, "0 -> 1 plays"},
        {2, {"play from start 0"}, "2 while it plays restarts from the beginning"},
        {2, {}, "the same count again does nothing"},
        {0, {"stop 0"}, "below 1 stops"},
        {-3, {"stop 0"}, "another count below 1 stops again"},
        {1.9, {"play from start 0"}, "values are floored"},
    };
    AudioWorld w;
    AudioLayer layer(w.audio);
    apply(layer, AudioLayer::kAudioId, 7);
    // Clears the log so that only the effects of the play count steps are compared below.
    w.takeLog();
    for (const Step& step : steps) {
        apply(layer, AudioLayer::kPlayCount, step.playCount);
        EXPECT_EQ(w.takeLog(), step.expected) << step.why;
    }
    // Animating the count upward one step at a time plays once for every step.
    for (int n = 2; n <= 4; ++n) {
        apply(layer, AudioLayer::kPlayCount, n);
    }
    // The counts 2, 3 and 4 after 1.9 (floored to 1) are three increases, giving three plays.
    EXPECT_EQ(w.takeLog().size(), 3u);
}

TEST(AudioLayerTest, VolumePanAndPitchFollowTheNamedSound) {
    AudioWorld w;
    AudioLayer layer(w.audio);
    apply(layer, AudioLayer::kAudioId, 7);
    struct Case {
        std::int32_t attribute;
        double value;
        std::int32_t expected;
    };
    // Volume is floored, so 4000.7 stores as 4000. Pan and pitch pass through unchanged.
    const Case cases[] = {
        {AudioLayer::kVolume, 4000.7, 4000},
        {AudioLayer::kPan, -2500, -2500},
        {AudioLayer::kPitch, 1200, 1200},
    };
    for (const Case& c : cases) {
        apply(layer, c.attribute, c.value);
        EXPECT_EQ(layer.getAttribute(c.attribute), c.expected) << c.attribute;
    }
    EXPECT_EQ(w.handleOf(7).volume, 4000);
    EXPECT_EQ(w.handleOf(7).pan, -2500);
    EXPECT_EQ(w.handleOf(7).pitch, 1200);

    // The sound's current volume again: no fade or set reaches the player.
    w.handleOf(7).volume = -1;
    apply(layer, AudioLayer::kVolume, 4000);
    EXPECT_EQ(w.handleOf(7).volume, -1);

    // An unknown sound: nothing happens and the sound's values read 0.
    apply(layer, AudioLayer::kAudioId, 99);
    apply(layer, AudioLayer::kVolume, 500);
    apply(layer, AudioLayer::kPlayCount, 1);
    EXPECT_EQ(layer.getAttribute(AudioLayer::kVolume), 0);
    EXPECT_EQ(layer.getAttribute(AudioLayer::kPan), 0);
    // The 500 set while the layer named unknown sound 99 reached no sound, so sound 7 keeps 4000.
    EXPECT_EQ(w.audio->getSoundVolume(7), 4000);
    // Pending values read back before they apply; common ids have no effect and read 0.
    layer.setAttribute(AudioLayer::kAudioId, 8);
    EXPECT_EQ(layer.getAttribute(AudioLayer::kAudioId), 8);
    EXPECT_EQ(layer.getAttribute(nov::attr::kX), 0);
    // Without an audio manager everything reads 0 and nothing fails.
    AudioLayer silent(nullptr);
    apply(silent, AudioLayer::kPlayCount, 1);
    EXPECT_EQ(silent.getAttribute(AudioLayer::kVolume), 0);
    // With no manager, a count of 1 is not kept either, and playCount reads 0.
    EXPECT_EQ(silent.playCount(), 0);
}

std::string saved(AudioLayer& layer) {
    kelp::io::ByteArrayOutputStream out;
    layer.save(out);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

TEST(AudioLayerTest, RecordKeepsThePlayCountWithoutRestartingTheSound) {
    AudioWorld w;
    AudioLayer layer(w.audio);
    layer.setAttribute(AudioLayer::kAudioId, 7);
    layer.setAttribute(AudioLayer::kPlayCount, 3);
    layer.applyAttributes();
    const std::string record = saved(layer);
    // 8 + 26 × 8 = 216 bytes.
    ASSERT_EQ(record.size(), 8u + 26u * 8u) << "tag, version and ids 0 to 25";
    EXPECT_EQ(record.substr(0, 4), "AuLy");
    // Clears the play from the setup so that the check after loading sees only what loading itself
    // did.
    w.takeLog();

    nov::AudioLayerType type(w.audio);
    kelp::io::MemoryInputStream in(record.data(), record.size());
    std::shared_ptr<nov::ManagedLayer> loaded = type.createLayerFromRecord(in);
    auto* back = dynamic_cast<AudioLayer*>(loaded.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->playCount(), 3);
    EXPECT_EQ(back->audioId(), 7);
    EXPECT_TRUE(w.takeLog().empty()) << "loading does not restart the sound";
    // Going from the loaded count 3 to 4 plays once, which shows the loaded layer really holds
    // count 3.
    apply(*back, AudioLayer::kPlayCount, 4);
    EXPECT_EQ(w.takeLog(), std::vector<std::string>{"play from start 0"});

    // Foreign tag or version: no layer; a short record: IOFormatException.
    struct Bad {
        std::string bytes;
        bool throws;
    };
    std::string otherTag = record;
    otherTag[0] = 'X';
    std::string otherVersion = record;
    // Byte 4 is the start of the version field, right after the four-byte tag.
    otherVersion[4] = 1;
    const Bad bad[] = {
        {otherTag, false},
        {otherVersion, false},
        {record.substr(0, 6), true},
        {record.substr(0, record.size() - 1), true},
    };
    for (const Bad& b : bad) {
        kelp::io::MemoryInputStream bin(b.bytes.data(), b.bytes.size());
        if (b.throws) {
            EXPECT_THROW(type.createLayerFromRecord(bin), kelp::io::IOFormatException);
        } else {
            EXPECT_EQ(type.createLayerFromRecord(bin), nullptr);
        }
    }
}

TEST(AudioLayerTest, CreateAndModifyCommands) {
    // Command arguments tagged 16 plus an attribute id set that attribute on the layer.
    const std::uint8_t id = 16 + AudioLayer::kAudioId;
    const std::uint8_t count = 16 + AudioLayer::kPlayCount;
    Script script;
    script.command(256, {arg(id, realValue(7)), arg(count, realValue(1))}); // no layer id
    script.command(256, {arg(0, num(-2)), arg(id, realValue(7)), arg(count, realValue(1))});
    script.command(256, {arg(0, num(5)), arg(id, realValue(8)), arg(count, realValue(1)),
                         arg(3, num(4))}); // tag 3 is evaluated and dropped
    script.command(257, {arg(0, num(5)), arg(16 + AudioLayer::kVolume, realValue(2500))});
    script.command(257, {arg(0, num(9)), arg(count, realValue(2))});  // unknown id
    script.command(257, {arg(0, num(-2)), arg(count, realValue(2))}); // not an audio layer
    AudioWorld w(script.end());
    auto base = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
    // The global layer is registered under id -2, which the second 256 command targets and which
    // the 257 below treats as not an audio layer.
    w.layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(base.get()), true, -2);
    ASSERT_GT(w.h.runToEnd(), 0);
    // The protected id neither made a layer nor started sound 7; layer 5 played sound 8 once.
    EXPECT_EQ(w.layers.countUnprotectedLayers(), 1);
    EXPECT_EQ(w.takeLog(), std::vector<std::string>{"play from start 1"});
    AudioLayer* five = w.layer(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->audioId(), 8);
    // Command 257's volume reached sound 8, the sound that layer 5 names.
    EXPECT_EQ(w.audio->getSoundVolume(8), 2500);
    EXPECT_EQ(five->getAttribute(nov::attr::kZ), 0) << "no initial values are filled in";
}

} // namespace
