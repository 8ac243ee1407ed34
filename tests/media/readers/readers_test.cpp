// The sound file readers: plain and compressed wave files, Ogg Vorbis over a byte range, and
// "war " archive entries, on well-formed and malformed files.

#include "fixtures/littleendian.h"
#include "media/dsound/acmwavfilereader.h"
#include "media/dsound/oggfilereader.h"
#include "media/dsound/warfilereader.h"
#include "media/dsound/wavfile.h"
#include "media/soundtest.h"
#include "platform/io/posixfile.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using kelp::dsound::AcmWavFileReader;
using kelp::dsound::OggFileReader;
using kelp::dsound::PlainWavFileReader;
using kelp::dsound::WarFileReader;

TEST(PlainWavTest, FindsTheDataChunkBehindOtherChunks) {
    ScratchDir dir;
    // 500 stereo frames, 1000 samples; each case puts a LIST chunk between the format chunk and
    // the data chunk.
    const Samples ramp = rampSamples(500, 2);
    struct Case {
        const char* name;
        std::string listBody;
        bool pad;
    };
    // Odd-sized chunks come with and without the RIFF pad byte, and the data chunk must be found
    // in both layouts.
    const Case cases[] = {
        {"even list chunk", "INFOabcd", true},
        {"odd chunk with pad byte", "INFOabc", true},
        {"odd chunk without pad byte", "INFOabc", false},
    };
    for (const Case& c : cases) {
        WaveFileSpec spec;
        spec.formatBody = WaveFormat::pcm(2, 44100, 16).encode();
        spec.chunksBeforeData.emplace_back("LIST", c.listBody);
        spec.padOddChunks = c.pad;
        spec.data = pcmBytes(ramp);
        PlainWavFileReader reader;
        ASSERT_TRUE(reader.open(dir.write("a.wav", spec.build()))) << c.name;
        EXPECT_EQ(reader.length(), 500) << c.name;
        // A block align of 4 is 2 channels × 2 bytes, one frame.
        EXPECT_EQ(reader.format().blockAlign, 4);
        EXPECT_EQ(toSamples(readAll(reader, 333)), ramp) << c.name;
        EXPECT_TRUE(reader.atEnd());
        EXPECT_EQ(reader.tell(), 500);
        ASSERT_TRUE(reader.seek(100));
        EXPECT_EQ(reader.tell(), 100);
        // Seeking to frame 100 resumes at sample index 200, because each stereo frame holds two
        // samples.
        EXPECT_EQ(toSamples(readAll(reader)), Samples(ramp.begin() + 200, ramp.end()));
        // Seeking exactly to the length is allowed; one frame past it is refused.
        EXPECT_FALSE(reader.seek(501)) << "beyond the data";
        EXPECT_TRUE(reader.seek(500));
    }
}

TEST(PlainWavTest, LoopInformationAndStreamingHint) {
    ScratchDir dir;
    for (std::size_t frames : {std::size_t(132300), std::size_t(132301)}) {
        PlainWavFileReader reader;
        ASSERT_TRUE(reader.open(dir.write("long.wav", pcmWave(Samples(frames), 1, 44100))));
        // A plain wave file reports a loop over its whole data with a count of 0.
        EXPECT_EQ(reader.loopStart(), 0);
        EXPECT_EQ(reader.loopEnd(), static_cast<std::int64_t>(frames));
        EXPECT_EQ(reader.loopCount(), 0);
        // wantsStream turns true only above 3 seconds at 44100 Hz, so 132301 frames is the first
        // length that streams.
        EXPECT_EQ(reader.wantsStream(), frames > 132300) << frames;
    }
}

