// Movies in a running player: a scenario plays a clip in a movie layer and waits for its end,
// runs an ended movie again, plays damaged and raw clips and clips that hold a still to their
// end, and a wait ends only with its own movie; quitting the player while a movie plays ends it
// with every thread.

#include "engine/startup/startupharness.h"
#include "fixtures/moviewriter.h"
#include "fixtures/vekwriter.h"
#include "layers/movielayer.h"
#include "layers/movielayercmdexecutor.h"
#include "support/decodedframes.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

Expr real64(double v) {
    return Expr().pushF64(v).halt();
}

// Creates movie layer `id` at (100, 80) playing resource `source`, with more attributes.
Script& playMovie(Script& script, std::int32_t id, std::int32_t source,
                  std::vector<std::pair<std::int32_t, double>> more = {}) {
    std::vector<Arg> args = {arg(0, num(id)), arg(16 + nov::MovieLayer::kSrc, real64(source)),
                             arg(16 + nov::attr::kX, real64(100)),
                             arg(16 + nov::attr::kY, real64(80))};
    for (const auto& [attribute, value] : more) {
        args.push_back(arg(std::uint8_t(16 + attribute), real64(value)));
    }
    args.push_back(arg(16 + nov::MovieLayer::kState, real64(2)));
    return script.command(240, args);
}

Script& changeMovie(Script& script, std::int32_t id,
                    std::vector<std::pair<std::int32_t, double>> values) {
    std::vector<Arg> args = {arg(0, num(id))};
    for (const auto& [attribute, value] : values) {
        args.push_back(arg(std::uint8_t(16 + attribute), real64(value)));
    }
    return script.command(241, args);
}

Script& waitMovie(Script& script, std::int32_t id, bool skippable = true) {
    return script.command(242, {arg(0, num(id)), arg(1, boolean(skippable))});
}

// After the movie: colour layer 6 and a short wait before the scenario's end.
std::string finish(Script& script) {
    return script.command(400, {arg(0, num(6)), arg(16 + 24, real64(20)), arg(16 + 25, real64(20))})
        .command(60, {arg(0, num(200))})
        .end()
        .build();
}

const std::vector<std::array<std::uint8_t, 3>> kMovieColours = {
    {250, 20, 20}, {20, 240, 20}, {20, 20, 240}};

// A 40x30 clip whose frames show their colour in the top-left quarter, white top right, black
// bottom left and grey bottom right.
MovieClipSpec quarteredClip(int frames, const std::string& container = "mpeg") {
    MovieClipSpec clipSpec;
    clipSpec.width = 40;
    clipSpec.height = 30;
    clipSpec.frames = frames;
    clipSpec.colours = kMovieColours;
    clipSpec.quarters = true;
    clipSpec.container = container;
    return clipSpec;
}

bool near(const std::uint8_t* bgr, const std::array<std::uint8_t, 3>& rgb, int tolerance = 30) {
    return std::abs(bgr[2] - rgb[0]) < tolerance && std::abs(bgr[1] - rgb[1]) < tolerance &&
           std::abs(bgr[0] - rgb[2]) < tolerance;
}

// Which of the clip's colours the layer at (100, 80) shows, upright and not mirrored: -1 when
// it shows none of them.
int shownColour(const Pixels& back,
                const std::vector<std::array<std::uint8_t, 3>>& colours = kMovieColours) {
    const std::array<std::uint8_t, 3> white{235, 235, 235}, black{16, 16, 16}, grey{128, 128, 128};
    if (!near(back.at(130, 87), white) || !near(back.at(110, 102), black) ||
        !near(back.at(130, 102), grey)) {
        return -1;
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (near(back.at(110, 87), colours[i])) {
            return int(i);
        }
    }
    return -1;
}

nov::MovieLayer* movieLayer(nov::AppBase& app, std::int32_t id) {
    const nov::LayerManager& layers = *app.holder().layerComponents.layers;
    return dynamic_cast<nov::MovieLayer*>(layers.findLayer(id).get());
}

// Which of the colours a stored picture of a quartered clip shows, upright and not mirrored: -1
// when none (or when it is the empty frame).
int decodedColour(const DecodedFrames::Frame& frame,
                  const std::vector<std::array<std::uint8_t, 3>>& colours = kMovieColours) {
    auto near = [](const std::array<int, 3>& rgb, const std::array<std::uint8_t, 3>& expected) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (std::abs(rgb[i] - expected[i]) >= 30) {
                return false;
            }
        }
        return true;
    };
    if (!frame.picture || !near(frame.quarters[1], {235, 235, 235}) ||
        !near(frame.quarters[2], {16, 16, 16}) || !near(frame.quarters[3], {128, 128, 128})) {
        return -1;
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (near(frame.quarters[0], colours[i])) {
            return int(i);
        }
    }
    return -1;
}

