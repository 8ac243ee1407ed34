/*
 * Builds the missing-files dialog and runs it through runModalDialog, routing its messages to
 * handleMessage. showModal looks up the owner's SDL window when there is one and passes this
 * object as the creation value. The procedure keeps that pointer from the init message on. On init
 * the list box is filled from missingFiles_ and given a horizontal extent; a command from either
 * standard button ends the dialog with that button's id.
 */
#include "ui/dialogs/runtimefilecheckerwindow.h"

#include "platform/text/messagecatalog.h"
#include "platform/window/window.h"
#include "platform/window/windowsdl.h"

#include <algorithm>

namespace nov {

namespace {

// Popup, caption, system menu, centred, modal frame, set font, 3D look.
constexpr std::uint32_t kDialogStyle = 0x80C808C4;
constexpr std::uint32_t kButtonStyle = kStyleChild | kStyleVisible | kStyleTabStop;
// Border, both scroll bars, tab stop, scroll bars always shown, no integral height, sorted.
constexpr std::uint32_t kListStyle = 0x50B11102;
constexpr std::uint32_t kStaticStyle = kStyleChild | kStyleVisible;

} // namespace

DialogTemplate RuntimeFileCheckerWindow::buildTemplate() {
    using kelp::MessageCatalog;
    DialogTemplate t;
    t.style = kDialogStyle;
    t.extendedStyle = 0;
    t.x = 0;
    t.y = 0;
    t.width = 223;
    t.height = 149;
    t.title = MessageCatalog::translate("Runtime File Checker Error");
    t.fontPoints = 9;
    t.fontFace = "MS Shell Dlg";
    // Abort is listed before Continue but sits to its right; the message-box presentation orders
    // buttons by x, not by their place in this list.
    t.controls = {
        {"button", kDialogIdCancel, MessageCatalog::translate("Abort"), 170, 130, 50, 14,
         kButtonStyle | kStyleDefaultPushButton},
        {"button", kDialogIdOk, MessageCatalog::translate("Continue"), 140, 130, 25, 14,
         kButtonStyle},
        {"listbox", kListId, "", 5, 25, 215, 65, kListStyle},
        {"static", kMissingTextId, MessageCatalog::translate("The following files is missing."), 5,
         5, 170, 15, kStaticStyle},
        {"static", kAdviceTextId,
         MessageCatalog::translate("Try re-install and restart application."), 5, 95, 215, 30,
         kStaticStyle},
    };
    return t;
}

int RuntimeFileCheckerWindow::showModal(const std::shared_ptr<kelp::core::Window>& owner) {
    SDL_Window* ownerHandle = nullptr;
    if (owner) {
        // A null owner, or one whose platform implementation is not a WindowSdl, leaves the handle
        // null, and the dialog is shown without an owner.
        if (auto* sdl = dynamic_cast<kelp::core::WindowSdl*>(owner->getPlatformImpl())) {
            ownerHandle = sdl->getRaw().getHandle();
        }
    }
    const DialogTemplate dialog = buildTemplate();
    // The procedure finds this object through the creation value, as the dialog's user data.
    DialogProcedure procedure = [stored = static_cast<RuntimeFileCheckerWindow*>(nullptr)](
                                    DialogWindow& window, unsigned message, std::uintptr_t first,
                                    std::intptr_t second) mutable -> int {
        if (message == kDialogInitMessage) {
            stored = reinterpret_cast<RuntimeFileCheckerWindow*>(second);
        }
        // Any message that arrives before init finds no object and returns 0, meaning not handled.
        return stored ? stored->handleMessage(window, message, first, second) : 0;
    };
    // The pointer to this is used only during this call, while the object is alive.
    return runModalDialog(dialog, ownerHandle, procedure, reinterpret_cast<std::intptr_t>(this));
}

int RuntimeFileCheckerWindow::handleMessage(DialogWindow& dialog, unsigned message,
                                            std::uintptr_t first, std::intptr_t /*second*/) {
    if (message == kDialogInitMessage) {
        fillList(dialog);
        return 1;
    }
    if (message == kDialogCommandMessage) {
        // Only the low 16 bits are read as the control id; any other command returns 0 and leaves
        // the dialog running.
        const int id = static_cast<int>(first & 0xFFFF);
        if (id == kDialogIdOk || id == kDialogIdCancel) {
            dialog.endDialog(id);
            return 1;
        }
    }
    return 0;
}

void RuntimeFileCheckerWindow::fillList(DialogWindow& dialog) {
    DialogListBox* list = dialog.findListBox(kListId);
    // A template without the list id leaves nothing to fill.
    if (!list) {
        return;
    }
    int widest = 0;
    for (const std::string& name : missingFiles_) {
        list->addString(name);
        widest = std::max(widest, list->textWidth(name));
    }
    // Example: if the widest name is 12 bytes, the memory list box measures it as 84 pixels, so
    // the extent is 84 + 17 = 101.
    list->setHorizontalExtent(widest + dialog.verticalScrollBarWidth());
}

} // namespace nov
