/*
 * Creates the product's notification window and its four save and load user commands, and adds
 * them to the player's user command list; the destructor takes the window down again. All four
 * commands share the same save/load proxy, input root, pause state and message box factory. Save
 * and load differ only in the first constructor flag, and only quick save is given the
 * notification window.
 */
#include "engine/productsavewiring.h"

#include "engine/componentholder.h"
#include "enginecore/usercmd.h"
#include "product/notificationwindow.h"
#include "product/saveloadcmds.h"
#include "screen/screeninputcomponent.h"
#include "services/contextcmdexecutor.h"
#include "services/windows/messagebox.h"

namespace nov {

ProductSaveComponents::ProductSaveComponents() = default;

ProductSaveComponents::~ProductSaveComponents() {
    // The window is stopped and detached from its parent before the reference is dropped, so the
    // parent no longer lists it once the reference goes.
    if (notices) {
        notices->stop();
        if (kelp::imagecompo::Component* p = notices->parent()) {
            p->removeChild(notices.get());
        }
        notices.reset();
    }
}

void wireProductSaveCommands(ComponentHolder& holder) {
    // Without a user command list or a context manager nothing is created, not even the
    // notification window.
    if (!holder.userCommands || !holder.save.manager) {
        return;
    }
    kelp::imagecompo::InputableComponent* root = holder.inputRoot.get();
    ProductSaveComponents& c = holder.productSave;
    // With no input root, notices stays empty and quick save receives that empty reference.
    if (root != nullptr) {
        c.notices = kelp::imagecompo::makeComponent<quavensys::NotificationWindow>(root);
    }
    UserSaveLoadProxy* proxy = holder.save.proxy.get();
    PauseState* pause = holder.pauseState.get();
    MessageBoxFactory* boxes = holder.windows.messageBoxes.get();
    // The exit file name is empty when the save on exit is off; both save and load commands
    // receive it.
    const std::string exitFile = saveOnExitFileName(holder);
    c.save =
        std::make_shared<quavensys::UserCmdSaveLoad>(true, proxy, root, pause, boxes, exitFile);
    c.load =
        std::make_shared<quavensys::UserCmdSaveLoad>(false, proxy, root, pause, boxes, exitFile);
    c.quickSave =
        std::make_shared<quavensys::UserCmdQuickSave>(c.notices, proxy, root, pause, boxes);
    c.quickLoad = std::make_shared<quavensys::UserCmdQuickLoad>(proxy, root, pause, boxes);
    holder.userCommands->addCmd(c.save);
    holder.userCommands->addCmd(c.load);
    holder.userCommands->addCmd(c.quickSave);
    holder.userCommands->addCmd(c.quickLoad);
}

} // namespace nov
