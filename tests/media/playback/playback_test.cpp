// The mixer and the sound buffers, rendered offline so that every sample can be checked.

#include "media/dsound/oggfilereader.h"
#include "media/dsound/pooledthread.h"
#include "media/dsound/soundbuffer.h"
#include "media/dsound/warfilereader.h"
#include "media/dsound/wavfile.h"
#include "media/soundtest.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using kelp::dsound::Mixer;
using kelp::dsound::PcmFormat;
using kelp::dsound::StaticSoundBuffer;
using kelp::dsound::StreamSoundBuffer;

// Renders frames of stereo output offline.
std::vector<std::int16_t> render(Mixer& mixer, std::size_t frames) {
    // The output is interleaved stereo, two samples per frame, so the buffer holds frames * 2
    // values with left at even indices and right at odd ones.
    std::vector<std::int16_t> out(frames * 2);
    mixer.renderSettled(out.data(), frames);
    return out;
}

// The left channel of rendered output.
Samples left(const std::vector<std::int16_t>& out) {
    // Takes every even sample of the interleaved output; an odd trailing sample would be dropped
    // by the halving.
    Samples l(out.size() / 2);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = out[2 * i];
    }
    return l;
}

// A reader of a given length that delivers only some of its bytes.
class ShortReader : public kelp::dsound::WaveReader {
public:
    // length is reported in frames, while deliver counts bytes. For example, 19200 frames of
    // 16-bit mono with deliver 38400 hands over every byte, whereas deliver 100 leaves the rest of
    // the buffer to whatever the reader's user puts there.
    ShortReader(PcmFormat format, std::int64_t length, std::size_t deliver, std::uint8_t value)
        : format_(format), length_(length), deliver_(deliver), value_(value) {}
    void close() override {}
    bool isOpen() const override { return true; }
    bool read(void* destination, std::size_t count, std::size_t* bytesRead) override {
        // The count is capped at the bytes still undelivered. The inner min keeps the unsigned
        // subtraction from wrapping if done_ ever passed deliver_. Once all is delivered, read
        // still succeeds with zero bytes, a short read rather than a failure.
        std::size_t n = std::min(count, deliver_ - std::min(deliver_, done_));
        std::memset(destination, value_, n);
        done_ += n;
        *bytesRead = n;
        return true;
    }
    // Seeking is accepted and ignored, and tell stays 0, so only sequential reads from the start
    // behave as a file would.
    bool seek(std::int64_t) override { return true; }
    std::int64_t tell() override { return 0; }
    bool atEnd() const override { return done_ >= deliver_; }
    PcmFormat format() const override { return format_; }
    std::int64_t length() const override { return length_; }

private:
    PcmFormat format_;
    std::int64_t length_;
    std::size_t deliver_;
    std::uint8_t value_;
    std::size_t done_ = 0;
};

PcmFormat pcm(int channels, std::uint32_t rate, int bits) {
    // Fields are the PCM format tag 1, channels, rate, bytes per second, bytes per frame and bits.
    // For example, pcm(2, 44100, 16) gives 176400 bytes per second and 4 bytes per frame.
    return kelp::dsound::PcmFormat{1,
                                   static_cast<std::uint16_t>(channels),
                                   rate,
                                   rate * channels * bits / 8,
                                   static_cast<std::uint16_t>(channels * bits / 8),
                                   static_cast<std::uint16_t>(bits)};
}