// Expects the frames to be the pictures of one play of a clip from its start, as far as they
// were recorded (the first ones may have been stored before the recording began), in order with
// their colours (colourOf(i) for picture i), then the empty frame of its end.
template <class ColourOf>
void expectOnePlay(const std::vector<DecodedFrames::Frame>& frames, int pictures, ColourOf colourOf,
                   const std::vector<std::array<std::uint8_t, 3>>& colours = kMovieColours) {
    ASSERT_GE(frames.size(), 2u);
    EXPECT_FALSE(frames.back().picture) << "the end stores the empty frame";
    EXPECT_EQ(frames.back().number, pictures + 1);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const int picture = frames[i].number - 1;
        EXPECT_EQ(frames[i + 1].number, frames[i].number + 1) << "picture " << picture;
        EXPECT_EQ(decodedColour(frames[i], colours), colourOf(picture)) << "picture " << picture;
    }
}

// The frames from after the last but one empty frame to the end.
std::vector<DecodedFrames::Frame> lastPlay(const std::vector<DecodedFrames::Frame>& frames) {
    auto begin = frames.end();
    int empties = 0;
    while (begin != frames.begin() && empties < 2) {
        --begin;
        empties += begin->picture ? 0 : 1;
    }
    if (empties == 2) {
        ++begin;
    }
    return {begin, frames.end()};
}

bool colourLayerShown(nov::AppBase& app) {
    return app.holder().layerComponents.layers->findLayer(6) != nullptr;
}

class MovieStartupTest : public StartupTest {
protected:
    // Writes the files beside the scenario and the scenario with one video resource per file
    // ("file-mpg" by name; an entry of "movies.vek" for a name in "/movies/").
    std::string writeMovieScenario(const std::vector<std::pair<std::string, std::string>>& files,
                                   std::string code) {
        using V = ResourceTableBuilder::Value;
        ResourceTableBuilder resources;
        std::vector<VekNode> packed;
        for (const auto& [name, bytes] : files) {
            EXPECT_FALSE(bytes.empty()) << name;
            if (name.starts_with("/movies/")) {
                packed.push_back(VekNode::file(name.substr(8), bytes));
                resources.entry(
                    name, "video", "file-vek",
                    {{"path", V::of(std::string("movies.vek"))}, {"arc-path", V::of(name)}});
            } else {
                dir.write(name, bytes);
                resources.entry(name, "video", "file-mpg", {{"path", V::of(name)}});
            }
        }
        if (!packed.empty()) {
            EXPECT_TRUE(makeVekArchive({VekNode::directory("movies", packed)})
                            .writeFile(dir.file("movies.vek")));
        }
        ScenarioSpec spec;
        spec.resources = resources;
        spec.code = std::move(code);
        return writeScenario(spec);
    }

    // Records the pictures movie layer `id` stores from the first turn it has an open movie.
    static void watchMovie(nov::AppBase& app, std::int32_t id, DecodedFrames& frames,
                           bool& watching) {
        nov::MovieLayer* movie = movieLayer(app, id);
        if (!watching && movie != nullptr && movie->graph()->isOpened()) {
            watching = frames.watch(*movie->graph());
        }
    }

    // A hook that fails the run when the colour layer has not come within the time (which only
    // guards against a hang: the player may be slow on a busy machine).
    template <class Hook>
    ProbedApp::Hook withDeadline(Hook hook, int seconds = 120) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        return [hook, deadline](nov::AppBase& app) mutable {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the scenario is still at command "
                              << app.holder().decoder->currentCommandId();
                return false;
            }
            return hook(app);
        };
    }
};

