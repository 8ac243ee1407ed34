/*
 * Creates the message history command over the text side's history buffer, the input root, the
 * pause state and the sound manager. It uses a new SDL clipboard and options read from the
 * scenario, and adds the command to the user commands.
 */
#include "engine/historywiring.h"

#include "engine/componentholder.h"
#include "enginecore/usercmd.h"
#include "platform/window/clipboardsdl.h"
#include "screen/screeninputcomponent.h"
#include "services/history/usercmdmsghistrux.h"
#include "text/history/messagehistorybuffer.h"

namespace nov {

void wireMessageHistory(ComponentHolder& holder) {
    if (!holder.inputRoot || !holder.text.history) {
        return;
    }
    holder.messageHistoryCmd = std::make_shared<UserCmdMsgHistRux>(
        holder.text.history, holder.inputRoot.get(), holder.pauseState, holder.audioManager,
        std::make_shared<kelp::core::ClipboardSdl>(),
        UserCmdMsgHistRux::Options::fromScenario(holder.reader.get()));
    // The command is kept in the holder even when there is no table to add it to.
    if (holder.userCommands) {
        holder.userCommands->addCmd(holder.messageHistoryCmd);
    }
}

} // namespace nov