TEST(MixerTest, GainPanAndPitch) {
    auto mixer = Mixer::create();
    const Samples ramp = rampSamples(4000, 1);
    // The size is in bytes (two per 16-bit mono frame); false makes a one-shot voice, true a ring,
    // as the ring tests show.
    auto voice = mixer->createVoice(pcm(1, 44100, 16), ramp.size() * 2, false);
    ASSERT_TRUE(voice);
    std::memcpy(voice->data(), ramp.data(), ramp.size() * 2);

    // Full gain and a centred pan leave the samples as they are, on both sides.
    voice->play(false);
    // One mono voice is copied unchanged to both output channels, so each frame's left and right
    // must equal the ramp's frame.
    auto out = render(*mixer, 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[2 * i], ramp[i]);
        ASSERT_EQ(out[2 * i + 1], ramp[i]);
    }

    // -602 mB is half the amplitude; a pan of -10000 silences the right side.
    ASSERT_TRUE(voice->setGainMb(-602));
    ASSERT_TRUE(voice->setPanMb(-10000));
    out = render(*mixer, 10);
    // The first render consumed 1000 frames, so this output starts at ramp frame 1000.
    EXPECT_NEAR(out[0], ramp[1000] / 2, 1);
    EXPECT_EQ(out[1], 0);
    // Gain is accepted only from -10000 to 0 and pan only within ±10000; a rejected call leaves
    // the last accepted value, checked below as -602.
    EXPECT_FALSE(voice->setGainMb(1)) << "no gain above full";
    EXPECT_FALSE(voice->setGainMb(-10001));
    EXPECT_FALSE(voice->setPanMb(10001));
    EXPECT_EQ(voice->gainMb(), -602);

    // Twice the rate reads every second frame exactly.
    voice->setGainMb(0);
    voice->setPanMb(0);
    // Rewinding to frame 0 makes the double-rate output line up with ramp[2 * i] from the first
    // frame.
    voice->setCursor(0);
    ASSERT_TRUE(voice->setFrequency(88200));
    out = render(*mixer, 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[2 * i], ramp[2 * i]) << i;
    }
    // 99 is below the accepted frequency range, while kMaxSampleRate is its upper bound inclusive.
    EXPECT_FALSE(voice->setFrequency(99));
    EXPECT_TRUE(voice->setFrequency(kelp::dsound::kMaxSampleRate));
    EXPECT_FALSE(voice->setFrequency(kelp::dsound::kMaxSampleRate + 1));
    ASSERT_TRUE(voice->setFrequency(88200));

    // A one-shot voice stops at its end and plays out silence.
    out = render(*mixer, 2000);
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_EQ(out[2 * 1999], 0);
}

TEST(MixerTest, PlayedBytesCountEveryLapAndNotTheCursorMoves) {
    // A ring of 100 frames of 16-bit stereo (400 bytes), and a one-shot voice of the same size.
    auto mixer = Mixer::create();
    // Both voices hold 100 frames of 4 bytes; the played count is in bytes and is never wrapped by
    // the ring's size.
    auto ring = mixer->createVoice(pcm(2, 44100, 16), 400, true);
    auto once = mixer->createVoice(pcm(2, 44100, 16), 400, false);
    ASSERT_TRUE(ring && once);
    ring->play(true);
    once->play(false);
    const struct {
        const char* step;
        std::uint32_t ringRate;
        // Because 0 means "leave the cursor alone", a step cannot move the cursor to byte 0.
        std::size_t cursor; // the ring's play cursor is moved here first (bytes), unless 0
        std::size_t frames; // then this much output is mixed
        std::size_t ringPlay, oncePlay;
        std::uint64_t ringPlayed, oncePlayed;
    } steps[] = {
        {"two and a half laps", 44100, 0, 250, 200, 0, 1000, 400},
        {"a moved cursor plays nothing", 44100, 320, 0, 320, 0, 1000, 400},
        {"over the end of the ring", 44100, 0, 30, 40, 0, 1120, 400},
        {"twice the rate", 88200, 0, 100, 40, 0, 1920, 400},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(ring->setFrequency(s.ringRate));
        if (s.cursor != 0) {
            ring->setCursor(s.cursor);
        }
        if (s.frames != 0) {
            render(*mixer, s.frames);
        }
        // 99 is a sentinel, so an output that cursors leaves unwritten shows as a failure; the
        // write cursor is not asked for.
        std::size_t play = 99;
        std::uint64_t played = 99;
        ring->cursors(&play, nullptr, &played);
        EXPECT_EQ(play, s.ringPlay) << s.step;
        EXPECT_EQ(played, s.ringPlayed) << s.step;
        once->cursors(&play, nullptr, &played);
        EXPECT_EQ(play, s.oncePlay) << s.step;
        EXPECT_EQ(played, s.oncePlayed) << s.step << ": a one-shot voice counts up to its end";
    }
    EXPECT_FALSE(once->isPlaying());
}

