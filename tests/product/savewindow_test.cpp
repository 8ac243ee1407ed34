// The save/load window: the page it opens on, which slots are enabled, the confirmation texts,
// what a confirmation does (save, load, cancel, failures), Escape and right clicks, and the
// information tip, driven by real SDL input.
#include "product/saveconfirmwindow.h"
#include "product/saveslotbutton.h"
#include "product/savewindow.h"
#include "producttest.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/imagelabel.h"
#include "ui/widgets/textlabel.h"

#include <filesystem>
#include <fstream>

namespace {

using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using producttest::acp;
using quavensys::SaveConfirmWindow;
using quavensys::SaveSlotButton;
using quavensys::SaveWindow;

// Fixture for the save/load window. It keeps the open window in window and counts its close events
// in heard.
class SaveWindowTest : public producttest::ProductTest {
protected:
    void TearDown() override {
        if (window) {
            kelp::rux::discardFrame(window.get());
            window.reset();
        }
        ProductTest::TearDown();
    }
    // Any earlier window is discarded first. The new one gets the close listener and is shown and
    // pumped before it is handed back.
    SaveWindow& open(bool save, const std::string& exitFile = "") {
        if (window) {
            kelp::rux::discardFrame(window.get());
        }
        window =
            makeComponent<SaveWindow>(sdl.root.get(), save, exitFile, data.proxy.get(), &boxes);
        // Only windows shown through open are listened to. A window discarded by the next open is
        // not counted as closed.
        window->addFrameListener({&heard, &Heard::closed});
        window->show(true);
        sdl.pump();
        return *window;
    }
    // Null while no confirmation is pending.
    SaveConfirmWindow* confirmation() { return window->pendingConfirmation(); }
    // The position indexes the current page's buttons, so position 4 on page 0 is slot 5.
    void clickSlot(int32_t position) { clickOn(window->normalButtons()[size_t(position)].get()); }

    struct Heard : kelp::core::MemFunEventListener {
        void closed(const kelp::rux::FrameEvent&) { ++closes; }
        int closes = 0;
    } heard;
    Ref<SaveWindow> window;
};

TEST_F(SaveWindowTest, OpensOnThePageOfTheNewestNormalSave) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, std::int64_t>> saves; // slot, time
        bool save;
        int32_t page;
    };
    // Pages hold 12 slots: slot index 36 is page 3 (36 / 12), and 119 is page 9. For a tie at time
    // 100, slot 30 (page 2) is kept over slot 100 (page 8).
    const Case cases[] = {
        {"no saves", {}, true, 0},
        {"no saves, load", {}, false, 0},
        {"slot 37", {{36, 100}}, true, 3},
        {"slot 120", {{119, 100}}, false, 9},
        {"the newest wins", {{5, 300}, {40, 200}, {70, 100}}, true, 0},
        {"ties keep the lower slot", {{30, 100}, {100, 100}}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own save data, separate from the fixture's.
        producttest::SaveData fresh;
        for (auto [slot, time] : c.saves) {
            ASSERT_TRUE(fresh.saveSlot(slot, 1, time));
        }
        Ref<SaveWindow> w =
            makeComponent<SaveWindow>(sdl.root.get(), c.save, "", fresh.proxy.get(), &boxes);
        sdl.pump();
        EXPECT_EQ(w->currentPage(), c.page);
        // In load mode the special page's button comes first, so page p sits at button p+1; in
        // save mode it sits at button p. Page 9 in load mode is button 10.
        EXPECT_EQ(w->pageGroup()->selectedIndex, c.save ? c.page : c.page + 1);
        // The window is discarded at the end of the row, before the next row makes its own.
        kelp::rux::discardFrame(w.get());
    }
}

