/*
 * Runs a dialog template modally, either through a replacement runner installed for tests or as a
 * system message box built from the template. A MemoryDialogWindow stands in for the real window.
 * It makes one in-memory list box per list-box control, passes each message to the dialog
 * procedure and keeps the first result the procedure ends with. The message-box presentation sends
 * init first, so the procedure can fill the list boxes. It then turns the texts and list items
 * into the message, and keeps showing the box and sending each pressed button as a command until
 * the dialog ends.
 */
#include "ui/dialogs/modaldialog.h"

#include "platform/text/codepage.h"
#include "platform/window/messagebox.h"

#include <SDL.h>
#include <algorithm>

namespace nov {

namespace {

// A function-local static, so the replacement exists on first use; it starts empty, and an empty
// runner selects the message-box presentation.
ModalDialogRunner& runnerOverride() {
    static ModalDialogRunner runner;
    return runner;
}

// The dialog font's average character width in pixels.
constexpr int kAverageCharWidth = 7;

bool isButton(const DialogControl& c) {
    return c.className == "button";
}

bool isListBox(const DialogControl& c) {
    return c.className == "listbox";
}

// Presents the dialog as a system message box: the static texts and list contents from top to
// bottom, then the buttons from left to right. Return chooses the default push button, Escape
// and the close box the cancel id.
int runWithMessageBox(const DialogTemplate& dialog, SDL_Window* owner,
                      const DialogProcedure& procedure, std::intptr_t creationValue) {
    MemoryDialogWindow window(dialog);
    // Init is sent before the texts are gathered, so items the procedure adds to list boxes here
    // appear in the message; a procedure that ends the dialog during init gets its result back
    // without any box being shown.
    window.send(procedure, kDialogInitMessage, 0, creationValue);
    if (window.ended()) {
        return window.result();
    }
    std::vector<const DialogControl*> texts;
    for (const DialogControl& c : dialog.controls) {
        if (!isButton(c)) {
            texts.push_back(&c);
        }
    }
    // Top to bottom, then left to right within a row; the stable sort keeps template order for
    // controls at the same position.
    std::stable_sort(texts.begin(), texts.end(), [](const auto* a, const auto* b) {
        return a->y != b->y ? a->y < b->y : a->x < b->x;
    });
    std::string message;
    for (const DialogControl* c : texts) {
        if (isListBox(*c)) {
            if (DialogListBox* list = window.findListBox(c->id)) {
                for (const std::string& item : list->items()) {
                    message += "    " + item + "\n";
                }
            }
        } else if (!c->text.empty()) {
            message += c->text + "\n";
        }
        // Every control, even one that added nothing, is followed by a blank line.
        message += "\n";
    }
    const std::vector<MessageBoxButton> buttons = messageBoxButtons(dialog);
    // All labels are converted before any c_str() is taken below, so growing this vector cannot
    // move the strings the button data points at.
    std::vector<std::string> labels;
    labels.reserve(buttons.size());
    for (const MessageBoxButton& b : buttons) {
        labels.push_back(kelp::acpToUtf8(b.label));
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        Uint32 flags = 0;
        if (buttons[i].returnKey) {
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        }
        if (buttons[i].escapeKey) {
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        }
        data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].id, labels[i].c_str()});
    }
    const std::string utf8Title = kelp::acpToUtf8(dialog.title);
    const std::string utf8Message = kelp::acpToUtf8(message);
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
#if SDL_VERSION_ATLEAST(2, 0, 12)
    box.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
#endif
    box.window = owner;
    box.title = utf8Title.c_str();
    box.message = utf8Message.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    // The box is shown again after each press that does not end the dialog; a close without a
    // button leaves pressed negative and is sent as the cancel id.
    while (!window.ended()) {
        int pressed = -1;
        // A failure to show returns -1 at once, and the dialog stays unended.
        if (kelp::core::showMessageBox(box, &pressed) != 0) {
            return -1;
        }
        window.send(procedure, kDialogCommandMessage,
                    static_cast<std::uintptr_t>(pressed < 0 ? kDialogIdCancel : pressed), 0);
    }
    return window.result();
}

} // namespace

// Example with the checker dialog: Continue at x 140 comes before Abort at x 170, and Abort is
// marked both returnKey (default push style) and escapeKey (cancel id).
std::vector<MessageBoxButton> messageBoxButtons(const DialogTemplate& dialog) {
    std::vector<const DialogControl*> buttons;
    for (const DialogControl& c : dialog.controls) {
        if (isButton(c)) {
            buttons.push_back(&c);
        }
    }
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const auto* a, const auto* b) { return a->x < b->x; });
    std::vector<MessageBoxButton> out;
    for (const DialogControl* b : buttons) {
        out.push_back(MessageBoxButton{b->id, b->text,
                                       (b->style & kStyleButtonTypeMask) == kStyleDefaultPushButton,
                                       b->id == kDialogIdCancel});
    }
    return out;
}

void MemoryDialogListBox::addString(const std::string& text) {
    if (sorted_) {
        // upper_bound puts a new item after any equal ones, so duplicates keep the order they were
        // added in.
        items_.insert(std::upper_bound(items_.begin(), items_.end(), text), text);
    } else {
        items_.push_back(text);
    }
}

int MemoryDialogListBox::textWidth(const std::string& text) const {
    // The width is the byte count times the average width, with the count capped at 1<<20; with
    // the width of 7 used here the product is at most 7,340,032, which fits in int.
    const std::size_t bytes = std::min<std::size_t>(text.size(), 1u << 20);
    return static_cast<int>(bytes) * averageCharWidth_;
}

MemoryDialogWindow::MemoryDialogWindow(const DialogTemplate& dialog) {
    for (const DialogControl& c : dialog.controls) {
        if (isListBox(c)) {
            // Only list-box controls get an entry, and the sort style bit decides whether that
            // list box keeps its items sorted.
            listBoxes_.emplace_back(
                c.id, MemoryDialogListBox((c.style & kStyleListBoxSort) != 0, kAverageCharWidth));
        }
    }
}

DialogListBox* MemoryDialogWindow::findListBox(int id) {
    for (auto& [listId, list] : listBoxes_) {
        if (listId == id) {
            // The pointer stays valid while the window lives, since listBoxes_ is filled only in
            // the constructor.
            return &list;
        }
    }
    return nullptr;
}

void MemoryDialogWindow::endDialog(int result) {
    // Only the first call counts; a later endDialog keeps the earlier result.
    if (!ended_) {
        ended_ = true;
        result_ = result;
    }
}

ModalDialogRunner setModalDialogRunnerForTesting(ModalDialogRunner runner) {
    // The current runner is moved out before the new one is installed and is handed back, so a
    // test can put it back afterwards.
    ModalDialogRunner previous = std::move(runnerOverride());
    runnerOverride() = std::move(runner);
    return previous;
}

int runModalDialog(const DialogTemplate& dialog, SDL_Window* owner,
                   const DialogProcedure& procedure, std::intptr_t creationValue) {
    if (runnerOverride()) {
        return runnerOverride()(dialog, procedure, creationValue);
    }
    return runWithMessageBox(dialog, owner, procedure, creationValue);
}

} // namespace nov
