// The movie playback pieces on generated MPEG-1 clips: the stream source and its extension
// table, the ranged file stream, the renderer and its frame pool, the graph's clock, loops and
// events, the sound track in the mixer, and damaged clips.
#include "media/dsound/mixer.h"
#include "media/dsound/sounddevice.h"
#include "media/movie/inputstream.h"
#include "media/movie/streamsource.h"
#include "movietest.h"
#include "support/decodedframes.h"
#include "support/scratchdir.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

namespace {

using kelp::movie::CMemoryVideoRenderer;
using kelp::movie::InputStreamFileRanged;
using kelp::movie::MemoryVideoGraph;
using kelp::movie::MovieEvent;
using quaven::fixtures::MovieClipSpec;
using quaven::test::pumpUntil;
using quaven::test::RecordingComponent;
using quaven::test::ScratchDir;

const std::vector<std::array<std::uint8_t, 3>> kColours = {
    {250, 20, 20}, {20, 240, 20}, {20, 20, 240}, {240, 240, 20}, {20, 240, 240}};

MovieClipSpec clipSpec(int frames = 10) {
    MovieClipSpec spec;
    spec.width = 48;
    spec.height = 32;
    spec.frames = frames;
    spec.colours = kColours;
    return spec;
}

// ---- stream source

TEST(MovieStreamSourceTest, ExtensionsNameTheirDemuxersCaseSensitively) {
    const struct {
        const char* extension;
        const char* demuxer;
    } cases[] = {
        {"mpg", "mpeg"},      {"dat", "mpeg"},      {"mpa", "mp3"},   {"m1a", "mp3"},
        {"mpv", "mpegvideo"}, {"m1v", "mpegvideo"}, {"avi", "avi"},   {"mov", "mov"},
        {"wav", "wav"},       {"MPG", nullptr},     {"Mpg", nullptr}, {"mp4", nullptr},
        {"", nullptr},        {"mpg ", nullptr},
    };
    for (const auto& c : cases) {
        const char* found = kelp::movie::demuxerNameForExtension(c.extension);
        if (c.demuxer == nullptr) {
            EXPECT_EQ(found, nullptr) << c.extension;
        } else {
            ASSERT_NE(found, nullptr) << c.extension;
            EXPECT_STREQ(found, c.demuxer) << c.extension;
            EXPECT_NE(kelp::movie::demuxerForExtension(c.extension), nullptr) << c.extension;
        }
    }
}

TEST(MovieStreamSourceTest, RangedStreamKeepsToItsWindow) {
    ScratchDir dir;
    std::string bytes(300, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i);
    }
    const std::string path = dir.write("data.bin", bytes);