TEST_F(SaveWindowTest, SlotsAreEnabledForSavingAlwaysAndForLoadingWhenTheyHoldData) {
    ASSERT_TRUE(data.saveSlot(2, 1, 100, acp("第一章"), "note"));
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "load");
        SaveWindow& w = open(save);
        ASSERT_EQ(w.normalButtons().size(), 12u);
        // Only load mode has the six special slots.
        EXPECT_EQ(w.specialButtons().size(), save ? 0u : 6u);
        for (int32_t i = 0; i < 12; ++i) {
            SaveSlotButton& b = *w.normalButtons()[size_t(i)];
            EXPECT_EQ(b.hasData(), i == 2) << i;
            EXPECT_EQ(b.modelEnabled(), save || i == 2) << i;
            // Number labels count from 1, so slot 0 shows "1".
            EXPECT_EQ(b.numberLabel()->text(), std::to_string(i + 1));
        }
        SaveSlotButton& held = *w.normalButtons()[2];
        EXPECT_EQ(held.chapter(), acp("第一章"));
        EXPECT_EQ(held.comment(), "note");
        // 19 characters is the length of a date such as "2012/03/04 05:06:07".
        EXPECT_EQ(held.dateLabel()->text().size(), 19u);
        // Another page: the same buttons, refilled.
        w.selectPage(1);
        EXPECT_FALSE(w.normalButtons()[2]->hasData());
        // Page 1, position 2 is slot 14 (12 + 2), and its label is "15".
        EXPECT_EQ(w.normalButtons()[2]->numberLabel()->text(), "15");
        EXPECT_EQ(w.normalButtons()[2]->modelEnabled(), save);
    }
}

TEST_F(SaveWindowTest, TheSpecialPageShowsTheQuickSaveTheExitSaveAndTheScenarioSaves) {
    nov::ContextManager& m = *data.manager;
    ASSERT_TRUE(data.saveAs(m.quickFileName(0), 1, 100));
    // Quick file 1 is newer (300 against 100), so it is the one the special quick slot points at.
    ASSERT_TRUE(data.saveAs(m.quickFileName(1), 2, 300)); // the newest quick save
    ASSERT_TRUE(data.saveAs(m.makePath("onexit.sdt"), 3, 50));
    // Special slots 2..5 map to the files "0".."3" in the save folder, so the file "1" fills
    // special slot 3.
    ASSERT_TRUE(data.saveAs(m.makePath("1"), 4, 60));
    struct Case {
        std::string exitFile;
        std::vector<bool> held; // special slots 0..5
    };
    // Without an exit file name, special slot 1 has no path and stays empty and disabled. With the
    // name, the saved onexit.sdt fills it.
    const Case cases[] = {
        {"onexit.sdt", {true, true, false, true, false, false}},
        {"", {true, false, false, true, false, false}},
    };
    const char* captions[] = {"クイックセーブ",   "終了時自動セーブ", "日付頭自動セーブ",
                              "調教前自動セーブ", "調教前自動セーブ", "調教前自動セーブ"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitFile);
        SaveWindow& w = open(false, c.exitFile);
        EXPECT_EQ(w.specialSlotPath(0), m.quickFileName(1));
        EXPECT_EQ(w.specialSlotPath(1), c.exitFile.empty() ? "" : m.makePath("onexit.sdt"));
        EXPECT_EQ(w.specialSlotPath(2), m.makePath("0"));
        EXPECT_EQ(w.specialSlotPath(5), m.makePath("3"));
        // The page buttons: the special page first.
        clickOn(w.pageGroup()->buttons()[0].get());
        EXPECT_EQ(w.currentPage(), SaveWindow::kSpecialPage);
        EXPECT_TRUE(w.specialSlotsPanel()->isVisible());
        EXPECT_FALSE(w.normalSlotsPanel()->isVisible());
        for (size_t k = 0; k < 6; ++k) {
            const SaveSlotButton& b = *w.specialButtons()[k];
            EXPECT_EQ(b.hasData(), c.held[k]) << k;
            EXPECT_EQ(b.modelEnabled(), c.held[k]) << k;
            EXPECT_EQ(b.captionLabel()->text(), acp(captions[k]));
            // Special slots have no number label.
            EXPECT_EQ(b.numberLabel(), nullptr);
        }
        // In load mode, button 4 is page 3, because the special page's button comes first.
        clickOn(w.pageGroup()->buttons()[4].get());
        EXPECT_EQ(w.currentPage(), 3);
        EXPECT_TRUE(w.normalSlotsPanel()->isVisible());
    }
}