TEST(MixerTest, RingPlaysSilencePastTheEndOfItsDataWhileItsCursorGoesOn) {
    // A mono ring of 100 frames, frame n holding the sample 1000 + n.
    auto mixer = Mixer::create();
    auto ring = mixer->createVoice(pcm(1, 44100, 16), 200, true);
    ASSERT_TRUE(ring);
    for (int n = 0; n < 100; ++n) {
        const auto sample = static_cast<std::int16_t>(1000 + n);
        std::memcpy(ring->data() + 2 * n, &sample, 2);
    }
    ring->play(true);
    // Over the end of the ring: frames 10 to 99, then 0 to 9 of the next lap, then past the end.
    std::vector<std::int16_t> overTheEnd;
    for (int n = 10; n < 110; ++n) {
        overTheEnd.push_back(static_cast<std::int16_t>(1000 + n % 100));
    }
    // This trailing 0 is frame 110 of the played count, the data's end in that step.
    overTheEnd.push_back(0);
    const struct {
        const char* step;
        std::uint32_t rate;
        // The end counts frames played in total, not positions in the ring: 110 lies past the
        // ring's 100 frames, in its second lap.
        std::uint64_t endFrame;             // the data's end, in frames of the played count
        std::vector<std::int16_t> expected; // the output, 0 past the end
        std::uint64_t played;               // bytes, after the step
    } steps[] = {
        {"nothing written", 44100, 0, {0, 0, 0}, 6},
        {"up to the end", 44100, 8, {1003, 1004, 1005, 1006, 1007, 0, 0}, 20},
        {"over the end of the ring", 44100, 110, overTheEnd, 222},
        // One and a half frames a frame: frame 11, then 12.5, which reads frame 13 too, the
        // end; then 14, 15.5 (15 and 16) and 17.
        {"a frame between frames reads the next", 66150, 113, {1011, 0}, 228},
        {"both before the end", 66150, 118, {1014, 1015, 1017}, 236},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(ring->setFrequency(s.rate));
        // setDataEnd takes bytes, hence twice the frame number for 16-bit mono.
        ring->setDataEnd(2 * s.endFrame);
        const std::vector<std::int16_t> out = render(*mixer, s.expected.size());
        EXPECT_EQ(left(out), Samples(s.expected.begin(), s.expected.end())) << s.step;
        std::uint64_t played = 0;
        ring->cursors(nullptr, nullptr, &played);
        EXPECT_EQ(played, s.played) << s.step;
    }
}

TEST(MixerTest, VoicesAddUpAndClip) {
    auto mixer = Mixer::create();
    auto a = mixer->createVoice(pcm(2, 44100, 16), 400, false);
    auto b = mixer->createVoice(pcm(1, 22050, 8), 100, false);
    ASSERT_TRUE(a && b);
    // The stereo voice is 30000 on both sides in every frame, and the 8-bit voice has its highest
    // unsigned value in every byte.
    for (int i = 0; i < 100; ++i) {
        const std::int16_t loud = 30000;
        std::memcpy(a->data() + 4 * i, &loud, 2);
        std::memcpy(a->data() + 4 * i + 2, &loud, 2);
        b->data()[i] = 0xFF; // +127 x 256
    }
    a->play(false);
    b->play(false);
    auto out = render(*mixer, 50);
    // Scaled to 16 bits the 8-bit sample is 127 × 256 = 32512; added to 30000 that is 62512, and
    // the sum is clipped to 32767 rather than wrapped.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(mixer->voiceCount(), 2u);
    // Releasing the handle removes the voice from the mixer, so the count falls straight away.
    b.reset();
    EXPECT_EQ(mixer->voiceCount(), 1u);
    // Only one or two channels are accepted; a three-channel voice is not created.
    EXPECT_FALSE(mixer->createVoice(pcm(3, 44100, 16), 60, false)) << "three channels";
}

