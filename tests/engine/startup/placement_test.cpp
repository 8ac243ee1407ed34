/*
 * Covers how the main window's placement is stored and read back, and how the main window is built
 * from a scenario. The store is keyed by the scenario's "Registry" options (Manufacturer,
 * Application and an optional Category), and the XDG config variables point into each test's
 * scratch directory. `savePlacement` writes a window's position, client size, resizable and
 * maximized flags, and the `readStored*` functions read them back with their own checks.
 * `MainWindowTest` runs `createMainWindow` on SDL's dummy video driver, once with an empty store
 * and once with a filled one.
 */
#include "engine/appsettingsbase.h"
#include "engine/windowplacement.h"
#include "fixtures/qel5writer.h"
#include "platform/frame/appsdl.h"
#include "platform/text/acpoverride.h"
#include "platform/window/displaymode.h"
#include "platform/window/mousehider.h"
#include "platform/window/windowjoytokey.h"
#include "platform/window/windowkeyboard.h"
#include "platform/window/windowmouse.h"
#include "platform/window/windowsdl.h"
#include "scenario/qelreader.h"
#include "support/fakewindow.h"
#include "support/scratchdir.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using kelp::core::WindowRect;
using quaven::fixtures::OptionNode;
using quaven::fixtures::Qel5Writer;

// One display, 1920x1080 at the origin, used as the display list when checking whether a stored
// position is still on screen.
const std::vector<WindowRect> kFullHd = {{0, 0, 1920, 1080}};

class PlacementTest : public ::testing::Test {
protected:
    // gtest makes a new fixture, and so a new `ScratchDir`, for each test, so every test starts
    // with an empty store that no other test can see.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", dir.file("sys").c_str(), 1);
    }

    // A scenario with the given "Registry" map (none when null) and extra options.
    std::unique_ptr<nov::QelReader> scenario(std::optional<OptionNode> registry,
                                             OptionNode options = OptionNode::map()) {
        // A null `registry` leaves the option out, which gives a scenario with no key to store
        // under.
        if (registry) {
            options.add("Registry", *registry);
        }
        // Each call writes a fresh file (s0.qel5, s1.qel5, ...), so two readers with the same
        // registry options come from different files but share one store.
        const std::string path = Qel5Writer()
                                     .charChunk(932, 932, 932)
                                     .optn(options)
                                     .ends()
                                     .writeFile(dir.file("s" + std::to_string(count++) + ".qel5"));
        auto reader = std::make_unique<nov::QelReader>();
        EXPECT_TRUE(reader->read(path));
        return reader;
    }
    // Category is added only when it is non-empty, so `registry()` gives the key without a
    // category level.
    static OptionNode registry(const std::string& category = "") {
        OptionNode r = OptionNode::map();
        r.add("Manufacturer", OptionNode::string("Maker"));
        r.add("Application", OptionNode::string("Game"));
        if (!category.empty()) {
            r.add("Category", OptionNode::string(category));
        }
        return r;
    }
    // A live window with this placement.
    static std::unique_ptr<kelp::core::Window> window(int x, int y, int w, int h, bool resizable,
                                                      bool maximized) {
        // Marking the fake window as created makes the `Window` count as live, so `savePlacement`
        // reads these values from it.
        auto impl = std::make_unique<quaven::test::FakeWindow>();
        impl->created = true;
        impl->position = {x, y};
        impl->clientSize = {w, h};
        impl->resizable = resizable;
        impl->maximized = maximized;
        return std::make_unique<kelp::core::Window>(std::move(impl));
    }

    quaven::test::ScratchDir dir;
    int count = 0;
};

