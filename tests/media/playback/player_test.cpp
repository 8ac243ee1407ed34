// The audio player: resources to readers and buffers, handles, volume conversions and fades.

#include "fixtures/qel5writer.h"
#include "media/audio/audioplayersdl.h"
#include "media/dsound/soundbuffer.h"
#include "media/dsound/sounddevice.h"
#include "media/soundtest.h"
#include "scenario/qelreader.h"
#include "support/scratchdir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using kelp::dsound::SoundDeviceSdl;
using nov::AudioPlayerSdl;
using Value = ResourceTableBuilder::Value;

// Sound files in a scratch directory and a scenario whose resources name them:
//   0 "image" image file-sgf, 1 "plain" file-wav (1000 frames mono 44100), 2 "adpcm"
//   file-wav (IMA ADPCM), 3 "ogg" file-ogg, 4 "entry" file-war index 1, 5 "nopath"
//   file-wav, 6 "static" file-wav 132300 frames, 7 "streamed" file-wav 132301 frames,
//   8 "quad" file-wav with four channels, 9 "big" file-war index 0 (over 8 MiB, no stream
//   flag), 10 "badindex" file-war without "arc-index", 11 "missing" file-ogg.
struct PlayerFixture {
    // Every sound file is written before the table is built, because resources only name file
    // names and each player is given the scratch directory through dir.str().
    PlayerFixture() {
        dir.write("plain.wav", pcmWave(rampSamples(1000, 1), 1, 44100));
        dir.write("adpcm.wav", imaAdpcmWave(toneSamples(5000, 1, 22050, 440.0), 1, 22050));
        dir.write("tone.ogg", oggVorbis(toneSamples(3000, 2, 22050, 440.0), 2, 22050));
        WarArchiveSpec war;
        // (8u << 20) / 2 + 1 is 4194305 frames; at two bytes a sample that is 8388610 bytes, just
        // over 8 MiB. This is archive entry 0, which "big" picks with arc-index 0.
        war.entries.push_back(WarEntrySpec::pcm(Samples((8u << 20) / 2 + 1), 1, 44100));
        WarEntrySpec looped = WarEntrySpec::pcm(rampSamples(2000, 1), 1, 11025);
        // A loop count of -1 makes open report loops as true for resource 4, which picks this
        // entry with arc-index 1.
        looped.loopCount = -1;
        war.entries.push_back(looped);
        dir.write("sounds.war", war.build());
        // 132300 frames at 44100 Hz are exactly 3 seconds, and the streamed file is one frame
        // longer. The two files sit on either side of the static/stream choice.
        dir.write("static.wav", pcmWave(Samples(132300), 1, 44100));
        dir.write("streamed.wav", pcmWave(Samples(132301), 1, 44100));
        WaveFileSpec quad;
        quad.formatBody = WaveFormat::pcm(4, 44100, 16).encode();
        // Four channels of 16-bit samples take 8 bytes a frame, so 8 × 700 zero bytes are the 700
        // frames the bufferless handle reports.
        quad.data = std::string(8 * 700, '\0');
        dir.write("quad.wav", quad.build());

        ResourceTableBuilder table;
        // Builds the ("path", value) pair that each resource needs; "nopath" is given none.
        auto path = [](const char* p) {
            return std::pair<std::string, Value>("path", Value::of(std::string(p)));
        };
        // Entries are numbered in the order they are added, so entry(i) maps to the indexes listed
        // above the fixture.
        table.entry("image", "image", "file-sgf", {path("plain.wav")})
            .entry("plain", "audio", "file-wav", {path("plain.wav")})
            .entry("adpcm", "audio", "file-wav", {path("adpcm.wav")})
            .entry("ogg", "audio", "file-ogg", {path("tone.ogg")})
            .entry("entry", "audio", "file-war", {path("sounds.war"), {"arc-index", Value::of(1)}})
            .entry("nopath", "audio", "file-wav", {})
            .entry("static", "audio", "file-wav", {path("static.wav")})
            .entry("streamed", "audio", "file-wav", {path("streamed.wav")})
            .entry("quad", "audio", "file-wav", {path("quad.wav")})
            .entry("big", "audio", "file-war", {path("sounds.war"), {"arc-index", Value::of(0)}})
            .entry("badindex", "audio", "file-war", {path("sounds.war")})
            .entry("missing", "audio", "file-ogg", {path("none.ogg")});
        reader = std::make_shared<nov::QelReader>();
        // The table is written into a scenario file and read back, so getResource returns the
        // entries as a player sees them.
        EXPECT_TRUE(reader->read(dir.write("s.qel5", Qel5Writer().res2(table).ends().build())));
        device = std::make_shared<SoundDeviceSdl>();
        // Nothing opens on a device that was never initialized (see WithoutADeviceNothingOpens);
        // render() mixes frames on demand through this device's mixer.
        device->initOffline();
    }