TEST(SoundBufferTest, FrequencyFromPitch) {
    EXPECT_EQ(kelp::dsound::frequencyForPitch(44100, 0), 44100u);
    // Pitch 12000 is an octave: up doubles the frequency and down halves it.
    EXPECT_EQ(kelp::dsound::frequencyForPitch(44100, 12000), 88200u);
    EXPECT_EQ(kelp::dsound::frequencyForPitch(44100, -12000), 22050u);
    // Four octaves up would be 705600, but the result is clamped to 100000; likewise -120000 from
    // 8000 is clamped up to 100.
    EXPECT_EQ(kelp::dsound::frequencyForPitch(44100, 48000), 100000u);
    EXPECT_EQ(kelp::dsound::frequencyForPitch(8000, -120000), 100u);
    // A file above the pitch limit plays at its own rate, and pitches down from it.
    EXPECT_EQ(kelp::dsound::frequencyForPitch(192000, 0), 192000u);
    EXPECT_EQ(kelp::dsound::frequencyForPitch(192000, -12000), 96000u);
    // Above the 100000 limit the file's own rate is the ceiling: pitching up does not raise it,
    // while pitching down still halves it.
    EXPECT_EQ(kelp::dsound::frequencyForPitch(192000, 12000), 192000u);
}

// A 192 kHz sound lasts as long as its frames say: 19200 frames are a tenth of a second of
// output, not nearly twice that at a clamped rate (an octave low).
TEST(SoundBufferTest, HighSampleRatePlaysAtItsOwnRate) {
    auto mixer = Mixer::create();
    // 19200 frames of 16-bit mono are 38400 bytes, all delivered. Every byte is 0x20, so each
    // sample is 0x2020.
    ShortReader reader(pcm(1, 192000, 16), 19200, 19200 * 2, 0x20);
    StaticSoundBuffer buffer;
    ASSERT_TRUE(buffer.create(mixer, reader));
    EXPECT_EQ(buffer.voice()->frequency(), 192000u);
    ASSERT_TRUE(buffer.play());
    const auto out = left(render(*mixer, 6000));
    // At 44100 output frames a second, the tenth of a second of data lasts 4410 output frames, so
    // frame 4400 still sounds and frame 4420 is silent.
    EXPECT_EQ(out[4400], 0x2020);
    EXPECT_EQ(out[4420], 0);
    EXPECT_FALSE(buffer.isPlaying());
}

TEST(SoundBufferTest, StaticBufferFillsWhatTheReaderDoesNotDeliverWithSilence) {
    auto mixer = Mixer::create();
    for (int bits : {8, 16}) {
        const PcmFormat format = pcm(1, 11025, bits);
        // 1000 frames are reported but only 100 bytes are delivered, at either width.
        ShortReader reader(format, 1000, 100, 0x40);
        StaticSoundBuffer buffer;
        ASSERT_TRUE(buffer.create(mixer, reader));
        const auto& voice = buffer.voice();
        // Silence is the mid value 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
        const std::uint8_t silence = bits == 8 ? 0x80 : 0x00;
        EXPECT_EQ(voice->data()[99], 0x40);
        for (std::size_t i = 100; i < voice->size(); ++i) {
            ASSERT_EQ(voice->data()[i], silence) << bits << " bits, byte " << i;
        }
    }
    // Larger than a static buffer holds.
    ShortReader huge(pcm(2, 44100, 16), (8 << 20) / 4 + 1, 0, 0);
    StaticSoundBuffer tooLarge;
    EXPECT_FALSE(tooLarge.create(mixer, huge));
}

