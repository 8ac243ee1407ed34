// The configuration window: its tabs from the scenario's "ConfigWindow"/"Tabs" list, switching
// pages, the ways it closes (real SDL input on the player's screen) and the pause it holds.
#include "configtest.h"
#include "platform/text/codepage.h"
#include "product/audioconfigpanel.h"
#include "product/generalconfigpanel.h"
#include "screen/canvas.h"
#include "screen/screencomponentfliper.h"
#include "services/windows/keymapconfigpanel.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/textlabel.h"

#include <SDL.h>

namespace configtest {
namespace {

using kelp::rux::UIComponent;

struct PageSeen {
    std::string id;
    std::string type; // the page class's type name
    std::string className;
};

// Names a page by the first of three panel classes it can be cast to, giving the same words the
// tab entries use as their type; any other component gives "?".
std::string typeOf(kelp::imagecompo::Component* c) {
    if (dynamic_cast<quavensys::GeneralConfigPanel*>(c) != nullptr) {
        return "General";
    }
    if (dynamic_cast<quavensys::AudioConfigPanel*>(c) != nullptr) {
        return "Audio";
    }
    if (dynamic_cast<nov::KeyMapConfigPanel*>(c) != nullptr) {
        return "Key";
    }
    return "?";
}

// Button ids count only the entries that made a tab (tab0, tab1, …), while each page id keeps its
// entry's position in the list, so the two numberings can differ.
TEST_F(ConfigTest, TheTabsListGivesDenselyNumberedButtonsAndPagesAtTheirListPositions) {
    struct Case {
        const char* what;
        std::optional<OptionNode> options;
        std::vector<std::pair<std::string, std::string>> buttons; // id, caption
        std::vector<std::pair<std::string, std::string>> pages;   // id, type
    };
    // Entry 0 has an empty caption and entry 2 an unknown type ("Bar"), so both are dropped:
    // "Keys" and "Sounds" become buttons tab0 and tab1, but their pages are tab1-panel and
    // tab3-panel.
    OptionNode mixed = OptionNode::tuple()
                           .add(tab("", "Key"))
                           .add(tab("Keys", "Key"))
                           .add(tab("Foo", "Bar"))
                           .add(tab("Sounds", "Audio"));
    // A bare string, a type in the wrong case ("audio"), a missing type and a missing caption each
    // drop their entry, so only the fifth entry makes a tab: button tab0, page tab4-panel.
    OptionNode odd = OptionNode::tuple()
                         .add(OptionNode::string("General"))
                         .add(tab("Lower case", "audio"))
                         .add(tab("No type", nullptr))
                         .add(tab(nullptr, "General"))
                         .add(tab("General", "General"));
    const Case cases[] = {
        // A caption the catalogue knows shows translated; others as they stand.
        {"the example list",
         configWindow(mixed),
         {{"tab0", kelp::utf8ToAcp("キー設定")}, {"tab1", "Sounds"}},
         {{"tab1-panel", "Key"}, {"tab3-panel", "Audio"}}},
        {"entries of other kinds, case and missing texts",
         configWindow(odd),
         {{"tab0", kelp::utf8ToAcp("一般")}},
         {{"tab4-panel", "General"}}},
        {"no ConfigWindow option", std::nullopt, {}, {}},
        {"no Tabs list", OptionNode::map().add("ConfigWindow", OptionNode::map()), {}, {}},
    };
    // Each case loads, opens, checks and closes the window, then clears the style rules before the
    // next case loads again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case with no options loads an empty map; the window still opens, with no buttons and
        // no pages.
        load(c.options ? *c.options : OptionNode::map());
        quavensys::ConfigWindowQuaven* w = open();
        ASSERT_NE(w, nullptr);
        std::vector<std::pair<std::string, std::string>> buttons;
        // Buttons are read in header order, so the comparison also checks their numbering order.
        for (const auto& b : w->tabHeader()->group().buttons()) {
            EXPECT_EQ(b->className(), "tab-header-button");
            buttons.emplace_back(b->id(), b->text());
        }
        EXPECT_EQ(buttons, c.buttons);
        std::vector<std::pair<std::string, std::string>> pages;
        // Pages are read in the order of the body's children and paired with the type name from
        // typeOf.
        for (const auto& page : w->tabBody()->children()) {
            pages.emplace_back(dynamic_cast<UIComponent*>(page.get())->id(), typeOf(page.get()));
        }
        EXPECT_EQ(pages, c.pages);
        // Caption and Close always, in Japanese.
        EXPECT_EQ(utf8(w->caption()->text()), "ユーザー設定");
        EXPECT_EQ(utf8(w->closeButton()->text()), "閉じる");
        EXPECT_EQ(w->closeButton()->id(), "close-button");
        // The caption is the catalogue's translation of "Config".
        EXPECT_EQ(utf8(kelp::MessageCatalog::translate("Config")), "ユーザー設定");
        w->close();
        // The window's absence is checked only after SDL events are pumped.
        sdl.pump();
        EXPECT_EQ(command->window(), nullptr);
        kelp::rux::StyleRuleRegistry::instance().clear();
    }
}

TEST_F(ConfigTest, TheWindowFitsTheScreenAndOnlyTheSelectedPageShows) {
    load(configWindow(OptionNode::tuple()
                          .add(tab("One", "General"))
                          .add(tab("Two", "Audio"))
                          .add(tab("Three", "Key"))));
    quavensys::ConfigWindowQuaven* w = open();
    ASSERT_NE(w, nullptr);
    const Rect screen = sdl.root->bounds();
    EXPECT_GE(w->x(), 0);
    EXPECT_GE(w->y(), 0);
    EXPECT_LE(w->x() + w->bounds().width, screen.width);
    EXPECT_LE(w->y() + w->bounds().height, screen.height);
    // The footer with Close lies inside the window.
    const kelp::imagecompo::Point close = uitest::screenPoint(w->closeButton(), 1, 1);
    EXPECT_LE(close.x, w->x() + w->bounds().width);
    EXPECT_LE(close.y, w->y() + w->bounds().height);

    // The visibility of each page, in child order.
    auto visiblePages = [&] {
        std::vector<bool> v;
        for (const auto& page : w->tabBody()->children()) {
            v.push_back(page->isVisible());
        }
        return v;
    };
    // On opening, the first tab is selected and only its page shows.
    EXPECT_EQ(visiblePages(), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(w->tabHeader()->group().buttons()[0]->isSelected());
    // The order moves forward, jumps back to the first tab and then forward again. All three
    // entries are valid here, so button k and page k share one index.
    for (int k : {1, 2, 0, 2}) {
        SCOPED_TRACE(k);
        click(byId("tab" + std::to_string(k)));
        std::vector<bool> expected(3, false);
        expected[size_t(k)] = true;
        EXPECT_EQ(visiblePages(), expected);
        EXPECT_EQ(w->tabHeader()->group().selectedIndex, k);
    }
}

// Records the key strokes that travel past the window to the root.
struct RootKeys : kelp::imagecompo::KeyListener {
    // Only key-down codes are kept. Returning false lets the stroke go on unconsumed.
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& e) override {
        if (e.kind == kelp::imagecompo::kKeyDown) {
            downs.push_back(e.code);
        }
        return false;
    }
    std::vector<int32_t> downs;
};

// The root's listener only sees keys that the window lets through. Its list is never cleared, so
// each later case's empty check also shows that the earlier Escape stopped at the window.
TEST_F(ConfigTest, CloseEscapeAndARightClickCloseItAndThePauseComesBack) {
    load(configWindow(OptionNode::tuple().add(tab("Keys", "Key"))));
    RootKeys rootKeys;
    sdl.root->addKeyListener(&rootKeys);
    enum Kind { kCloseButton, kEscape, kRightClickOnWindow, kRightClickOnList };
    const std::pair<const char*, Kind> cases[] = {
        {"Close", kCloseButton},
        {"Escape", kEscape},
        {"right click on the window", kRightClickOnWindow},
        {"right click on a list", kRightClickOnList}};
    // The window is opened afresh in each case, so each way of closing must bring the pause count
    // back to 0 for the next case to see 1.
    for (const auto& [what, kind] : cases) {
        SCOPED_TRACE(what);
        quavensys::ConfigWindowQuaven* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(pause->count(), 1);
        EXPECT_TRUE(command->isRunning());
        // A second run is refused while the window is open; the pause is not raised again.
        EXPECT_FALSE(commands.runCmd("Config"));
        EXPECT_EQ(pause->count(), 1);
        // A key that nothing in the window handles stops at the window.
        sdl.tap(SDLK_q);
        EXPECT_TRUE(rootKeys.downs.empty());
        EXPECT_NE(command->window(), nullptr);

        switch (kind) {
        case kCloseButton:
            click(w->closeButton());
            break;
        case kEscape:
            sdl.tap(SDLK_ESCAPE);
            break;
        case kRightClickOnWindow:
        case kRightClickOnList: {
            // The target is either the window itself or the element with id "current-list-box" on
            // the Key page.
            const UIComponent* at = kind == kRightClickOnWindow ? static_cast<UIComponent*>(w)
                                                                : byId("current-list-box");
            ASSERT_NE(at, nullptr);
            // The click lands at half the width and a tenth of the height of the target. The
            // pointer moves there first, so the press and release arrive at that spot.
            const kelp::imagecompo::Point p = uitest::screenPoint(at, 0.5, 0.1);
            sdl.move(p.x, p.y);
            sdl.button(p.x, p.y, true, SDL_BUTTON_RIGHT);
            sdl.button(p.x, p.y, false, SDL_BUTTON_RIGHT);
            break;
        }
        }
        // The close is checked only after the queued events have been pumped.
        sdl.pump();
        EXPECT_EQ(command->window(), nullptr);
        EXPECT_EQ(pause->count(), 0);
        EXPECT_FALSE(command->isRunning());
    }
    // The listener is a local, so it is removed before the test returns.
    sdl.root->removeKeyListener(&rootKeys);
}

} // namespace
} // namespace configtest

