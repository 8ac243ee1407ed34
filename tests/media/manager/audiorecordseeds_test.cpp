// The seeds of the audio manager record fuzz target are written by the fixture writer; run
// with --write-corpus to rewrite them. Against the scenario of real sound files they load
// as a game load reads them: looping sounds that were playing play again, a released stopped
// sound is not restored, and a name the scenario lacks fails the whole record.

#include "fixtures/audiorecordseeds.h"
#include "media/audio/audiomanager.h"
#include "media/audio/audioplayersdl.h"
#include "media/dsound/sounddevice.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/qelreader.h"
#include "support/fakeclock.h"
#include "support/scratchdir.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

struct Scene {
    Scene() {
        for (const auto& [name, bytes] : quaven::fixtures::audioRecordScenarioFiles()) {
            dir.write(name, bytes);
        }
        reader = std::make_shared<nov::QelReader>();
        EXPECT_TRUE(reader->read(dir.file("audio.qel5")));
        device = std::make_shared<kelp::dsound::SoundDeviceSdl>();
        device->initOffline();
        player = std::make_shared<nov::AudioPlayerSdl>(dir.file(""), device, false);
        audio = std::make_shared<nov::AudioManager>(reader);
        audio->setPlayer(player);
    }
    bool load(const std::string& record) {
        kelp::io::MemoryInputStream in(record.data(), record.size());
        return audio->load(in);
    }
    std::string saved() {
        kelp::io::ByteArrayOutputStream out;
        audio->save(out);
        return {reinterpret_cast<const char*>(out.data()), out.size()};
    }

    quaven::test::FakeClock clock;
    quaven::test::ScratchDir dir;
    std::shared_ptr<nov::QelReader> reader;
    std::shared_ptr<kelp::dsound::SoundDeviceSdl> device;
    std::shared_ptr<nov::AudioPlayerSdl> player;
    std::shared_ptr<nov::AudioManager> audio;
};

TEST(AudioRecordSeedCorpus, MatchesTheFixtureWriter) {
    quaven::test::checkSeedCorpus("audiorecord", quaven::fixtures::audioRecordSeeds());
}

TEST(AudioRecordSeedCorpus, SeedsLoadAsAGameLoadReadsThem) {
    const auto seeds = quaven::fixtures::audioRecordSeeds();
    Scene s;
    ASSERT_TRUE(s.load(seeds.at("stopped-and-looping")));
    EXPECT_EQ(s.audio->soundCount(), 2u);
    EXPECT_EQ(s.audio->querySound(1, 4), 0) << "the stopped sound stays stopped";
    EXPECT_NE(s.audio->querySound(2, 4), 0) << "the looping sound plays again";
    EXPECT_GT(s.audio->querySound(2, 6), 0) << "its archive entry was opened";

    s.audio->reset();
    ASSERT_TRUE(s.load(seeds.at("every-kind")));
    const std::string first = s.saved();
    s.audio->reset();
    ASSERT_TRUE(s.load(first));
    EXPECT_EQ(s.saved(), first) << "what loads saves and loads back the same";

    s.audio->reset();
    ASSERT_TRUE(s.load(seeds.at("released-stopped")));
    EXPECT_EQ(s.audio->soundCount(), 0u);

    s.audio->reset();
    EXPECT_THROW(s.load(seeds.at("unknown-name")), kelp::io::IOFormatException);
}

} // namespace
