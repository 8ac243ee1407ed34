// List boxes, drop-down lists and the edit box: with the built-in style sheet where the look
// matters, and real SDL mouse, wheel, key and text events.
#include "image/text/fakeglyphrasterizer.h"
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "ui/builtinsheet.h"
#include "ui/controls/recorder.h"
#include "ui/sdlscreen.h"
#include "ui/stylesheet/shapes.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/stylesheet/uistylesheetloader.h"
#include "ui/stylesheet/views.h"
#include "ui/uitest.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/textlabel.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using namespace uitest;
using kelp::rux::DropDownList;
using kelp::rux::EditBox;
using kelp::rux::ListBox;
using kelp::rux::UIComponent;

class ListInput : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(sdl.ok);
        kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
        sheet = std::make_unique<BuiltInSheet>();
        ASSERT_TRUE(sheet->loaded);
        // Rows of exactly 20 px whatever the font.
        addRule({{"RadioButton", "", "-rux-listbox-item-button"}}, {},
                {{"height", LayoutProperty::pixels(20)}});
    }
    void TearDown() override {
        keep.clear();
        sdl.root->removeAllChildren();
        deliver();
        UiTest::TearDown();
    }
    ListBox* makeList(int32_t rows) {
        auto list = makeComponent<ListBox>(sdl.root.get(), "list", "");
        for (int32_t i = 0; i < rows; ++i) {
            list->addItem("row " + std::to_string(i));
        }
        list->layoutItems();
        list->setPosition(40, 40);
        list->addChangeListener(&rec);
        keep.push_back(list);
        return list.get();
    }
    kelp::rux::ScrollTrack* track(ListBox* l) { return l->scrollbar()->getTrack(); }

    SdlScreen sdl;
    std::unique_ptr<BuiltInSheet> sheet;
    Recorder rec;
    std::vector<Ref<UIComponent>> keep;
};

TEST_F(ListInput, ScrollRangeFollowsTheRowsAndTheBoxHeight) {
    // Ten rows overflow the 144 px box; five rows, or none, fit (the box is then as tall as its
    // content, at least its scroll bar's height) and leave nothing to scroll.
    struct Case {
        int32_t rows;
        bool enabled;
        int32_t largest;
    };
    const Case cases[] = {{10, true, 56}, {5, false, 0}, {0, false, 0}};
    for (const Case& c : cases) {
        ListBox* l = makeList(c.rows);
        if (c.enabled) {
            EXPECT_EQ(l->bounds().height, 144);
            EXPECT_EQ(track(l)->getMaximum(), 200);
            EXPECT_EQ(track(l)->getExtent(), 144);
            EXPECT_EQ(track(l)->getBlockIncrement(), 143);
        } else {
            EXPECT_GE(l->content()->bounds().height, c.rows * 20) << c.rows;
            EXPECT_EQ(track(l)->getExtent(), track(l)->getMaximum() - track(l)->getMinimum())
                << c.rows;
        }
        EXPECT_EQ(track(l)->getMinimum(), 0) << c.rows;
        if (c.rows > 0) {
            EXPECT_EQ(track(l)->getUnitIncrement(), 20) << c.rows;
        }
        EXPECT_EQ(l->scrollbar()->isEnabled(), c.enabled) << c.rows;
        EXPECT_EQ(l->scrollbar()->upButton()->modelEnabled(), c.enabled) << c.rows;
        EXPECT_EQ(l->scrollbar()->downButton()->modelEnabled(), c.enabled) << c.rows;
        track(l)->setValue(1000, true);
        deliver();
        EXPECT_EQ(track(l)->getValue(), c.largest) << c.rows;
        EXPECT_EQ(l->content()->y(), -c.largest) << c.rows;
        sdl.root->removeAllChildren();
        keep.clear();
    }
}

