// The choice of the presentation: the display mode of exclusive full screen, the candidate
// loop, switching full screen with its fallback, recovery of a lost presentation, the settings
// that change the picture, and Alt+Enter through the main window.

#include "platform/window/displaymode.h"
#include "platform/window/window.h"
#include "platform/window/windowsdl.h"
#include "screen/screen2dbywindow.h"
#include "screen/screen2dbywindowsdl.h"
#include "screen/screensettingitems.h"
#include "support/fakewindow.h"
#include "support/logcapture.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

using kelp::core::DisplayMode;
using kelp::screen2d::findExclusiveDisplayMode;
using kelp::screen2d::Screen2DByWindowSdl;
using kelp::screen2d::ScreenBackEndSdl;

// For a 640 x 480 picture the chosen mode is the smallest that holds it; of equal sizes the 32-bit
// one wins whichever comes first, and 8-bit modes are skipped even when larger, so the last two
// cases find nothing.
TEST(ExclusiveDisplayMode, SmallestModeThatHoldsThePictureDeepestFirst) {
    struct Case {
        const char* name;
        std::vector<DisplayMode> modes;
        std::optional<DisplayMode> chosen;
    };
    // Only the size and the last field, the depth, vary across the cases.
    const DisplayMode m16{640, 480, 60, 16};
    const DisplayMode m32{640, 480, 60, 32};
    const DisplayMode big{800, 600, 60, 32};
    const Case cases[] = {
        {"16 then 32 of the same size", {m16, m32, big}, m32},
        {"32 listed first is kept", {m32, m16, big}, m32},
        {"only a larger mode", {big}, big},
        {"smaller and 8-bit modes do not count",
         {{320, 240, 60, 32}, {640, 480, 60, 8}, {1024, 768, 60, 8}},
         std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findExclusiveDisplayMode(c.modes, 640, 480), c.chosen);
    }
}

struct Presentation : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        kelp::screen2d::screenSettings() = {};
        // Full-screen error texts are collected into reported; the previous reporter is restored
        // in TearDown.
        previousReporter = kelp::core::setFullscreenErrorReporter(
            [this](SDL_Window*, const std::string&, const std::string& text) {
                reported.push_back(text);
            });
    }
    void TearDown() override {
        // The screen is released before the window it draws into, and settings are reset before
        // the video subsystem stops.
        screen.reset();
        raw.destroy();
        kelp::core::setFullscreenErrorReporter(std::move(previousReporter));
        kelp::screen2d::screenSettings() = {};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // A screen on a bare window whose full-screen state the test keeps.
    void makeScreen(int w, int h) {
        ASSERT_TRUE(raw.create("backends", 800, 600));
        screen = std::make_unique<Screen2DByWindowSdl>(
            raw, w, h,
            Screen2DByWindowSdl::FullscreenHooks{[this] { return fullscreen; },
                                                 [this] { fullscreen = !fullscreen; }});
    }

    // Captures log output for the debugContains checks.
    quaven::test::LogCapture log;
    kelp::core::WindowSdlRaw raw;
    std::unique_ptr<Screen2DByWindowSdl> screen;
    bool fullscreen = false;
    std::vector<std::string> reported;
    kelp::core::FullscreenErrorReporter previousReporter;
};

TEST_F(Presentation, CandidatesFallBackToTheDesktopPresentation) {
    makeScreen(640, 480);
    // Without the exclusive candidate: the desktop one alone.
    ASSERT_TRUE(screen->start(true));
    // With default settings only the desktop presentation is tried.
    EXPECT_EQ(screen->backEnd()->kind(), ScreenBackEndSdl::Kind::Desktop);

    // With it, windowed: it wants an accelerated renderer, which the software-only screen
    // refuses, so the desktop one follows.
    kelp::screen2d::screenSettings().useDirectDraw = true;
    ASSERT_TRUE(screen->start(true));
    EXPECT_EQ(screen->backEnd()->kind(), ScreenBackEndSdl::Kind::Desktop);
    EXPECT_FALSE(screen->backEnd()->fullscreen());

    // Full screen: its own display mode, the smallest that holds the back buffer.
    ASSERT_TRUE(screen->setFullscreen(true));
    // Mirrors the switch in the flag the query hook reads.
    fullscreen = true;
    ASSERT_NE(screen->backEnd(), nullptr);
    EXPECT_TRUE(screen->backEnd()->fullscreen());
    EXPECT_TRUE(raw.isFullscreenActive());
    // An exclusive back end needs a fitting display mode, so the mode change is only checked when
    // one was chosen.
    if (screen->backEnd()->kind() == ScreenBackEndSdl::Kind::Exclusive) {
        EXPECT_TRUE(raw.isDisplayModeChanged());
    }
    // The picture is presented into the full-screen window.
    screen->updateAll();
    screen->endUpdate();
    screen->flip();

    // Back to the window: the full screen is left with the old back end.
    ASSERT_TRUE(screen->setFullscreen(false));
    fullscreen = false;
    EXPECT_FALSE(raw.isFullscreenActive());
    EXPECT_FALSE(screen->backEnd()->fullscreen());
    // Neither switch should have logged a failure.
    EXPECT_FALSE(log.debugContains("Failed to switch to fullscreen mode."));
}

