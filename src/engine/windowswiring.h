#pragma once

#include <memory>

namespace nov {

class ComponentHolder;
class InputStringCmdExecutorRux;
class MessageBoxFactory;
class UserCmdMainMenuRux;

// The player's in-game windows: the message box factory (on the screen's input root, made with
// the player's commands that open message boxes), the string input window's command 336 (on the screen area), and the "MainMenu" user command
// with the entries of the scenario's "MainMenu"/"Items".
struct InGameWindowComponents {
    std::shared_ptr<MessageBoxFactory> messageBoxes;
    std::shared_ptr<InputStringCmdExecutorRux> inputString;
    std::shared_ptr<UserCmdMainMenuRux> mainMenu;
};

// After the screen and its areas are wired; needs the decoder and the variables.
void wireInGameWindows(ComponentHolder& holder);
// The "MainMenu" user command over the screen's input root, with the scenario's items; made
// at its place among the player's user commands (see usercmdwiring.h).
void wireMainMenu(ComponentHolder& holder);

} // namespace nov