TEST_F(SaveWindowTest, ConfirmationTextsNameTheSlotAndWhatWillHappen) {
    // Slot 11 holds data, and position 0 does not; the quick file fills special slot 0 for the
    // load row.
    ASSERT_TRUE(data.saveSlot(11, 1, 100));
    ASSERT_TRUE(data.saveAs(data.manager->quickFileName(0), 2, 100));
    struct Case {
        bool save;
        bool special;
        int32_t position;
        const char* place;
        const char* message;
        const char* messageClass;
    };
    // Saving over a slot that holds data uses the overwrite text and the warning class. Saving
    // into the empty slot 0 uses the plain class. The place shows position + 1, or the special
    // slot's caption.
    const Case cases[] = {
        {true, false, 11, "12", "12番のデータへ上書きします。", "nov-saveconfirm-message-warning"},
        {true, false, 0, "1", "1番のデータへセーブします。", "nov-saveconfirm-message"},
        {false, false, 11, "12", "12番のデータをロードします。", "nov-saveconfirm-message"},
        {false, true, 0, "クイックセーブ", "クイックセーブのデータをロードします。",
         "nov-saveconfirm-message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SaveWindow& w = open(c.save);
        if (c.special) {
            clickOn(w.pageGroup()->buttons()[0].get());
            clickOn(w.specialButtons()[size_t(c.position)].get());
        } else {
            clickSlot(c.position);
        }
        ASSERT_NE(confirmation(), nullptr);
        EXPECT_EQ(w.confirmationState(), SaveWindow::kConfirming);
        // The window is not ready while a confirmation is pending.
        EXPECT_FALSE(w.ready());
        EXPECT_EQ(confirmation()->placeLabel()->text(), acp(c.place));
        EXPECT_EQ(confirmation()->messageLabel()->text(), acp(c.message));
        EXPECT_EQ(confirmation()->messageLabel()->className(), c.messageClass);
        EXPECT_EQ(confirmation()->id(), c.save ? "save-confirm-window" : "load-confirm-window");
        // Only saving offers a comment box.
        EXPECT_EQ(confirmation()->commentEdit() != nullptr, c.save);
    }
}

TEST_F(SaveWindowTest, SavingIntoASlotWritesTheTypedCommentAndLoadingBringsTheGameBack) {
    SaveWindow& w = open(true);
    data.counter.value = 41;
    data.chapter.setText(acp("第二章"));
    // Slot 4 is empty, so its confirmation shows the chapter of the game in progress.
    clickSlot(4);
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->chapterLabel()->text(), acp("第二章"));
    // The typed text goes to the confirmation's comment box.
    sdl.text("hello");
    clickOn(confirmation()->okButton());
    // After OK, the window returns to idle and stays open, and slot 4 is refilled from the file
    // just written.
    EXPECT_EQ(w.confirmationState(), SaveWindow::kIdle);
    EXPECT_TRUE(w.ready());
    EXPECT_TRUE(w.isOpen());
    SaveSlotButton& saved = *w.normalButtons()[4];
    EXPECT_TRUE(saved.hasData());
    EXPECT_EQ(saved.comment(), "hello");
    EXPECT_EQ(saved.chapter(), acp("第二章"));

    // The counter is changed after saving, so the load is seen to bring back 41.
    data.counter.value = 7;
    // Opening again discards the save window without a close event, which is why the count below
    // is 1.
    SaveWindow& l = open(false);
    clickSlot(4);
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->commentLabel()->text(), "hello");
    // Return accepts the load confirmation; the window then closes.
    sdl.tap(SDLK_RETURN);
    EXPECT_EQ(data.counter.value, 41u);
    EXPECT_FALSE(l.isOpen());
    EXPECT_EQ(heard.closes, 1); // the first window went quietly; this one closed
}

