#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

// Small modal dialogs described by an in-memory template: a caption, static texts, push
// buttons and list boxes, each with an id and a position in dialog units. The dialog's
// procedure sees the messages "init" and "command" (a button was chosen) and ends the dialog
// with a result.
namespace nov {

inline constexpr unsigned kDialogInitMessage = 0x0110;    // first: 0, second: creation value
inline constexpr unsigned kDialogCommandMessage = 0x0111; // first: the control id

// Window and control styles the dialogs use.
inline constexpr std::uint32_t kStyleChild = 0x40000000;
inline constexpr std::uint32_t kStyleVisible = 0x10000000;
inline constexpr std::uint32_t kStyleTabStop = 0x00010000;
inline constexpr std::uint32_t kStyleButtonTypeMask = 0x0000000F;
inline constexpr std::uint32_t kStyleDefaultPushButton = 0x00000001;
inline constexpr std::uint32_t kStyleListBoxSort = 0x00000002;

// The ids of the standard buttons: 1 "OK"/go on, 2 cancel (also the Escape key and the close box).
inline constexpr int kDialogIdOk = 1;
inline constexpr int kDialogIdCancel = 2;

struct DialogControl {
    std::string className; // "button", "listbox" or "static"
    int id = 0;
    std::string text; // system code page
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::uint32_t style = 0;
};

struct DialogTemplate {
    std::uint32_t style = 0;
    std::uint32_t extendedStyle = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string title; // system code page
    int fontPoints = 0;
    std::string fontFace;
    std::vector<DialogControl> controls;
};

// A list box of a running dialog.
class DialogListBox {
public:
    virtual ~DialogListBox() = default;
    // Adds an item; a sorting list box keeps its items in byte order.
    virtual void addString(const std::string& text) = 0;
    virtual std::vector<std::string> items() const = 0;
    // The width of the text in pixels in the list box's font.
    virtual int textWidth(const std::string& text) const = 0;
    virtual void setHorizontalExtent(int pixels) = 0;
    virtual int horizontalExtent() const = 0;
};

// A running dialog as its procedure sees it.
class DialogWindow {
public:
    virtual ~DialogWindow() = default;
    // The list box with that id; null when the dialog has none.
    virtual DialogListBox* findListBox(int id) = 0;
    // Ends the modal run with that result once the current message is handled.
    virtual void endDialog(int result) = 0;
    // The width of a vertical scroll bar in pixels.
    virtual int verticalScrollBarWidth() const = 0;
};

// Handles one message; returns what the message's handler returns (non-zero when handled).
using DialogProcedure = std::function<int(DialogWindow& dialog, unsigned message,
                                          std::uintptr_t first, std::intptr_t second)>;

// Runs the dialog modally over the owner window (may be null); returns the result it ended
// with, or -1 when it could not be shown.
int runModalDialog(const DialogTemplate& dialog, SDL_Window* owner,
                   const DialogProcedure& procedure, std::intptr_t creationValue);

// A button of the message-box presentation of a dialog. Return chooses the button marked
// returnKey (the default push button), Escape and the close box the one marked escapeKey (the
// cancel id).
struct MessageBoxButton {
    int id = 0;
    std::string label; // system code page
    bool returnKey = false;
    bool escapeKey = false;
};
// The dialog's buttons from left to right.
std::vector<MessageBoxButton> messageBoxButtons(const DialogTemplate& dialog);

// Replaces the presentation (tests run dialogs without a screen); an empty function restores
// it. Returns the previous replacement.
using ModalDialogRunner = std::function<int(
    const DialogTemplate& dialog, const DialogProcedure& procedure, std::intptr_t creationValue)>;
ModalDialogRunner setModalDialogRunnerForTesting(ModalDialogRunner runner);

// A list box kept in memory, as the dialogs' presentation and tests use it.
class MemoryDialogListBox : public DialogListBox {
public:
    MemoryDialogListBox(bool sorted, int averageCharWidth)
        : sorted_(sorted), averageCharWidth_(averageCharWidth) {}
    void addString(const std::string& text) override;
    std::vector<std::string> items() const override { return items_; }
    int textWidth(const std::string& text) const override;
    void setHorizontalExtent(int pixels) override { extent_ = pixels; }
    int horizontalExtent() const override { return extent_; }

private:
    bool sorted_;
    int averageCharWidth_;
    std::vector<std::string> items_;
    int extent_ = 0;
};

// A running dialog kept in memory: its list boxes made from the template, and its result.
class MemoryDialogWindow : public DialogWindow {
public:
    explicit MemoryDialogWindow(const DialogTemplate& dialog);
    DialogListBox* findListBox(int id) override;
    void endDialog(int result) override;
    int verticalScrollBarWidth() const override { return 17; }
    bool ended() const { return ended_; }
    int result() const { return result_; }
    // Sends the message to the procedure.
    int send(const DialogProcedure& procedure, unsigned message, std::uintptr_t first,
             std::intptr_t second) {
        return procedure(*this, message, first, second);
    }

private:
    std::vector<std::pair<int, MemoryDialogListBox>> listBoxes_;
    bool ended_ = false;
    int result_ = 0;
};

} // namespace nov
