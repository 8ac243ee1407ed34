// The movie layer and the movie commands on generated MPEG-1 clips: its attributes, its
// sources (a file and an archive entry), its record, and commands 240-242 with the wait's
// skip, abort, save and restart.
#include "enginecore/commands/enginetest.h"
#include "fixtures/moviewriter.h"
#include "fixtures/vekwriter.h"
#include "layers/kinds/layerscene.h"
#include "layers/layermanager.h"
#include "layers/movielayer.h"
#include "layers/movielayercmdexecutor.h"
#include "media/audio/audiomanager.h"
#include "media/movie/movietest.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "platform/vek/vekarchivecache.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::MovieLayer;
using nov::MovieLayerCmdExecutor;

// Frame colours for the clip writer; FramesAreDrawnInTheScene expects the first of them in the
// top-left quarter of the first picture shown, within 24 per channel.
const std::vector<std::array<std::uint8_t, 3>> kColours = {
    {250, 20, 20}, {20, 240, 20}, {20, 20, 240}, {240, 240, 20}, {20, 240, 240}};

// 40x30 frames with their colour in the top-left quarter (see MovieClipSpec::quarters).
std::string clip(int frames) {
    MovieClipSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.frames = frames;
    spec.colours = kColours;
    spec.quarters = true;
    return movieClip(spec);
}

// A clip of 40x30 pictures in another container, with a picture or a sound packet whose time is
// an hour ahead when asked.
std::string clipIn(const std::string& container, int frames, int shiftedPicture = -1,
                   int shiftedSound = -1) {
    MovieClipSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.frames = frames;
    spec.colours = kColours;
    spec.container = container;
    // -1 for either shift leaves every time in place; start() passes 3 to move the fourth picture
    // of "jump" and 8 to move a sound packet of "soundjump".
    spec.shiftedPicture = shiftedPicture;
    spec.shiftedSound = shiftedSound;
    return movieClip(spec);
}

// Resources: 0 "short" (5 frames) and 1 "long" (50 frames) as plain files, 2 "packed" the short
// clip inside an archive, 3 an image, 4 a movie whose file is missing, 5 "jump" (25 frames, the
// fourth picture an hour ahead), 6 "soundjump" (25 frames, a sound packet an hour ahead), 7
// "raw" (a raw MPEG-1 video stream of 25 frames inside the archive).
ResourceTableBuilder movieResources() {
    using V = ResourceTableBuilder::Value;
    ResourceTableBuilder r;
    r.entry("short", "video", "file-mpg", {{"path", V::of(std::string("short.mpg"))}});
    r.entry("long", "video", "file-mpg", {{"path", V::of(std::string("long.mpg"))}});
    // "packed" and "raw" name the same archive file that start() writes, and pick their clip by
    // its path inside it.
    r.entry("packed", "video", "file-vek",
            {{"path", V::of(std::string("movies.vek"))},
             {"arc-path", V::of(std::string("/clips/short.mpg"))}});
    r.entry("picture", "image", "file-sgf", {{"path", V::of(std::string("p.sgf"))}});
    r.entry("missing", "video", "file-avi", {{"path", V::of(std::string("none.avi"))}});
    r.entry("jump", "video", "file-mpg", {{"path", V::of(std::string("jump.ts"))}});
    r.entry("soundjump", "video", "file-mpg", {{"path", V::of(std::string("soundjump.ts"))}});
    r.entry("raw", "video", "file-vek",
            {{"path", V::of(std::string("movies.vek"))},
             {"arc-path", V::of(std::string("/clips/raw.m1v"))}});
    return r;
}

