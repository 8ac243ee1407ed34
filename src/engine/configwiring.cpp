/*
 * Adds the configuration command to the user-command table. It hands the command the user
 * settings, the input root, the pause state, the sound manager, the font table and the scenario
 * reader.
 */
#include "engine/configwiring.h"

#include "engine/componentholder.h"
#include "enginecore/usercmd.h"
#include "product/configwindow.h"
#include "screen/screeninputcomponent.h"

namespace nov {

void wireConfigCommand(ComponentHolder& holder) {
    // Without an input root or a table to register in, nothing is created.
    if (!holder.inputRoot || !holder.userCommands) {
        return;
    }
    holder.userCommands->addCmd(std::make_shared<quavensys::UserCmdConfigQuaven>(
        holder.userSettings, holder.inputRoot.get(), holder.pauseState, holder.audioManager,
        holder.fonts, holder.reader));
}

} // namespace nov
