#pragma once

#include <memory>

namespace nov {

class AutoClickCmdExecutor;
class AutoClickManager;
class ClickCatcherFactory;
class ComponentHolder;
class FrameHiderCmdExecutor;
class NovFrameHider;
class QuestionBoxFactory;
class UserCmdCmdExecutor;
class UserCmdHideFrames;
class UserCmdReloadQel;

// The player's user commands and the services behind them.
struct UserCmdComponents {
    std::shared_ptr<UserCmdCmdExecutor> cmdExecutor;
    std::shared_ptr<NovFrameHider> frameHider;
    std::shared_ptr<UserCmdHideFrames> hideFrames;
    std::shared_ptr<FrameHiderCmdExecutor> frameHiderCmdExecutor;
    std::shared_ptr<AutoClickManager> autoClick;
    std::shared_ptr<AutoClickCmdExecutor> autoClickCmdExecutor;
    std::shared_ptr<UserCmdReloadQel> reloadQel;
    // The in-game windows that the commands open, once they exist: the question boxes of
    // "Exit" and "ReloadQel" and the click catcher of "HideFrames".
    std::shared_ptr<QuestionBoxFactory> questionBoxes;
    std::shared_ptr<ClickCatcherFactory> clickCatchers;
};

// After the execution speed: the user-command manager (when there is none), commands 176 and
// 177, and the six fast-forward commands.
void wireUserCommandCore(ComponentHolder& holder);
// After the layers, the text side and the sound: frame hiding ("HideFrames", commands 80-82),
// auto click (commands 104-106 and its four commands), "MainMenu", "SkipCommand", "SkipFeed",
// "ToggleScreenMode", "Exit", "MessageHistory", "ReplayLastVoice" and "ReloadQel", in this
// order.
void wirePlayerCommands(ComponentHolder& holder);

} // namespace nov