TEST(PlainWavTest, EightBitDataAndATruncatedDataChunk) {
    ScratchDir dir;
    const Samples ramp = rampSamples(300, 1);
    PlainWavFileReader eight;
    ASSERT_TRUE(eight.open(dir.write("8.wav", pcmWave(ramp, 1, 22050, 8))));
    EXPECT_EQ(eight.format().bitsPerSample, 8);
    // 8-bit data comes out byte for byte as written, without widening.
    EXPECT_EQ(readAll(eight), pcmBytes(ramp, 8));

    // A data chunk that claims more than the file holds: the length is what is there.
    WaveFileSpec spec;
    spec.formatBody = WaveFormat::pcm(1, 8000, 16).encode();
    spec.data = pcmBytes(ramp);
    // The chunk claims 100000 bytes but holds 600, so the length counts the 300 two-byte frames
    // that are really there.
    spec.dataSize = 100000;
    PlainWavFileReader cut;
    ASSERT_TRUE(cut.open(dir.write("cut.wav", spec.build())));
    EXPECT_EQ(cut.length(), 300);
}

// Each of these is refused at open, without a crash or a hang.
TEST(PlainWavTest, RefusesMalformedFiles) {
    ScratchDir dir;
    // Pairs the given format with 64 bytes of data, so only the format can be at fault.
    auto withFormat = [](WaveFormat f) {
        WaveFileSpec spec;
        spec.formatBody = f.encode();
        spec.data = std::string(64, '\1');
        return spec.build();
    };
    WaveFormat blockAlign0 = WaveFormat::pcm(2, 44100, 16);
    blockAlign0.blockAlign = 0;
    WaveFormat wrongAlign = WaveFormat::pcm(2, 44100, 16);
    // 3 differs from 2 channels × 2 bytes = 4.
    wrongAlign.blockAlign = 3;
    WaveFormat rate0 = WaveFormat::pcm(2, 0, 16);
    // One above the highest accepted rate of 384000.
    WaveFormat rateHigh = WaveFormat::pcm(1, 384001, 16);
    WaveFormat channels0 = WaveFormat::pcm(1, 44100, 16);
    channels0.channels = 0;
    // Block align is zeroed too, so it still equals 0 channels × 2 bytes and only the channel
    // count fails.
    channels0.blockAlign = 0;
    WaveFormat bits12 = WaveFormat::pcm(1, 44100, 16);
    bits12.bits = 12;
    WaveFormat adpcm = WaveFormat::pcm(1, 44100, 16);
    adpcm.tag = 0x11;

    WaveFileSpec wrap;
    wrap.formatBody = WaveFormat::pcm(1, 8000, 16).encode();
    wrap.chunksBeforeData.emplace_back("junk", "1234");
    std::string wrapped = wrap.build();
    // With a 16-byte format body, the junk chunk's size sits at offset 40 and is set to
    // 0xFFFFFFF8. Adding the 8-byte chunk header gives 2^32, which is 0 in 32-bit arithmetic, so
    // the chunk walk must neither stall nor step back.
    wrapped.replace(40, 4, std::string("\xF8\xFF\xFF\xFF", 4));

    WaveFileSpec noData;
    noData.formatBody = WaveFormat::pcm(1, 8000, 16).encode();
    std::string noDataFile = noData.build();
    // Renames the chunk after the format chunk, at offset 36, so no chunk is named "data".
    noDataFile.replace(36, 4, "dat!");

    WaveFileSpec shortFormat;
    // Keeps only 12 bytes of the format body, below the 16 that are needed.
    shortFormat.formatBody = WaveFormat::pcm(1, 8000, 16).encode().substr(0, 12);
    shortFormat.data = "abcd";

    WaveFileSpec hugeFormat;
    hugeFormat.formatBody = WaveFormat::pcm(1, 8000, 16).encode();
    hugeFormat.formatSize = 0xFFFFFFFFu;

    const std::pair<const char*, std::string> files[] = {
        {"block align 0", withFormat(blockAlign0)},
        {"block align not channels x bytes", withFormat(wrongAlign)},
        {"rate 0", withFormat(rate0)},
        {"rate above 384000", withFormat(rateHigh)},
        {"no channels", withFormat(channels0)},
        {"12 bits", withFormat(bits12)},
        {"compressed data", withFormat(adpcm)},
        {"chunk size 0xFFFFFFF8", wrapped},
        {"no data chunk", noDataFile},
        {"format chunk shorter than 16", shortFormat.build()},
        {"format size 0xFFFFFFFF", hugeFormat.build()},
        {"not RIFF", "RIFX" + pcmWave(rampSamples(4, 1), 1, 8000).substr(4)},
        {"empty file", ""},
        {"header only", pcmWave(rampSamples(4, 1), 1, 8000).substr(0, 19)},
    };
    for (const auto& [name, bytes] : files) {
        PlainWavFileReader reader;
        // Each case overwrites the same path, and a failed open leaves the reader closed.
        EXPECT_FALSE(reader.open(dir.write("bad.wav", bytes))) << name;
        EXPECT_FALSE(reader.isOpen()) << name;
    }
    PlainWavFileReader missing;
    EXPECT_FALSE(missing.open(dir.file("missing.wav")));
}