TEST_F(PlacementTest, SavedPlacementIsReadBackByAFreshStore) {
    auto reader = scenario(registry());
    nov::savePlacement(window(100, 120, 800, 600, true, false).get(), reader.get());

    auto again = scenario(registry()); // another reader of the same key
    const auto position = nov::readStoredPosition(again.get(), 800, 600, kFullHd);
    EXPECT_TRUE(position.valid);
    EXPECT_EQ(position.x, 100);
    EXPECT_EQ(position.y, 120);
    const auto size = nov::readStoredClientSize(again.get());
    EXPECT_TRUE(size.valid);
    EXPECT_EQ(size.width, 800);
    EXPECT_EQ(size.height, 600);
    EXPECT_FALSE(nov::readStoredMaximized(again.get()));

    // The stored values can also be read directly under their key names, e.g. "MainWindowPosX"
    // holds the x saved above.
    nov::AppSettingsReader store(again.get());
    EXPECT_EQ(store.readInt("MainWindowPosX", -1), 100);
    EXPECT_TRUE(store.readBool("MainWindowResizable"));
}

TEST_F(PlacementTest, PositionIsUsedOnlyWithCaptionAndClientCentreOnADisplay) {
    auto reader = scenario(registry());
    EXPECT_FALSE(nov::readStoredPosition(reader.get(), 800, 600, kFullHd).valid)
        << "nothing stored yet";
    // Each case saves an 800x600 window at (x, y) on the one display. The client centre is (x +
    // 400, y + 300), so x 1800 gives 2200, past 1920, while x -390 gives 10.
    struct Case {
        int x, y;
        bool valid;
    };
    const Case cases[] = {
        {100, 120, true},
        {1800, 100, false}, // caption on the display, client centre beyond its right edge
        {1500, 100, true},  // centre at x 1900
        {100, 0, false},    // caption above the display's top
        {100, 1, true},     // one pixel of the caption on it
        {-390, 500, true},  // centre at x 10
        {-500, 500, false}, // centre at x -100
        {100, 790, false},  // centre at y 1090
    };
    // The same reader is reused, so each save overwrites the previous case's placement.
    for (const Case& c : cases) {
        nov::savePlacement(window(c.x, c.y, 800, 600, false, false).get(), reader.get());
        const auto p = nov::readStoredPosition(reader.get(), 800, 600, kFullHd);
        EXPECT_EQ(p.valid, c.valid) << c.x << ", " << c.y;
        // A rejected position is reported as invalid at (0, 0), not as the stored numbers.
        if (!p.valid) {
            EXPECT_EQ(p.x, 0);
            EXPECT_EQ(p.y, 0);
        }
    }
    // The same position checked with another size: the window that will be made.
    nov::savePlacement(window(1500, 100, 800, 600, false, false).get(), reader.get());
    // Checked as 1000 wide, the centre is 1500 + 500 = 2000, past the first display. A second
    // display spanning x 1920 to 3200 contains it, so the position is accepted there.
    EXPECT_FALSE(nov::readStoredPosition(reader.get(), 1000, 600, kFullHd).valid);
    EXPECT_TRUE(nov::readStoredPosition(reader.get(), 1000, 600,
                                        {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}})
                    .valid);
}

TEST_F(PlacementTest, StoredSizeCountsOnlyForAResizableWindow) {
    auto reader = scenario(registry());
    // A fixed-frame window stores no size that counts; only the resizable save below makes
    // `readStoredClientSize` valid.
    nov::savePlacement(window(10, 40, 1024, 700, false, false).get(), reader.get());
    EXPECT_FALSE(nov::readStoredClientSize(reader.get()).valid);
    nov::savePlacement(window(10, 40, 1024, 700, true, false).get(), reader.get());
    EXPECT_TRUE(nov::readStoredClientSize(reader.get()).valid);
}

TEST_F(PlacementTest, MaximisedWindowIsShownMaximisedNextTime) {
    auto reader = scenario(registry());
    nov::savePlacement(window(10, 40, 640, 480, true, true).get(), reader.get());
    EXPECT_TRUE(nov::readStoredMaximized(reader.get()));
}