// A scenario with the movie resources and its files, a layer manager with the movie type and
// an audio manager, and the movie executor registered with the decoder.
class MovieLayerTest : public ::testing::Test {
protected:
    // Must run before any layer is made: it builds the harness from the script and resources,
    // writes every file the resources name except none.avi, and registers the movie layer type
    // that newLayer() asks the manager for.
    void start(const Script& script) {
        harness = std::make_unique<EngineHarness>(script, std::nullopt, movieResources());
        ScratchDir& dir = harness->dir;
        dir.write("short.mpg", clip(5));
        dir.write("long.mpg", clip(50));
        dir.write("jump.ts", clipIn("mpegts", 25, 3));
        dir.write("soundjump.ts", clipIn("mpegts", 25, -1, 8));
        // ASSERT_TRUE in a void helper only returns from start(), so a failed archive write shows
        // as this failure followed by the test's own.
        ASSERT_TRUE(
            makeVekArchive(
                {VekNode::directory("clips", {VekNode::file("short.mpg", clip(5)),
                                              VekNode::file("raw.m1v", clipIn("mpeg1video", 25))})})
                .writeFile(dir.file("movies.vek")));
        // Kept as a member so that tests can change the sound classes the layer's volume is worked
        // out from.
        audio = std::make_shared<nov::AudioManager>(harness->reader);
        layers.registerLayerType(
            std::make_shared<nov::MovieLayerType>(harness->reader.get(), nullptr, audio, nullptr));
        executor = std::make_unique<MovieLayerCmdExecutor>(&layers);
        // Registering with the decoder is what routes commands 240-242 of the script to this
        // executor.
        harness->decoder->registerExecutor(*executor);
        base = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        // A protected global layer at id -3 over base: created layers with no parent argument end
        // up under base, and commands naming -3 must not replace it.
        layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(base.get()), true, -3);
    }
    // Layers are erased before the executor and harness go, and the message pump is drained last
    // so that nothing queued while tearing down is left for the next test.
    void TearDown() override {
        layers.eraseAllLayers();
        executor.reset();
        harness.reset();
        kelp::core::MessagePump::instance().deliverAll();
    }

    // Null both for an id with no layer and for a layer of another kind, as with the global layer
    // at -3.
    MovieLayer* movie(std::int32_t id) {
        return dynamic_cast<MovieLayer*>(layers.findLayer(id).get());
    }
    std::shared_ptr<MovieLayer> newLayer() {
        // The layer is not added to the manager, so turnUntil only pumps its graph's events if the
        // test also puts it in loose.
        auto layer = std::dynamic_pointer_cast<MovieLayer>(layers.createLayer("MovieLayer"));
        EXPECT_TRUE(layer);
        return layer;
    }
    // Main-loop turns (timers, the graphs' events, messages) until done or the time-out.
    template <class Done>
    bool turnUntil(Done done, int timeoutMs = 120000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (const auto& [id, entry] : layers.layers()) {
                if (auto* m = dynamic_cast<MovieLayer*>(entry->layer.get())) {
                    m->graph()->processEvents();
                }
            }
            for (MovieLayer* m : loose) {
                m->graph()->processEvents();
            }
            TickingClock::turn();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Every value is queued before the one applyAttributes call, so a single set acts as one
    // apply; the tests rely on this for SRC and STATE given together.
    void set(MovieLayer& layer, std::initializer_list<std::pair<std::int32_t, double>> values) {
        for (const auto& [id, value] : values) {
            layer.setAttribute(id, value);
        }
        layer.applyAttributes();
    }

    // Holds the script, the scratch directory with the written files, the reader and the decoder.
    std::unique_ptr<EngineHarness> harness;
    nov::LayerManager layers;
    std::shared_ptr<nov::AudioManager> audio;
    std::unique_ptr<MovieLayerCmdExecutor> executor;
    kelp::imagecompo::Ref<kelp::imagecompo::Component> base;
    // Movie layers outside the manager whose graph events turnUntil must still process; tests
    // clear it before those layers go away.
    std::vector<MovieLayer*> loose;
};

TEST_F(MovieLayerTest, SourcesOpenFromFilesAndArchivesAndOthersShowNothing) {
    start(Script().end());
    auto layer = newLayer();
    const struct {
        std::int32_t index;
        bool opens;
    } cases[] = {{0, true}, {2, true}, {1, true}, {3, false}, {4, false}, {-1, false}, {99, false}};
    const std::string archive = harness->dir.file("movies.vek");
    // Locating the entry directly first means a failure of case 2 points at the layer rather than
    // at the archive.
    ASSERT_FALSE(vek::VekArchiveCache::instance().locateEntry(archive, "/clips/short.mpg").empty());
    for (const auto& c : cases) {
        EXPECT_EQ(layer->setSource(c.index), c.opens) << c.index;
        EXPECT_EQ(layer->graph()->isOpened(), c.opens) << c.index;
        EXPECT_EQ(layer->getAttribute(MovieLayer::kSrc), c.index);
        EXPECT_EQ(layer->getAttribute(MovieLayer::kState), 0) << "a new source starts stopped";
    }
}