TEST_F(SaveWindowTest, TwoFastClicksOpenOneConfirmation) {
    SaveWindow& w = open(true);
    const auto a = centreOf(w.normalButtons()[0].get());
    const auto b = centreOf(w.normalButtons()[1].get());
    // Both clicks queued before any is delivered.
    for (auto p : {a, b}) {
        // A motion to the slot's centre comes before each press, so the press lands on the slot
        // under the pointer.
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = sdl.handle;
        e.motion.x = p.x;
        e.motion.y = p.y;
        SDL_PushEvent(&e);
        for (bool down : {true, false}) {
            SDL_Event c{};
            c.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            c.button.windowID = sdl.handle;
            c.button.button = SDL_BUTTON_LEFT;
            c.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            c.button.clicks = 1;
            c.button.x = p.x;
            c.button.y = p.y;
            SDL_PushEvent(&c);
        }
    }
    // One pump delivers all six queued events together.
    sdl.pump();
    // A third click's action arriving late.
    w.onAction({nullptr, 0, SaveWindow::kFirstNormalSlotAction + 2, 0, 0});
    sdl.pump();
    ASSERT_NE(confirmation(), nullptr);
    // The place label is "1": the first click (slot 0) opened the confirmation, and the later ones
    // were dropped.
    EXPECT_EQ(confirmation()->placeLabel()->text(), "1");
    int confirmations = 0;
    // Counts the confirmation windows among the root's children, so a second window would show up
    // here even if the window no longer tracked it.
    for (const auto& child : sdl.root->children()) {
        confirmations += dynamic_cast<SaveConfirmWindow*>(child.get()) != nullptr;
    }
    EXPECT_EQ(confirmations, 1);
}

TEST_F(SaveWindowTest, EscapeAndRightClicksCloseTheWindowOnlyWhenNoConfirmationIsOpen) {
    enum Input { kEscape, kRightClick, kCancelButton };
    for (Input input : {kEscape, kRightClick, kCancelButton}) {
        SCOPED_TRACE(input);
        SaveWindow& w = open(true);
        clickSlot(0);
        ASSERT_NE(confirmation(), nullptr);
        switch (input) {
        case kEscape:
            sdl.tap(SDLK_ESCAPE);
            break;
        case kRightClick:
            // A right click at (5, 5) while the confirmation is open only closes the confirmation.
            rightClickAt(5, 5);
            break;
        case kCancelButton:
            clickOn(confirmation()->cancelButton());
            break;
        }
        // The confirmation went, the window stays, nothing was saved.
        EXPECT_EQ(confirmation(), nullptr);
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.ready());
        EXPECT_TRUE(w.mouseEnabled());
        // Slot 0's file was never written.
        EXPECT_FALSE(std::filesystem::exists(data.manager->slotFileName(0)));
        // Now the same input closes the window.
        if (input == kEscape) {
            sdl.tap(SDLK_ESCAPE);
        } else if (input == kRightClick) {
            // With no confirmation open, a right click closes the window itself.
            rightClickAt(400, 300);
        } else {
            clickOn(w.closeButton());
        }
        EXPECT_FALSE(w.isOpen());
    }
}

TEST_F(SaveWindowTest, FailuresAreReportedInABoxAfterThePageIsRefreshed) {
    struct Case {
        bool save;
        const char* text;
    };
    const Case cases[] = {
        {true, "セーブに失敗しました！"},
        {false, "ロードできませんでした。\nそのままゲームを続けます。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save);
        // Slots 0 and 1 hold counters 5 and 6, so the buttons show data when the window opens.
        ASSERT_TRUE(data.saveSlot(0, 5, 100));
        ASSERT_TRUE(data.saveSlot(1, 6, 100));
        SaveWindow& w = open(c.save);
        ASSERT_TRUE(w.normalButtons()[1]->hasData());
        // Slot 2 disappears behind the window's back; slot 1 fails.
        std::filesystem::remove(data.manager->slotFileName(1));
        if (c.save) {
            // With the save group disabled, the save of slot 0 fails.
            data.proxy->saveGroup().setEnabled(false);
        }
        clickSlot(0);
        ASSERT_NE(confirmation(), nullptr);
        if (!c.save) {
            // The file is spoilt after the confirmation read it.
            std::ofstream(data.manager->slotFileName(0), std::ios::binary | std::ios::trunc)
                << "spoilt";
        }
        // 99 marks the game in progress; a failed load must leave it unchanged.
        data.counter.value = 99;
        clickOn(confirmation()->okButton());
        // The failure box is shown after the page was refreshed, so slot 1 already reads as empty.
        EXPECT_EQ(w.confirmationState(), SaveWindow::kReportingFailure);
        EXPECT_FALSE(w.normalButtons()[1]->hasData());
        ASSERT_NE(w.failureBox(), nullptr);
        auto* box = dynamic_cast<nov::MessageBoxRux*>(w.failureBox());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->window().label()->text(), acp(c.text));
        // A failed load leaves the game in progress as it was.
        EXPECT_EQ(data.counter.value, 99u);
        // Escape answers the box, not the window.
        sdl.tap(SDLK_ESCAPE);
        EXPECT_EQ(w.confirmationState(), SaveWindow::kIdle);
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.ready());
        // The save group is turned back on for the rows that follow.
        data.proxy->saveGroup().setEnabled(true);
    }
}