TEST_F(PlacementTest, WithoutManufacturerOrApplicationNothingIsStored) {
    OptionNode noApplication = OptionNode::map();
    noApplication.add("Manufacturer", OptionNode::string("Maker"));
    // With no Registry map, or one without Application, saving does nothing and every read comes
    // back invalid or false. A null reader behaves the same way.
    for (auto& reader : {scenario(std::nullopt), scenario(noApplication)}) {
        nov::savePlacement(window(10, 40, 640, 480, true, true).get(), reader.get());
        EXPECT_FALSE(nov::readStoredPosition(reader.get(), 640, 480, kFullHd).valid);
        EXPECT_FALSE(nov::readStoredClientSize(reader.get()).valid);
        EXPECT_FALSE(nov::readStoredMaximized(reader.get()));
    }
    nov::savePlacement(window(10, 40, 640, 480, true, true).get(), nullptr);
    EXPECT_FALSE(nov::readStoredMaximized(nullptr));
}

TEST_F(PlacementTest, WindowThatIsGoneSavesNothing) {
    auto reader = scenario(registry());
    auto gone = window(10, 40, 640, 480, true, true);
    // Neither a destroyed window nor a null window writes anything, so the maximized flag is never
    // stored and reads false.
    gone->destroy();
    nov::savePlacement(gone.get(), reader.get());
    nov::savePlacement(nullptr, reader.get());
    EXPECT_FALSE(nov::readStoredMaximized(reader.get()));
}

TEST_F(PlacementTest, StoreKeyEndsInCategoryAndSubkey) {
    // `categoryText` joins the category and subkey with a backslash and drops whichever part is
    // empty, so two empty parts give an empty string.
    EXPECT_EQ(nov::AppSettingsBase::categoryText("C", "keybindings"), "C\\keybindings");
    EXPECT_EQ(nov::AppSettingsBase::categoryText("", "keybindings"), "keybindings");
    EXPECT_EQ(nov::AppSettingsBase::categoryText("C", ""), "C");
    EXPECT_EQ(nov::AppSettingsBase::categoryText("", ""), "");

    auto withCategory = scenario(registry("C"));
    nov::AppSettingsWriter bindings(withCategory.get(), "keybindings");
    ASSERT_TRUE(bindings.registryKey().isOpen());
    const std::string folder = bindings.registryKey().folder();
    // In the store's folder the backslash-joined key becomes nested directories under
    // Manufacturer/Application.
    EXPECT_NE(folder.find("/Maker/Game/C/keybindings"), std::string::npos) << folder;

    auto plain = scenario(registry());
    nov::AppSettingsWriter plainBindings(plain.get(), "keybindings");
    EXPECT_NE(plainBindings.registryKey().folder().find("/Maker/Game/keybindings"),
              std::string::npos)
        << plainBindings.registryKey().folder();

    // Category "Other" was never written, and a reader does not create the key, so it stays
    // closed.
    nov::AppSettingsReader missing(scenario(registry("Other")).get());
    EXPECT_FALSE(missing.registryKey().isOpen()) << "reading never creates the key";
}

TEST_F(PlacementTest, WindowOptionsDefaultTo640By480) {
    auto none = scenario(registry());
    // With no MainWindow options the size is 640x480. Giving only ClientWidth 1280 leaves the
    // height at its default of 480.
    EXPECT_EQ(nov::readWindowOptions(none.get()), (kelp::core::WindowSize{640, 480}));
    OptionNode options = OptionNode::map();
    options.add("MainWindow", OptionNode::map().add("ClientWidth", OptionNode::integer(1280)));
    auto wide = scenario(registry(), options);
    EXPECT_EQ(nov::readWindowOptions(wide.get()), (kelp::core::WindowSize{1280, 480}));
}

// ---- the main window made from the scenario