TEST_F(MovieLayerTest, SameSourceDoesNotRestartAndStateIsAppliedAfterANewSource) {
    start(Script().end());
    auto layer = newLayer();
    loose.push_back(layer.get());
    set(*layer, {{MovieLayer::kSrc, 1}, {MovieLayer::kState, 2}});
    ASSERT_EQ(layer->getAttribute(MovieLayer::kState), 2);
    ASSERT_TRUE(turnUntil([&] { return layer->getAttribute(MovieLayer::kCurrPos) >= 200; }));
    // The renderer pointer tells a reopen apart: setting the same SRC again must keep this one.
    const kelp::movie::CMemoryVideoRenderer* renderer = layer->graph()->renderer();
    set(*layer, {{MovieLayer::kSrc, 1}});
    EXPECT_EQ(layer->graph()->renderer(), renderer) << "not reopened";
    EXPECT_GE(layer->getAttribute(MovieLayer::kCurrPos), 200);
    EXPECT_EQ(layer->getAttribute(MovieLayer::kState), 2);

    // STATE 2 and another SRC in one apply: opened first, then run (at 1/32 of the normal
    // speed, so that each picture of the short clip stays for over a second and a main loop
    // held up for a while still finds one shown).
    set(*layer, {{MovieLayer::kState, 2}, {MovieLayer::kSrc, 0}, {MovieLayer::kRate, 64}});
    EXPECT_NE(layer->graph()->renderer(), renderer);
    EXPECT_EQ(layer->getAttribute(MovieLayer::kState), 2);
    // RATE reads 2048 right after a source opens, so 64 is 64/2048 = 1/32 of normal speed.
    EXPECT_EQ(layer->getAttribute(MovieLayer::kRate), 64);
    // The new source starts from the beginning, so its position is back below 150 although the old
    // clip had passed 200.
    EXPECT_LT(layer->getAttribute(MovieLayer::kCurrPos), 150);
    // Any other state stops and drops the frame.
    ASSERT_TRUE(turnUntil([&] { return layer->sourceImage() != nullptr; }));
    set(*layer, {{MovieLayer::kState, 0}});
    EXPECT_EQ(layer->getAttribute(MovieLayer::kState), 0);
    // Dropping the frame is awaited over turns rather than checked at once.
    ASSERT_TRUE(turnUntil([&] { return layer->sourceImage() == nullptr; }));
}

TEST_F(MovieLayerTest, AttributesReadBackAndPendingValuesComeFirst) {
    start(Script().end());
    auto layer = newLayer();
    set(*layer, {{MovieLayer::kSrc, 1}});
    EXPECT_EQ(layer->getAttribute(MovieLayer::kRate), 2048);
    const struct {
        std::int32_t id;
        double value;
        double readBack;
    } cases[] = {
        {MovieLayer::kRate, 1024, 1024},         {MovieLayer::kLoopEnabled, 5, 1},
        {MovieLayer::kLoopCount, -1.5, -2},      {MovieLayer::kLoopBegin, 120.9, 120},
        {MovieLayer::kAudioBalance, -300, -300}, {MovieLayer::kAudioVolume, 7000, 7000},
        {MovieLayer::kAudioClass, 3, 3},         {MovieLayer::kStopPos, 1000, 1000},
    };
    // Each value first reads back as given while pending, then normalised once applied:
    // LOOP_ENABLED 5 gives 1, and LOOP_COUNT -1.5 and LOOP_BEGIN 120.9 are rounded down to -2 and
    // 120.
    for (const auto& c : cases) {
        layer->setAttribute(c.id, c.value);
        EXPECT_EQ(layer->getAttribute(c.id), c.value) << "pending " << c.id;
        layer->applyAttributes();
        EXPECT_EQ(layer->getAttribute(c.id), c.readBack) << c.id;
    }
    EXPECT_EQ(layer->getAttributeInfo(MovieLayer::kSrc)->resourceReference, 3);
    EXPECT_STREQ(layer->getAttributeInfo(MovieLayer::kAudioClass)->name, "AUDIO_CLASS");
    // 83 is an id with no attribute, so no info is returned.
    EXPECT_EQ(layer->getAttributeInfo(83), nullptr);
}

TEST_F(MovieLayerTest, VolumeFollowsTheSoundClass) {
    start(Script().end());
    auto layer = newLayer();
    set(*layer, {{MovieLayer::kSrc, 0}});
    const struct {
        std::int32_t classIndex, volume, classVolume;
        bool enabled;
        std::int32_t mb;
    } cases[] = {
        {0, 5000, 10000, true, -602},     {0, 10000, 10000, true, 0}, {2, 5000, 5000, true, -1204},
        {2, 10000, 10000, false, -10000}, {-1, 100, 0, true, 0},      {20, 0, 0, false, 0},
        {0, 0, 10000, true, -10000},
    };
    // A disabled ancestor silences the class.
    ASSERT_TRUE(audio->setClassParent(4, 3));
    audio->getSoundClass(3)->enabled = false;
    set(*layer, {{MovieLayer::kAudioClass, 4}, {MovieLayer::kAudioVolume, 10000}});
    EXPECT_EQ(layer->graph()->audioVolume(), -10000);
    audio->getSoundClass(3)->enabled = true;
    set(*layer, {{MovieLayer::kAudioClass, 4}});
    EXPECT_EQ(layer->graph()->audioVolume(), 0);
    for (const auto& c : cases) {
        // Only indices within the class count are set in the audio manager; the others go to the
        // layer alone.
        if (c.classIndex >= 0 && c.classIndex < nov::AudioManager::kClassCount) {
            audio->setClassVolume(c.classIndex, c.classVolume);
            audio->getSoundClass(c.classIndex)->enabled = c.enabled;
        }
        set(*layer,
            {{MovieLayer::kAudioClass, c.classIndex}, {MovieLayer::kAudioVolume, c.volume}});
        EXPECT_EQ(layer->graph()->audioVolume(), c.mb) << c.classIndex << " " << c.volume;
        // Re-enabled so that the next case starts from an enabled class.
        if (c.classIndex >= 0 && c.classIndex < nov::AudioManager::kClassCount) {
            audio->getSoundClass(c.classIndex)->enabled = true;
        }
    }
}