TEST_F(MovieStartupTest, AMovieLayerPlaysItsClipAndTheScenarioWaitsForItsEnd) {
    Script script;
    playMovie(script, 5, 0);
    waitMovie(script, 5);
    const std::string path =
        writeMovieScenario({{"clip.mpg", movieClip(quarteredClip(25))}}, finish(script));

    std::set<int> coloursSeen;
    bool waitedWhilePlaying = false;
    bool colourLayerAfterEnd = false;
    DecodedFrames decoded;
    bool watching = false;
    EXPECT_TRUE(run({"-s", path}, withDeadline([&](nov::AppBase& app) {
                        watchMovie(app, 5, decoded, watching);
                        Pixels back;
                        if (PlayerScreen::shownFrame(app, back) != PlayerScreen::Frame::Shown) {
                            return true;
                        }
                        const int colour = shownColour(back);
                        if (colour >= 0) {
                            coloursSeen.insert(colour);
                            EXPECT_EQ(app.holder().decoder->currentCommandId(), 242);
                            waitedWhilePlaying = true;
                        }
                        nov::MovieLayer* movie = movieLayer(app, 5);
                        if (movie != nullptr && colourLayerShown(app)) {
                            colourLayerAfterEnd = movie->getAttribute(nov::MovieLayer::kState) == 0;
                        }
                        // Outside the clip the screen stays black.
                        const std::uint8_t* outside = back.at(90, 95);
                        EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
                        return true;
                    })));
    EXPECT_EQ(exitCode, 0);
    // Every picture was stored in order; the screen showed the clip while the scenario waited.
    ASSERT_TRUE(watching);
    expectOnePlay(decoded.frames(), 25, [](int picture) { return picture % 3; });
    EXPECT_FALSE(coloursSeen.empty());
    EXPECT_TRUE(waitedWhilePlaying);
    EXPECT_TRUE(colourLayerAfterEnd);
    EXPECT_TRUE(log.boxes().empty());
}

TEST_F(MovieStartupTest, AnEndedMovieRunAgainEndsAgainOrLoops) {
    // Played to its end, then run again three ways, each waited for without a skip: STATE 2,
    // STATE 1 then 2, and STATE 2 with one loop, which shows the clip once more.
    Script script;
    playMovie(script, 5, 0);
    waitMovie(script, 5);
    changeMovie(script, 5, {{nov::MovieLayer::kState, 2}});
    waitMovie(script, 5, false);
    changeMovie(script, 5, {{nov::MovieLayer::kState, 1}});
    changeMovie(script, 5, {{nov::MovieLayer::kState, 2}});
    waitMovie(script, 5, false);
    changeMovie(script, 5,
                {{nov::MovieLayer::kLoopEnabled, 1},
                 {nov::MovieLayer::kLoopCount, 1},
                 {nov::MovieLayer::kState, 2}});
    waitMovie(script, 5, false);
    const std::string path =
        writeMovieScenario({{"clip.mpg", movieClip(quarteredClip(10))}}, finish(script));

    bool colourLayerAfterEnd = false;
    DecodedFrames decoded;
    bool watching = false;
    EXPECT_TRUE(run({"-s", path}, withDeadline([&](nov::AppBase& app) {
                        watchMovie(app, 5, decoded, watching);
                        nov::MovieLayer* movie = movieLayer(app, 5);
                        if (movie != nullptr && colourLayerShown(app)) {
                            colourLayerAfterEnd = movie->getAttribute(nov::MovieLayer::kState) == 0;
                        }
                        return true;
                    })));
    EXPECT_EQ(exitCode, 0);
    // Each run again ends (an empty frame each); the last one, with its loop, stores every
    // picture of the clip once more, in order, before its end.
    ASSERT_TRUE(watching);
    const std::vector<DecodedFrames::Frame> frames = decoded.frames();
    const std::vector<DecodedFrames::Frame> loop = lastPlay(frames);
    ASSERT_EQ(loop.size(), 11u) << "the loop plays the clip again";
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(decodedColour(loop[i]), int(i % 3)) << "picture " << i;
        EXPECT_EQ(loop[i + 1].number, loop[i].number + 1);
    }
    EXPECT_FALSE(loop.back().picture);
    EXPECT_TRUE(colourLayerAfterEnd);
}

TEST_F(MovieStartupTest, APictureTimeAnHourAheadDoesNotHoldTheMovie) {
    // The fourth picture of a one-second clip carries a time one hour ahead.
    MovieClipSpec clipSpec = quarteredClip(25, "mpegts");
    clipSpec.shiftedPicture = 3;
    Script script;
    playMovie(script, 5, 0);
    waitMovie(script, 5, false);
    const std::string path = writeMovieScenario({{"clip.ts", movieClip(clipSpec)}}, finish(script));

    // The movie waited for an hour would hit the deadline.
    const auto start = std::chrono::steady_clock::now();
    std::int32_t stopPosition = -1;
    std::chrono::steady_clock::duration ended{};
    DecodedFrames decoded;
    bool watching = false;
    EXPECT_TRUE(
        run({"-s", path}, withDeadline([&](nov::AppBase& app) {
                watchMovie(app, 5, decoded, watching);
                nov::MovieLayer* movie = movieLayer(app, 5);
                if (movie != nullptr && stopPosition < 0 &&
                    movie->getAttribute(nov::MovieLayer::kState) == 2) {
                    stopPosition = std::int32_t(movie->getAttribute(nov::MovieLayer::kStopPos));
                }
                if (ended == std::chrono::steady_clock::duration{} && colourLayerShown(app)) {
                    ended = std::chrono::steady_clock::now() - start;
                }
                return true;
            })));
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(watching);
    // Pictures after the damaged one play, in order.
    expectOnePlay(decoded.frames(), 25, [](int picture) { return picture % 3; });
    EXPECT_NEAR(stopPosition, 1000, 100);
    EXPECT_GT(ended, std::chrono::milliseconds(800));
}

