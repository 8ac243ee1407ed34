#pragma once

#include "enginecore/usercmd.h"
#include "platform/frame/eventmessage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nov {

class ContextManager;
class MessageBoxBase;
class MessageBoxFactory;
class PauseState;
struct MessageBoxEvent;

// The value of the "DefaultSaveLoadMethod" setting: the save and load windows, or the quick
// commands.
inline constexpr std::int32_t kDefaultSaveLoadNormal = 0;
inline constexpr std::int32_t kDefaultSaveLoadQuick = 1;

// "DefaultSave" and "DefaultLoad": run the command that the player's method names ("Save" or
// "QuickSave", "Load" or "QuickLoad") by name and finish at once, whether or not that command
// could start and whether or not it has finished. Any other method value runs nothing.
class UserCmdDefaultSaveLoad : public UserCmd {
public:
    // method (not owned) may be null: nothing is run.
    UserCmdDefaultSaveLoad(std::string name, std::string normal, std::string quick,
                           const std::int32_t* method, UserCmdManager& commands)
        : UserCmd(std::move(name)), normal_(std::move(normal)), quick_(std::move(quick)),
          method_(method), commands_(commands) {}
    void run() override;

private:
    std::string normal_;
    std::string quick_;
    const std::int32_t* method_;
    UserCmdManager& commands_;
};

class UserCmdDefaultSave : public UserCmdDefaultSaveLoad {
public:
    UserCmdDefaultSave(const std::int32_t* method, UserCmdManager& commands)
        : UserCmdDefaultSaveLoad("DefaultSave", "Save", "QuickSave", method, commands) {}
};

class UserCmdDefaultLoad : public UserCmdDefaultSaveLoad {
public:
    UserCmdDefaultLoad(const std::int32_t* method, UserCmdManager& commands)
        : UserCmdDefaultSaveLoad("DefaultLoad", "Load", "QuickLoad", method, commands) {}
};

// "Rewind": with the scenario paused, restores the newest snapshot of the rewind history (the
// state at the save point before the latest one) and drops it, so repeated rewinds step further
// back. An empty history is reported with "Cannot rewind the game. No previous data."; when no
// history snapshot loads the game is reset to its start and "Failed to load previous auto saved
// game data. The program will restart." is shown. The report box closes itself when answered;
// it is deleted at the next report or with the command. Never stays running.
class UserCmdRewind : public UserCmd {
public:
    UserCmdRewind(std::shared_ptr<ContextManager> manager, PauseState& pause,
                  std::shared_ptr<MessageBoxFactory> boxes);
    ~UserCmdRewind() override;
    void run() override;
    void setMessageBoxFactory(std::shared_ptr<MessageBoxFactory> boxes) {
        boxes_ = std::move(boxes);
    }
    MessageBoxBase* box() const { return box_.get(); }

private:
    void report(const char* message);

    std::shared_ptr<ContextManager> manager_;
    PauseState& pause_;
    std::shared_ptr<MessageBoxFactory> boxes_;
    std::unique_ptr<MessageBoxBase> box_;
};

// "Restart": asks "Do you really want to restart the program?" and stays running until the box
// is answered. Yes resets the game to its start and empties the rewind history; No (also
// Escape or a right click) changes nothing. Without a box it finishes at once.
class UserCmdRestart : public UserCmd, public kelp::core::MemFunEventListener {
public:
    UserCmdRestart(std::shared_ptr<ContextManager> manager,
                   std::shared_ptr<MessageBoxFactory> boxes);
    ~UserCmdRestart() override;
    void run() override;
    void onMessageBoxEvent(const MessageBoxEvent& event);
    void setMessageBoxFactory(std::shared_ptr<MessageBoxFactory> boxes) {
        boxes_ = std::move(boxes);
    }
    MessageBoxBase* box() const { return box_.get(); }

private:
    std::shared_ptr<ContextManager> manager_;
    std::shared_ptr<MessageBoxFactory> boxes_;
    std::unique_ptr<MessageBoxBase> box_;
};

} // namespace nov