TEST(SoundBufferTest, StaticBufferPlaysOnceOrLoopsWhole) {
    ScratchDir dir;
    auto mixer = Mixer::create();
    const Samples ramp = rampSamples(3000, 1);
    kelp::dsound::PlainWavFileReader once;
    ASSERT_TRUE(once.open(dir.write("a.wav", pcmWave(ramp, 1, 44100))));
    StaticSoundBuffer buffer;
    ASSERT_TRUE(buffer.create(mixer, once));
    ASSERT_TRUE(buffer.play());
    // The 3000-frame ramp plays once and the remaining 1000 output frames are silent.
    auto out = left(render(*mixer, 4000));
    EXPECT_EQ(Samples(out.begin(), out.begin() + 3000), ramp);
    EXPECT_EQ(out[3500], 0);
    EXPECT_FALSE(buffer.isPlaying());

    // Positions are in frames, up to the data's 3000; 3001 is rejected below.
    ASSERT_TRUE(buffer.setPosition(1000));
    EXPECT_EQ(buffer.getPosition(), 1000);
    // -1 means the start for a static buffer but the end for a stream, as seen further down.
    EXPECT_TRUE(buffer.setPosition(-1));
    EXPECT_EQ(buffer.getPosition(), 0) << "-1 is the start for a static buffer";
    EXPECT_FALSE(buffer.setPosition(3001));

    std::int32_t mb = 1;
    ASSERT_TRUE(buffer.setVolume(-602));
    ASSERT_TRUE(buffer.getVolume(&mb));
    EXPECT_EQ(mb, -602);
    // setFrequency takes a pitch, not hertz: 12000 is an octave above the 44100 file, 88200 Hz.
    // 48000 clamps to 100000 as in frequencyForPitch.
    ASSERT_TRUE(buffer.setFrequency(12000));
    EXPECT_EQ(buffer.voice()->frequency(), 88200u);
    std::int32_t pitch = 0;
    ASSERT_TRUE(buffer.getFrequency(&pitch));
    EXPECT_EQ(pitch, 12000);
    ASSERT_TRUE(buffer.setFrequency(48000));
    EXPECT_EQ(buffer.voice()->frequency(), 100000u);
}

TEST(SoundBufferTest, RingSizes) {
    ScratchDir dir;
    auto mixer = Mixer::create();
    struct Case {
        int channels;
        std::uint32_t rate;
        int bits;
        std::uint64_t block;
    };
    // The expected blocks are three eighths of a second of data rounded up to a whole frame:
    // 176400 × 0.375 = 66150, raised to the 4-byte frame 66152; 22050 × 0.375 = 8268.75, raised to
    // 8269. The ring holds eight blocks.
    for (const Case& c : {Case{2, 44100, 16, 66152}, Case{1, 22050, 8, 8269}}) {
        auto reader = std::make_shared<kelp::dsound::PlainWavFileReader>();
        ASSERT_TRUE(reader->open(dir.write(
            "r.wav", pcmWave(rampSamples(1000, c.channels), c.channels, c.rate, c.bits))));
        StreamSoundBuffer stream;
        ASSERT_TRUE(stream.create(mixer, reader));
        EXPECT_EQ(stream.blockBytes(), c.block);
        EXPECT_EQ(stream.ringBytes(), 8 * c.block);
        ASSERT_TRUE(stream.playFromStart());
        // The ring past the end of the data is silence of the sample format.
        const std::uint8_t silence = c.bits == 8 ? 0x80 : 0;
        const auto& voice = stream.voice();
        const std::size_t dataBytes = 1000u * c.channels * c.bits / 8;
        // The odd stride of 997 samples bytes at many different offsets across the ring.
        for (std::size_t i = dataBytes; i < voice->size(); i += 997) {
            ASSERT_EQ(voice->data()[i], silence) << i;
        }
        stream.stop();
    }
}

// A streamed Ogg file of exactly 10 s: 441,000 frames of its signal, then silence, then it
// reports that it stopped.
TEST(SoundBufferTest, StreamedOggPlaysExactlyItsFramesThenStops) {
    ScratchDir dir;
    const std::size_t frames = 441000;
    const std::string path =
        dir.write("ten.ogg", oggVorbis(toneSamples(frames, 2, 44100, 441.0), 2, 44100));
    kelp::dsound::OggFileReader check;
    ASSERT_TRUE(check.open(path));
    // A separate reader decodes the reference, so the streamed output is compared with what the
    // decoder gives rather than with the generated tone.
    const Samples expected = toSamples(readAll(check, 1 << 16));
    ASSERT_EQ(expected.size(), frames * 2);

    auto mixer = Mixer::create();
    auto reader = std::make_shared<kelp::dsound::OggFileReader>();
    ASSERT_TRUE(reader->open(path));
    EXPECT_TRUE(reader->wantsStream());
    StreamSoundBuffer stream;
    ASSERT_TRUE(stream.create(mixer, reader));
    ASSERT_TRUE(stream.playFromStart());
    // 49614 output frames past the data give the stream room to play silence and report its stop.
    const std::size_t tail = 3 * 66152 / 4;
    auto out = render(*mixer, frames + tail);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        ASSERT_EQ(out[i], expected[i]) << "sample " << i;
    }
    for (std::size_t i = frames * 2; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0) << "sample " << i;
    }
    EXPECT_FALSE(stream.isPlaying());
    EXPECT_EQ(stream.underruns(), 0u);

    // Played again from the start, the whole data comes again.
    ASSERT_TRUE(stream.playFromStart());
    out = render(*mixer, 5000);
    EXPECT_EQ(out[2 * 4999], expected[2 * 4999]);
}