namespace configtest {
namespace {

// The colour of the back buffer at a point of a component (fx, fy of its size), as 0xRRGGBB.
std::uint32_t pixelAt(uitest::SdlScreen& sdl, const kelp::imagecompo::Component* c, double fx,
                      double fy) {
    // The fractions fx, fy place the point within the component's size, in screen coordinates.
    const kelp::imagecompo::Point p = uitest::screenPoint(c, fx, fy);
    const kelp::image::Image& image = *sdl.screen->canvas()->target;
    const auto* px = static_cast<const std::uint8_t*>(image.pixelAddress(p.x, p.y));
    // The bytes are read in the order blue, green, red, so px[2] becomes the top byte. This
    // assumes at least three bytes per pixel in that order.
    return (std::uint32_t(px[2]) << 16) | (std::uint32_t(px[1]) << 8) | px[0];
}

// The window as drawn: the selected tab in the focus colour, the others in the plain tab
// colour, the Close button in its own; a click on another tab moves the colour.
TEST_F(ConfigTest, TheDrawnWindowShowsTheSelectedTab) {
    load(configWindow(OptionNode::tuple()
                          .add(tab("One", "General"))
                          .add(tab("Two", "Audio"))
                          .add(tab("Three", "Key"))));
    ASSERT_NE(open(), nullptr);
    kelp::imagecompo::ScreenComponentFliper painter(sdl.root.get());
    // Drawing and event pumping alternate three times, so a change made by events pumped in one
    // round is drawn in a later round before any pixel is read.
    auto paint = [&] {
        for (int i = 0; i < 3; ++i) {
            painter.run();
            sdl.pump();
        }
    };
    // kHovered is expected only on an unselected tab under the pointer, here tab0 after tab2 has
    // been selected.
    constexpr std::uint32_t kSelected = 0x0371aa, kPlain = 0x3c3c3c, kHovered = 0x6e6e6e;
    constexpr std::uint32_t kClose = 0x7a2a2a;
    paint();
    auto tabColours = [&] {
        std::vector<std::uint32_t> v;
        for (int k = 0; k < 3; ++k) {
            v.push_back(pixelAt(sdl, byId("tab" + std::to_string(k)), 0.06, 0.5));
        }
        return v;
    };
    EXPECT_EQ(tabColours(), (std::vector<std::uint32_t>{kSelected, kPlain, kPlain}));
    EXPECT_EQ(pixelAt(sdl, command->window()->closeButton(), 0.1, 0.5), kClose);
    // Selecting tab2 moves the selected colour there, and tab0 goes back to the plain colour.
    click(byId("tab2"));
    paint();
    EXPECT_EQ(tabColours(), (std::vector<std::uint32_t>{kPlain, kPlain, kSelected}));
    // The pointer on the first tab shows it hovered.
    const kelp::imagecompo::Point p = uitest::screenPoint(byId("tab0"));
    sdl.move(p.x, p.y);
    paint();
    EXPECT_EQ(tabColours(), (std::vector<std::uint32_t>{kHovered, kPlain, kSelected}));
}

} // namespace
} // namespace configtest