TEST_F(Presentation, AFailedSwitchKeepsTheWindowedPresentation) {
    // No display mode holds this back buffer, and the display mode may change.
    makeScreen(3000, 2000);
    kelp::screen2d::screenSettings().changeDisplayMode = true;
    ASSERT_TRUE(screen->start(true));
    // The switch fails and the window stays windowed with a back end rebuilt for it; the failure
    // reaches the error reporter but not the full-screen failure log line.
    EXPECT_FALSE(screen->setFullscreen(true));
    ASSERT_NE(screen->backEnd(), nullptr) << "rebuilt for the window";
    EXPECT_FALSE(screen->backEnd()->fullscreen());
    EXPECT_FALSE(raw.isFullscreenActive());
    EXPECT_TRUE(log.debugContains("Not found suitable screen implementation."));
    EXPECT_FALSE(log.debugContains("Failed to switch to fullscreen mode."));
    EXPECT_FALSE(reported.empty());
}

TEST_F(Presentation, ALostPresentationIsBuiltAnewWithoutWaiting) {
    makeScreen(640, 480);
    ASSERT_TRUE(screen->start(true));
    screen->updateAll();
    screen->endUpdate();
    screen->flip();
    EXPECT_FALSE(screen->needsFullRedraw());

    // The texture is gone for good: the next turn rebuilds the back end and repaints.
    screen->presenter()->dropTexture();
    // Losing the texture marks the back end as being in the wrong mode.
    EXPECT_TRUE(screen->backEnd()->wrongModeOccurred());
    EXPECT_TRUE(screen->needsFullRedraw()) << "asks for the turn that recovers";
    // The recovery runs within busy(): afterwards the back end is rebuilt, no longer in the wrong
    // mode, and no full redraw is asked for.
    EXPECT_FALSE(screen->busy());
    ASSERT_NE(screen->backEnd(), nullptr);
    EXPECT_FALSE(screen->backEnd()->wrongModeOccurred());
    EXPECT_FALSE(screen->needsFullRedraw());
}

TEST_F(Presentation, RecoveryGivesUpAfterAFewTurnsAndAsksForTheOtherMode) {
    // Shown in a window that claims full screen, where no presentation can start.
    makeScreen(3000, 2000);
    ASSERT_TRUE(screen->start(true));
    kelp::screen2d::screenSettings().changeDisplayMode = true;
    fullscreen = true;
    screen->presenter()->dropTexture();
    int turns = 0;
    // Each needsFullRedraw() that stays true counts one recovery turn; the cap of 10 stops the
    // test if recovery never gives up.
    while (screen->needsFullRedraw() && turns < 10) {
        EXPECT_FALSE(screen->busy());
        ++turns;
    }
    // After kRecoveryAttempts turns the screen drops its back end and calls the toggle hook, which
    // the flag shows as a switch back to windowed.
    EXPECT_EQ(turns, Screen2DByWindowSdl::kRecoveryAttempts);
    EXPECT_EQ(screen->backEnd(), nullptr);
    EXPECT_FALSE(fullscreen) << "the window was asked for the other mode";
    EXPECT_FALSE(screen->needsFullRedraw()) << "an idle screen, not a spinning loop";
}

TEST_F(Presentation, FitSettingsRepaintOnlyForTheModeInForce) {
    makeScreen(640, 480);
    ASSERT_TRUE(screen->start(true));
    screen->updateAll();
    screen->endUpdate();
    // A copy of the global settings is changed and handed to applySettings; only the fit change
    // for windowed mode, the mode in force, asks for a full redraw.
    kelp::screen2d::ScreenSettings next = kelp::screen2d::screenSettings();
    next.fitInFullscreen = false;
    screen->applySettings(next);
    EXPECT_FALSE(screen->needsFullRedraw()) << "full screen is not in force";
    next.fitInWindow = false;
    screen->applySettings(next);
    EXPECT_TRUE(screen->needsFullRedraw());
}

