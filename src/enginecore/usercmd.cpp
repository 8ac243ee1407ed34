/*
 * Runs named user commands and tracks whether each is enabled and running. start checks the
 * disable count. startEvenIfDisabled marks the command running and calls run. finish clears
 * running and tells the sender and the observers. UserCmdDisabler keeps one disable count on one
 * command at a time, and UserCmdManager finds commands by name and starts them.
 */
#include "enginecore/usercmd.h"

#include <algorithm>

namespace nov {

void UserCmd::disable() {
    // Only the step from 0 to 1 notifies. With two disablers held the count is 2, and releasing
    // one leaves 1, which stays disabled and silent.
    if (++disableCount_ == 1) {
        notifyListeners();
    }
}

void UserCmd::enable() {
    // Only reaching exactly 0 notifies. An unmatched enable drives the count below 0, which still
    // counts as enabled, without a notification.
    if (--disableCount_ == 0) {
        notifyListeners();
    }
}

void UserCmd::finish(bool result) {
    if (!running_) {
        return;
    }
    running_ = false;
    if (sender_ != nullptr) {
        sender_->onUserCmdFinished(*this, result);
    }
    notifyListeners();
}

bool UserCmd::start(const std::any& argument) {
    if (!isEnabled()) {
        return false;
    }
    return startEvenIfDisabled(argument);
}

bool UserCmd::startEvenIfDisabled(const std::any& argument) {
    if (running_) {
        return false;
    }
    // A sender left from an earlier run is never told of this one; a sender for this run has to be
    // set after this point.
    sender_ = nullptr;
    running_ = true;
    setArgument(argument);
    run();
    // run may already have called finish, which notified and cleared running, so observers hear
    // only of a run still in progress.
    if (running_) {
        notifyListeners();
    }
    return true;
}

void UserCmd::addListener(UserCmdStateObserver* observer) {
    observers_.push_back(observer);
}

void UserCmd::removeListener(UserCmdStateObserver* observer) {
    if (observer == nullptr) {
        return;
    }
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) {
        observers_.erase(it);
    }
}

void UserCmd::notifyListeners() {
    // Iterating a copy lets an observer add or remove listeners, itself included, inside its
    // callback without breaking the loop.
    const auto observers = observers_;
    for (UserCmdStateObserver* observer : observers) {
        if (observer != nullptr) {
            observer->onUserCmdStateChanged(*this);
        }
    }
}

void UserCmdDisabler::hold(UserCmd* command) {
    // Without this test, holding the same command again would release and re-disable it, notifying
    // observers twice.
    if (command == command_) {
        return;
    }
    release();
    if (command != nullptr) {
        command->disable();
        command_ = command;
    }
}

void UserCmdDisabler::setEnabled(UserCmd* command, bool enabled) {
    if (enabled) {
        release();
    } else {
        hold(command);
    }
}

void UserCmdDisabler::release() {
    if (command_ != nullptr) {
        UserCmd* command = command_;
        // The slot is emptied before enable notifies observers, so a release reached again from a
        // callback finds nothing to enable twice.
        command_ = nullptr;
        command->enable();
    }
}

void UserCmdManager::addCmd(std::shared_ptr<UserCmd> command) {
    // Duplicates are found by comparing pointers, so two distinct commands with one name are both
    // kept, and findCmd returns the first.
    if (!command || std::find(commands_.begin(), commands_.end(), command) != commands_.end()) {
        return;
    }
    commands_.push_back(std::move(command));
}

std::shared_ptr<UserCmd> UserCmdManager::findCmd(std::string_view name) const {
    for (const auto& command : commands_) {
        if (command->getName() == name) {
            return command;
        }
    }
    return nullptr;
}

bool UserCmdManager::runCmd(std::string_view name, const std::any& argument) {
    const std::shared_ptr<UserCmd> command = findCmd(name);
    return command && command->start(argument);
}

} // namespace nov