    InputStreamFileRanged empty(path, 100, 100);
    ASSERT_TRUE(empty.isOpen());
    std::uint64_t size = 99;
    EXPECT_TRUE(empty.getSize(&size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(empty.seek(0));
    EXPECT_FALSE(empty.seek(1));
    char buffer[16];
    std::uint32_t got = 7;
    EXPECT_TRUE(empty.read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);

    InputStreamFileRanged window(path, 10, 20);
    EXPECT_TRUE(window.seek(5));
    EXPECT_TRUE(window.read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 5u); // stops at the window's end
    EXPECT_EQ(buffer[0], char(15));
    EXPECT_TRUE(window.read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(window.seek(10));
    EXPECT_FALSE(window.seek(11));

    InputStreamFileRanged backwards(path, 20, 10);
    EXPECT_FALSE(backwards.isOpen());
    EXPECT_FALSE(backwards.seek(0));
    EXPECT_FALSE(backwards.read(buffer, 1, &got));
    InputStreamFileRanged missing(dir.file("missing.bin"), 0, 10);
    EXPECT_FALSE(missing.isOpen());
}

// ---- renderer and pool

TEST(MemoryVideoRendererTest, RowsRoundToFourBytesAndBottomUpStartsAtTheLastRow) {
    const struct {
        std::int32_t width, height, stride;
    } cases[] = {{3, 2, -12}, {4, 2, -12}, {5, 3, -16}, {3, -2, 12}, {1, 1, -4}};
    for (const auto& c : cases) {
        CMemoryVideoRenderer renderer;
        ASSERT_TRUE(renderer.setMediaType(c.width, c.height));
        EXPECT_EQ(renderer.signedStride(), c.stride) << c.width << "x" << c.height;
        const std::size_t rows = std::size_t(std::abs(c.height));
        const std::size_t bytes = std::size_t(std::abs(c.stride)) * rows;
        EXPECT_EQ(renderer.frameBytes(), bytes);
        std::vector<std::uint8_t> data(bytes, 0x11);
        ASSERT_TRUE(renderer.renderSample(data.data(), data.size()));
        auto sample = renderer.getCurrentSample();
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->stride, c.stride);
        EXPECT_EQ(sample->height, std::int32_t(rows));
        const std::uint8_t* expected =
            c.stride < 0 ? sample->data() + std::size_t(-c.stride) * (rows - 1) : sample->data();
        EXPECT_EQ(sample->firstRow, expected);
    }
    CMemoryVideoRenderer renderer;
    EXPECT_FALSE(renderer.setMediaType(0, 10));
    EXPECT_FALSE(renderer.setMediaType(10, 0));
    EXPECT_FALSE(renderer.setMediaType(100000, 100000)); // more than 1 GiB
}

TEST(MemoryVideoRendererTest, KeepsOnlyFramesOfExactlyTheFrameSize) {
    CMemoryVideoRenderer renderer;
    ASSERT_TRUE(renderer.setMediaType(3, 2)); // 12 x 2 bytes
    std::vector<std::uint8_t> data(64, 0x22);
    for (std::size_t n : {std::size_t(0), std::size_t(23), std::size_t(25), std::size_t(64)}) {
        EXPECT_FALSE(renderer.renderSample(data.data(), n)) << n;
        EXPECT_FALSE(renderer.getCurrentSample()) << n;
    }
    // A buffer of another size handed to storeSample is not kept either.
    auto foreign = renderer.pool()->create(0, 10);
    renderer.storeSample(foreign);
    EXPECT_FALSE(renderer.getCurrentSample());
    EXPECT_TRUE(renderer.renderSample(data.data(), 24));
    ASSERT_TRUE(renderer.getCurrentSample());
    EXPECT_EQ(renderer.getCurrentSample()->size, 24);
}

TEST(MemoryVideoRendererTest, FramesReuseFreeBuffersAndNeverOneStillShown) {
    CMemoryVideoRenderer renderer;
    std::vector<std::int32_t> announced;
    // The frame number each announcement hands over, 0 for an empty frame.
    std::vector<std::int32_t> handedOver;
    renderer.setNotify([&](std::int32_t count, const kelp::movie::MemoryVideoSample* sample) {
        announced.push_back(count);
        handedOver.push_back(sample != nullptr ? sample->frameNumber : 0);
    });
    ASSERT_TRUE(renderer.setMediaType(4, 4));
    EXPECT_EQ(renderer.pool()->bufferCount(), 3u); // the spares
    std::vector<std::uint8_t> data(renderer.frameBytes(), 1);

    ASSERT_TRUE(renderer.renderSample(data.data(), data.size()));
    auto shown = renderer.getCurrentSample(); // the component holds the first frame
    data.assign(data.size(), 2);
    ASSERT_TRUE(renderer.renderSample(data.data(), data.size()));
    auto second = renderer.getCurrentSample();
    EXPECT_NE(second.get(), shown.get());
    EXPECT_EQ(shown->data()[0], 1); // untouched while held
    EXPECT_EQ(second->frameNumber, 2);
    EXPECT_EQ(renderer.pool()->bufferCount(), 3u);

    // Many frames while one is held never grow the pool beyond the spares.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(renderer.renderSample(data.data(), data.size()));
    }
    EXPECT_EQ(renderer.pool()->bufferCount(), 3u);

    renderer.clearSample();
    EXPECT_FALSE(renderer.getCurrentSample());
    EXPECT_EQ(renderer.getFrameCount(), 53);
    ASSERT_EQ(announced.size(), 53u);
    for (std::size_t i = 0; i < announced.size(); ++i) {
        EXPECT_EQ(announced[i], std::int32_t(i + 1));
        // The stored frame comes with its announcement; the cleared one is empty.
        EXPECT_EQ(handedOver[i], i + 1 < announced.size() ? announced[i] : 0) << i;
    }
    // Dropping changes neither the count nor announces anything.
    renderer.dropSample();
    EXPECT_EQ(renderer.getFrameCount(), 53);
    EXPECT_EQ(announced.size(), 53u);
}

TEST(MemoryVideoRendererTest, ConvertsDecodedPicturesToBgr) {
    CMemoryVideoRenderer renderer;
    ASSERT_TRUE(renderer.setMediaType(8, 4));
    AVFrame* frame = av_frame_alloc();
    frame->format = 2; // AV_PIX_FMT_RGB24
    frame->width = 8;
    frame->height = 4;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 3;
            p[0] = std::uint8_t(y * 60); // R differs per row
            p[1] = 100;
            p[2] = 200;
        }
    }
    EXPECT_TRUE(renderer.renderFrame(*frame));
    auto sample = renderer.getCurrentSample();
    ASSERT_TRUE(sample);
    for (int y = 0; y < 4; ++y) {
        const std::uint8_t* row = sample->firstRow + std::ptrdiff_t(y) * sample->stride;
        EXPECT_NEAR(row[0], 200, 2) << y; // B
        EXPECT_NEAR(row[1], 100, 2) << y;
        EXPECT_NEAR(row[2], y * 60, 2) << y; // top row first
    }
    frame->width = 9; // another size than the connection's
    EXPECT_FALSE(renderer.renderFrame(*frame));
    EXPECT_FALSE(renderer.getCurrentSample());
    av_frame_free(&frame);
}