TEST_F(ListInput, ScrollToItemShowsTheRowAndTheWheelScrollsThreeRows) {
    ListBox* l = makeList(10);
    struct Step {
        const char* name;
        std::function<void()> act;
        int32_t value;
    };
    const Step steps[] = {
        {"last row aligned at the bottom", [&] { l->scrollToItem(9, false); }, 56},
        {"first row back", [&] { l->scrollToItem(0, false); }, 0},
        {"a visible row changes nothing", [&] { l->scrollToItem(3, false); }, 0},
        {"aligned at the top (clamped)", [&] { l->scrollToItem(4, true); }, 56},
        {"out of range", [&] { l->scrollToItem(10, false); }, 56},
        {"a notch away from the user", [&] { sdl.wheel(60, 60, 1); }, 0},
        {"a notch towards the user", [&] { sdl.wheel(60, 60, -1); }, 56},
        {"selecting a row scrolls it into view", [&] { l->setSelectedIndex(1); }, 20},
    };
    track(l)->setValue(0, true);
    for (const Step& s : steps) {
        if (std::string(s.name) == "a notch towards the user") {
            l->scrollToItem(0, true);
            EXPECT_EQ(track(l)->getValue(), 0);
            sdl.wheel(60, 60, -1);
            EXPECT_EQ(track(l)->getValue(), 56) << "60, clamped to 56";
            l->addItem("a");
            l->addItem("b");
            l->addItem("c");
            l->layoutItems(); // 13 rows: room for 60
            l->scrollToItem(0, true);
        }
        s.act();
        if (std::string(s.name) == "a notch towards the user") {
            EXPECT_EQ(track(l)->getValue(), 60) << s.name;
            continue;
        }
        deliver();
        EXPECT_EQ(track(l)->getValue(), s.value) << s.name;
        EXPECT_EQ(l->content()->y(), -s.value) << s.name;
    }
}

TEST_F(ListInput, ClickSelectsARowAndTellsTheListeners) {
    ListBox* l = makeList(10);
    // The rows start at the list's top plus its content's place.
    const int32_t x = 40 + l->content()->x() + 10;
    const int32_t rowY = 40 + l->content()->y();
    sdl.click(x, rowY + 2 * 20 + 5);
    deliver();
    EXPECT_EQ(l->getSelectedIndex(), 2);
    sdl.click(x, rowY + 4 * 20 + 5);
    deliver();
    EXPECT_EQ(l->getSelectedIndex(), 4);
    EXPECT_FALSE(l->row(2)->isSelected());
    void* src = static_cast<UIComponent*>(l);
    const std::vector<Heard> expected = {{'c', src, 1, 2}, {'c', src, 1, 4}};
    EXPECT_EQ(rec.changes(1), expected);
    EXPECT_EQ(l->getRolloverIndex(), 4);
    EXPECT_EQ(rec.changes(2).back(), (Heard{'c', src, 2, 4}));
    EXPECT_EQ(l->getItemText(4), "row 4");
    EXPECT_EQ(l->getItemText(10), "");
    l->removeAllItems();
    deliver();
    EXPECT_EQ(l->getItemCount(), 0);
    EXPECT_EQ(rec.changes(1).back(), (Heard{'c', src, 1, -1}));
    EXPECT_TRUE(l->content()->children().empty());
}

// --- Drop-down list ---

class DropDownInput : public ListInput {
protected:
    DropDownList* makeDrop(int32_t items) {
        auto d = makeComponent<DropDownList>(sdl.root.get(), "font", "choice");
        for (int32_t i = 0; i < items; ++i) {
            d->addItem("item " + std::to_string(i));
        }
        d->updateSize();
        d->setPosition(30, 20);
        d->addChangeListener(&rec);
        keep.push_back(d);
        return d.get();
    }
    // The drop button's centre in root coordinates.
    static kelp::imagecompo::Point buttonCentre(DropDownList* d) {
        auto* b = d->dropButton();
        return {d->x() + b->x() + b->bounds().width / 2, d->y() + b->y() + b->bounds().height / 2};
    }
};