// The main window as the player makes it: the screen is its full-screen switch and Alt+Enter
// goes through it.
struct MainWindowScreen : Presentation {
    // Builds the main window as an SDL window with a 640 x 480 client area and a Screen2DByWindow
    // on it; this screen member hides the base one, which stays empty.
    void SetUp() override {
        Presentation::SetUp();
        auto impl = std::make_unique<kelp::core::WindowSdl>();
        impl->setRequestedClientSize(640, 480);
        window = std::make_shared<kelp::core::Window>(std::move(impl));
        ASSERT_TRUE(window->create());
        screen = std::make_shared<kelp::screen2d::Screen2DByWindow>(window);
    }
    void TearDown() override {
        screen.reset();
        window.reset();
        Presentation::TearDown();
    }
    int64_t altEnter(bool repeat) {
        // The cast relies on the window being the WindowSdl built in SetUp; the message goes
        // straight to its raw window.
        auto* sdl = static_cast<kelp::core::WindowSdl*>(window->getPlatformImpl());
        return sdl->getRaw().sendMessage(
            kelp::core::WindowMessage{kelp::core::WindowMessageId::SysKeyDown,
                                      0x0D,
                                      1 | (repeat ? kelp::core::kKeyPreviousStateBit : 0),
                                      {}});
    }
    std::shared_ptr<kelp::core::Window> window;
    std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen;
};

TEST_F(MainWindowScreen, AltEnterTogglesOncePerPress) {
    ASSERT_NE(screen->windowScreen(), nullptr);
    EXPECT_EQ(screen->width(), 640);
    ASSERT_NE(screen->input(), nullptr);
    altEnter(false);
    // One press puts both the window and the screen's back end into full screen.
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_TRUE(screen->windowScreen()->backEnd()->fullscreen());
    altEnter(true);
    altEnter(true);
    EXPECT_TRUE(window->isFullscreen()) << "auto-repeat changes nothing";
    altEnter(false);
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_FALSE(screen->windowScreen()->backEnd()->fullscreen());
}

TEST_F(MainWindowScreen, UserSettingsReadAndWriteTheScreenSettings) {
    nov::SettingItemNoChangeDisplayMode noChange;
    nov::SettingItemFitScreenInFullscreenMode fitFull(screen);
    nov::SettingItemWindowResizable resizable(window, screen);
    nov::SettingItemScreenMode mode(window);

    // The no-change item reads 1 under default settings and inverts into changeDisplayMode:
    // writing 0 turns it on.
    EXPECT_EQ(noChange.getValue(), 1);
    noChange.setValue(0);
    EXPECT_TRUE(kelp::screen2d::screenSettings().changeDisplayMode);

    EXPECT_EQ(fitFull.getValue(), 1);
    fitFull.setValue(0);
    // This item writes through the screen's own settings.
    EXPECT_FALSE(screen->currentSettings().fitInFullscreen);

    resizable.setValue(0);
    // Turning resizing off also turns off fitting in the window.
    EXPECT_FALSE(kelp::screen2d::screenSettings().fitInWindow);
    EXPECT_FALSE(window->isResizable());
    EXPECT_EQ(resizable.getValue(), 0);
    resizable.setValue(1);
    EXPECT_TRUE(window->isResizable());

    mode.setValue(1);
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_EQ(mode.getValue(), 1);
    mode.setValue(0);
    EXPECT_EQ(mode.getValue(), 0);
    mode.setValue(2);
    // Value 2 is neither mode, so the window stays as value 0 left it, and the item's range tops
    // out at 1.
    EXPECT_FALSE(window->isFullscreen()) << "neither window nor full screen: ignored";
    EXPECT_EQ(mode.getMax(), 1);

    // A window of another platform has an empty screen with the default record.
    auto other = std::make_shared<kelp::core::Window>(std::make_unique<quaven::test::FakeWindow>());
    // A window without the SDL implementation yields a screen with no canvas, no input, zero width
    // and default settings; a setting item on it stores nothing.
    auto empty = std::make_shared<kelp::screen2d::Screen2DByWindow>(other);
    EXPECT_EQ(empty->canvas(), nullptr);
    EXPECT_EQ(empty->input(), nullptr);
    EXPECT_EQ(empty->width(), 0);
    EXPECT_EQ(empty->currentSettings(), kelp::screen2d::ScreenSettings{});
    nov::SettingItemFitScreenInFullscreenMode emptyFit(empty);
    emptyFit.setValue(1);
    EXPECT_FALSE(kelp::screen2d::screenSettings().fitInFullscreen) << "nothing stored";
}

} // namespace