TEST_F(MovieStartupTest, ARawVideoStreamInAnArchivePlaysForItsWholeLength) {
    Script script;
    playMovie(script, 5, 0);
    waitMovie(script, 5, false);
    const std::string path = writeMovieScenario(
        {{"/movies/clip.m1v", movieClip(quarteredClip(25, "mpeg1video"))}}, finish(script));

    std::int32_t stopPosition = -1;
    DecodedFrames decoded;
    bool watching = false;
    EXPECT_TRUE(run({"-s", path}, withDeadline([&](nov::AppBase& app) {
                        watchMovie(app, 5, decoded, watching);
                        nov::MovieLayer* movie = movieLayer(app, 5);
                        if (movie == nullptr || colourLayerShown(app)) {
                            return true;
                        }
                        stopPosition = std::int32_t(movie->getAttribute(nov::MovieLayer::kStopPos));
                        return true;
                    })));
    EXPECT_EQ(exitCode, 0);
    EXPECT_NEAR(stopPosition, 1000, 60);
    // Played to its end: every picture in order.
    ASSERT_TRUE(watching);
    expectOnePlay(decoded.frames(), 25, [](int picture) { return picture % 3; });
}

TEST_F(MovieStartupTest, AWaitEndsOnlyWithTheEndOfItsOwnMovie) {
    // Layer 5 plays a short clip, layer 7 a longer one; the scenario waits for layer 7. An end
    // of layer 5 that reaches the wait (a message queued before the wait began), and an end
    // of an earlier play of layer 7, leave the wait going on.
    Script script;
    playMovie(script, 5, 0);
    playMovie(script, 7, 1);
    waitMovie(script, 7, false);
    const std::string path = writeMovieScenario(
        {{"short.mpg", movieClip(quarteredClip(5))}, {"long.mpg", movieClip(quarteredClip(40))}},
        finish(script));

    bool staleSent = false;
    bool colourLayerAfterEnd = false;
    EXPECT_TRUE(
        run({"-s", path}, withDeadline([&](nov::AppBase& app) {
                auto& executor = *app.holder().movieLayerCmdExecutor;
                nov::MovieLayer* shortMovie = movieLayer(app, 5);
                nov::MovieLayer* longMovie = movieLayer(app, 7);
                if (!staleSent && executor.waitedLayerId() == 7 && shortMovie != nullptr &&
                    longMovie != nullptr) {
                    for (nov::MovieLayer* m : {shortMovie, longMovie}) {
                        kelp::movie::MovieEvent event;
                        event.source = m->graph();
                        kelp::movie::postMovieEvent(&kelp::movie::MovieListener::movieStateChanged,
                                                    event, {&executor});
                    }
                    staleSent = true;
                }
                if (longMovie != nullptr && colourLayerShown(app)) {
                    colourLayerAfterEnd = longMovie->getAttribute(nov::MovieLayer::kState) == 0;
                }
                return true;
            })));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(staleSent);
    EXPECT_TRUE(colourLayerAfterEnd) << "the wait ended before its movie";
}