TEST(MemoryVideoRendererTest, DecodedRowsNeverSpillIntoTheirNeighbours) {
    // A decoder's YUV pictures whose rows each have one brightness: every pixel of every
    // converted row keeps its row's colour, whatever the width.
    for (const int width : {8, 37, 40, 61, 100}) {
        const int height = 6;
        CMemoryVideoRenderer renderer;
        ASSERT_TRUE(renderer.setMediaType(width, height));
        AVFrame* frame = av_frame_alloc();
        frame->format = 0; // AV_PIX_FMT_YUV420P
        frame->width = width;
        frame->height = height;
        ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
        for (int y = 0; y < height; ++y) {
            std::memset(frame->data[0] + y * frame->linesize[0], 40 + y * 35, frame->linesize[0]);
        }
        for (int plane : {1, 2}) {
            for (int y = 0; y < (height + 1) / 2; ++y) {
                std::memset(frame->data[plane] + y * frame->linesize[plane], 128,
                            frame->linesize[plane]);
            }
        }
        ASSERT_TRUE(renderer.renderFrame(*frame)) << width;
        auto sample = renderer.getCurrentSample();
        ASSERT_TRUE(sample);
        int previous = -1;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = sample->firstRow + std::ptrdiff_t(y) * sample->stride;
            for (int x = 0; x < width * 3; ++x) {
                ASSERT_EQ(row[x], row[0]) << "width " << width << " row " << y << " byte " << x;
            }
            EXPECT_GT(int(row[0]), previous) << width << " " << y;
            previous = row[0];
        }
        av_frame_free(&frame);
    }
}

// ---- graph

TEST(MemoryVideoGraphTest, MediaTimeConversions) {
    const struct {
        std::int64_t position;
        std::int32_t ms;
    } cases[] = {{0, 0},
                 {4999, 0},
                 {5000, 1},
                 {15000000, 1500},
                 {-1, 0},
                 {-100000000, 0},
                 {100000000000000, 2147483647},
                 {INT64_MAX, 2147483647}};
    for (const auto& c : cases) {
        EXPECT_EQ(MemoryVideoGraph::mediaTimeToMsec(c.position), c.ms) << c.position;
    }
    EXPECT_EQ(MemoryVideoGraph::msecToMediaTime(1500), 15000000);
    EXPECT_EQ(MemoryVideoGraph::msecToMediaTime(-1), -10000);
}

TEST(MemoryVideoGraphTest, ClosedGraphAnswersNothing) {
    MemoryVideoGraph graph;
    graph.close();
    EXPECT_FALSE(graph.isOpened());
    EXPECT_EQ(graph.getState(), 0);
    std::int64_t position = 5;
    EXPECT_FALSE(graph.getCurrentPosition(&position));
    EXPECT_FALSE(graph.run());
    EXPECT_FALSE(graph.getCurrentSample());
    kelp::core::SignalHandle handle;
    EXPECT_FALSE(graph.getHandle(handle));
}

TEST(MemoryVideoGraphTest, OpensByNameAndFromAnArchiveRange) {
    ScratchDir dir;
    const std::string clip = quaven::fixtures::movieClip(clipSpec(4));
    ASSERT_FALSE(clip.empty());
    const std::string junk(1000, 'x');
    const std::string archive = dir.write("movies.vek", junk + clip + junk);
    const std::string named = dir.write("clip.MPG", clip);
    const std::string noExtension = dir.write("clip", clip);
    const std::string notAMovie = dir.write("text.mpg", std::string(5000, 'a'));

    MemoryVideoGraph graph;
    EXPECT_TRUE(graph.openFile(named.c_str()));
    EXPECT_TRUE(graph.hasVideo());
    EXPECT_TRUE(graph.hasAudio());
    EXPECT_EQ(graph.getState(), 0);                   // left stopped
    EXPECT_TRUE(graph.openFile(noExtension.c_str())); // probed from its contents
    EXPECT_FALSE(graph.openFile(notAMovie.c_str()));
    EXPECT_FALSE(graph.isOpened());
    EXPECT_FALSE(graph.openFile(dir.file("missing.mpg").c_str()));

    const struct {
        const char* extension;
        std::uint64_t offset, size;
        bool opens;
    } cases[] = {
        {"mpg", junk.size(), clip.size(), true},
        {"dat", junk.size(), clip.size(), true},
        {"MPG", junk.size(), clip.size(), false},
        {"mp4", junk.size(), clip.size(), false},
        {"mpg", junk.size(), 0, false},
        {"mpg", 0, 10, false},
        {"mpg", 5000000, 10, false}, // beyond the file
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graph.openFileRange(archive.c_str(), c.offset, c.size, c.extension), c.opens)
            << c.extension << " " << c.offset << " " << c.size;
    }
}