class MainWindowTest : public PlacementTest {
protected:
    // Passing 0 to `setenv` keeps a video driver already set in the environment; otherwise the
    // dummy driver lets SDL start without a display.
    void SetUp() override {
        PlacementTest::SetUp();
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(kelp::core::initSdlApp(0, nullptr).init());
    }
    static OptionNode options() {
        OptionNode o = OptionNode::map();
        o.add("Title", OptionNode::string("\x83\x65\x83\x58\x83\x67"));
        o.add("MainWindow", OptionNode::map()
                                .add("ClientWidth", OptionNode::integer(400))
                                .add("ClientHeight", OptionNode::integer(300)));
        return o;
    }
    // This assumes `createMainWindow` built an SDL-backed window, since the platform
    // implementation is cast without a check.
    static kelp::core::WindowSdl& sdl(kelp::core::Window& w) {
        return *static_cast<kelp::core::WindowSdl*>(w.getPlatformImpl());
    }
};

TEST_F(MainWindowTest, FirstStartUsesTheScenarioOptions) {
    // Code page 932 is set only for this test's scope, and the expected window title below is
    // given as UTF-8 bytes.
    kelp::ScopedAcpForTesting acp(932);
    auto reader = scenario(registry(), options());
    auto window = nov::createMainWindow(reader.get(), "Quaven.Test");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->exists());
    EXPECT_STREQ(SDL_GetWindowTitle(sdl(*window).getRaw().getHandle()),
                 "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    EXPECT_EQ(window->getClientSize(), (kelp::core::WindowSize{400, 300}));
    EXPECT_EQ(window->getRequestedClientSize(), (kelp::core::WindowSize{400, 300}));
    // The store is empty, so the window takes the scenario's 400x300 with a fixed frame and is not
    // shown maximized.
    EXPECT_FALSE(window->isResizable()) << "fixed frame";
    EXPECT_FALSE(sdl(*window).isShowMaximized());
    EXPECT_EQ(sdl(*window).getClassName(), "Quaven.Test");
    EXPECT_TRUE(window->findPart<kelp::core::WindowMouse>());
    EXPECT_TRUE(window->findPart<kelp::core::WindowKeyboard>());
    EXPECT_TRUE(window->findPart<kelp::core::WindowMouseHider>());
    auto joystick = window->findPart<kelp::core::WindowJoyToKey>();
    ASSERT_TRUE(joystick);
    // The joystick-to-key part exists but starts disabled.
    EXPECT_FALSE(joystick->isEnabled()) << "joysticks are off until the user turns them on";
    EXPECT_NE(window->getPart("WindowKeyboard"), nullptr);
    window->destroy();
}

TEST_F(MainWindowTest, NextStartComesBackAtTheStoredPlacement) {
    auto reader = scenario(registry(), options());
    // The stored position is made relative to display 0's bounds so that it lies on that display
    // and passes the position check.
    const WindowRect display = kelp::core::getDisplayBounds(0);
    {
        // The writer lives only inside this block, so it is gone before `createMainWindow` reads
        // the store.
        auto store = nov::AppSettingsWriter(reader.get());
        store.writeInt("MainWindowPosX", display.x + 50);
        store.writeInt("MainWindowPosY", display.y + 60);
        store.writeInt("MainWindowClientSizeX", 500);
        store.writeInt("MainWindowClientSizeY", 350);
        store.writeBool("MainWindowResizable", true);
        store.writeBool("MainWindowMaximized", true);
    }
    // An empty class name is passed here, so this test makes no check on the class name.
    auto window = nov::createMainWindow(reader.get(), "");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->getPosition(), (kelp::core::WindowPoint{display.x + 50, display.y + 60}));
    EXPECT_EQ(window->getClientSize(), (kelp::core::WindowSize{500, 350}));
    EXPECT_TRUE(sdl(*window).isShowMaximized());

    // Its own placement goes back into the store when it closes.
    nov::savePlacement(window.get(), reader.get());
    const auto size = nov::readStoredClientSize(reader.get());
    EXPECT_FALSE(size.valid) << "the window was made with a fixed frame";
    EXPECT_TRUE(nov::readStoredPosition(reader.get(), 400, 300).valid);
    window->destroy();
}

} // namespace