TEST_F(DropDownInput, DropButtonOpensThePopupBelowAndChoosingARowClosesIt) {
    DropDownList* d = makeDrop(4);
    EXPECT_EQ(d->label()->text(), "");
    EXPECT_EQ(d->getSelectedItem(), "item 0");
    d->setSelectedIndex(1);
    d->setSelectedIndex(4); // out of range: nothing
    deliver();
    void* src = static_cast<UIComponent*>(d);
    EXPECT_EQ(rec.heard, (std::vector<Heard>{{'c', src, 1, 1}}));
    EXPECT_EQ(d->label()->text(), "item 1");

    const auto b = buttonCentre(d);
    sdl.click(b.x, b.y);
    deliver();
    ListBox* pop = d->popup();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->parent(), sdl.root.get());
    EXPECT_EQ(pop->id(), "font--choice--dropbox");
    EXPECT_EQ(pop->className(), "-rux-dropdownlist-listbox");
    EXPECT_EQ(pop->x(), d->x());
    EXPECT_EQ(pop->y(), d->y() + d->bounds().height);
    EXPECT_EQ(pop->getSelectedIndex(), 1);
    EXPECT_TRUE(pop->hasFocus());
    EXPECT_TRUE(pop->row(1)->hasFocus()) << "the focus starts on the selected row";
    ASSERT_GE(rec.heard.size(), 2u);
    EXPECT_EQ(rec.heard[rec.heard.size() - 2], (Heard{'c', src, 16, 1}));
    EXPECT_EQ(rec.heard.back(), (Heard{'c', src, 2, 1})) << "the focused row";

    // The selected row keeps it open; another row selects it and closes the pop-up.
    const int32_t rowX = pop->x() + pop->content()->x() + 10;
    const int32_t rowY = pop->y() + pop->content()->y();
    sdl.click(rowX, rowY + 1 * 20 + 5);
    deliver();
    ASSERT_EQ(d->popup(), pop);
    rec.heard.clear();
    sdl.click(rowX, rowY + 3 * 20 + 5);
    deliver();
    EXPECT_EQ(d->popup(), nullptr);
    EXPECT_EQ(d->getSelectedIndex(), 3);
    EXPECT_EQ(d->label()->text(), "item 3");
    std::vector<Heard> picked;
    for (const Heard& h : rec.heard) {
        if (h.source == src && h.what != 2) {
            picked.push_back(h);
        }
    }
    EXPECT_EQ(picked, (std::vector<Heard>{{'c', src, 1, 3}, {'c', src, 16, 0}}));
}

// The open pop-up's keys: the arrows move the focus through the rows (stopping at the ends),
// Enter chooses the focused row and Escape closes the pop-up without a choice.
TEST_F(DropDownInput, TheOpenPopupIsDrivenByTheKeyboard) {
    DropDownList* d = makeDrop(4);
    d->setSelectedIndex(2);
    struct Case {
        const char* name;
        std::vector<SDL_Keycode> keys;
        int32_t selected;
    };
    const Case cases[] = {
        {"down, enter", {SDLK_DOWN, SDLK_RETURN}, 3},
        {"down past the end, enter", {SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, 3},
        {"up twice, tab, enter", {SDLK_UP, SDLK_UP, SDLK_TAB, SDLK_RETURN}, 2},
        {"home, enter", {SDLK_HOME, SDLK_RETURN}, 0},
        {"down, escape", {SDLK_DOWN, SDLK_ESCAPE}, 0},
    };
    for (const Case& c : cases) {
        d->openPopup();
        deliver();
        ASSERT_NE(d->popup(), nullptr) << c.name;
        for (SDL_Keycode key : c.keys) {
            sdl.key(key, true);
            sdl.key(key, false);
            deliver();
        }
        EXPECT_EQ(d->popup(), nullptr) << c.name;
        EXPECT_EQ(d->getSelectedIndex(), c.selected) << c.name;
    }
}

TEST_F(DropDownInput, PressesOutsideClosePopupAndReopeningLeavesNothingBehind) {
    DropDownList* d = makeDrop(30);
    struct Case {
        const char* name;
        uint8_t button;
    };
    const Case cases[] = {{"right press", SDL_BUTTON_RIGHT}, {"left press", SDL_BUTTON_LEFT}};
    for (const Case& c : cases) {
        d->openPopup();
        d->openPopup(); // again while open: the first one is closed first
        deliver();
        ASSERT_NE(d->popup(), nullptr) << c.name;
        EXPECT_TRUE(d->popup()->hasFocus()) << c.name;
        int32_t popups = 0;
        for (const auto& child : sdl.root->children()) {
            popups += dynamic_cast<ListBox*>(child.get()) != nullptr;
        }
        EXPECT_EQ(popups, 1) << c.name;
        sdl.move(600, 450);
        sdl.button(600, 450, true, c.button);
        sdl.button(600, 450, false, c.button);
        deliver();
        EXPECT_EQ(d->popup(), nullptr) << c.name;
    }
    // A far selection opens scrolled so that its row is at the pop-up's bottom edge.
    d->setSelectedIndex(20);
    d->openPopup();
    ListBox* pop = d->popup();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->scrollbar()->getTrack()->getValue(), 21 * 20 - pop->bounds().height);
    d->closePopup();
    deliver();
    // Clicks after closing reach the widgets below again.
    const auto b = buttonCentre(d);
    sdl.click(b.x, b.y);
    deliver();
    EXPECT_NE(d->popup(), nullptr);
}