TEST(MemoryVideoGraphTest, EveryFrameArrivesInOrderWithItsColours) {
    ScratchDir dir;
    const int frames = 10;
    MovieClipSpec spec = clipSpec(frames);
    spec.quarters = true;
    const std::string path = dir.write("clip.mpg", quaven::fixtures::movieClip(spec));
    // Picture n's colour top left, then white, black and grey: upright, not mirrored.
    auto expectPicture = [](std::int32_t number, const std::array<std::array<int, 3>, 4>& quarters,
                            bool fromRange) {
        const std::array<std::uint8_t, 3> expected[4] = {
            kColours[std::size_t(number - 1) % kColours.size()],
            {235, 235, 235},
            {16, 16, 16},
            {128, 128, 128}};
        for (std::size_t q = 0; q < 4; ++q) {
            const auto& colour = quarters[q];
            EXPECT_TRUE(quaven::test::near(colour, expected[q]))
                << "frame " << number << " quarter " << q << ": " << colour[0] << "," << colour[1]
                << "," << colour[2] << (fromRange ? " (range)" : "");
        }
    };
    for (const bool fromRange : {false, true}) {
        quaven::test::DecodedFrames decoded;
        RecordingComponent component;
        MemoryVideoGraph& graph = *component.graph();
        if (fromRange) {
            const auto size = std::filesystem::file_size(path);
            ASSERT_TRUE(graph.openFileRange(path.c_str(), 0, size, "mpg"));
        } else {
            ASSERT_TRUE(graph.openFile(path.c_str()));
        }
        ASSERT_TRUE(decoded.watch(graph));
        std::int64_t stop = 0;
        ASSERT_TRUE(graph.getStopPosition(&stop));
        EXPECT_NEAR(MemoryVideoGraph::mediaTimeToMsec(stop), frames * 40, 60);
        ASSERT_TRUE(graph.run());
        EXPECT_EQ(component.getState(), 2);
        ASSERT_TRUE(pumpUntil(graph, [&] { return !component.stopEvents.empty(); }));
        // Every picture was stored in order with its colours: frames 1 to N, then the empty
        // frame of the end.
        ASSERT_NE(graph.renderer(), nullptr);
        EXPECT_EQ(graph.renderer()->getFrameCount(), frames + 1) << fromRange;
        const std::vector<quaven::test::DecodedFrames::Frame> stored = decoded.frames();
        ASSERT_EQ(stored.size(), std::size_t(frames) + 1) << fromRange;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(stored[i].number, std::int32_t(i + 1)) << fromRange;
            if (i < std::size_t(frames)) {
                ASSERT_TRUE(stored[i].picture) << i;
                expectPicture(stored[i].number, stored[i].quarters, fromRange);
            } else {
                EXPECT_FALSE(stored[i].picture);
            }
        }
        // The main thread took them in order, each with its picture's colour: a frame replaced
        // before the main thread took it is skipped (a busy machine skips many).
        for (std::size_t i = 0; i < component.shown.size(); ++i) {
            const auto& shown = component.shown[i];
            expectPicture(shown.frameNumber, shown.quarters, fromRange);
            if (i > 0) {
                EXPECT_GT(shown.frameNumber, component.shown[i - 1].frameNumber);
            }
        }
        // The end: stopped, the frame dropped (an empty image), one kind-0 event.
        EXPECT_EQ(component.stopEvents.size(), 1u);
        EXPECT_EQ(component.stopEvents[0].kind, 0);
        EXPECT_EQ(component.getState(), 0);
        ASSERT_TRUE(pumpUntil(graph, [&] { return component.emptyImages > 0; }));
        EXPECT_FALSE(component.frameImage());
    }
}

TEST(MemoryVideoGraphTest, LoopsPlayAgainFromTheLoopStart) {
    ScratchDir dir;
    const int frames = 5;
    const std::string path = dir.write("clip.mpg", quaven::fixtures::movieClip(clipSpec(frames)));
    const struct {
        std::int32_t count;
        int plays;
    } cases[] = {{2, 3}, {0, 1}};
    for (const auto& c : cases) {
        RecordingComponent component;
        MemoryVideoGraph& graph = *component.graph();
        graph.setLoopEnabled(true);
        graph.setLoopCount(c.count);
        ASSERT_TRUE(graph.openFile(path.c_str()));
        ASSERT_TRUE(graph.run());
        ASSERT_TRUE(pumpUntil(graph, [&] { return !component.stopEvents.empty(); }));
        // Each play stores the clip's pictures once; the end stores the empty frame.
        ASSERT_NE(graph.renderer(), nullptr);
        EXPECT_EQ(graph.renderer()->getFrameCount(), c.plays * frames + 1) << c.count;
        ASSERT_EQ(component.stopEvents.size(), 1u);
        EXPECT_EQ(component.stopEvents[0].loopCount, 0);
        EXPECT_EQ(graph.loopCount(), 0);
    }

    // Endless: never reports an end.
    RecordingComponent component;
    MemoryVideoGraph& graph = *component.graph();
    graph.setLoopEnabled(true);
    graph.setLoopCount(-1);
    ASSERT_TRUE(graph.openFile(path.c_str()));
    ASSERT_TRUE(graph.run());
    // Played three times over without an end.
    ASSERT_TRUE(pumpUntil(graph, [&] {
        return !component.stopEvents.empty() || graph.renderer()->getFrameCount() > 3 * frames;
    }));
    EXPECT_TRUE(component.stopEvents.empty());
    EXPECT_EQ(graph.getState(), 2);
}