std::string loopArchive(std::size_t frames, std::uint32_t loopStart, std::uint32_t loopEnd,
                        std::int32_t count) {
    WarArchiveSpec archive;
    // The entry is a mono 44.1 kHz ramp, so each sample tells which data frame was played.
    WarEntrySpec entry = WarEntrySpec::pcm(rampSamples(frames, 1), 1, 44100);
    entry.loopStart = loopStart;
    entry.loopEnd = loopEnd;
    entry.loopCount = count;
    entry.flags = 1;
    archive.entries.push_back(entry);
    return archive.build();
}

TEST(SoundBufferTest, StreamHonoursLoopPointsSampleExactly) {
    ScratchDir dir;
    const std::size_t frames = 100000;
    auto reader = std::make_shared<kelp::dsound::WarFileReader>();
    // Loop 44100 to 88200 with count 2 plays frames 0 to 88199, then the loop part once more, then
    // on to the end of the data; that is 188200 frames, as built into expected.
    ASSERT_TRUE(reader->open(dir.write("loop.war", loopArchive(frames, 44100, 88200, 2)), 0));
    auto mixer = Mixer::create();
    StreamSoundBuffer stream;
    ASSERT_TRUE(stream.create(mixer, reader));
    ASSERT_TRUE(stream.playFromStart());

    // In the second pass, inside a block that holds the wrap: the position after the wrap.
    auto out = left(render(*mixer, 89200));
    // 89200 output frames are 88200 of the first pass plus 1000 after the jump back, so the
    // position is 44100 + 1000.
    EXPECT_EQ(stream.getPosition(), 45100);

    const Samples ramp = rampSamples(frames, 1);
    Samples expected(ramp.begin(), ramp.begin() + 88200);
    expected.insert(expected.end(), ramp.begin() + 44100, ramp.begin() + 88200);
    expected.insert(expected.end(), ramp.begin() + 44100, ramp.end());
    // Renders the remaining 99000 frames of expected plus 70000 more that must be silence.
    auto rest = left(render(*mixer, expected.size() - 89200 + 70000));
    out.insert(out.end(), rest.begin(), rest.end());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(out[i], expected[i]) << "frame " << i;
    }
    for (std::size_t i = expected.size(); i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0) << "frame " << i;
    }
    EXPECT_FALSE(stream.isPlaying());
}

TEST(SoundBufferTest, StreamLoopingForeverNeverStops) {
    ScratchDir dir;
    auto reader = std::make_shared<kelp::dsound::WarFileReader>();
    // A loop end of 0 with count -1 loops from 1000 to the data's end (50000) for ever; the loop
    // is 49000 frames long.
    ASSERT_TRUE(reader->open(dir.write("forever.war", loopArchive(50000, 1000, 0, -1)), 0));
    auto mixer = Mixer::create();
    StreamSoundBuffer stream;
    ASSERT_TRUE(stream.create(mixer, reader));
    ASSERT_TRUE(stream.playFromStart());
    const Samples ramp = rampSamples(50000, 1);
    std::size_t frame = 0;
    for (int second = 0; second < 60; ++second) {
        auto out = left(render(*mixer, 44100));
        for (std::size_t i = 0; i < out.size(); i += 4999, frame += 4999) {
            // Data frame of output frame f: f before the end, then 1000 + (f - 50000) mod 49000.
            const std::size_t f = second * 44100 + i;
            const std::size_t d = f < 50000 ? f : 1000 + (f - 50000) % 49000;
            ASSERT_EQ(out[i], ramp[d]) << "output frame " << f;
        }
    }
    EXPECT_TRUE(stream.isPlaying());
    EXPECT_EQ(stream.underruns(), 0u);
}