// --- Edit box ---

class EditInput : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(sdl.ok);
        kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
        auto view = std::make_shared<kelp::rux::EditBoxView>();
        auto shape = std::make_shared<kelp::rux::FilledRectShape>(
            kelp::rux::BorderColors{}, kelp::rux::Insets{4, 3, 4, 3}, kelp::rux::Insets{});
        view->shapeNormal = view->shapeFocused = view->shapeDisabled = shape;
        view->textRenderer = std::make_shared<kelp::rux::TextRenderer>(
            std::make_unique<texttest::FakeGlyphRasterizer>());
        view->textRenderer->setFont("sans", 16, 0, 400, 0, 0, 0);
        view->caretWidth = 2;
        addRule({{"EditBox"}}, {}, {{"view", view}});
        frame = makeComponent<Box>(sdl.root.get(), "f", "", "Frame");
        frame->setBounds(Rect{0, 0, 640, 480});
        frame->setKeyEnabled(true);
        box = makeComponent<EditBox>(frame.get(), "e", "");
        // A 58 px content: five 10 px characters and a bit.
        box->setBounds(Rect{0, 0, 66, 24});
        box->setPosition(100, 100);
        neighbour = makeComponent<Button>(frame.get(), "n");
        neighbour->setBounds(Rect{0, 0, 30, 24});
        neighbour->setPosition(20, 100);
    }
    void TearDown() override {
        sdl.root->removeAllChildren();
        box.reset();
        neighbour.reset();
        frame.reset();
        deliver();
        UiTest::TearDown();
    }
    std::string text() const { return box->getText(); }

    kelp::ScopedAcpForTesting acp{932};
    SdlScreen sdl;
    Ref<Box> frame;
    Ref<EditBox> box;
    Ref<Button> neighbour;
};

TEST_F(EditInput, DoubleByteCodesRoundTrip) {
    struct Case {
        std::string bytes;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {"\x82\xA0", {0x82A0}},
        {"a\x82\xA0z", {'a', 0x82A0, 'z'}},
        {"ab\x82", {'a', 'b', 0x82}}, // a lone lead byte at the end
        {"", {}},
    };
    for (const Case& c : cases) {
        box->setText(c.bytes);
        EXPECT_EQ(box->codes(), c.codes);
        EXPECT_EQ(box->getText(), c.bytes);
        EXPECT_EQ(box->caretPosition(), 0);
    }
    box->setMaxLength(2);
    box->setText("abcd");
    EXPECT_EQ(text(), "ab");
    box->setMaxLength(0x3FFFFFFF);
    box->setText("abcd");
    box->setMaxLength(2);
    EXPECT_EQ(text(), "ab");
}

