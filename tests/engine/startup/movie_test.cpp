// Movies in a running player: a scenario plays a clip in a movie layer and waits for its end,
// and quitting the player while a movie plays ends it with every thread.

#include "engine/startup/startupharness.h"
#include "fixtures/moviewriter.h"
#include "layers/movielayer.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// A scenario that plays a 40x30 clip of colour frames (resource 0 "clip") in movie layer 5 at
// (100, 80), waits for its end and goes on to a colour layer.
std::string movieScenarioCode() {
    auto real = [](double v) { return Expr().pushF64(v).halt(); };
    return Script()
        .command(240, {arg(0, num(5)), arg(16 + nov::MovieLayer::kSrc, real(0)),
                       arg(16 + nov::attr::kX, real(100)), arg(16 + nov::attr::kY, real(80)),
                       arg(16 + nov::MovieLayer::kState, real(2))})
        .command(242, {arg(0, num(5))})
        .command(400, {arg(0, num(6)), arg(16 + 24, real(20)), arg(16 + 25, real(20))})
        .command(60, {arg(0, num(200))})
        .end()
        .build();
}

const std::vector<std::array<std::uint8_t, 3>> kMovieColours = {
    {250, 20, 20}, {20, 240, 20}, {20, 20, 240}};

class MovieStartupTest : public StartupTest {
protected:
    // Writes a clip of that many frames beside the scenario, and the scenario playing it.
    std::string writeMovieScenario(int frames) {
        MovieClipSpec clipSpec;
        clipSpec.width = 40;
        clipSpec.height = 30;
        clipSpec.frames = frames;
        clipSpec.colours = kMovieColours;
        dir.write("clip.mpg", movieClip(clipSpec));
        ScenarioSpec spec;
        spec.resources = ResourceTableBuilder().entry(
            "clip", "video", "file-mpg",
            {{"path", ResourceTableBuilder::Value::of(std::string("clip.mpg"))}});
        spec.code = movieScenarioCode();
        return writeScenario(spec);
    }
};

TEST_F(MovieStartupTest, AMovieLayerPlaysItsClipAndTheScenarioWaitsForItsEnd) {
    const std::string path = writeMovieScenario(25);

    std::set<int> coloursSeen;
    bool waitedWhilePlaying = false;
    bool colourLayerAfterEnd = false;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        Pixels back;
        if (PlayerScreen::shownFrame(app, back) != PlayerScreen::Frame::Shown) {
            return true;
        }
        const nov::LayerManager& layers = *app.holder().layerComponents.layers;
        auto* movie = dynamic_cast<nov::MovieLayer*>(layers.findLayer(5).get());
        const std::uint8_t* p = back.at(120, 95);
        for (std::size_t i = 0; i < kMovieColours.size(); ++i) {
            const auto& c = kMovieColours[i];
            if (std::abs(p[2] - c[0]) < 30 && std::abs(p[1] - c[1]) < 30 &&
                std::abs(p[0] - c[2]) < 30) {
                coloursSeen.insert(int(i));
                EXPECT_EQ(app.holder().decoder->currentCommandId(), 242);
                waitedWhilePlaying = true;
            }
        }
        if (movie != nullptr && layers.findLayer(6) != nullptr) {
            colourLayerAfterEnd = movie->getAttribute(nov::MovieLayer::kState) == 0;
        }
        // Outside the clip the screen stays black.
        const std::uint8_t* outside = back.at(90, 95);
        EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
        return true;
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(coloursSeen, (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(waitedWhilePlaying);
    EXPECT_TRUE(colourLayerAfterEnd);
    EXPECT_TRUE(log.boxes().empty());
}

TEST_F(MovieStartupTest, ClosingThePlayerDuringAMovieEndsEveryThread) {
    const std::string path = writeMovieScenario(250); // ten seconds
    const auto start = std::chrono::steady_clock::now();
    bool quitSent = false;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        const nov::LayerManager& layers = *app.holder().layerComponents.layers;
        auto* movie = dynamic_cast<nov::MovieLayer*>(layers.findLayer(5).get());
        if (!quitSent && movie != nullptr && movie->sourceImage() != nullptr) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            quitSent = true;
        }
        return true;
    }));
    EXPECT_TRUE(quitSent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

} // namespace
