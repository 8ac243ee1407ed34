/*
 * Builds the player's in-game windows from the component holder: the string input window's
 * executor on the screen area, registered with the decoder, and the main menu user command over
 * the input root, filled with the entries of the scenario's "MainMenu" options.
 */
#include "engine/windowswiring.h"

#include "engine/componentholder.h"
#include "engine/usercmdwiring.h"
#include "enginecore/decoder.h"
#include "enginecore/pausestate.h"
#include "enginecore/usercmd.h"
#include "layers/screenarea.h"
#include "scenario/qeloption.h"
#include "scenario/qelreader.h"
#include "screen/screeninputcomponent.h"
#include "services/windows/inputstringwindow.h"
#include "services/windows/mainmenu.h"
#include "services/windows/messagebox.h"

namespace nov {

void wireInGameWindows(ComponentHolder& holder) {
    InGameWindowComponents& windows = holder.windows;
    // Without the screen area, the variables or the decoder, the string input window is not made
    // and its slot stays empty.
    if (holder.effects.screenArea && holder.variables && holder.decoder) {
        windows.inputString = std::make_shared<InputStringCmdExecutorRux>(
            holder.effects.screenArea.get(), *holder.variables);
        holder.decoder->registerExecutor(*windows.inputString);
    }
}

void wireMainMenu(ComponentHolder& holder) {
    if (!holder.inputRoot || !holder.pauseState || !holder.userCommands) {
        return;
    }
    InGameWindowComponents& windows = holder.windows;
    windows.mainMenu = std::make_shared<UserCmdMainMenuRux>(
        holder.inputRoot.get(), *holder.pauseState, *holder.userCommands);
    // The menu is added to the user commands before its items are read, so it is in place even
    // when the scenario lists none.
    holder.userCommands->addCmd(windows.mainMenu);
    const QelOptionMapPtr menu = QelReader::getOptionMap(holder.reader.get(), "MainMenu");
    // The cast gives null unless the option found is a tuple.
    const auto items = std::dynamic_pointer_cast<QelOptionTuple>(QelOptionMap::find("Items", menu));
    for (auto& [first, second] : readMainMenuItems(items)) {
        windows.mainMenu->addItem(std::move(first), std::move(second));
    }
}

} // namespace nov