// The end of a play, queued by the decode thread, meets the owner's stop, pause or seek before
// the main thread takes it: it applies only to the play it ended. A stopped or paused looping
// movie stays where its owner put it (no replay, its loop count untouched) until the owner runs
// it again; a replay that the owner seeks back and runs plays on to an end of its own, which
// counts even when it is queued before the main thread has taken the one before.
TEST(MemoryVideoGraphTest, AQueuedEndAppliesOnlyToThePlayItEnded) {
    ScratchDir dir;
    const int frames = 5;
    const std::string path = dir.write("clip.mpg", quaven::fixtures::movieClip(clipSpec(frames)));
    enum class Owner { Stops, Pauses, SeeksBackAndRuns };
    const struct {
        const char* name;
        Owner owner;
        bool loop;
        std::int32_t count;
        // The replay's own end is queued too before the main thread takes the events.
        bool replayEndQueued;
    } cases[] = {
        {"stop, endless loop", Owner::Stops, true, -1, false},
        {"stop, two loops left", Owner::Stops, true, 2, false},
        {"pause, endless loop", Owner::Pauses, true, -1, false},
        {"pause, two loops left", Owner::Pauses, true, 2, false},
        {"seek back and run, no loop", Owner::SeeksBackAndRuns, false, 0, false},
        {"seek back and run, two loops left", Owner::SeeksBackAndRuns, true, 2, false},
        {"seek back and run, its end queued too", Owner::SeeksBackAndRuns, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> pictures = 0;
        RecordingComponent component;
        MemoryVideoGraph& graph = *component.graph();
        graph.setLoopEnabled(c.loop);
        graph.setLoopCount(c.count);
        ASSERT_TRUE(graph.openFile(path.c_str()));
        quaven::test::countPicturesUnannounced(graph, pictures);
        kelp::core::SignalHandle handle;
        ASSERT_TRUE(graph.getHandle(handle));
        ASSERT_TRUE(graph.run());
        ASSERT_TRUE(quaven::test::waitUntil([&] { return handle->consumeSignal(); }));
        ASSERT_EQ(pictures, frames);
        std::int64_t end = 0;
        ASSERT_TRUE(graph.getStopPosition(&end));

        switch (c.owner) {
        case Owner::Stops:
            ASSERT_TRUE(graph.stop());
            break;
        case Owner::Pauses:
            ASSERT_TRUE(graph.pause());
            break;
        case Owner::SeeksBackAndRuns:
            ASSERT_TRUE(graph.setPositions(0, std::nullopt));
            ASSERT_TRUE(graph.run());
            if (c.replayEndQueued) {
                ASSERT_TRUE(quaven::test::waitUntil([&] { return handle->consumeSignal(); }));
                ASSERT_EQ(pictures, 2 * frames);
            }
            break;
        }
        graph.processEvents();
        kelp::core::MessagePump::instance().deliverAll();
        EXPECT_EQ(graph.loopCount(), c.count) << "no loop was taken";

        if (c.owner != Owner::SeeksBackAndRuns) {
            // The owner's state stands, at the end of the play, with no picture since.
            EXPECT_EQ(graph.getState(), c.owner == Owner::Stops ? 0 : 1);
            EXPECT_TRUE(component.stopEvents.empty());
            std::int64_t position = 0;
            ASSERT_TRUE(graph.getCurrentPosition(&position));
            EXPECT_GE(position, end - MemoryVideoGraph::msecToMediaTime(40));
            EXPECT_EQ(pictures, frames);
            // Run again, the movie ends at once and loops from there.
            ASSERT_TRUE(graph.run());
            ASSERT_TRUE(quaven::test::waitUntil([&] { return handle->consumeSignal(); }));
            graph.processEvents();
            kelp::core::MessagePump::instance().deliverAll();
            EXPECT_EQ(graph.loopCount(), c.count > 0 ? c.count - 1 : c.count);
            EXPECT_EQ(graph.getState(), 2);
            EXPECT_TRUE(component.stopEvents.empty());
            EXPECT_TRUE(quaven::test::waitUntil([&] { return pictures > frames; }));
            continue;
        }
        if (!c.replayEndQueued) {
            // The replay plays on.
            EXPECT_EQ(graph.getState(), 2);
            EXPECT_TRUE(component.stopEvents.empty());
            ASSERT_TRUE(pumpUntil(graph, [&] { return !component.stopEvents.empty(); }));
        }
        // The replay and its loops played every picture, and their end stopped the movie.
        const int plays = 1 + (c.loop ? c.count : 0);
        EXPECT_EQ(pictures, frames * (1 + plays));
        EXPECT_EQ(component.stopEvents.size(), 1u);
        EXPECT_EQ(graph.getState(), 0);
        EXPECT_EQ(graph.loopCount(), 0);
    }
}

TEST(MemoryVideoGraphTest, StaleFrameEventsAreDropped) {
    ScratchDir dir;
    const std::string path = dir.write("clip.mpg", quaven::fixtures::movieClip(clipSpec(3)));
    RecordingComponent component;
    MemoryVideoGraph& graph = *component.graph();
    ASSERT_TRUE(graph.openFile(path.c_str()));
    std::vector<std::uint8_t> data(graph.renderer()->frameBytes(), 0x40);
    ASSERT_TRUE(graph.renderer()->renderSample(data.data(), data.size()));
    ASSERT_TRUE(graph.renderer()->renderSample(data.data(), data.size()));
    graph.notifyEvent(MemoryVideoGraph::kEventFrame, 1); // older than the counter (2)
    graph.processEvents();
    kelp::core::MessagePump::instance().deliverAll();
    ASSERT_EQ(component.shown.size(), 1u); // only the event of frame 2
    EXPECT_EQ(component.shown[0].frameNumber, 2);
}

TEST(MemoryVideoGraphTest, PausingHoldsTheClockAndSeeksLandOnAKeyFrame) {
    ScratchDir dir;
    MovieClipSpec spec = clipSpec(50);
    spec.gop = 4;
    const std::string path = dir.write("clip.mpg", quaven::fixtures::movieClip(spec));
    RecordingComponent component;
    MemoryVideoGraph& graph = *component.graph();
    ASSERT_TRUE(graph.openFile(path.c_str()));
    // Paused from stopped shows the first picture and holds there.
    ASSERT_TRUE(graph.pause());
    ASSERT_TRUE(pumpUntil(graph, [&] { return !component.shown.empty(); }));
    EXPECT_TRUE(quaven::test::near(component.shown[0].colour, kColours[0]));
    EXPECT_EQ(component.getCurrentPosition(), 0);
    // A seek to 560 ms (frame 14) lands on the key frame before it (frame 12, 480 ms).
    ASSERT_TRUE(graph.setPositions(MemoryVideoGraph::msecToMediaTime(560), std::nullopt));
    ASSERT_TRUE(pumpUntil(graph, [&] { return component.shown.size() >= 2; }));
    EXPECT_TRUE(quaven::test::near(component.shown.back().colour, kColours[12 % 5]));
    EXPECT_NEAR(component.getCurrentPosition(), 480, 25);
    EXPECT_EQ(component.getState(), 1);
    // Half speed: 200 ms of running moves the clock about 100 ms.
    ASSERT_TRUE(graph.setRate(0.5));
    double rate = 0;
    ASSERT_TRUE(graph.getRate(&rate));
    EXPECT_EQ(rate, 0.5);
    EXPECT_FALSE(graph.setRate(0));
    EXPECT_FALSE(graph.setRate(-1));
    const std::int32_t before = component.getCurrentPosition();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(graph.run());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(graph.pause());
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
    const std::int32_t after = component.getCurrentPosition();
    EXPECT_LE(after - before, ran / 2 + 2);
    EXPECT_GE(after - before, 200 / 2 - 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(component.getCurrentPosition(), after); // paused: the clock stands
}

// Pulls the mixer's output as a sound device does, up to the movie's clock: everything due by
// the movie's position (and aheadMs beyond it, as a device that takes a backlog at once), in
// blocks of at most 10 ms, each handed to sink with the millisecond of output it starts at. So
// the output's milliseconds are the movie's, however the test's thread is scheduled. rendered
// counts the frames pulled so far.
template <class Sink>
void pullOutputToTheClock(kelp::dsound::Mixer& mixer, const MemoryVideoGraph& graph,
                          std::int64_t& rendered, Sink sink, std::int64_t aheadMs = 0) {
    std::vector<std::int16_t> out(2 * 441);
    std::int64_t position = 0;
    graph.getCurrentPosition(&position);
    const std::int64_t due = (position + MemoryVideoGraph::msecToMediaTime(std::int32_t(aheadMs))) *
                             kelp::dsound::kOutputRate / 10000000;
    while (rendered < due) {
        const auto n = std::min<std::int64_t>(due - rendered, 441);
        mixer.render(out.data(), std::size_t(n));
        sink(rendered * 1000 / kelp::dsound::kOutputRate, out.data(), std::size_t(n));
        rendered += n;
    }
}

TEST(MemoryVideoGraphTest, SoundTrackPlaysInTheMixerWithVolumeAndBalance) {
    ScratchDir dir;
    MovieClipSpec spec = clipSpec(25);
    spec.amplitude = 12000;
    const std::string path = dir.write("clip.mpg", quaven::fixtures::movieClip(spec));
    kelp::dsound::SoundDeviceSdl device;
    ASSERT_TRUE(device.initOffline());
    RecordingComponent component;
    MemoryVideoGraph& graph = *component.graph();
    graph.setMixer(device.mixer());
    graph.putBalance(10000); // right only
    ASSERT_TRUE(graph.openFile(path.c_str()));
    ASSERT_TRUE(graph.hasAudio());
    EXPECT_EQ(device.mixer()->voiceCount(), 1u);
    ASSERT_TRUE(graph.run());
    // The first 600 ms of output.
    std::int64_t leftSum = 0;
    std::int64_t rightSum = 0;
    std::int64_t rendered = 0;
    ASSERT_TRUE(pumpUntil(graph, [&] {
        pullOutputToTheClock(*device.mixer(), graph, rendered,
                             [&](std::int64_t ms, const std::int16_t* out, std::size_t n) {
                                 for (std::size_t k = 0; ms < 600 && k < 2 * n; k += 2) {
                                     leftSum += std::abs(out[k]);
                                     rightSum += std::abs(out[k + 1]);
                                 }
                             });
        return rendered * 1000 / kelp::dsound::kOutputRate >= 600;
    }));
    EXPECT_GT(rightSum, 1000000);
    EXPECT_LT(leftSum, rightSum / 100);
    EXPECT_EQ(graph.audioBalance(), 10000);
    graph.close();
    EXPECT_EQ(device.mixer()->voiceCount(), 0u);
}

TEST(MemoryVideoGraphTest, SoundGoesOnAfterAPacketTimedAnHourAhead) {
    // A one-second tone whose sixth sound packet (about 150 ms in) is stamped an hour ahead:
    // the sound after it still plays in its place.
    ScratchDir dir;
    MovieClipSpec spec = clipSpec(25);
    spec.container = "mpegts";
    spec.amplitude = 12000;
    spec.shiftedSound = 5;
    const std::string path = dir.write("clip.ts", quaven::fixtures::movieClip(spec));
    kelp::dsound::SoundDeviceSdl device;
    ASSERT_TRUE(device.initOffline());
    RecordingComponent component;
    MemoryVideoGraph& graph = *component.graph();
    graph.setMixer(device.mixer());
    ASSERT_TRUE(graph.openFile(path.c_str()));
    ASSERT_TRUE(graph.hasAudio());
    ASSERT_TRUE(graph.run());
    // The output of 300 to 900 ms, longer than a hold of the whole process and the sound
    // written ahead together (the sound due in such a hold is lost); then the end.
    std::int64_t late = 0;
    std::int64_t rendered = 0;
    EXPECT_TRUE(pumpUntil(graph, [&] {
        pullOutputToTheClock(*device.mixer(), graph, rendered,
                             [&](std::int64_t ms, const std::int16_t* out, std::size_t n) {
                                 for (std::size_t k = 0; ms >= 300 && ms < 900 && k < 2 * n; ++k) {
                                     late += std::abs(out[k]);
                                 }
                             });
        return rendered * 1000 / kelp::dsound::kOutputRate >= 900 && !component.stopEvents.empty();
    }));
    EXPECT_GT(late, 1000000);
}

// A clip of 60 pictures at 25 a second that holds a still for 1.6 s after its first second:
// pictures 0 to 24 from 0 to 1 s, pictures 25 to 59 (in a colour of their own) from 2.6 to 4 s.
// (The sound after the pause is summed up to 0.4 s before the end: a movie whose clock passes
// its end stops its sound, so a test held up across the end hears nothing of what was due in
// the hold.)
MovieClipSpec pausedClip() {
    MovieClipSpec spec = clipSpec(60);
    spec.container = "mpegts";
    spec.colours.clear();
    for (std::size_t i = 0; i < 60; ++i) {
        spec.colours.push_back(i < 25 ? kColours[i % 3] : kColours[3]);
    }
    spec.pausedPicture = 25;
    spec.pauseSeconds = 1.6;
    spec.amplitude = 12000;
    return spec;
}

TEST(MemoryVideoGraphTest, APauseInsideTheClipKeepsItsTimes) {
    // The pictures after the pause come at 2.6 s, and the sound keeps its own times beside
    // them: it plays through the pause, or is silent with the pictures when it pauses too. A
    // device that takes 400 ms of output at once (as after its thread was held up), more than
    // the movie writes ahead, hears silence after what was written, never the ring's old sound,
    // and the sound after the pause still comes at its time.
    const struct {
        const char* name;
        bool audio;
        bool soundPauses;
        // From this millisecond of the movie's clock on, the output is taken 400 ms ahead of
        // it once; 0 never.
        std::int64_t catchUpAt;
    } cases[] = {
        {"pictures only", false, false, 0},
        {"sound through the pause", true, false, 0},
        {"sound pausing with the pictures", true, true, 0},
        {"output taken ahead at once inside the pause", true, true, 1200},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        MovieClipSpec spec = pausedClip();
        spec.audio = c.audio;
        spec.soundPauses = c.soundPauses;
        const std::string path = dir.write("clip.ts", quaven::fixtures::movieClip(spec));
        kelp::dsound::SoundDeviceSdl device;
        ASSERT_TRUE(device.initOffline());
        quaven::test::DecodedFrames decoded;
        RecordingComponent component;
        MemoryVideoGraph& graph = *component.graph();
        graph.setMixer(device.mixer());
        ASSERT_TRUE(graph.openFile(path.c_str())) << c.name;
        ASSERT_TRUE(decoded.watch(graph));
        EXPECT_EQ(graph.hasAudio(), c.audio) << c.name;
        std::int64_t stop = 0;
        ASSERT_TRUE(graph.getStopPosition(&stop));
        EXPECT_NEAR(MemoryVideoGraph::mediaTimeToMsec(stop), 4000, 60) << c.name;

        // Plays to its end while the mixer's output is pulled up to the movie's clock; the sound
        // is summed inside the pause (1.2 to 2.1 s) and after it (2.7 to 3.6 s). (When the
        // test was held up and pulls the backlog at once, the movie writes what is due then at
        // the cursor the mixer reached partway through it: that sound comes up to the backlog
        // early, and the sound after the pause may start a few hundred milliseconds before
        // 2.6 s. The sound that fell due while the whole process was held, past what the movie
        // had written ahead, is lost as a device that ran dry loses it: a hold of the process
        // at the end of the pause can silence 400 ms after it, so the sum after the pause
        // spans more than a hold and the sound written ahead.) The output taken ahead at once
        // is summed from 200 ms on, past the sound written ahead of it.
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(graph.run());
        std::int64_t rendered = 0;
        std::int64_t inPause = 0;
        std::int64_t afterPause = 0;
        std::int64_t takenAhead = 0;
        bool caughtUp = false;
        const auto pull = [&] {
            std::int64_t aheadMs = 0;
            std::int64_t aheadFrom = INT64_MAX;
            if (const std::int32_t now = component.getCurrentPosition();
                c.catchUpAt > 0 && !caughtUp && now >= c.catchUpAt) {
                aheadMs = 400;
                aheadFrom = now + 200;
                caughtUp = true;
            }
            pullOutputToTheClock(
                *device.mixer(), graph, rendered,
                [&](std::int64_t ms, const std::int16_t* out, std::size_t n) {
                    for (std::size_t k = 0; ms >= aheadFrom && k < 2 * n; ++k) {
                        takenAhead += std::abs(out[k]);
                    }
                    std::int64_t* sum = ms >= 1200 && ms < 2100   ? &inPause
                                        : ms >= 2700 && ms < 3600 ? &afterPause
                                                                  : nullptr;
                    for (std::size_t k = 0; sum != nullptr && k < 2 * n; ++k) {
                        *sum += std::abs(out[k]);
                    }
                },
                aheadMs);
        };
        // When the first picture after the pause (frame 26) has been stored: the time since the
        // start and the movie's position.
        std::optional<std::chrono::steady_clock::duration> afterThePauseAt;
        std::int32_t afterThePausePosition = -1;
        ASSERT_TRUE(pumpUntil(graph, [&] {
            pull();
            if (!afterThePauseAt && graph.renderer()->getFrameCount() >= 26) {
                afterThePauseAt = std::chrono::steady_clock::now() - started;
                afterThePausePosition = component.getCurrentPosition();
            }
            return !component.stopEvents.empty();
        })) << c.name;
        const auto ended = std::chrono::steady_clock::now() - started;
        EXPECT_GT(ended, std::chrono::milliseconds(3900)) << c.name;

        // Every picture in order with its colour, the ones after the pause at their time.
        EXPECT_EQ(graph.renderer()->getFrameCount(), 60 + 1) << c.name;
        const std::vector<quaven::test::DecodedFrames::Frame> stored = decoded.frames();
        ASSERT_EQ(stored.size(), 60u + 1) << c.name;
        for (std::size_t i = 0; i < 60; ++i) {
            EXPECT_EQ(stored[i].number, std::int32_t(i + 1)) << c.name;
            EXPECT_TRUE(quaven::test::near(stored[i].quarters[0], spec.colours[i]))
                << c.name << " picture " << i;
        }
        EXPECT_EQ(caughtUp, c.catchUpAt > 0) << c.name;
        if (caughtUp) {
            EXPECT_LT(takenAhead, afterPause / 100) << c.name;
        }
        ASSERT_TRUE(afterThePauseAt.has_value()) << c.name;
        EXPECT_GE(*afterThePauseAt, std::chrono::milliseconds(2500)) << c.name;
        EXPECT_GE(afterThePausePosition, 2500) << c.name;
        if (c.audio) {
            EXPECT_GT(afterPause, 10000000) << c.name;
            if (c.soundPauses) {
                EXPECT_LT(inPause, afterPause / 100) << c.name;
            } else {
                EXPECT_GT(inPause, 10000000) << c.name;
            }
        }
    }
}

TEST(MemoryVideoGraphTest, DamagedClipsEndCleanly) {
    ScratchDir dir;
    const std::string clip = quaven::fixtures::movieClip(clipSpec(20));
    MovieClipSpec monoSpec = clipSpec(10);
    monoSpec.audioRate = 22050;
    monoSpec.audioChannels = 1;
    std::string damaged = clip;
    for (std::size_t i = 2100; i < damaged.size(); i += 61) {
        damaged[i] = char(damaged[i] ^ 0xA5);
    }
    MovieClipSpec pictureAhead = clipSpec(20);
    pictureAhead.container = "mpegts";
    pictureAhead.shiftedPicture = 3;
    MovieClipSpec soundAhead = pictureAhead;
    soundAhead.shiftedPicture = -1;
    soundAhead.shiftedSound = 5;
    const struct {
        const char* name;
        std::string bytes;
        // Why the clip may be refused at open; null when it must open.
        const char* refusal;
    } cases[] = {
        {"truncated.mpg", clip.substr(0, clip.size() / 2), nullptr},
        {"truncated-early.mpg", clip.substr(0, 2100), nullptr},
        {"damaged.mpg", damaged, nullptr},
        {"zeros-after-header.mpg", clip.substr(0, 2100) + std::string(20000, '\0'), nullptr},
        {"sound-format-change.mpg", clip + quaven::fixtures::movieClip(monoSpec), nullptr},
        {"picture-an-hour-ahead.ts", quaven::fixtures::movieClip(pictureAhead), nullptr},
        {"sound-an-hour-ahead.ts", quaven::fixtures::movieClip(soundAhead), nullptr},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write(c.name, c.bytes);
        RecordingComponent component;
        MemoryVideoGraph& graph = *component.graph();
        if (!graph.openFile(path.c_str())) {
            EXPECT_NE(c.refusal, nullptr) << c.name << " was refused at open";
            continue;
        }
        EXPECT_EQ(c.refusal, nullptr) << c.name << " opened";
        ASSERT_TRUE(graph.run());
        EXPECT_TRUE(pumpUntil(graph, [&] { return !component.stopEvents.empty(); })) << c.name;
        EXPECT_EQ(graph.getState(), 0) << c.name;
        EXPECT_FALSE(graph.getCurrentSample()) << c.name;
    }
}

TEST(MemoryVideoGraphTest, ClosingDuringPlaybackJoinsTheThread) {
    ScratchDir dir;
    const std::string path = dir.write("clip.mpg", quaven::fixtures::movieClip(clipSpec(50)));
    for (int i = 0; i < 5; ++i) {
        RecordingComponent component;
        ASSERT_TRUE(component.graph()->openFile(path.c_str()));
        component.graph()->run();
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 20));
        // The component goes with its graph; nothing queued for it is delivered later.
    }
    kelp::core::MessagePump::instance().deliverAll();
}

} // namespace