TEST(CompressedWavTest, ImaAdpcmDecodesWithTheFormatsLength) {
    ScratchDir dir;
    const Samples tone = toneSamples(10000, 1, 22050, 440.0);
    // IMA ADPCM in 256-byte blocks, each with 505 mono frames.
    const std::string file = imaAdpcmWave(tone, 1, 22050, 256);
    const std::string path = dir.write("ima.wav", file);

    PlainWavFileReader plain;
    EXPECT_FALSE(plain.open(path)) << "the plain reader takes PCM only";

    AcmWavFileReader reader;
    ASSERT_TRUE(reader.open(path));
    const AdpcmData data = imaAdpcm(tone, 1, 22050, 256);
    // 22050 × 256 / 505 truncates to 11178 bytes a second.
    const std::uint32_t avgBytes = static_cast<std::uint32_t>(22050ull * 256 / 505);
    // The length comes from the data size and that rate, not from frames per block: 20 blocks of
    // 256 bytes give 5120 × 22050 / 11178 = 10099 frames.
    EXPECT_EQ(reader.length(), std::int64_t(data.data.size()) * 22050 / avgBytes);
    // The format is that of the decoded output, 16-bit PCM with tag 1, not that of the file.
    EXPECT_EQ(reader.format().formatTag, 1);
    EXPECT_EQ(reader.format().bitsPerSample, 16);
    EXPECT_EQ(reader.format().channels, 1);
    EXPECT_EQ(reader.format().samplesPerSec, 22050u);
    EXPECT_FALSE(reader.wantsStream());

    const Samples decoded = toSamples(readAll(reader, 777));
    EXPECT_TRUE(reader.atEnd());
    // Whole blocks of 505 frames: the padding of the last block comes out as well.
    ASSERT_EQ(decoded.size(), (tone.size() + 504) / 505 * 505);
    double error = 0;
    for (std::size_t i = 0; i < tone.size(); ++i) {
        error += std::abs(double(decoded[i]) - tone[i]);
    }
    // Mean absolute error over the written frames stays under 400.
    EXPECT_LT(error / tone.size(), 400.0) << "the tone comes back";

    // A seek lands on the block at or before the frame; tell reports the frame asked for.
    ASSERT_TRUE(reader.seek(1200));
    EXPECT_EQ(reader.tell(), 1200);
    EXPECT_FALSE(reader.atEnd());
    const Samples after = toSamples(readAll(reader));
    // 1200 × 11178 / 22050 = 608 bytes; 608 / 256 = block 2, and 2 × 505 = frame 1010. Decoding
    // resumes there even though tell says 1200.
    const std::size_t blockStart = 1200 * avgBytes / 22050 / 256 * 505;
    ASSERT_GE(decoded.size(), blockStart);
    EXPECT_EQ(after, Samples(decoded.begin() + blockStart, decoded.end()));
    EXPECT_FALSE(reader.seek(reader.length() + 1));
}