TEST_F(MovieLayerTest, LoopCountTwoPlaysThreeTimesThenReportsTheEnd) {
    start(Script().end());
    auto layer = newLayer();
    loose.push_back(layer.get());
    struct Listener : kelp::movie::MovieListener {
        void movieStateChanged(const kelp::movie::MovieEvent& e) override { events.push_back(e); }
        std::vector<kelp::movie::MovieEvent> events;
    } listener;
    layer->addMovieListener(&listener);
    set(*layer, {{MovieLayer::kSrc, 0},
                 {MovieLayer::kLoopEnabled, 1},
                 {MovieLayer::kLoopCount, 2},
                 {MovieLayer::kState, 2}});
    ASSERT_TRUE(turnUntil([&] { return !listener.events.empty(); }));
    // Three plays of the five pictures, then the empty frame of the end.
    EXPECT_EQ(layer->graph()->renderer()->getFrameCount(), 3 * 5 + 1);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].loopCount, 0);
    // The count runs down as loops are taken, so both the event and the attribute report 0 at the
    // end.
    EXPECT_EQ(layer->getAttribute(MovieLayer::kLoopCount), 0);
    // The listener lives on this stack frame, so it is taken off the graph before the test
    // returns.
    layer->graph()->removeListener(&listener);
}

TEST_F(MovieLayerTest, FramesAreDrawnInTheScene) {
    start(Script().end());
    auto layer = newLayer();
    loose.push_back(layer.get());
    // The layer is placed at (10, 5) at scale 1, so its 40x30 picture covers x 10 to 49 and y 5 to
    // 34 of the 80x60 scene.
    LayerScene scene(80, 60);
    scene.root->addChild(layer.get());
    set(*layer, {{nov::attr::kX, 10},
                 {nov::attr::kY, 5},
                 {nov::attr::kVisible, 1},
                 {nov::attr::kOpacity, 1},
                 {nov::attr::kSx, 1},
                 {nov::attr::kSy, 1},
                 {MovieLayer::kSrc, 1},
                 {MovieLayer::kState, 1}});
    // STATE 1 is enough to get a picture into sourceImage, which paint() needs before the scene is
    // read.
    ASSERT_TRUE(turnUntil([&] { return layer->sourceImage() != nullptr; }));
    scene.paint();
    // The quarters in their places: the picture is neither turned over nor mirrored.
    const struct {
        int x, y;
        std::array<std::uint8_t, 3> rgb;
    } quarters[] = {{20, 12, kColours[0]},
                    {40, 12, {235, 235, 235}},
                    {20, 27, {16, 16, 16}},
                    {40, 27, {128, 128, 128}}};
    for (const auto& q : quarters) {
        const kelp::image::Argb inside = scene.at(q.x, q.y);
        // Bits 16-23 are red, 8-15 green and 0-7 blue; 24 per channel allows for the colour lost
        // in encoding and decoding.
        EXPECT_NEAR(int((inside >> 16) & 0xFF), q.rgb[0], 24) << q.x << "," << q.y;
        EXPECT_NEAR(int((inside >> 8) & 0xFF), q.rgb[1], 24) << q.x << "," << q.y;
        EXPECT_NEAR(int(inside & 0xFF), q.rgb[2], 24) << q.x << "," << q.y;
    }
    // Above and left of the layer, so only the background fill reaches it.
    EXPECT_EQ(scene.at(5, 2), LayerScene::kBackground);
    EXPECT_EQ(scene.at(51, 20), LayerScene::kBackground); // 40 pixels wide from x 10
}