TEST_F(EditInput, TypingHonoursTheMaximumAndTheEditingKeys) {
    sdl.click(110, 110);
    deliver();
    ASSERT_TRUE(box->hasFocus());
    box->setMaxLength(4);
    sdl.text("ab");
    sdl.text("\xE3\x81\x82"); // U+3042, cp932 0x82A0
    sdl.text("c");
    sdl.text("d"); // a fifth character
    EXPECT_EQ(text(), "ab\x82\xA0"
                      "c");
    EXPECT_EQ(box->caretPosition(), 4);
    struct Step {
        SDL_Keycode key;
        std::string text;
        int32_t caret;
    };
    const Step steps[] = {
        {SDLK_HOME,
         "ab\x82\xA0"
         "c",
         0},
        {SDLK_BACKSPACE,
         "ab\x82\xA0"
         "c",
         0},
        {SDLK_RIGHT,
         "ab\x82\xA0"
         "c",
         1},
        {SDLK_DELETE,
         "a\x82\xA0"
         "c",
         1},
        {SDLK_END,
         "a\x82\xA0"
         "c",
         3},
        {SDLK_DELETE,
         "a\x82\xA0"
         "c",
         3},
        {SDLK_BACKSPACE, "a\x82\xA0", 2},
        {SDLK_LEFT, "a\x82\xA0", 1},
    };
    for (const Step& s : steps) {
        sdl.tap(s.key);
        EXPECT_EQ(text(), s.text) << SDL_GetKeyName(s.key);
        EXPECT_EQ(box->caretPosition(), s.caret) << SDL_GetKeyName(s.key);
    }
    sdl.text("x"); // typing in the middle inserts before the caret
    EXPECT_EQ(text(), "ax\x82\xA0");
    EXPECT_EQ(box->caretPosition(), 2);
}

// A held Backspace erases once per key down, repeats included: the window layer types
// character 8 for each (SDL gives no text for it).
TEST_F(EditInput, HeldBackspaceErasesOncePerRepeat) {
    sdl.click(110, 110);
    deliver();
    sdl.text("abcd");
    for (Uint8 repeat : {0, 1, 1}) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = sdl.handle;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat;
        e.key.keysym.sym = SDLK_BACKSPACE;
        e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
        SDL_PushEvent(&e);
    }
    sdl.key(SDLK_BACKSPACE, false);
    EXPECT_EQ(text(), "a");
    EXPECT_EQ(box->caretPosition(), 1);
}

// A maximum below the caret brings the caret back to the end of the cut text, so that later
// edits stay inside it (a caret left beyond it wrote past the end of the codes).
TEST_F(EditInput, ShorterMaximumBringsTheCaretBack) {
    sdl.click(110, 110);
    deliver();
    sdl.text("abcd");
    ASSERT_EQ(box->caretPosition(), 4);
    box->setMaxLength(2);
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(box->caretPosition(), 2);
    EXPECT_EQ(box->caretRect().x, 4 + 2 * 10);
    box->setMaxLength(10);
    sdl.text("x");
    EXPECT_EQ(text(), "abx");
    EXPECT_EQ(box->caretPosition(), 3);
    box->setMaxLength(1);
    sdl.tap(SDLK_BACKSPACE);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(box->caretPosition(), 0);
    box->setMaxLength(1);
    sdl.tap(SDLK_DELETE);
    sdl.text("yz");
    EXPECT_EQ(text(), "y");
}

