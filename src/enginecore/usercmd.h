#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// User commands: named actions (save, load, fast forward, the message history...) that keys,
// buttons, menus, the scenario and a second instance of the program run by name.
namespace nov {

class UserCmd;

// Told when a run that it started finishes.
class UserCmdSender {
public:
    virtual ~UserCmdSender() = default;
    // result: the command did its work (false: cancelled or failed).
    virtual void onUserCmdFinished(UserCmd& command, bool result) = 0;
};

// Told whenever a command becomes enabled or disabled, finishes, or is still running when its
// run operation returns.
class UserCmdStateObserver {
public:
    virtual ~UserCmdStateObserver() = default;
    virtual void onUserCmdStateChanged(UserCmd& command) = 0;
};

// A user command. It is enabled while its disable count is 0 or less, and runs at most once at
// a time: from the start of a run until finish.
class UserCmd {
public:
    UserCmd(std::string name, std::int32_t exclusiveGroup = 0, bool exclusive = false)
        : name_(std::move(name)), exclusiveGroup_(exclusiveGroup), exclusive_(exclusive) {}
    virtual ~UserCmd() = default;
    UserCmd(const UserCmd&) = delete;
    UserCmd& operator=(const UserCmd&) = delete;

    virtual const std::string& getName() const { return name_; }
    virtual std::int32_t getExclusiveGroup() const { return exclusiveGroup_; }
    virtual bool isExclusive() const { return exclusive_; }
    // The argument of the coming run; ignored unless the command takes one.
    virtual void setArgument(const std::any& /*argument*/) {}
    // Performs the command; calls finish before returning, or later when it waits.
    virtual void run() = 0;

    bool isEnabled() const { return disableCount_ <= 0; }
    bool isRunning() const { return running_; }
    std::int32_t getDisableCount() const { return disableCount_; }
    // Raise and lower the disable count; observers hear of the steps between 0 and 1.
    void disable();
    void enable();
    // Ends a run: clears running, tells the sender (when set) and the observers. Nothing when
    // the command is not running.
    void finish(bool result);

    // Starts a run unless the command is disabled or running: clears the sender, sets running,
    // passes the argument, runs, and tells the observers when the command is still running
    // afterwards. True when it started.
    bool start(const std::any& argument = {});
    // The same without the test of the disable count (the scenario opens the save and load
    // windows while the player may not).
    bool startEvenIfDisabled(const std::any& argument = {});

    void setSender(UserCmdSender* sender) { sender_ = sender; }
    UserCmdSender* getSender() const { return sender_; }
    void addListener(UserCmdStateObserver* observer);
    void removeListener(UserCmdStateObserver* observer);
    void notifyListeners();

private:
    std::string name_;
    std::int32_t exclusiveGroup_;
    bool exclusive_;
    std::int32_t disableCount_ = 0;
    bool running_ = false;
    UserCmdSender* sender_ = nullptr;
    std::vector<UserCmdStateObserver*> observers_;
};

// A slot that holds one disable count on at most one command. Commands keep one to disable
// themselves while they make no sense; the owner releases it in its destructor.
class UserCmdDisabler {
public:
    UserCmdDisabler() = default;
    ~UserCmdDisabler() { release(); }
    UserCmdDisabler(const UserCmdDisabler&) = delete;
    UserCmdDisabler& operator=(const UserCmdDisabler&) = delete;

    // Holding the command already held changes nothing; otherwise the held command is enabled
    // once, and the given one (when not null) disabled once and held.
    void hold(UserCmd* command);
    // True releases, false holds the command.
    void setEnabled(UserCmd* command, bool enabled);
    // Enables the held command once and empties the slot.
    void release();
    UserCmd* held() const { return command_; }

private:
    UserCmd* command_ = nullptr;
};

// The scenario's user commands in registration order. Keys (through the key-command sender),
// buttons, menus, the scenario (commands 176 and 177) and a second instance reach every command
// through it by name.
class UserCmdManager {
public:
    // Appends the command; an empty pointer and a command already registered are ignored.
    void addCmd(std::shared_ptr<UserCmd> command);
    // The first command whose name equals the text byte for byte, or empty.
    std::shared_ptr<UserCmd> findCmd(std::string_view name) const;
    // Starts the named command with the argument; false when there is none, or it is disabled
    // or running.
    bool runCmd(std::string_view name, const std::any& argument = {});
    const std::vector<std::shared_ptr<UserCmd>>& getCmds() const { return commands_; }

private:
    std::vector<std::shared_ptr<UserCmd>> commands_;
};

} // namespace nov