TEST_F(MovieLayerTest, RecordReopensTheMoviePositionedAndRunning) {
    start(Script().end());
    auto layer = newLayer();
    loose.push_back(layer.get());
    set(*layer, {{MovieLayer::kSrc, 1},
                 {MovieLayer::kState, 2},
                 {MovieLayer::kAudioVolume, 4000},
                 {MovieLayer::kLoopEnabled, 1},
                 {MovieLayer::kLoopCount, 3}});
    // Pausing after 500 and reading the position gives a known point the loaded layer's position
    // can be checked against.
    ASSERT_TRUE(turnUntil([&] { return layer->getAttribute(MovieLayer::kCurrPos) >= 500; }));
    set(*layer, {{MovieLayer::kState, 1}});
    const double position = layer->getAttribute(MovieLayer::kCurrPos);
    // The clocks of this movie and of the one loaded run from here on: the positions saved and
    // loaded lie beyond the paused one by at most the time since.
    const auto resumed = std::chrono::steady_clock::now();
    set(*layer, {{MovieLayer::kState, 2}});
    kelp::io::ByteArrayOutputStream out;
    layer->save(out);
    const std::string bytes(reinterpret_cast<const char*>(out.data()), out.size());
    // A record starts with the four-byte tag "MovL"; the broken cases below change it and the
    // bytes after it.
    ASSERT_EQ(bytes.substr(0, 4), "MovL");

    nov::MovieLayerType type(harness->reader.get(), nullptr, audio, nullptr);
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    auto loaded = std::dynamic_pointer_cast<MovieLayer>(type.createLayerFromRecord(in));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->source(), 1);
    EXPECT_EQ(loaded->getAttribute(MovieLayer::kState), 2);
    EXPECT_EQ(loaded->audioVolume(), 4000);
    EXPECT_EQ(loaded->getAttribute(MovieLayer::kLoopCount), 3);
    // The seek lands on the key frame at or before the saved position.
    const double loadedPosition = loaded->getAttribute(MovieLayer::kCurrPos);
    const auto since =
        std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - resumed)
            .count();
    // Upper bound: the paused position plus the milliseconds since play resumed, rounded up, plus
    // 100 of slack; the lower bound allows 250 for a key frame before the saved position.
    EXPECT_LE(loadedPosition, position + double(since) + 100);
    EXPECT_GE(loadedPosition, position - 250);

    const struct {
        const char* name;
        std::string bytes;
    } broken[] = {
        {"tag", "MovX" + bytes.substr(4)},
        {"version", bytes.substr(0, 4) + std::string("\x01\0\0\0", 4) + bytes.substr(8)},
        {"short", bytes.substr(0, bytes.size() - 1)},
        {"head only", bytes.substr(0, 6)},
    };
    for (const auto& b : broken) {
        kelp::io::MemoryInputStream bad(b.bytes.data(), b.bytes.size());
        EXPECT_THROW(type.createLayerFromRecord(bad), kelp::io::IOFormatException) << b.name;
    }
}

TEST_F(MovieLayerTest, CreateCommandPlacesTheLayerAndChangeCommandDrivesIt) {
    Script script;
    // Argument 0 is the layer id, argument 1 the parent id, and 16 plus an attribute id sets that
    // attribute; without argument 0 nothing is made.
    script.command(240, {arg(16 + MovieLayer::kSrc, realValue(0))}); // no layer id
    script.command(240, {arg(0, num(5)), arg(16 + MovieLayer::kSrc, realValue(1)),
                         arg(16 + nov::attr::kX, realValue(7)), arg(200, num(1))});
    script.command(240, {arg(0, num(6)), arg(1, num(5)), arg(16 + MovieLayer::kSrc, realValue(0))});
    script.command(240, {arg(0, num(7)), arg(1, num(99))});
    script.command(240, {arg(0, num(-3)), arg(16 + MovieLayer::kSrc, realValue(0))}); // protected
    script.command(241, {arg(0, num(5)), arg(16 + MovieLayer::kState, realValue(2)),
                         arg(16 + nov::attr::kY, realValue(4))});
    script.command(241, {arg(0, num(-3)), arg(16 + nov::attr::kY, realValue(4))});
    start(script.end());
    ASSERT_GT(harness->runToEnd(), 0);
    // Only layers 5, 6 and 7 are made: the first command has no id, and the one naming the
    // protected layer -3 leaves it alone.
    EXPECT_EQ(layers.countUnprotectedLayers(), 3);
    MovieLayer* five = movie(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->source(), 1);
    EXPECT_EQ(five->x(), 7);
    EXPECT_EQ(five->y(), 4);
    EXPECT_EQ(five->z(), -5);
    EXPECT_EQ(five->getAttribute(MovieLayer::kState), 2);
    // Created with no parent argument, it lands under base, the component of the global layer.
    EXPECT_EQ(five->parent(), base.get());
    ASSERT_NE(movie(6), nullptr);
    // Parent 5 names a movie layer made by an earlier command, so 6 is placed inside it.
    EXPECT_EQ(movie(6)->parent(), five);
    ASSERT_NE(movie(7), nullptr);
    EXPECT_EQ(movie(7)->parent(), nullptr) << "a parent that names no layer leaves it out";
    EXPECT_EQ(movie(-3), nullptr);
}