    const nov::ResourceEntry* entry(std::int32_t i) const { return reader->getResource(i); }
    // Returns interleaved stereo 16-bit samples, so out[2 * n] is the left sample of frame n and
    // out[2 * n + 1] the right one.
    std::vector<std::int16_t> render(std::size_t frames) {
        std::vector<std::int16_t> out(frames * 2);
        device->mixer()->renderSettled(out.data(), frames);
        return out;
    }

    ScratchDir dir;
    std::shared_ptr<nov::QelReader> reader;
    std::shared_ptr<SoundDeviceSdl> device;
};

TEST(AudioPlayerTest, LinearAndMillibelConversions) {
    // Every pair fits 2000 × log10(linear / 10000) rounded to whole millibels: 5000 gives -602 and
    // 1 gives -8000. Values of 0 and below hit the -10000 floor, values above 10000 clamp to 0,
    // and 9999 gives -0.09, which rounds to 0.
    const std::pair<std::int32_t, std::int32_t> toMb[] = {{10000, 0},    {9999, 0},  {5000, -602},
                                                          {2500, -1204}, {1, -8000}, {0, -10000},
                                                          {-5, -10000},  {20000, 0}};
    for (auto [linear, mb] : toMb) {
        EXPECT_EQ(nov::linearToMillibel(linear), mb) << linear;
    }
    // The inverse rounds back to the same linear values, so -602 reads as exactly 5000.
    EXPECT_EQ(nov::millibelToLinear(-602), 5000);
    EXPECT_EQ(nov::millibelToLinear(0), 10000);
    EXPECT_EQ(nov::millibelToLinear(-10000), 0);
}

TEST(AudioPlayerTest, OpensResourcesByStorageKey) {
    PlayerFixture f;
    // Tests built with false as the third argument drive the fader by hand through tick(); the
    // form without it, in TheFaderThreadTicksEveryTenMilliseconds, lets the fader run on its own.
    AudioPlayerSdl player(f.dir.str(), f.device, false);
    bool loops = true;
    // Resource 0 is refused even though its path names a valid wave file, because its kind is
    // "image" and not "audio".
    EXPECT_EQ(player.open(*f.reader, f.entry(0), &loops), -1) << "not an audio resource";
    EXPECT_EQ(player.open(*f.reader, nullptr, &loops), -1);
    EXPECT_FALSE(player.probe(*f.reader, f.entry(0), &loops));
    // Resource 5 has no path, resource 10 lacks "arc-index" and resource 11 names a file that does
    // not exist; each returns -1.
    for (std::int32_t missing : {5, 10, 11}) {
        EXPECT_EQ(player.open(*f.reader, f.entry(missing), &loops), -1) << missing;
    }

    // Handles count from 0 and failed opens take none, so the first successful open gets 0 after
    // the refusals above.
    const std::int32_t plain = player.open(*f.reader, f.entry(1), &loops);
    ASSERT_EQ(plain, 0);
    EXPECT_FALSE(loops);
    EXPECT_EQ(player.getLength(plain), 1000);
    EXPECT_EQ(player.getSampleRate(plain), 44100);

    // A compressed wave file under "file-wav": the plain reader refuses it, the compressed
    // one opens it.
    const std::int32_t adpcm = player.open(*f.reader, f.entry(2), &loops);
    ASSERT_EQ(adpcm, 1);
    EXPECT_EQ(player.getSampleRate(adpcm), 22050);
    // The compressed length is derived rather than counted, so only a lower bound near the 5000
    // written frames is checked.
    EXPECT_GT(player.getLength(adpcm), 4999);

    EXPECT_EQ(player.open(*f.reader, f.entry(3), &loops), 2);
    const std::int32_t looped = player.open(*f.reader, f.entry(4), &loops);
    EXPECT_EQ(looped, 3);
    EXPECT_TRUE(loops) << "the archive entry loops for ever";
    EXPECT_TRUE(player.probe(*f.reader, f.entry(4), &loops));

    // Closing frees the slot for the next open.
    player.close(adpcm);
    // A closed handle has a null buffer, and the next open reuses the freed number 1 rather than
    // taking 4.
    EXPECT_EQ(player.buffer(adpcm), nullptr);
    EXPECT_EQ(player.open(*f.reader, f.entry(2), &loops), adpcm);
    // Handles outside the used range answer -1 or false instead of failing.
    EXPECT_EQ(player.getLength(99), -1);
    EXPECT_EQ(player.getPosition(-1), -1);
    EXPECT_FALSE(player.isPlaying(42));
}

