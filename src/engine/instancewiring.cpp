/*
 * Creates a receiver of external commands on the main window and the user-command table. The
 * holder keeps it only when it manages to listen on the game's global id in the main loop.
 */
#include "engine/instancewiring.h"

#include "engine/appbase.h"
#include "engine/componentholder.h"
#include "services/instance/appexternalcommandreceiver.h"

namespace nov {

void wireExternalCommandReceiver(ComponentHolder& holder) {
    if (holder.app == nullptr || !holder.app->getWindow() || !holder.userCommands) {
        return;
    }
    const std::string id = AppBase::getGlobalAppId(holder.reader.get());
    // An empty id leaves no channel to listen on, so no receiver is made.
    if (id.empty()) {
        return;
    }
    auto receiver =
        std::make_shared<AppExternalCommandReceiver>(holder.app->getWindow(), holder.userCommands);
    if (receiver->listen(id, holder.app->getMainLoop())) {
        holder.externalCommandReceiver = std::move(receiver);
    }
}

} // namespace nov