TEST_F(MovieLayerTest, WaitEndsWithTheMovieAndOnlyASkippableWaitIsSkipped) {
    Script script;
    // Movie 5 loops until the test has seen the wait on it, so that a slow start cannot let
    // its 200 ms end before the wait begins; then it ends at the end of its play.
    script.command(240, {arg(0, num(5)), arg(16 + MovieLayer::kSrc, realValue(0)),
                         arg(16 + MovieLayer::kLoopEnabled, realValue(1)),
                         arg(16 + MovieLayer::kLoopCount, realValue(-1)),
                         arg(16 + MovieLayer::kState, realValue(2))});
    script.command(240, {arg(0, num(6)), arg(16 + MovieLayer::kSrc, realValue(1)),
                         arg(16 + MovieLayer::kState, realValue(1))});
    // The commands before the wait on 5 each end at once without a wait: layer 6 is paused, 99
    // names no layer, and the third gives no id.
    script.command(242, {arg(0, num(6))});         // paused: ends at once
    script.command(242, {arg(0, num(99))});        // no layer
    script.command(242, {arg(1, boolean(false))}); // no id
    script.command(242, {arg(0, num(5))});         // runs until the movie ends
    script.command(241, {arg(0, num(6)), arg(16 + MovieLayer::kState, realValue(2))});
    // Argument 1 set to false makes this wait one that skipCommand does not end; abortCommand
    // still does.
    script.command(242, {arg(0, num(6)), arg(1, boolean(false))});
    script.text("after");
    start(script.end());
    RecordingTextExecutor text;
    harness->decoder->registerExecutor(text);
    harness->decoder->start();
    // By now the executor waits on 5, whose endless loop keeps it running.
    ASSERT_TRUE(turnUntil([&] { return executor->isWaiting(); }));
    EXPECT_EQ(executor->waitedLayerId(), 5);
    ASSERT_NE(movie(5), nullptr);
    set(*movie(5), {{MovieLayer::kLoopEnabled, 0}});
    ASSERT_TRUE(turnUntil([&] { return executor->waitedLayerId() == 6; }));
    EXPECT_EQ(movie(5)->getAttribute(MovieLayer::kState), 0)
        << "the first wait ended with the movie";
    harness->decoder->skipCommand();
    TickingClock::turn();
    EXPECT_TRUE(executor->isWaiting()) << "not skippable";
    executor->abortCommand();
    TickingClock::turn();
    EXPECT_FALSE(executor->isWaiting());
    // With the wait aborted the decoder goes on to the text command after it.
    ASSERT_TRUE(turnUntil([&] { return !text.texts.empty(); }));
}

TEST_F(MovieLayerTest, SavedWaitRestartsOnlyWhileTheMovieRuns) {
    start(Script().end());
    auto running = newLayer();
    loose.push_back(running.get());
    ASSERT_TRUE(layers.addLayer(running, false, 5));
    set(*running, {{MovieLayer::kSrc, 1}, {MovieLayer::kState, 2}});
    kelp::io::ByteArrayOutputStream idle;
    // With no wait in progress there is no state to save, so saving throws IOException.
    EXPECT_THROW(executor->saveCommandState(idle), kelp::io::IOException);

    // The state for the running layer added at id 5: restarting from these bytes puts the executor
    // into a wait, and saving it gives back the same five bytes.
    const std::string state("\x05\0\0\0\x01", 5);
    kelp::io::MemoryInputStream in(state.data(), state.size());
    nov::CodeReader& code = harness->decoder->codeReader();
    executor->restartCommand(in, 242, code, *harness->decoder, false);
    EXPECT_TRUE(executor->isWaiting());
    kelp::io::ByteArrayOutputStream saved;
    executor->saveCommandState(saved);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data()), saved.size()), state);
    executor->abortCommand();
    EXPECT_FALSE(executor->isWaiting());

    // The movie stopped before the load: the wait is dropped.
    set(*running, {{MovieLayer::kState, 0}});
    kelp::io::MemoryInputStream again(state.data(), state.size());
    EXPECT_THROW(executor->restartCommand(again, 242, code, *harness->decoder, false),
                 kelp::io::IOException);
    EXPECT_FALSE(executor->isWaiting());
    // Three bytes are too few for the state, which gives IOFormatException rather than
    // IOException.
    const std::string shortState("\x05\0\0", 3);
    kelp::io::MemoryInputStream truncated(shortState.data(), shortState.size());
    EXPECT_THROW(executor->restartCommand(truncated, 242, code, *harness->decoder, false),
                 kelp::io::IOFormatException);

    // A waited layer that is erased ends the wait.
    set(*running, {{MovieLayer::kState, 2}});
    kelp::io::MemoryInputStream third(state.data(), state.size());
    executor->restartCommand(third, 242, code, *harness->decoder, false);
    ASSERT_TRUE(executor->isWaiting());
    // Clearing loose and the local reference before erasing leaves the manager's reference the
    // only one shown here; the wait is then expected to end over the following turns.
    loose.clear();
    running.reset();
    layers.eraseLayer(5);
    ASSERT_TRUE(turnUntil([&] { return !executor->isWaiting(); }));
}

