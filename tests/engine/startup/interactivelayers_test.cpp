// The user-command button and the layer cursor in a running player, driven by SDL mouse input:
// the pointer over a button rolls it over and shows the layers' cursor.

#include "engine/startup/startupharness.h"
#include "layers/layercursor.h"
#include "layers/usercmdlayer.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

void pushMouseMove(nov::AppBase& app, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(playerWindow(app));
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

class TapCmd : public nov::UserCmd {
public:
    TapCmd() : UserCmd("Tap") {}
    void run() override {
        ++runs;
        finish(true);
    }
    int runs = 0;
};

// A 40 x 40 opaque picture (resource 0 "button"); after a short wait, button layer 5 at
// (100, 100) under the graph area (the picture in every state but disabled) running "Tap" on
// release, with the hand cursor (index 2) over every layer; then a long wait while the test plays.
TEST_F(StartupTest, ThePointerOverAButtonRollsItOverAndShowsTheLayerCursor) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kUseX11 = false; // the X server's GL driver leaks when it is unloaded
#else
    constexpr bool kUseX11 = true;
#endif
    std::optional<ScopedX11VideoDriver> x11;
    if (kUseX11 && hasX11Display()) {
        x11.emplace();
    }
    IarWriter iar;
    std::string pixels;
    for (int i = 0; i < 40 * 40; ++i) {
        pixels += std::string("\x20\xc0\x20\xff", 4);
    }
    iar.add(iarBitmap(iar::kArgb, 40, 40, pixels));
    dir.write("button.iar", iar.build());
    ScenarioSpec spec;
    spec.resources = ResourceTableBuilder().entry(
        "button", "image", "file-iar",
        {{"path", ResourceTableBuilder::Value::of(std::string("button.iar"))},
         {"arc-index", ResourceTableBuilder::Value::of(0)}});
    auto real = [](double v) { return Expr().pushF64(v).halt(); };
    spec.code =
        Script()
            .command(60, {arg(0, num(100))})
            .command(320, {arg(0, num(5)), arg(1, num(-3)), arg(4, str("Tap")),
                           arg(16 + nov::UserCmdLayer::kNormal, real(0)),
                           arg(16 + nov::attr::kX, real(100)), arg(16 + nov::attr::kY, real(100))})
            .command(416, {arg(3, num(1)), arg(4, num(2))})
            .command(60, {arg(0, num(20000))})
            .end()
            .build();
    const std::string path = writeScenario(spec);

    auto tap = std::make_shared<TapCmd>();
    int phase = 0;
    int turnsInPhase = 0;
    void* handOverButton = nullptr;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        nov::ComponentHolder& holder = app.holder();
        if (phase == 0) {
            holder.userCommands->addCmd(tap);
            phase = 1;
            return true;
        }
        if (!PlayerScreen::frameShown(app)) {
            return true;
        }
        auto* button =
            dynamic_cast<nov::UserCmdLayer*>(holder.layerComponents.layers->findLayer(5).get());
        nov::LayerCursorManager& cursor = *holder.interactiveLayers.layerCursor;
        ++turnsInPhase;
        switch (phase) {
        case 1:
            if (button != nullptr && cursor.allLayers()) {
                pushMouseMove(app, 300, 300);
                phase = 2;
                turnsInPhase = 0;
            }
            return true;
        case 2:
            if (turnsInPhase < 3) {
                return true;
            }
            pushMouseMove(app, 120, 120);
            phase = 3;
            turnsInPhase = 0;
            return true;
        case 3:
            if (turnsInPhase < 3) {
                return true;
            }
            handOverButton = cursor.currentCursor();
            EXPECT_TRUE(button->isHovered());
            EXPECT_EQ(handOverButton, cursor.tableCursor(2) != nullptr ? cursor.tableCursor(2)
                                                                       : cursor.cursorZero());
            if (x11) {
                EXPECT_NE(handOverButton, nullptr);
                EXPECT_EQ(SDL_GetCursor(), handOverButton) << "the hand is SDL's cursor";
            }
            phase = 4;
            return false;
        default:
            return false;
        }
    }));
    EXPECT_EQ(phase, 4);
}

} // namespace
