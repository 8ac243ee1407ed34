/*
 * Exercises the Window facade over WindowSdl on the dummy driver. It covers behaviour before
 * creation, requested client size, code-page titles, frame styles, centring and restored
 * placement, and both the desktop and mode-change full-screen paths with their error reports.
 * ErrorCapture swaps in a reporter that records captions and texts instead of showing message
 * boxes, and restores the earlier reporter on destruction. Full-screen tests set keepDesktopMode
 * to take the desktop path, or leave it unset to go through display-mode selection.
 */
#include "platform/text/acpoverride.h"
#include "platform/window/displaymode.h"
#include "platform/resources/resource.h"
#include "windowfixture.h"

#include <gmock/gmock.h>
#include <string>

namespace {

using kelp::core::WindowMessageId;
using kelp::core::WindowPoint;
using kelp::core::WindowRect;
using kelp::core::WindowSdl;
using kelp::core::WindowSize;

// Collects the full-screen errors that would be message boxes.
class ErrorCapture {
public:
    ErrorCapture() {
        // The lambda captures this, so the destructor puts the earlier reporter back before the
        // vectors it fills are destroyed.
        previous_ = kelp::core::setFullscreenErrorReporter(
            [this](SDL_Window*, const std::string& caption, const std::string& text) {
                captions.push_back(caption);
                texts.push_back(text);
            });
    }
    ~ErrorCapture() { kelp::core::setFullscreenErrorReporter(std::move(previous_)); }
    std::vector<std::string> captions;
    std::vector<std::string> texts;

private:
    kelp::core::FullscreenErrorReporter previous_;
};

class WindowFacadeTest : public quaven::test::SdlWindowTest {};

TEST_F(WindowFacadeTest, WindowsWithoutClassNamesGetNumberedOnes) {
    createWindow();
    WindowSdl second;
    ASSERT_TRUE(second.create());
    WindowSdl named;
    named.setClassName("MarlwickVersion5.GlobalAppId.Maker.Game");
    ASSERT_TRUE(named.create());
    const std::string prefix = "kelptide WindowSdlRawCreateParam ";
    const std::string a = sdl().getClassName();
    const std::string b = second.getClassName();
    // Windows created without a class name get this prefix plus a counter. rfind at position 0 is
    // a starts-with check that returns 0 only on a match.
    ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
    ASSERT_EQ(b.rfind(prefix, 0), 0u) << b;
    // Two unnamed creations in a row differ by exactly one in the number, while a name that was
    // set is kept unchanged.
    EXPECT_EQ(std::stoi(b.substr(prefix.size())), std::stoi(a.substr(prefix.size())) + 1);
    EXPECT_EQ(named.getClassName(), "MarlwickVersion5.GlobalAppId.Maker.Game");
}

TEST_F(WindowFacadeTest, OperationsBeforeCreationAreNeutral) {
    // Until create succeeds, every getter yields a zero value, every action does nothing and
    // entering full screen fails.
    EXPECT_FALSE(window->exists());
    EXPECT_EQ(window->getClientSize(), (WindowSize{0, 0}));
    EXPECT_EQ(window->getPosition(), (WindowPoint{0, 0}));
    EXPECT_EQ(window->getWindowRect(), (WindowRect{}));
    EXPECT_FALSE(window->isResizable());
    EXPECT_FALSE(window->isMaximized());
    EXPECT_FALSE(window->hasFocus());
    window->show();
    window->bringToFront();
    window->destroy();
    EXPECT_FALSE(sdl().enterFullscreen());
}

TEST_F(WindowFacadeTest, RequestedClientSizeNeedsAPositiveArea) {
    createWindow();
    // A zero dimension is no request, so the getter falls back to the current client size.
    window->setRequestedClientSize(0, 500);
    EXPECT_FALSE(window->hasRequestedClientSize());
    EXPECT_EQ(window->getRequestedClientSize(), (WindowSize{320, 200}))
        << "no request: the current client size";
    window->setRequestedClientSize(400, 300);
    EXPECT_TRUE(window->hasRequestedClientSize());
    EXPECT_EQ(window->getClientSize(), (WindowSize{320, 200})) << "a later request only stores";
    window->applyRequestedClientSize();
    EXPECT_EQ(window->getClientSize(), (WindowSize{400, 300}));
    window->setRequestedClientSize(-2, -3); // the product is positive, but no size is
    EXPECT_TRUE(window->hasRequestedClientSize());
}

TEST_F(WindowFacadeTest, RequestBeforeCreationIsTheCreationSize) {
    window->setRequestedClientSize(400, 300);
    createWindow();
    // A request made before create becomes the initial client size, replacing the 320x200 set in
    // SetUp.
    EXPECT_EQ(window->getCurrentClientSize(), (WindowSize{400, 300}));
}

TEST_F(WindowFacadeTest, TitleInTheSystemCodePageBecomesUtf8) {
    kelp::ScopedAcpForTesting acp(932);
    window->setTitle("\x83\x65\x83\x58\x83\x67"); // "テスト" in code page 932
    createWindow();
    // The title set before creation is converted when the window is created. A later title is
    // converted as soon as it is set.
    EXPECT_STREQ(SDL_GetWindowTitle(raw().getHandle()), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    window->setTitle("\x8E\x9F"); // "次"
    EXPECT_STREQ(SDL_GetWindowTitle(raw().getHandle()), "\xE6\xAC\xA1");
}

TEST_F(WindowFacadeTest, FrameStylesDecideWhetherTheWindowIsResizable) {
    window->setFixedFrameStyle();
    createWindow();
    EXPECT_FALSE(window->isResizable());
    EXPECT_EQ(SDL_GetWindowFlags(raw().getHandle()) & SDL_WINDOW_RESIZABLE, 0u);
    // After creation setResizable changes the style. setPopupStyle drops the caption and
    // resizability, and setOverlappedStyle brings resizability back.
    window->setResizable(true);
    EXPECT_TRUE(window->isResizable());
    window->setPopupStyle();
    EXPECT_FALSE(window->isResizable());
    EXPECT_EQ(raw().getStyle() & kelp::core::kStyleCaption, 0u);
    window->setOverlappedStyle();
    EXPECT_TRUE(window->isResizable());
}

TEST_F(WindowFacadeTest, ResizableStyleBeforeCreationMakesAResizableWindow) {
    window->setOverlappedStyle();
    createWindow();
    EXPECT_NE(SDL_GetWindowFlags(raw().getHandle()) & SDL_WINDOW_RESIZABLE, 0u);
}

// Example: on a display 1080 high and 1920 wide the client is 1380 high, so centring would put the
// top above the display. y is therefore held at display.y, while x stays centred at display.x +
// (1920 - 200) / 2 = display.x + 860.
TEST_F(WindowFacadeTest, CentredWindowTallerThanTheDisplayStartsAtItsTop) {
    const WindowRect display = kelp::core::getDisplayBounds(0);
    ASSERT_GT(display.height, 0);
    window->setClientSize(200, display.height + 300);
    window->setCenteredPosition();
    createWindow();
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(raw().getHandle(), &x, &y);
    EXPECT_EQ(y, display.y);
    EXPECT_EQ(x, display.x + (display.width - 200) / 2);
}

TEST_F(WindowFacadeTest, RestoredPlacementFollowsTheNormalWindow) {
    window->setPosition(30, 40);
    createWindow();
    EXPECT_EQ(raw().getRestoredRect(), (WindowRect{30, 40, 320, 200}));
    SDL_SetWindowPosition(raw().getHandle(), 70, 80);
    SDL_SetWindowSize(raw().getHandle(), 500, 400);
    // While the window is not in full screen, moves and resizes made through SDL update the
    // restored rectangle.
    EXPECT_EQ(raw().getRestoredRect(), (WindowRect{70, 80, 500, 400}));
    // While in full screen the window's geometry is not its restored placement.
    raw().fullscreenSettings().keepDesktopMode = true;
    ASSERT_TRUE(sdl().enterFullscreen());
    // A size change of the full-screen window leaves the restored rectangle and the facade's
    // position and client size at their windowed values.
    windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 768);
    EXPECT_EQ(raw().getRestoredRect(), (WindowRect{70, 80, 500, 400}));
    EXPECT_EQ(window->getPosition(), (WindowPoint{70, 80}));
    EXPECT_EQ(window->getClientSize(), (WindowSize{500, 400}));
}

TEST_F(WindowFacadeTest, DesktopFullScreenKeepsTheWindowedPlacementAndRestoresIt) {
    window->setPosition(30, 40);
    window->setFixedFrameStyle();
    createWindow();
    raw().fullscreenSettings().keepDesktopMode = true;
    ASSERT_TRUE(sdl().enterFullscreen());
    EXPECT_TRUE(raw().isFullscreenActive());
    EXPECT_TRUE(raw().isFullscreenWanted());
    // keepDesktopMode avoids a mode change: the full-screen size is the display's bounds and the
    // display mode stays unchanged.
    EXPECT_FALSE(raw().isDisplayModeChanged());
    const WindowRect display = kelp::core::getDisplayBounds(0);
    EXPECT_EQ(raw().getFullscreenSize(), (WindowSize{display.width, display.height}));
    EXPECT_EQ(window->getClientSize(), (WindowSize{320, 200})) << "the windowed size";
    EXPECT_EQ(window->getPosition(), (WindowPoint{30, 40}));
    EXPECT_TRUE(sdl().enterFullscreen()) << "entering again succeeds at once";

    // Changes made meanwhile apply to the windowed state.
    window->setClientSize(400, 250);
    window->setResizable(true);
    EXPECT_TRUE(window->isResizable());
    EXPECT_EQ(window->getClientSize(), (WindowSize{400, 250}));

    // Clearing the wish and then leaving restores the size set during full screen, the saved
    // position and resizability, and drops the SDL full-screen flag.
    raw().setFullscreenWanted(false);
    raw().leaveFullscreen();
    EXPECT_FALSE(raw().isFullscreenActive());
    EXPECT_EQ(window->getCurrentClientSize(), (WindowSize{400, 250}));
    EXPECT_EQ(window->getPosition(), (WindowPoint{30, 40}));
    EXPECT_TRUE(window->isResizable());
    EXPECT_EQ(SDL_GetWindowFlags(raw().getHandle()) & SDL_WINDOW_FULLSCREEN, 0u);
}

TEST_F(WindowFacadeTest, WindowedRectangleOffEveryDisplayComesBackWithItsSizeOnly) {
    window->setPosition(30, 40);
    createWindow();
    raw().fullscreenSettings().keepDesktopMode = true;
    ASSERT_TRUE(sdl().enterFullscreen());
    raw().savedRect() = {50000, 50000, 300, 220}; // its display was unplugged meanwhile
    raw().leaveFullscreen();
    EXPECT_EQ(window->getCurrentClientSize(), (WindowSize{300, 220}));
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(raw().getHandle(), &x, &y);
    // With the saved rectangle off every display, only its size, 300x220, comes back; the saved x
    // of 50000 is not used.
    EXPECT_NE(x, 50000);
}

TEST_F(WindowFacadeTest, ModeChangeUsesTheBestModeForThePicture) {
    ErrorCapture errors;
    const auto modes = kelp::core::listDisplayModes(0);
    ASSERT_FALSE(modes.empty());
    // Half the last listed mode is a picture some listed mode can hold, so the mode-change path
    // must succeed without reports and restore the mode on leaving.
    window->setRequestedClientSize(static_cast<int>(modes.back().width) / 2,
                                   static_cast<int>(modes.back().height) / 2);
    createWindow();
    ASSERT_TRUE(sdl().enterFullscreen());
    EXPECT_TRUE(errors.texts.empty());
    EXPECT_TRUE(raw().isFullscreenActive());
    EXPECT_GT(raw().getFullscreenSize().width, 0);
    raw().leaveFullscreen();
    EXPECT_FALSE(raw().isDisplayModeChanged());
}

TEST_F(WindowFacadeTest, NoModeLargeEnoughFailsWithAMessageAndStaysWindowed) {
    ErrorCapture errors;
    createWindow();
    // 20000x20000 exceeds every listed mode. Entering fails, clears the wish and reports once,
    // with the shown caption and a text that starts with the mode message.
    window->setRequestedClientSize(20000, 20000);
    EXPECT_FALSE(sdl().enterFullscreen());
    EXPECT_FALSE(raw().isFullscreenActive());
    EXPECT_FALSE(raw().isFullscreenWanted());
    EXPECT_THAT(errors.captions, ::testing::ElementsAre("Error: changeToFullscreen failed."));
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0].rfind("Cannot find a suitable display mode.", 0), 0u);
}

