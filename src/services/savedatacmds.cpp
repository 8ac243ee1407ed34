/*
 * Runs the save-data user commands. DefaultSave and DefaultLoad pass the run on by name and finish
 * at once. Rewind does its work inside run while the game is paused, and reports through a message
 * box it keeps. Restart waits for a Yes/No box and does its work in the box's event handler.
 */
#include "services/savedatacmds.h"

#include "enginecore/pausestate.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "services/contextmanager.h"
#include "services/windows/messagebox.h"

namespace nov {

void UserCmdDefaultSaveLoad::run() {
    // The setting is read on every run, so a change takes effect next time. A null pointer gives
    // -1, which matches neither method.
    const std::int32_t method = method_ != nullptr ? *method_ : -1;
    if (method == kDefaultSaveLoadNormal) {
        commands_.runCmd(normal_);
    } else if (method == kDefaultSaveLoadQuick) {
        commands_.runCmd(quick_);
    }
    finish(true);
}

UserCmdRewind::UserCmdRewind(std::shared_ptr<ContextManager> manager, PauseState& pause,
                             std::shared_ptr<MessageBoxFactory> boxes)
    : UserCmd("Rewind"), manager_(std::move(manager)), pause_(pause), boxes_(std::move(boxes)) {}

UserCmdRewind::~UserCmdRewind() = default;

void UserCmdRewind::run() {
    // The command finishes while the game is still paused; it resumes afterwards.
    pause_.pause();
    bool rewound = false;
    if (manager_ && manager_->hasHistory()) {
        rewound = manager_->rewind();
        if (!rewound) {
            // The result of this reset is not checked, and the command finishes false.
            manager_->reset(true);
            report("Failed to load previous auto saved game data. The program will restart.");
        }
    } else {
        report("Cannot rewind the game. No previous data.");
    }
    finish(rewound);
    pause_.resume();
}

void UserCmdRewind::report(const char* message) {
    std::unique_ptr<MessageBoxBase> box;
    if (boxes_) {
        box = boxes_->create(kelp::MessageCatalog::translate(message), kMessageBoxOk);
    }
    // box_ is replaced even when no box could be made, so the previous report box is deleted
    // either way.
    box_ = std::move(box);
    if (box_) {
        box_->show();
    }
}

UserCmdRestart::UserCmdRestart(std::shared_ptr<ContextManager> manager,
                               std::shared_ptr<MessageBoxFactory> boxes)
    : UserCmd("Restart"), manager_(std::move(manager)), boxes_(std::move(boxes)) {}

UserCmdRestart::~UserCmdRestart() = default;

void UserCmdRestart::run() {
    std::unique_ptr<MessageBoxBase> box;
    if (boxes_) {
        box = boxes_->create(
            kelp::MessageCatalog::translate("Do you really want to restart the program?"),
            kMessageBoxYesNo);
    }
    if (!box) {
        finish(false);
        return;
    }
    box_ = std::move(box);
    // The listener is attached before the box is shown.
    box_->addListener({this, &UserCmdRestart::onMessageBoxEvent});
    box_->show();
}

void UserCmdRestart::onMessageBoxEvent(const MessageBoxEvent& /*event*/) {
    // This drops events that arrive after box_ has been reset.
    if (!box_) {
        return;
    }
    // Any result other than Yes counts as No.
    const bool yes = box_->getResult() == kMessageBoxResultYes;
    bool restarted = false;
    if (yes && manager_) {
        restarted = manager_->reset(true);
        if (!restarted) {
            // Nothing was reset: the game goes on where it was; the player hears of it.
            kelp::core::log(2, "%s",
                            kelp::MessageCatalog::translate(
                                "The game could not be restarted: it goes on where it was."));
        }
    }
    finish(restarted);
    // The box is kept through finish, so box() is still non-null inside it.
    box_.reset();
}

} // namespace nov