TEST(CompressedWavTest, AStereoFileAndItsLastPartialBlock) {
    ScratchDir dir;
    const Samples tone = toneSamples(3000, 2, 44100, 300.0);
    // Stereo blocks of 512 bytes, each holding 505 frames.
    AdpcmData data = imaAdpcm(tone, 2, 44100, 512);
    WaveFileSpec spec;
    spec.formatBody = data.formatBody;
    // The last block cut short: its whole groups still decode.
    spec.data = data.data.substr(0, data.data.size() - 200);
    AcmWavFileReader reader;
    ASSERT_TRUE(reader.open(dir.write("cut.wav", spec.build())));
    EXPECT_EQ(reader.format().channels, 2);
    const Samples decoded = toSamples(readAll(reader));
    // 3000 / 505 = 5 whole blocks, which is 2525 frames or 5050 samples; the cut block must add
    // more.
    EXPECT_GT(decoded.size(), 2u * (3000 / 505) * 505) << "the whole blocks at least";
}

// The wave header's rate and channel count are only what the file claims: the samples come out
// at the rate and with the channels the decoder finds in the stream.
TEST(CompressedWavTest, TheDecodersRateAndChannelsDescribeTheSamples) {
    ScratchDir dir;
    const struct {
        const char* what;
        std::uint32_t headerRate;
        int headerChannels;
        int channels;
    } cases[] = {
        {"as claimed", 44100, 1, 1},
        {"rate claimed half", 22050, 1, 1},
        {"stereo claimed mono", 44100, 1, 2},
        {"mono claimed stereo at 48000", 48000, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AcmWavFileReader reader;
        ASSERT_TRUE(reader.open(
            dir.write("mp2.wav", mpegLayer2Wave(20, c.channels, c.headerRate, c.headerChannels))));
        // Every case decodes at 44100 Hz whatever the header says, and block align and average
        // bytes follow the stream's channels.
        EXPECT_EQ(reader.format().samplesPerSec, 44100u);
        EXPECT_EQ(reader.format().channels, c.channels);
        EXPECT_EQ(reader.format().blockAlign, 2 * c.channels);
        EXPECT_EQ(reader.format().avgBytesPerSec, 44100u * 2 * c.channels);
        // 20 frames of 417 bytes at 16000 bytes a second, in frames of 44100 Hz.
        EXPECT_EQ(reader.length(), 20 * 417 * 44100 / 16000);
        const std::string pcm = readAll(reader);
        // At least 18 of the 20 frames, each of 1152 samples per channel, must decode.
        EXPECT_GE(pcm.size(), std::size_t(18 * 1152 * 2 * c.channels)) << "no frame dropped";
        EXPECT_TRUE(reader.seek(reader.length() / 2));
    }
}

TEST(CompressedWavTest, RefusesMalformedFormats) {
    ScratchDir dir;
    const AdpcmData data = imaAdpcm(toneSamples(600, 1, 8000, 200.0), 1, 8000, 256);
    // Overwrites bytes of a valid format body at a given offset in the standard wave format
    // layout: 0 tag, 2 channels, 4 rate, 8 average bytes, 12 block align.
    auto patched = [&](std::size_t at, std::string bytes) {
        WaveFileSpec spec;
        spec.formatBody = data.formatBody;
        spec.formatBody.replace(at, bytes.size(), bytes);
        spec.data = data.data;
        return spec.build();
    };
    // No format body at all, so the format chunk has size 0.
    WaveFileSpec empty;
    empty.data = data.data;
    const std::pair<const char*, std::string> files[] = {
        {"average bytes 0", patched(8, std::string(4, '\0'))},
        {"block align 0", patched(12, std::string(2, '\0'))},
        {"rate 0", patched(4, std::string(4, '\0'))},
        {"channels 0", patched(2, std::string(2, '\0'))},
        {"unknown format tag", patched(0, std::string("\x34\x12", 2))},
        {"format chunk of size 0", empty.build()},
    };
    for (const auto& [name, bytes] : files) {
        AcmWavFileReader reader;
        EXPECT_FALSE(reader.open(dir.write("bad.wav", bytes))) << name;
    }
}

TEST(OggTest, DecodesARangeOfAFile) {
    ScratchDir dir;
    const Samples tone = toneSamples(20000, 2, 22050, 440.0);
    const std::string ogg = oggVorbis(tone, 2, 22050);
    ASSERT_FALSE(ogg.empty());

    OggFileReader whole;
    ASSERT_TRUE(whole.open(dir.write("a.ogg", ogg)));
    EXPECT_EQ(whole.length(), 20000);
    EXPECT_EQ(whole.format().channels, 2);
    EXPECT_EQ(whole.format().blockAlign, 4);
    // 22050 × 4 = 88200 bytes a second for 16-bit stereo.
    EXPECT_EQ(whole.format().avgBytesPerSec, 22050u * 4);
    const std::string all = readAll(whole);
    // Vorbis yields exactly 20000 × 4 = 80000 bytes, with no block padding as ADPCM has.
    EXPECT_EQ(all.size(), 20000u * 4);
    EXPECT_TRUE(whole.atEnd());
    ASSERT_TRUE(whole.seek(5000));
    EXPECT_EQ(whole.tell(), 5000);
    EXPECT_FALSE(whole.atEnd());

    // The same stream between other bytes: the decoder sees only its range.
    const std::string framed = std::string(333, 'x') + ogg + std::string(1000, 'y');
    kelp::io::PosixFile file;
    ASSERT_TRUE(file.open(dir.write("framed.bin", framed), kelp::io::PosixFile::kRead, 4));
    OggFileReader ranged;
    ASSERT_TRUE(ranged.openOnRange(std::move(file), 333, static_cast<std::int64_t>(ogg.size())));
    EXPECT_EQ(ranged.length(), 20000);
    // The same bytes as the whole-file decode, so neither the leading nor the trailing filler was
    // read as audio.
    EXPECT_EQ(readAll(ranged), all);
}

TEST(OggTest, FailuresAreLogged) {
    ScratchDir dir;
    // Captures the debug log so that each failure's message can be checked.
    LogCapture log;
    OggFileReader missing;
    EXPECT_FALSE(missing.open(dir.file("none.ogg")));
    EXPECT_TRUE(log.debugContains("cannot open .ogg file."));

    OggFileReader garbage;
    EXPECT_FALSE(garbage.open(dir.write("garbage.ogg", std::string(5000, 'g'))));
    EXPECT_TRUE(log.debugContains("ov_open_callbacks failed."));

    const std::string ogg = oggVorbis(toneSamples(8000, 1, 8000, 300.0), 1, 8000);
    OggFileReader truncated;
    // Half a stream may or may not open; if it does, reading must stop at the end of the data that
    // is there.
    if (truncated.open(dir.write("cut.ogg", ogg.substr(0, ogg.size() / 2)))) {
        // What is there decodes and then ends.
        readAll(truncated);
        EXPECT_TRUE(truncated.atEnd());
    }
}

WarArchiveSpec threeEntries() {
    WarArchiveSpec archive;
    // Index entries start at offset 8 and lie 32 bytes apart.
    archive.indexBase = 8;
    archive.stride = 32;
    archive.entries.push_back(WarEntrySpec::pcm(rampSamples(100, 1), 1, 8000));
    archive.entries.push_back(WarEntrySpec::pcm(rampSamples(200, 2), 2, 11025));
    archive.entries.push_back(WarEntrySpec::pcm(rampSamples(300, 1), 1, 22050));
    return archive;
}

TEST(WarTest, EntriesAreFoundByIndexBaseAndStride) {
    ScratchDir dir;
    const std::string bytes = threeEntries().build();
    // Entry 2 stands at 8 + 8 + 2 x 32 = 80.
    const std::uint32_t entry2Offset =
        std::uint32_t(std::uint8_t(bytes[80])) | std::uint32_t(std::uint8_t(bytes[81])) << 8;
    const std::string path = dir.write("a.war", bytes);
    WarFileReader reader;
    ASSERT_TRUE(reader.open(path, 2));
    EXPECT_EQ(reader.entry().dataOffset, entry2Offset);
    EXPECT_EQ(reader.length(), 300);
    EXPECT_EQ(reader.format().samplesPerSec, 22050u);
    EXPECT_EQ(toSamples(readAll(reader)), rampSamples(300, 1));
    // 3 is one past the last entry and -1 is negative. A failed open leaves a reader with length 0
    // that is at its end.
    for (std::int32_t index : {3, -1}) {
        WarFileReader bad;
        EXPECT_FALSE(bad.open(path, index)) << index;
        EXPECT_FALSE(bad.isOpen());
        EXPECT_TRUE(bad.atEnd());
        EXPECT_EQ(bad.length(), 0);
    }
}

TEST(WarTest, LoopPointsCountAndStreamFlag) {
    ScratchDir dir;
    WarArchiveSpec archive;
    WarEntrySpec looped = WarEntrySpec::pcm(rampSamples(5000, 1), 1, 8000);
    looped.loopStart = 1000;
    // A loop end of 0 is not above the start of 1000, so the reader reports the length instead.
    looped.loopEnd = 0;
    looped.loopCount = -1;
    // Flag 1 asks for a stream; the second entry clears it despite the same length.
    looped.flags = 1;
    archive.entries.push_back(looped);
    // The second entry reuses the first one's values after push_back, so loopStart stays 1000.
    looped.loopEnd = 3000;
    looped.loopCount = 2;
    looped.flags = 0;
    archive.entries.push_back(looped);
    const std::string path = dir.write("loops.war", archive.build());

    WarFileReader forever;
    ASSERT_TRUE(forever.open(path, 0));
    EXPECT_EQ(forever.loopStart(), 1000);
    EXPECT_EQ(forever.loopEnd(), 5000) << "a loop end not above the start is the length";
    EXPECT_EQ(forever.loopCount(), -1);
    EXPECT_TRUE(forever.wantsStream());

    WarFileReader twice;
    ASSERT_TRUE(twice.open(path, 1));
    EXPECT_EQ(twice.loopEnd(), 3000);
    EXPECT_EQ(twice.loopCount(), 2);
    EXPECT_FALSE(twice.wantsStream()) << "the entry's flag decides, not its length";
}

// Loop points past the entry's data are bounded by its length when it opens: a start there
// leaves nothing to loop, an end there ends at the data's end.
TEST(WarTest, LoopPointsAreBoundedByTheLength) {
    ScratchDir dir;
    WarArchiveSpec archive;
    const struct {
        std::uint32_t start, end;
        std::int64_t boundedStart, boundedEnd;
    } cases[] = {
        {6000, 7000, 5000, 5000},
        {1000, 9000, 1000, 5000},
        {0xFFFFFFFFu, 0, 5000, 5000},
    };
    for (const auto& c : cases) {
        WarEntrySpec e = WarEntrySpec::pcm(rampSamples(5000, 1), 1, 8000);
        e.loopStart = c.start;
        e.loopEnd = c.end;
        e.loopCount = -1;
        archive.entries.push_back(e);
    }
    const std::string path = dir.write("past.war", archive.build());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        WarFileReader reader;
        ASSERT_TRUE(reader.open(path, std::int32_t(i)));
        EXPECT_EQ(reader.loopStart(), cases[i].boundedStart);
        EXPECT_EQ(reader.loopEnd(), cases[i].boundedEnd);
    }
}

