/*
 * Tests the runtime-file-checker dialog without a real window. ScriptedDialogs swaps in a modal
 * runner that builds a MemoryDialogWindow, sends the init message, records the list box's items
 * and horizontal extent, then sends the scripted button commands one by one until the window ends.
 * The tests check the sort order of the names, which ids end the dialog, the exact template
 * layout, and that Return and Escape both pick the Abort id. The runner is global, and each
 * ScriptedDialogs puts the previous one back when it is destroyed, so the swap lasts only as long
 * as that object.
 */
#include "ui/dialogs/modaldialog.h"
#include "ui/dialogs/runtimefilecheckerwindow.h"

#include <gtest/gtest.h>

namespace {

using namespace nov;

// Runs dialogs in memory: sends "init", then presses the buttons of the script in turn.
class ScriptedDialogs {
public:
    // The runner captures this, so the object must outlive every showModal call made while it is
    // installed.
    explicit ScriptedDialogs(std::vector<int> presses) : presses_(std::move(presses)) {
        previous_ = setModalDialogRunnerForTesting([this](const DialogTemplate& dialog,
                                                          const DialogProcedure& procedure,
                                                          std::intptr_t creationValue) {
            shown = dialog;
            MemoryDialogWindow window(dialog);
            window.send(procedure, kDialogInitMessage, 0, creationValue);
            // The list is read right after init, so listed and extent hold what init filled in,
            // before any press.
            if (DialogListBox* list = window.findListBox(RuntimeFileCheckerWindow::kListId)) {
                listed = list->items();
                extent = list->horizontalExtent();
            }
            // Stops at the first press that ends the window, and later presses are never sent. For
            // {5, 2, 1}, 5 is ignored and 2 ends it, giving 2.
            for (int id : presses_) {
                if (window.ended()) {
                    break;
                }
                window.send(procedure, kDialogCommandMessage, static_cast<std::uintptr_t>(id), 0);
            }
            // Returns -1 when the script runs out before the dialog has ended.
            return window.ended() ? window.result() : -1;
        });
    }
    // Restores the runner that was installed before, so later tests see it again.
    ~ScriptedDialogs() { setModalDialogRunnerForTesting(std::move(previous_)); }

    DialogTemplate shown;
    std::vector<std::string> listed;
    int extent = 0;

private:
    std::vector<int> presses_;
    ModalDialogRunner previous_;
};

TEST(RuntimeFileCheckerWindow, ListsTheNamesSortedAndEndsOnAbortOrContinue) {
    const std::vector<std::string> missing = {"voice.vek (/game/voice.vek)",
                                              "bgm.vek (/game/bgm.vek)",
                                              "a-very-long-name-of-a-file.vek (/game/x)"};
    struct Case {
        std::vector<int> presses;
        int result;
    };
    // A command of another control is ignored; ids 1 and 2 end the dialog.
    const Case cases[] = {{{2}, 2}, {{1}, 1}, {{1000, 1001, 1}, 1}, {{5, 2, 1}, 2}};
    for (const Case& c : cases) {
        ScriptedDialogs dialogs(c.presses);
        RuntimeFileCheckerWindow window(missing);
        EXPECT_EQ(window.showModal(nullptr), c.result);
        // The names come out in ascending string order: "a-very…" < "bgm…" < "voice…", the reverse
        // of the input order here.
        EXPECT_EQ(dialogs.listed, (std::vector<std::string>{missing[2], missing[1], missing[0]}));
        // The extent is the width of the longest name, as a MemoryDialogListBox(true, 7) measures
        // it, plus 17.
        EXPECT_EQ(dialogs.extent, MemoryDialogListBox(true, 7).textWidth(missing[2]) + 17);
    }
}

TEST(RuntimeFileCheckerWindow, TheDialogHasAbortAsItsDefaultAndCancelButton) {
    const DialogTemplate t = RuntimeFileCheckerWindow::buildTemplate();
    EXPECT_EQ(t.style, 0x80C808C4u);
    EXPECT_EQ(t.width, 223);
    EXPECT_EQ(t.height, 149);
    EXPECT_EQ(t.title, "Runtime File Checker Error");
    EXPECT_EQ(t.fontPoints, 9);
    EXPECT_EQ(t.fontFace, "MS Shell Dlg");
    struct Expected {
        const char* className;
        int id;
        const char* text;
        int x, y, width, height;
        std::uint32_t style;
    };
    const Expected expected[] = {
        {"button", 2, "Abort", 170, 130, 50, 14, 0x50010001},
        {"button", 1, "Continue", 140, 130, 25, 14, 0x50010000},
        {"listbox", 1000, "", 5, 25, 215, 65, 0x50B11102},
        {"static", 1001, "The following files is missing.", 5, 5, 170, 15, 0x50000000},
        {"static", 1002, "Try re-install and restart application.", 5, 95, 215, 30, 0x50000000},
    };
    // The controls are checked by index, so their order in the template is part of what is tested.
    ASSERT_EQ(t.controls.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const DialogControl& c = t.controls[i];
        const Expected& e = expected[i];
        EXPECT_EQ(c.className, e.className) << i;
        EXPECT_EQ(c.id, e.id) << i;
        EXPECT_EQ(c.text, e.text) << i;
        EXPECT_EQ((std::vector<int>{c.x, c.y, c.width, c.height}),
                  (std::vector<int>{e.x, e.y, e.width, e.height}))
            << i;
        EXPECT_EQ(c.style, e.style) << i;
    }
}

} // namespace

namespace {

// Return chooses the default push button and Escape (like the close box) the cancel id: both
// abort the start-up.
TEST(RuntimeFileCheckerWindow, ReturnAndEscapeBothAbort) {
    // The buttons come back with Continue first, although Abort comes first among the template's
    // controls.
    const std::vector<MessageBoxButton> buttons =
        messageBoxButtons(RuntimeFileCheckerWindow::buildTemplate());
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].label, "Continue");
    EXPECT_EQ(buttons[1].label, "Abort");
    // Returns the id of the one button flagged for the key, or -1 if none is flagged. A second
    // flagged button fails the test.
    auto chosenBy = [&](bool returnKey) {
        int id = -1;
        for (const MessageBoxButton& b : buttons) {
            if (returnKey ? b.returnKey : b.escapeKey) {
                EXPECT_EQ(id, -1) << "one button per key";
                id = b.id;
            }
        }
        return id;
    };
    struct Case {
        const char* key;
        bool returnKey;
    };
    for (const Case& c : {Case{"Return", true}, Case{"Escape", false}}) {
        const int id = chosenBy(c.returnKey);
        // Both keys must give kDialogIdCancel, and pressing that id must end showModal with 2. So
        // the test passes only when the cancel id is Abort's id, 2.
        EXPECT_EQ(id, kDialogIdCancel) << c.key;
        ScriptedDialogs dialogs({id});
        const std::vector<std::string> missing = {"a.vek (/game/a.vek)"};
        RuntimeFileCheckerWindow window(missing);
        EXPECT_EQ(window.showModal(nullptr), 2) << c.key;
    }
}

} // namespace