// Under code page 65001 a UTF-8 character is one code (its tagged code point, as the text area
// reads it): the maximum counts characters, typing and erasing take whole characters, and the
// text comes back as the same UTF-8.
TEST_F(EditInput, Utf8CharactersAreOneCodeEachUnderCodePage65001) {
    kelp::ScopedAcpForTesting utf8{65001};
    using kelp::unicodeCharCode;
    struct Case {
        std::string bytes;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {"a\xE6\x97\xA5\xE6\x9C\xAC", {'a', unicodeCharCode(0x65E5), unicodeCharCode(0x672C)}},
        {"\xF0\x9F\x98\x80!", {unicodeCharCode(0x1F600), '!'}},
        // Bytes that start no well-formed sequence stay bytes of their own.
        {"\xE6\x97", {0xE6, 0x97}},
        {"\x80z", {0x80, 'z'}},
    };
    for (const Case& c : cases) {
        box->setText(c.bytes);
        EXPECT_EQ(box->codes(), c.codes) << c.bytes;
        EXPECT_EQ(box->getText(), c.bytes);
    }
    box->setMaxLength(2);
    box->setText("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"); // three characters
    EXPECT_EQ(text(), "\xE6\x97\xA5\xE6\x9C\xAC");

    box->setText("");
    sdl.click(110, 110);
    deliver();
    sdl.text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"); // a third character is one too many
    EXPECT_EQ(text(), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(box->caretPosition(), 2);
    sdl.tap(SDLK_BACKSPACE);
    EXPECT_EQ(text(), "\xE6\x97\xA5");
    sdl.tap(SDLK_HOME);
    sdl.text("a");
    EXPECT_EQ(text(), "a\xE6\x97\xA5");
}

TEST_F(EditInput, LeftAtTheStartMovesTheFocusAndEnterAndEscapeStayWithTheWindow) {
    box->requestFocus();
    deliver();
    box->setText("ab");
    sdl.tap(SDLK_RIGHT);
    EXPECT_EQ(box->caretPosition(), 1);
    sdl.tap(SDLK_LEFT);
    EXPECT_TRUE(box->hasFocus());
    sdl.tap(SDLK_LEFT);
    EXPECT_TRUE(neighbour->hasFocus());
    box->requestFocus();
    deliver();
    for (int32_t code : {13, 27}) {
        kelp::imagecompo::KeyEvent e;
        e.kind = kelp::imagecompo::kKeyDown;
        e.code = code;
        EXPECT_FALSE(box->handleKeyStroke(e)) << code;
    }
    // The window's own key listener hears Enter while the box has the focus.
    struct Window : kelp::imagecompo::KeyListener {
        bool handleKeyStroke(const kelp::imagecompo::KeyEvent& e) override {
            heard += e.kind == kelp::imagecompo::kKeyDown && e.code == 13;
            return true;
        }
        int heard = 0;
    } window;
    frame->addKeyListener(&window);
    sdl.tap(SDLK_RETURN);
    frame->removeKeyListener(&window);
    EXPECT_EQ(window.heard, 1);
}

TEST_F(EditInput, CaretScrollsTheTextByTheOvershoot) {
    box->requestFocus();
    deliver();
    box->setText("abcdefghij");
    // Content x 4..62 (58 px); each character 10 px, the caret 2 px wide.
    struct Step {
        int32_t caret;
        int32_t scroll;
    };
    const Step steps[] = {{5, 0}, {6, 4}, {10, 44}, {3, 30}, {2, 20}, {0, 0}, {10, 44}};
    for (const Step& s : steps) {
        box->setCaretPosition(s.caret);
        EXPECT_EQ(box->scrollX(), s.scroll) << s.caret;
        EXPECT_EQ(box->caretRect().x, 4 + 10 * s.caret - s.scroll) << s.caret;
    }
    // A click puts the caret at the nearest character boundary of the scrolled text.
    box->setCaretPosition(0);
    sdl.click(100 + 4 + 10 * 3 + 6, 110);
    EXPECT_EQ(box->caretPosition(), 4);
    sdl.click(100 + 4 + 10 * 3 + 4, 110);
    EXPECT_EQ(box->caretPosition(), 3);
}

// The input method hears where the caret is, in the coordinates of the tree above the box.
TEST_F(EditInput, TheInputMethodFollowsTheCaret) {
    struct Spy : Root {
        void setImePosition(int32_t x, int32_t y, int32_t w, int32_t h) override {
            seen = {x, y};
            size = {w, h};
        }
        kelp::imagecompo::Point seen{-1, -1};
        kelp::imagecompo::Point size{-1, -1};
    } spy;
    auto edit = makeComponent<EditBox>(&spy, "e2", "");
    edit->setBounds(Rect{0, 0, 66, 24});
    edit->setPosition(30, 40);
    edit->setText("abc");
    struct Case {
        int32_t caret;
        int32_t x;
    };
    // Content starts at 4, 3 inside the box; each character is 10 px wide.
    for (const Case& c : {Case{2, 30 + 4 + 20}, Case{3, 30 + 4 + 30}, Case{0, 30 + 4}}) {
        edit->setCaretPosition(c.caret);
        EXPECT_EQ(spy.seen.x, c.x) << c.caret;
        EXPECT_EQ(spy.seen.y, 40 + 3) << c.caret;
        // The caret's own width (the view's 2) and the font's height.
        EXPECT_EQ(spy.size.x, 2) << c.caret;
        EXPECT_EQ(spy.size.y, edit->view()->textRenderer->getFontHeight()) << c.caret;
    }
    spy.removeAllChildren();
}

} // namespace