TEST(WarTest, CompressedAndOggEntriesReadOnlyTheirOwnData) {
    ScratchDir dir;
    WarArchiveSpec archive;
    // Two Vorbis entries back to back; the first must stop at its own end.
    archive.entries.push_back(WarEntrySpec::vorbis(toneSamples(6000, 1, 8000, 300.0), 1, 8000));
    archive.entries.push_back(WarEntrySpec::vorbis(toneSamples(9000, 1, 8000, 500.0), 1, 8000));
    archive.entries.push_back(WarEntrySpec::adpcm(toneSamples(4000, 1, 11025, 440.0), 1, 11025));
    const std::string path = dir.write("mixed.war", archive.build());

    WarFileReader first;
    ASSERT_TRUE(first.open(path, 0));
    EXPECT_EQ(first.length(), 6000);
    // 6000 frames at two bytes each are 12000 bytes; any more would come from the second stream.
    EXPECT_EQ(readAll(first).size(), 6000u * 2) << "the next stream is not read on";
    WarFileReader second;
    ASSERT_TRUE(second.open(path, 1));
    EXPECT_EQ(second.length(), 9000);
    WarFileReader adpcm;
    ASSERT_TRUE(adpcm.open(path, 2));
    EXPECT_EQ(adpcm.format().bitsPerSample, 16);
    // ADPCM block padding can yield more than the 4000 frames written, so only a lower bound is
    // checked.
    EXPECT_GE(readAll(adpcm).size(), 4000u * 2);
}