TEST(AudioPlayerTest, StaticOrStreamedBuffersBySize) {
    PlayerFixture f;
    AudioPlayerSdl player(f.dir.str(), f.device, false);
    bool loops = false;
    // "no handle" means open returned -1; "no buffer" means the data opened but has nothing to
    // play it. Otherwise the buffer's dynamic type tells a stream from a static buffer.
    auto kind = [&](std::int32_t resource) -> std::string {
        const std::int32_t h = player.open(*f.reader, f.entry(resource), &loops);
        auto buffer = player.buffer(h);
        if (!buffer) {
            return h == -1 ? "no handle" : "no buffer";
        }
        if (std::dynamic_pointer_cast<kelp::dsound::StreamSoundBuffer>(buffer)) {
            return "stream";
        }
        return "static";
    };
    EXPECT_EQ(kind(6), "static") << "exactly 3 seconds";
    EXPECT_EQ(kind(7), "stream");
    // This archive entry has no stream flag, so its size over 8 MiB alone selects a stream.
    EXPECT_EQ(kind(9), "stream") << "too large to hold whole";
    EXPECT_EQ(kind(8), "no buffer") << "four channels";

    // A handle without a buffer plays nothing but knows its data.
    const std::int32_t quad = player.open(*f.reader, f.entry(8), &loops);
    EXPECT_EQ(player.getLength(quad), 700);
    EXPECT_EQ(player.getSampleRate(quad), 44100);
    // Playing a bufferless handle does nothing: it never reports playing, its position is -1 and
    // its volume reads the full 10000.
    player.play(quad, true, &loops);
    EXPECT_FALSE(player.isPlaying(quad));
    EXPECT_EQ(player.getPosition(quad), -1);
    EXPECT_EQ(player.getVolume(quad), 10000);
}

TEST(AudioPlayerTest, PlaysPitchesAndReportsPosition) {
    PlayerFixture f;
    AudioPlayerSdl player(f.dir.str(), f.device, false);
    bool loops = true;
    const std::int32_t h = player.open(*f.reader, f.entry(1), &loops);
    // The checks take the ramp's sample at frame n to be n. At frequency 12000 each output frame
    // moves two source frames, so output frame 100 holds 200.
    player.setFrequency(h, 12000);
    player.play(h, true, &loops);
    EXPECT_FALSE(loops);
    EXPECT_TRUE(player.isPlaying(h));
    auto out = f.render(200);
    EXPECT_EQ(out[2 * 100], 200) << "twice as fast";
    // 200 output frames at double speed moved the position to source frame 400.
    EXPECT_EQ(player.getPosition(h), 400);
    f.render(400);
    // 400 more output frames cover 800 source frames, past the end of the 1000-frame sound, so the
    // play has stopped by itself.
    EXPECT_FALSE(player.isPlaying(h));
    player.setPosition(h, 900);
    EXPECT_EQ(player.getPosition(h), 900);
    player.setPan(h, 10000);
    player.setFrequency(h, 0);
    player.play(h, false, &loops);
    // After frequency 0 and pan 10000, the first mixed frame carries source frame 900 on the
    // right, and the left is silent.
    out = f.render(10);
    EXPECT_EQ(out[0], 0) << "panned right";
    EXPECT_EQ(out[1], 900);
    player.stop(h);
    EXPECT_FALSE(player.isPlaying(h));
}

TEST(AudioPlayerTest, VolumesReadBackThroughTheirMillibels) {
    PlayerFixture f;
    AudioPlayerSdl player(f.dir.str(), f.device, false);
    bool loops = false;
    const std::int32_t h = player.open(*f.reader, f.entry(1), &loops);
    std::int32_t mb = 1;
    // The buffer holds millibels: 5000 is stored as -602 mB and getVolume converts that back to
    // 5000.
    player.setVolume(h, 5000);
    ASSERT_TRUE(player.buffer(h)->getVolume(&mb));
    EXPECT_EQ(mb, -602);
    EXPECT_EQ(player.getVolume(h), 5000);
    // 9999 is stored as 0 mB, so it reads back as 10000 and not as the value set.
    player.setVolume(h, 9999);
    player.buffer(h)->getVolume(&mb);
    EXPECT_EQ(mb, 0);
    EXPECT_EQ(player.getVolume(h), 10000);
    // -300 falls to the -10000 mB floor and reads back as 0; 25000 clamps to 0 mB and reads back
    // as 10000.
    player.setVolume(h, -300);
    EXPECT_EQ(player.getVolume(h), 0) << "negative volumes are silence";
    player.setVolume(h, 25000);
    EXPECT_EQ(player.getVolume(h), 10000);
    // An unknown handle reads a volume of 0, unlike getLength and getPosition, which return -1.
    EXPECT_EQ(player.getVolume(77), 0);
}

