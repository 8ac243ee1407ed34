#pragma once

#include "screen/ref.h"

#include <memory>

namespace quavensys {
class NotificationWindow;
class UserCmdQuickLoad;
class UserCmdQuickSave;
class UserCmdSaveLoad;
} // namespace quavensys

namespace nov {

class ComponentHolder;

// The product's saving and loading: the notification window on the screen's root and the user
// commands "Save", "Load", "QuickSave" and "QuickLoad".
struct ProductSaveComponents {
    ProductSaveComponents();
    ~ProductSaveComponents();
    ProductSaveComponents(const ProductSaveComponents&) = delete;
    ProductSaveComponents& operator=(const ProductSaveComponents&) = delete;

    kelp::imagecompo::Ref<quavensys::NotificationWindow> notices;
    std::shared_ptr<quavensys::UserCmdSaveLoad> save;
    std::shared_ptr<quavensys::UserCmdSaveLoad> load;
    std::shared_ptr<quavensys::UserCmdQuickSave> quickSave;
    std::shared_ptr<quavensys::UserCmdQuickLoad> quickLoad;
};

// With the player's commands, after "Exit": the notification window and the four commands, in
// the order "Save", "Load", "QuickSave", "QuickLoad". Makes the save/load proxy and the message
// boxes when they do not exist yet; the save wiring puts the commands into the proxy's save
// and load groups.
void wireProductSaveCommands(ComponentHolder& holder);

} // namespace nov
