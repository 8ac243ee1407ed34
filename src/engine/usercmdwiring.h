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
class UserCmdDefaultLoad;
class UserCmdDefaultSave;
class UserCmdExit;
class UserCmdHideFrames;
class UserCmdReloadQel;
class UserCmdRestart;
class UserCmdRewind;

// The player's user commands and the services behind them.
struct UserCmdComponents {
    std::shared_ptr<UserCmdCmdExecutor> cmdExecutor;
    std::shared_ptr<NovFrameHider> frameHider;
    std::shared_ptr<UserCmdHideFrames> hideFrames;
    std::shared_ptr<FrameHiderCmdExecutor> frameHiderCmdExecutor;
    std::shared_ptr<AutoClickManager> autoClick;
    std::shared_ptr<AutoClickCmdExecutor> autoClickCmdExecutor;
    std::shared_ptr<UserCmdExit> exit;
    std::shared_ptr<UserCmdRestart> restart;
    std::shared_ptr<UserCmdRewind> rewind;
    std::shared_ptr<UserCmdDefaultSave> defaultSave;
    std::shared_ptr<UserCmdDefaultLoad> defaultLoad;
    std::shared_ptr<UserCmdReloadQel> reloadQel;
    // The in-game windows that the commands open, made first on the screen's input root: the
    // question boxes of "Exit" and "ReloadQel" and the click catcher of "HideFrames".
    std::shared_ptr<QuestionBoxFactory> questionBoxes;
    std::shared_ptr<ClickCatcherFactory> clickCatchers;
};

// After the execution speed: the user-command manager (when there is none), commands 176 and
// 177, and the six fast-forward commands.
void wireUserCommandCore(ComponentHolder& holder);
// After the layers, the text side and the sound: frame hiding ("HideFrames", commands 80-82),
// auto click (commands 104-106 and its four commands), "MainMenu", "SkipCommand", "SkipFeed",
// "ToggleScreenMode", "Exit", "Restart", "Rewind", "MessageHistory", "ReplayLastVoice",
// "DefaultSave", "DefaultLoad" and "ReloadQel", in this order.
void wirePlayerCommands(ComponentHolder& holder);

} // namespace nov