// Records the end events of a movie layer while it lives (it must go before the layer).
struct EndListener : kelp::movie::MovieListener {
    explicit EndListener(MovieLayer& layer) : graph(layer.graph()) { layer.addMovieListener(this); }
    ~EndListener() override { graph->removeListener(this); }
    void movieStateChanged(const kelp::movie::MovieEvent& e) override { events.push_back(e); }
    // Kept so the destructor reaches the graph without going through the layer.
    kelp::movie::MemoryVideoGraph* graph;
    std::vector<kelp::movie::MovieEvent> events;
};

TEST_F(MovieLayerTest, AnEndedMovieRunAgainEndsAgainOrLoops) {
    start(Script().end());
    auto layer = newLayer();
    loose.push_back(layer.get());
    EndListener listener(*layer);
    set(*layer, {{MovieLayer::kSrc, 0}, {MovieLayer::kState, 2}});
    ASSERT_TRUE(turnUntil([&] { return listener.events.size() == 1; }));
    const std::int32_t played = layer->graph()->renderer()->getFrameCount();
    // One play of the five pictures plus the empty frame the end adds.
    EXPECT_EQ(played, 5 + 1);

    // STATE 2 alone, and STATE 1 then 2: each runs from the end, so it ends again at once.
    set(*layer, {{MovieLayer::kState, 2}});
    EXPECT_EQ(layer->getAttribute(MovieLayer::kState), 2);
    ASSERT_TRUE(turnUntil([&] { return listener.events.size() == 2; }));
    EXPECT_EQ(layer->getAttribute(MovieLayer::kState), 0);
    set(*layer, {{MovieLayer::kState, 1}});
    set(*layer, {{MovieLayer::kState, 2}});
    ASSERT_TRUE(turnUntil([&] { return listener.events.size() == 3; }));
    EXPECT_EQ(layer->getAttribute(MovieLayer::kState), 0);
    // Two more ends with no pictures played: at most one empty frame for each.
    EXPECT_LE(layer->graph()->renderer()->getFrameCount(), played + 2)
        << "no pictures, at most the empty frames of the ends";

    // With a loop left it plays again from the loop start, then ends.
    set(*layer, {{MovieLayer::kLoopEnabled, 1}, {MovieLayer::kLoopCount, 1}});
    const std::int32_t before = layer->graph()->renderer()->getFrameCount();
    set(*layer, {{MovieLayer::kState, 2}});
    ASSERT_TRUE(turnUntil([&] { return listener.events.size() == 4; }));
    EXPECT_GE(layer->graph()->renderer()->getFrameCount(), before + 5);
    EXPECT_EQ(layer->getAttribute(MovieLayer::kLoopCount), 0);
}

TEST_F(MovieLayerTest, ALoopingMovieStoppedOrPausedAsItEndsStaysSo) {
    // STATE 0 or 1 applied in the turn the play ends, with its end still queued: the layer
    // stays stopped or paused at the end, no loop is taken and nothing more is played.
    start(Script().end());
    const struct {
        std::int32_t state;
        std::int32_t loopCount;
    } cases[] = {{0, -1}, {0, 2}, {1, -1}, {1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "STATE " << c.state << ", LOOP_COUNT " << c.loopCount);
        std::atomic<int> pictures = 0;
        auto layer = newLayer();
        // assign replaces the previous case's layer, which goes out of scope at the end of its
        // iteration.
        loose.assign(1, layer.get());
        EndListener listener(*layer);
        set(*layer, {{MovieLayer::kSrc, 0},
                     {MovieLayer::kLoopEnabled, 1},
                     {MovieLayer::kLoopCount, c.loopCount}});
        kelp::movie::MemoryVideoGraph& graph = *layer->graph();
        ASSERT_TRUE(graph.isOpened());
        // Pictures are counted while the graph runs, independently of the events turnUntil would
        // process.
        quaven::test::countPicturesUnannounced(graph, pictures);
        kelp::core::SignalHandle handle;
        ASSERT_TRUE(graph.getHandle(handle));
        set(*layer, {{MovieLayer::kState, 2}});
        // Waiting on the graph's signal without turning the main loop leaves the end event queued,
        // so the next state is applied before the end is handled.
        ASSERT_TRUE(waitUntil([&] { return handle->consumeSignal(); }));
        ASSERT_EQ(pictures, 5);
        const double end = layer->getAttribute(MovieLayer::kStopPos);

        set(*layer, {{MovieLayer::kState, double(c.state)}});
        ASSERT_TRUE(turnUntil([] { return true; }));
        EXPECT_EQ(layer->getAttribute(MovieLayer::kState), c.state);
        EXPECT_EQ(layer->getAttribute(MovieLayer::kLoopCount), c.loopCount);
        // The position stays at the end, within 40 of the stop position; no loop restarted it and
        // no end event was delivered.
        EXPECT_GE(layer->getAttribute(MovieLayer::kCurrPos), end - 40);
        EXPECT_EQ(pictures, 5);
        EXPECT_TRUE(listener.events.empty());
    }
    loose.clear();
}