TEST(WarTest, RefusesMalformedArchives) {
    ScratchDir dir;
    // Applies one change to a fresh threeEntries archive, so each case differs from a valid
    // archive in a single place.
    auto archiveWith = [](auto change) {
        WarArchiveSpec archive = threeEntries();
        change(archive);
        return archive.build();
    };
    std::string truncatedOgg;
    {
        WarArchiveSpec a;
        a.entries.push_back(WarEntrySpec::vorbis(toneSamples(4000, 1, 8000, 300.0), 1, 8000));
        std::string bytes = a.build();
        // Cuts 600 bytes from the end of a one-entry Vorbis archive.
        truncatedOgg = bytes.substr(0, bytes.size() - 600);
    }
    const std::pair<const char*, std::string> files[] = {
        {"kind 3", archiveWith([](WarArchiveSpec& a) { a.entries[0].kind = 3; })},
        {"format size 0xFFFFFFFF",
         archiveWith([](WarArchiveSpec& a) { a.entries[0].formatSize = 0xFFFFFFFFu; })},
        {"format size below 16",
         archiveWith([](WarArchiveSpec& a) { a.entries[0].formatSize = 8; })},
        {"sample size past the end",
         archiveWith([](WarArchiveSpec& a) { a.entries[0].sampleSize = 0x7FFFFFF0u; })},
        {"data offset past the end",
         archiveWith([](WarArchiveSpec& a) { a.entries[0].dataOffset = 0xFFFFFFF0u; })},
        {"index x stride wraps 32 bits", archiveWith([](WarArchiveSpec& a) {
             // 2 × 0x80000000 = 0x100000000, which is 0 in 32 bits, so entry 2's index slot would
             // land on entry 0's.
             a.stride = 0x80000000u;
             a.entries.resize(1);
             // The count claims three entries although only one is written.
             a.count = 3;
         })},
        {"index base past the end",
         archiveWith([](WarArchiveSpec& a) { a.indexBase = 0xFFFFFFF0u; })},
        {"stride below 24", archiveWith([](WarArchiveSpec& a) { a.stride = 8; })},
        {"bad magic", archiveWith([](WarArchiveSpec& a) { a.magic = "waR "; })},
        {"block align 0", archiveWith([](WarArchiveSpec& a) {
             // Bytes 12 and 13 of the format body hold the block align.
             a.entries[0].format[12] = 0;
             a.entries[0].format[13] = 0;
         })},
        {"truncated Ogg entry", truncatedOgg},
        {"header only", std::string("war \x08\0\0\0", 8)},
    };
    // The broken part is entry 0; an archive whose stride wraps is checked at entry 2, which
    // 32-bit arithmetic would find at entry 0's place.
    for (const auto& [name, bytes] : files) {
        const std::string path = dir.write("bad.war", bytes);
        const bool wraps = std::string(name) == "index x stride wraps 32 bits";
        WarFileReader reader;
        // Each case is refused at entry 0, except the wrapping archive, which is opened at entry
        // 2.
        EXPECT_FALSE(reader.open(path, wraps ? 2 : 0)) << name;
        if (wraps) {
            // Entry 0 of the wrapping archive opens, so the refusal of entry 2 comes from the
            // index arithmetic alone.
            WarFileReader first;
            EXPECT_TRUE(first.open(path, 0));
        }
    }
}

} // namespace