// A reader whose loop points lie past its data (whatever its container said): the jump back
// cannot be made, so the sound ends with its data instead of waiting for ever.
class LoopPastDataReader : public kelp::dsound::WarFileReader {
public:
    // Both loop points lie past the data and the count is -1, so looping would never end if the
    // seek were attempted.
    std::int64_t loopStart() const override { return length() + 1000; }
    std::int64_t loopEnd() const override { return length() + 2000; }
    std::int32_t loopCount() const override { return -1; }
};

TEST(SoundBufferTest, StreamWhoseLoopCannotSeekEndsWithItsData) {
    ScratchDir dir;
    auto reader = std::make_shared<LoopPastDataReader>();
    // The archive has no loop of its own; the loop points come only from the overrides above.
    ASSERT_TRUE(reader->open(dir.write("past.war", loopArchive(50000, 0, 0, 0)), 0));
    auto mixer = Mixer::create();
    StreamSoundBuffer stream;
    ASSERT_TRUE(stream.create(mixer, reader));
    ASSERT_TRUE(stream.playFromStart());
    const Samples ramp = rampSamples(50000, 1);
    // Three seconds, 132300 frames, run well past the 50000 frames of data.
    const auto out = left(render(*mixer, 3 * 44100));
    for (std::size_t i = 0; i < 50000; i += 997) {
        ASSERT_EQ(out[i], ramp[i]) << "frame " << i;
    }
    for (std::size_t i = 50000; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0) << "frame " << i;
    }
    EXPECT_FALSE(stream.isPlaying());
}

TEST(SoundBufferTest, StreamPositionsAndRestarts) {
    ScratchDir dir;
    const Samples ramp = rampSamples(200000, 1);
    auto reader = std::make_shared<kelp::dsound::PlainWavFileReader>();
    ASSERT_TRUE(reader->open(dir.write("long.wav", pcmWave(ramp, 1, 44100))));
    auto mixer = Mixer::create();
    StreamSoundBuffer stream;
    ASSERT_TRUE(stream.create(mixer, reader));
    // A position set before play is where the stream starts; the first output sample confirms it.
    ASSERT_TRUE(stream.setPosition(150000));
    EXPECT_EQ(stream.getPosition(), 150000);
    ASSERT_TRUE(stream.play());
    auto out = left(render(*mixer, 100));
    EXPECT_EQ(out[0], ramp[150000]);
    // The position advances by the 100 frames rendered.
    EXPECT_EQ(stream.getPosition(), 150100);
    // Moved while playing: it goes on from there.
    ASSERT_TRUE(stream.setPosition(1000));
    out = left(render(*mixer, 10));
    EXPECT_EQ(out[0], ramp[1000]);
    // -1 is the end of the data.
    ASSERT_TRUE(stream.setPosition(-1));
    // For a stream, -1 moves to the end of the data, 200000 frames here.
    EXPECT_EQ(stream.getPosition(), 200000);
    ASSERT_TRUE(stream.stop());
    EXPECT_FALSE(stream.isPlaying());
}

TEST(SoundBufferTest, PooledThreadsAreReused) {
    ScratchDir dir;
    auto mixer = Mixer::create();
    const std::string path = dir.write("s.wav", pcmWave(rampSamples(1000, 1), 1, 8000));
    std::size_t poolAfterFirst = 0;
    // Each stream is destroyed at the end of its iteration, so a later create should take a pooled
    // thread instead of growing the pool.
    for (int i = 0; i < 5; ++i) {
        auto reader = std::make_shared<kelp::dsound::PlainWavFileReader>();
        ASSERT_TRUE(reader->open(path));
        StreamSoundBuffer stream;
        ASSERT_TRUE(stream.create(mixer, reader));
        if (i == 0) {
            poolAfterFirst = kelp::dsound::PooledThread::poolSize();
        }
    }
    EXPECT_EQ(kelp::dsound::PooledThread::poolSize(), poolAfterFirst);
}

} // namespace