TEST(AudioPlayerTest, FadesAdvanceByTicksOfTheFadersClock) {
    PlayerFixture f;
    AudioPlayerSdl player(f.dir.str(), f.device, false);
    nov::AudioFader& fader = *player.fader();
    bool loops = false;
    const std::int32_t h = player.open(*f.reader, f.entry(1), &loops);
    player.fadeVolume(h, 0, 1000);
    EXPECT_TRUE(fader.isTimerRunning());
    for (int i = 0; i < 50; ++i) {
        fader.tick();
    }
    // 50 of 100 ticks land halfway at 5000, so the fade steps the linear volume. Halfway in
    // millibels would be -5000 mB, about 32 linear.
    EXPECT_NEAR(player.getVolume(h), 5000, 10);
    for (int i = 0; i < 50; ++i) {
        fader.tick();
    }
    // After 100 ticks the fade is done, and the timer stops once no fade remains.
    EXPECT_EQ(player.getVolume(h), 0) << "-10000 mB";
    EXPECT_FALSE(fader.isTimerRunning());

    // A fade of five minutes: 64-bit interpolation.
    player.setVolume(h, 10000);
    // Times up to 300000 ms times a range of 10000 reach 3,000,000,000, which is above 2^31 - 1;
    // 15000 ticks are halfway.
    player.fadeVolume(h, 0, 300000);
    for (int i = 0; i < 15000; ++i) {
        fader.tick();
    }
    EXPECT_NEAR(player.getVolume(h), 5000, 10);

    // A volume set during a fade ends it; the volume holds.
    player.setVolume(h, 7000);
    EXPECT_FALSE(fader.isTimerRunning());
    fader.tick();
    // 7000 is stored as -310 mB, which reads back as about 6998, hence the tolerance.
    EXPECT_NEAR(player.getVolume(h), 7000, 10) << "as hundredths of a decibel hold it";

    // A stop during a fade jumps to the fade's target first.
    player.fadeVolume(h, 2500, 1000);
    fader.tick();
    // One tick into the fade, stop sets the fade's target of 2500 and drops the fade.
    player.stop(h);
    EXPECT_NEAR(player.getVolume(h), 2500, 10);
    EXPECT_FALSE(fader.isTimerRunning());

    // Closing a handle with a fade removes the fade.
    player.fadeVolume(h, 0, 1000);
    // Closing removes the handle's fade, and a fade asked for on the closed handle starts nothing.
    player.close(h);
    EXPECT_FALSE(fader.isTimerRunning());
    player.fadeVolume(h, 0, 1000);
    EXPECT_FALSE(fader.isTimerRunning()) << "a closed handle does not fade";
}

TEST(AudioPlayerTest, TheFaderThreadTicksEveryTenMilliseconds) {
    PlayerFixture f;
    AudioPlayerSdl player(f.dir.str(), f.device);
    bool loops = false;
    const std::int32_t h = player.open(*f.reader, f.entry(1), &loops);
    player.fadeVolume(h, 0, 100);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The fader runs on its own here, so the loop only waits; the 120-second deadline only bounds
    // a timer that never stops.
    while (player.fader()->isTimerRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(player.fader()->isTimerRunning());
    // The clock stops at 100, the length of the fade.
    EXPECT_EQ(player.fader()->clock(), 100);
    EXPECT_EQ(player.getVolume(h), 0);
}

TEST(AudioPlayerTest, WithoutADeviceNothingOpens) {
    PlayerFixture f;
    // This device was never initialized, so open refuses every resource and addFade has no target.
    AudioPlayerSdl none(f.dir.str(), std::make_shared<SoundDeviceSdl>(), false);
    bool loops = false;
    EXPECT_EQ(none.open(*f.reader, f.entry(1), &loops), -1);
    EXPECT_EQ(none.fader()->addFade(0, 0, 100), -1) << "no target";
}

TEST(AudioPlayerTest, PlaysThroughTheSdlDevice) {
    PlayerFixture f;
    auto device = std::make_shared<SoundDeviceSdl>();
    ASSERT_TRUE(device->init()) << "SDL's dummy audio driver";
    EXPECT_TRUE(device->hasDevice());
    AudioPlayerSdl player(f.dir.str(), device);
    bool loops = false;
    const std::int32_t h = player.open(*f.reader, f.entry(3), &loops);
    ASSERT_NE(h, -1);
    player.play(h, true, &loops);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (player.isPlaying(h) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // 3000 frames at 22050 Hz last about 136 ms, well inside the deadline.
    EXPECT_FALSE(player.isPlaying(h)) << "3000 frames at 22050 Hz play out";
}

} // namespace