TEST_F(MovieStartupTest, AMovieThatHoldsAStillIsWaitedForToItsEnd) {
    // A three-second clip whose pictures pause after the first second: pictures 0 to 24 from 0
    // to 1 s, then pictures 25 to 34 (yellow) from 2.6 to 3 s; once without sound and once with
    // a sound track that plays on through the pause.
    const std::array<std::uint8_t, 3> yellow = {240, 240, 20};
    std::vector<std::array<std::uint8_t, 3>> colours = kMovieColours;
    colours.push_back(yellow);
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        MovieClipSpec clipSpec = quarteredClip(35, "mpegts");
        clipSpec.colours.clear();
        for (std::size_t i = 0; i < 35; ++i) {
            clipSpec.colours.push_back(i < 25 ? kMovieColours[i % 3] : yellow);
        }
        clipSpec.pausedPicture = 25;
        clipSpec.pauseSeconds = 1.6;
        clipSpec.audio = sound;
        Script script;
        playMovie(script, 5, 0);
        waitMovie(script, 5, false);
        const std::string path =
            writeMovieScenario({{"clip.ts", movieClip(clipSpec)}}, finish(script));

        // Read on the player's own clock, the movie's position: at the first turn after the
        // first picture after the still (frame 26) was stored, and at the first turn after the
        // wait ended, with the frames stored and the movie's state then.
        bool started = false;
        std::optional<std::int32_t> positionAfterStill;
        std::optional<std::int32_t> positionAtWaitEnd;
        std::int32_t framesAtWaitEnd = -1;
        std::int32_t stateAtWaitEnd = -1;
        std::int32_t stopPosition = -1;
        bool hasSound = false;
        bool waitedWhilePlaying = false;
        DecodedFrames decoded;
        bool watching = false;
        EXPECT_TRUE(run(
            {"-s", path}, withDeadline([&](nov::AppBase& app) {
                watchMovie(app, 5, decoded, watching);
                nov::MovieLayer* movie = movieLayer(app, 5);
                if (movie == nullptr || movie->graph()->renderer() == nullptr) {
                    return true;
                }
                const std::int32_t stored = movie->graph()->renderer()->getFrameCount();
                const auto position = std::int32_t(movie->getAttribute(nov::MovieLayer::kCurrPos));
                const auto state = std::int32_t(movie->getAttribute(nov::MovieLayer::kState));
                if (!started && state == 2) {
                    started = true;
                    stopPosition = std::int32_t(movie->getAttribute(nov::MovieLayer::kStopPos));
                    hasSound = movie->graph()->hasAudio();
                }
                if (!started || positionAtWaitEnd) {
                    return true;
                }
                if (colourLayerShown(app)) {
                    positionAtWaitEnd = position;
                    framesAtWaitEnd = stored;
                    stateAtWaitEnd = state;
                    return true;
                }
                // The scenario waits at the movie's wait (between two turns it is at none).
                const std::int32_t command = app.holder().decoder->currentCommandId();
                if (command != nov::Decoder::kNoCommand) {
                    EXPECT_EQ(command, 242);
                }
                waitedWhilePlaying = waitedWhilePlaying || command == 242;
                if (!positionAfterStill && stored >= 26) {
                    positionAfterStill = position;
                }
                return true;
            })));
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(hasSound, sound);
        EXPECT_NEAR(stopPosition, 3000, 60);
        EXPECT_TRUE(waitedWhilePlaying);
        // Every picture in order, the still's colour after it.
        ASSERT_TRUE(watching);
        expectOnePlay(
            decoded.frames(), 35, [](int picture) { return picture < 25 ? picture % 3 : 3; },
            colours);
        // The picture after the still comes at its own time, where the sound is then.
        ASSERT_TRUE(positionAfterStill.has_value());
        EXPECT_GE(*positionAfterStill, 2500);
        // The wait lasts the clip's length: it ends with the movie, after its last picture.
        ASSERT_TRUE(positionAtWaitEnd.has_value());
        EXPECT_GE(*positionAtWaitEnd, 2900);
        EXPECT_EQ(framesAtWaitEnd, 35 + 1);
        EXPECT_EQ(stateAtWaitEnd, 0);
    }
}

TEST_F(MovieStartupTest, ClosingThePlayerDuringAMovieEndsEveryThread) {
    Script script;
    playMovie(script, 5, 0);
    waitMovie(script, 5);
    const std::string path = writeMovieScenario({{"clip.mpg", movieClip(quarteredClip(250))}},
                                                finish(script)); // ten seconds
    // The movie's position (its own clock) at the last turn of the player.
    std::int32_t lastPosition = -1;
    bool quitSent = false;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        nov::MovieLayer* movie = movieLayer(app, 5);
        if (movie != nullptr) {
            lastPosition = std::int32_t(movie->getAttribute(nov::MovieLayer::kCurrPos));
        }
        if (!quitSent && movie != nullptr && movie->sourceImage() != nullptr) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            quitSent = true;
        }
        return true;
    }));
    EXPECT_TRUE(quitSent);
    EXPECT_LT(lastPosition, 9000) << "the player waited for the movie's end";
}

} // namespace