TEST_F(WindowFacadeTest, SetFullscreenAsksTheRegisteredImplementation) {
    class Impl : public kelp::core::WindowSdlFullscreenImpl {
    public:
        bool setFullscreen(bool f) override {
            asked.push_back(f);
            return succeed;
        }
        std::vector<bool> asked;
        bool succeed = false;
    } impl;
    createWindow();
    EXPECT_TRUE(window->setFullscreen(false)) << "same state: nothing to do";
    EXPECT_TRUE(window->setFullscreen(true)) << "no implementation: the value is kept";
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_TRUE(window->setFullscreen(false));

    // Without an implementation the facade only stores the flag. Once one is registered it is
    // asked only when the state would change, so the repeated true is not forwarded and the impl
    // sees two calls, both true.
    sdl().setFullscreenImpl(&impl);
    EXPECT_FALSE(window->setFullscreen(true));
    EXPECT_FALSE(window->isFullscreen());
    impl.succeed = true;
    EXPECT_TRUE(window->setFullscreen(true));
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_TRUE(window->setFullscreen(true));
    EXPECT_EQ(impl.asked, (std::vector<bool>{true, true}));
    // Unregisters the local implementation before it goes out of scope.
    sdl().setFullscreenImpl(nullptr);
}

TEST_F(WindowFacadeTest, DestroyLeavesFullScreenBeforeDestroyAndNcDestroy) {
    createWindow();
    // Added after creation, the recorder sees only Destroy followed by NcDestroy, and full screen
    // is already inactive once destroy returns.
    recordTail();
    raw().fullscreenSettings().keepDesktopMode = true;
    ASSERT_TRUE(sdl().enterFullscreen());
    window->destroy();
    EXPECT_FALSE(raw().isFullscreenActive());
    EXPECT_THAT(tail.ids(),
                ::testing::ElementsAre(WindowMessageId::Destroy, WindowMessageId::NcDestroy));
    EXPECT_FALSE(window->exists());
}

TEST(WindowIcon, TheApplicationIconIsABuiltInBitmap) {
    // The icon resource must parse as a 32x32 BMP with an alpha mask. Passing 1 to SDL_LoadBMP_RW
    // makes it close the memory stream itself.
    const auto bytes = kelp::core::findResource("ICON", "ID_ICON_APP");
    ASSERT_FALSE(bytes.empty());
    SDL_Surface* icon =
        SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
    ASSERT_NE(icon, nullptr) << SDL_GetError();
    EXPECT_EQ(icon->w, 32);
    EXPECT_EQ(icon->h, 32);
    EXPECT_NE(icon->format->Amask, 0u) << "the icon has transparency";
    SDL_FreeSurface(icon);
}

} // namespace