TEST_F(MovieLayerTest, TimesFarAheadAreTimedFromTheirPredecessor) {
    start(Script().end());
    const struct {
        std::int32_t source;
        const char* name;
    } cases[] = {{5, "picture an hour ahead"}, {6, "sound an hour ahead"}};
    for (const auto& c : cases) {
        auto layer = newLayer();
        loose.assign(1, layer.get());
        EndListener listener(*layer);
        set(*layer, {{MovieLayer::kSrc, c.source}});
        ASSERT_TRUE(layer->graph()->isOpened()) << c.name;
        // The stop position stays near 1000 rather than an hour, as the shifted time is not taken
        // as the end.
        EXPECT_NEAR(layer->getAttribute(MovieLayer::kStopPos), 1000, 100) << c.name;
        const auto started = std::chrono::steady_clock::now();
        set(*layer, {{MovieLayer::kState, 2}});
        ASSERT_TRUE(turnUntil([&] { return !listener.events.empty(); })) << c.name;
        const auto took = std::chrono::steady_clock::now() - started;
        // Over 800 means the clip played at its pace rather than jumping past the shifted packet.
        EXPECT_GT(took, std::chrono::milliseconds(800)) << c.name;
        // Every picture was shown, the damaged one among them, then the empty frame.
        EXPECT_EQ(layer->graph()->renderer()->getFrameCount(), 25 + 1) << c.name;
    }
    loose.clear();
}

TEST_F(MovieLayerTest, RawVideoStreamTakesItsStopPositionFromItsTimes) {
    start(Script().end());
    auto layer = newLayer();
    loose.push_back(layer.get());
    set(*layer, {{MovieLayer::kSrc, 7}});
    ASSERT_TRUE(layer->graph()->isOpened());
    // A raw stream has no container around it, yet its stop position still comes out near 1000.
    EXPECT_NEAR(layer->getAttribute(MovieLayer::kStopPos), 1000, 60);
    set(*layer, {{MovieLayer::kState, 2}});
    ASSERT_TRUE(turnUntil([&] { return layer->getAttribute(MovieLayer::kCurrPos) >= 100; }));

    // A saved game keeps the stop position; after loading the movie plays on to its end.
    kelp::io::ByteArrayOutputStream out;
    // Saved while running past 100; the original is stopped so that only the loaded layer plays.
    layer->save(out);
    set(*layer, {{MovieLayer::kState, 0}});
    nov::MovieLayerType type(harness->reader.get(), nullptr, audio, nullptr);
    kelp::io::MemoryInputStream in(out.data(), out.size());
    auto loaded = std::dynamic_pointer_cast<MovieLayer>(type.createLayerFromRecord(in));
    ASSERT_TRUE(loaded);
    loose.push_back(loaded.get());
    EndListener listener(*loaded);
    EXPECT_NEAR(loaded->getAttribute(MovieLayer::kStopPos), 1000, 60);
    std::int32_t furthest = 0;
    ASSERT_TRUE(turnUntil([&] {
        // The highest position seen is kept, as the position read after the end may no longer be
        // the furthest reached.
        furthest = std::max(furthest, std::int32_t(loaded->getAttribute(MovieLayer::kCurrPos)));
        return !listener.events.empty();
    }));
    EXPECT_GE(furthest, 900);
    loose.clear();
}

TEST_F(MovieLayerTest, WaitEndsOnlyOnTheEndOfItsOwnMovie) {
    Script script;
    script.command(240, {arg(0, num(5)), arg(16 + MovieLayer::kSrc, realValue(0)),
                         arg(16 + MovieLayer::kState, realValue(2))});
    script.command(240, {arg(0, num(6)), arg(16 + MovieLayer::kSrc, realValue(1)),
                         arg(16 + MovieLayer::kState, realValue(2))});
    script.command(242, {arg(0, num(6)), arg(1, boolean(false))});
    script.text("after");
    start(script.end());
    RecordingTextExecutor text;
    harness->decoder->registerExecutor(text);
    harness->decoder->start();
    // Both movies run and the executor now waits on 6.
    ASSERT_TRUE(turnUntil([&] { return executor->waitedLayerId() == 6; }));
    // The end of layer 5's movie, and an end of layer 6 posted before its movie ran again:
    // neither is the end of the movie waited for.
    for (std::int32_t other : {5, 6}) {
        kelp::movie::MovieEvent event;
        // A hand-made event carrying only the graph of layer 5, then of layer 6 before its movie
        // ends; the executor must stay waiting after each.
        event.source = movie(other)->graph();
        executor->movieStateChanged(event);
        EXPECT_TRUE(executor->isWaiting()) << other;
    }
    ASSERT_TRUE(turnUntil([&] { return !text.texts.empty(); }));
    // The wait ended only with movie 6's real end, which left it stopped.
    EXPECT_EQ(movie(6)->getAttribute(MovieLayer::kState), 0) << "ended with its movie";
}

} // namespace