TEST_F(SaveWindowTest, TheInformationTipShowsChapterAndCommentAfter200ms) {
    ASSERT_TRUE(data.saveSlot(0, 1, 100, acp("第一章"), "left"));
    ASSERT_TRUE(data.saveSlot(3, 1, 100, acp("第三章"), ""));
    ASSERT_TRUE(data.saveSlot(5, 1, 100, "", ""));
    ASSERT_TRUE(data.saveSlot(6, 1, 100, "", "only a comment"));
    SaveWindow& w = open(false);
    quavensys::SaveInfoTip* tip = w.infoTip();
    // The tip is a child of the root, not of the window, and sits at z -100.
    EXPECT_EQ(tip->parent(), sdl.root.get());
    EXPECT_EQ(tip->z(), -100);
    struct Case {
        int32_t position;
        bool shown;
        const char* chapter;
        const char* comment;
    };
    // A slot with data but neither text shows no tip; an empty text takes no line of the tip.
    const Case cases[] = {{0, true, "第一章", "left"},
                          {1, false, "", ""},
                          {3, true, "第三章", ""},
                          {5, false, "", ""},
                          {6, true, "", "only a comment"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const auto p = centreOf(w.normalButtons()[size_t(c.position)].get());
        // The tip appears only after the pointer has rested on the slot for 200 ms: nothing at 199
        // ms, shown at 200.
        sdl.move(p.x, p.y);
        advance(199);
        EXPECT_FALSE(tip->isVisible());
        advance(1);
        EXPECT_EQ(tip->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(tip->chapterLabel()->text(), acp(c.chapter));
            EXPECT_EQ(tip->commentLabel()->text(), c.comment);
            // A label is attached to the tip only when its text is not empty.
            EXPECT_EQ(tip->chapterLabel()->parent() == tip, *c.chapter != '\0');
            EXPECT_EQ(tip->commentLabel()->parent() == tip, *c.comment != '\0');
            // Inside the screen, centred on the slot, 10 px above its bottom edge.
            EXPECT_GE(tip->x(), 0);
            EXPECT_GE(tip->y(), 0);
            EXPECT_LE(tip->x() + tip->bounds().width, 800);
            EXPECT_LE(tip->y() + tip->bounds().height, 600);
            auto* b = w.normalButtons()[size_t(c.position)].get();
            int32_t dx = 0, dy = 0;
            kelp::imagecompo::Component::offsetBetween(b, sdl.root.get(), dx, dy);
            // Example: for a button whose top is at 100 in root coordinates and whose height is
            // 112, the tip's y is 202.
            EXPECT_EQ(tip->y(), dy + b->bounds().height - 10);
        }
        // Moving off the slot hides the tip at once.
        sdl.move(2, 2);
        EXPECT_FALSE(tip->isVisible());
    }
}

// Runs without the fixture, on a plain root with no style sheet.
TEST(SaveSlotButtonTest, ThumbnailsFollowTheEnabledFlag) {
    uitest::Root root;
    std::shared_ptr<kelp::image::Image> normal = kelp::image::newImageBRGB(2, 2, 4, true);
    std::shared_ptr<kelp::image::Image> disabled = kelp::image::newImageBRGB(3, 3, 4, true);
    std::shared_ptr<kelp::image::Image> picture = kelp::image::newImageBRGB(4, 4, 4, true);
    // true gives a slot without a number label, as the special slots have.
    auto button = makeComponent<SaveSlotButton>(&root, "", "nov-save-slot", true);
    EXPECT_EQ(button->numberLabel(), nullptr);
    button->setNumber(5); // no number label: nothing happens
    EXPECT_EQ(button->body()->className(), "nov-save-slot-body");
    EXPECT_TRUE(button->body()->mouseTransparent());
    EXPECT_EQ(button->thumbnail()->className(), "nov-save-slot-thumbnail");
    EXPECT_EQ(button->captionLabel()->className(), "nov-save-slot-caption");
    EXPECT_EQ(button->dateLabel()->className(), "nov-save-slot-date");

    // clearData takes the no-data pictures. While enabled, the first one shows.
    button->clearData(normal, disabled);
    EXPECT_EQ(button->thumbnail()->image(), normal);
    button->storeEnabled(false);
    // After the flag is stored, setThumbnailImages with the button's own pictures picks again.
    // Since the button is disabled, it picks the second picture.
    button->setThumbnailImages(button->enabledImage(), button->disabledImage());
    EXPECT_EQ(button->thumbnail()->image(), disabled);

    // With data, the saved picture shows whether the button is enabled or disabled.
    button->setData(picture, "2012/03/04 05:06:07", "c", "m");
    EXPECT_EQ(button->thumbnail()->image(), picture);
    button->storeEnabled(true);
    button->setThumbnailImages(button->enabledImage(), button->disabledImage());
    EXPECT_EQ(button->thumbnail()->image(), picture);
    EXPECT_EQ(button->dateLabel()->text(), "2012/03/04 05:06:07");
    // clearData also empties the date and the chapter.
    button->clearData(normal, disabled);
    EXPECT_EQ(button->dateLabel()->text(), "");
    EXPECT_EQ(button->chapter(), "");

    auto numbered = makeComponent<SaveSlotButton>(&root, "", "nov-save-slot", false);
    // setNumber takes a 0-based slot index and shows it counting from 1, so 119 shows "120".
    numbered->setNumber(119);
    EXPECT_EQ(numbered->numberLabel()->text(), "120");
    EXPECT_EQ(numbered->numberLabel()->className(), "nov-save-slot-number");
}

} // namespace

namespace {

TEST_F(SaveWindowTest, TheKeyboardMovesBetweenSlotsShowsTheTipAndOpensTheConfirmation) {
    ASSERT_TRUE(data.saveSlot(1, 1, 100, acp("第二章"), "by keys"));
    SaveWindow& w = open(false);
    // The direction keys move the focus into the window and between its slots.
    SaveSlotButton* focused = nullptr;
    // Down first brings the focus into the window, then Right steps along the slots. The loop
    // stops at 12 taps, so the test ends even if the focus never reaches slot 1.
    for (int i = 0; i < 12 && focused != w.normalButtons()[1].get(); ++i) {
        sdl.tap(focused == nullptr ? SDLK_DOWN : SDLK_RIGHT);
        // The focused button is found again after each tap, since the focus moves.
        focused = nullptr;
        for (const auto& b : w.normalButtons()) {
            if (b->isFocused()) {
                focused = b.get();
            }
        }
    }
    ASSERT_EQ(focused, w.normalButtons()[1].get());
    // A focus reached by keys brings up the tip after 200 ms, as the pointer does.
    advance(200);
    EXPECT_TRUE(w.infoTip()->isVisible());
    EXPECT_EQ(w.infoTip()->commentLabel()->text(), "by keys");
    // Return on the focused slot opens its confirmation, whose place "2" is slot 1 counted from 1.
    sdl.tap(SDLK_RETURN);
    ASSERT_NE(w.pendingConfirmation(), nullptr);
    EXPECT_EQ(w.pendingConfirmation()->placeLabel()->text(), "2");
}

} // namespace
