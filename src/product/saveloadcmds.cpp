/*
 * Provides three user commands over the save/load proxy. QuickSave writes the next quick-save file
 * and posts a notice. Only on failure does it pause the game and show a box, and it waits for that
 * box to close. QuickLoad gathers candidates, either the file passed as the argument or every
 * quick save, and offers them in a load-mode confirmation window. It loads the accepted file and
 * resumes when the window closes. Save and Load each open a SaveWindow, keeping the game paused
 * until the window closes. Each command reports its result through finish().
 */
#include "product/saveloadcmds.h"

#include "enginecore/pausestate.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "product/notificationwindow.h"
#include "product/saveconfirmwindow.h"
#include "product/savewindow.h"
#include "services/contextcmdexecutor.h"
#include "services/contextmanager.h"
#include "ui/widgets/textlabel.h"

namespace quavensys {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;

std::string quickSaveNotice(const nov::ContextSummary* summary) {
    // Converted from UTF-8 to the system code page, like the other texts shown to the player.
    std::string notice = kelp::utf8ToAcp("セーブしました。\n");
    auto date =
        std::dynamic_pointer_cast<nov::ContextSummaryDate>(nov::findSummaryItem(summary, "date"));
    auto chapter = std::dynamic_pointer_cast<nov::ContextSummaryString>(
        nov::findSummaryItem(summary, "chapter"));
    // Without both a date and a chapter item, the notice is only the first line. With date D and
    // chapter "X" it ends "D:X"; with an empty chapter it ends "D".
    if (date && chapter) {
        // The chapter follows the date after a colon, when the game has one.
        notice += nov::formatContextSummaryDate(date.get());
        if (!chapter->text.empty()) {
            notice += ':';
            notice += chapter->text;
        }
    }
    return notice;
}

// ---- QuickSave

UserCmdQuickSave::UserCmdQuickSave(Ref<NotificationWindow> notices, nov::UserSaveLoadProxy* proxy,
                                   InputableComponent* parent, nov::PauseState* pause,
                                   nov::MessageBoxFactory* messageBoxes)
    : UserCmd("QuickSave"), proxy_(proxy), parent_(parent), pause_(pause),
      messageBoxes_(messageBoxes), notices_(std::move(notices)) {}

UserCmdQuickSave::~UserCmdQuickSave() {
    failureBox_.reset();
}

void UserCmdQuickSave::run() {
    // While the failure box is open, further runs are ignored until onMessageBoxClosed ends the
    // command.
    if (waiting_) {
        return;
    }
    execute();
}

bool UserCmdQuickSave::saveAndNotify(const std::string& comment) {
    if (proxy_ == nullptr) {
        return false;
    }
    nov::ContextManager& manager = proxy_->manager();
    const std::string path = manager.nextQuickSaveFileName();
    if (!proxy_->saveWithComment(comment, path)) {
        return false;
    }
    // The notice is built from the file just written, read back, not from the live game state.
    std::shared_ptr<nov::ContextSummary> summary = manager.readFileSummaries(path, nullptr);
    if (notices_) {
        notices_->addNotice(quickSaveNotice(summary.get()));
    }
    return true;
}

void UserCmdQuickSave::execute() {
    // A successful quick save ends without pausing the game.
    if (saveAndNotify({})) {
        finish(true);
        return;
    }
    if (pause_ != nullptr) {
        pause_->pause();
    }
    failureBox_.reset();
    if (messageBoxes_ != nullptr) {
        failureBox_ = messageBoxes_->create(
            parent_, kelp::MessageCatalog::translate("Failed to save game!"), nov::kMessageBoxOk);
    }
    // Without a factory, or when the factory gives no box, the command resumes and fails at once
    // rather than waiting for a box that will never close.
    if (failureBox_) {
        failureBox_->addListener(
            nov::MessageBoxEventInvoker(this, &UserCmdQuickSave::onMessageBoxClosed));
        failureBox_->show();
        waiting_ = true;
        return;
    }
    if (pause_ != nullptr) {
        pause_->resume();
    }
    finish(false);
}

void UserCmdQuickSave::onMessageBoxClosed(const nov::MessageBoxEvent&) {
    // Drops close events that arrive when no failure box is pending.
    if (!waiting_) {
        return;
    }
    failureBox_.reset();
    if (pause_ != nullptr) {
        pause_->resume();
    }
    finish(false);
    waiting_ = false;
}

// ---- QuickLoad

UserCmdQuickLoad::UserCmdQuickLoad(nov::UserSaveLoadProxy* proxy, InputableComponent* parent,
                                   nov::PauseState* pause, nov::MessageBoxFactory* messageBoxes)
    : UserCmd("QuickLoad"), proxy_(proxy), parent_(parent), pause_(pause),
      messageBoxes_(messageBoxes) {}

UserCmdQuickLoad::~UserCmdQuickLoad() {
    box_.reset();
    if (confirm_) {
        // An open confirmation window is discarded together with the command.
        kelp::rux::discardFrame(confirm_.get());
        confirm_.reset();
    }
}

void UserCmdQuickLoad::setArgument(const std::any& argument) {
    // The pointer form of any_cast gives null for any type other than std::string, so such
    // arguments leave fileArgument_ as it was.
    if (const auto* path = std::any_cast<std::string>(&argument)) {
        fileArgument_ = *path;
    }
}

void UserCmdQuickLoad::showBox(const char* messageId) {
    box_.reset();
    if (messageBoxes_ != nullptr) {
        box_ = messageBoxes_->create(parent_, kelp::MessageCatalog::translate(messageId),
                                     nov::kMessageBoxOk);
    }
    if (box_) {
        box_->show();
    }
}

void UserCmdQuickLoad::run() {
    if (pause_ != nullptr) {
        pause_->pause();
    }
    std::vector<SaveConfirmWindow::Candidate> candidates;
    if (proxy_ != nullptr) {
        nov::ContextManager& manager = proxy_->manager();
        // A given file counts only if its summaries can be read; otherwise the list stays empty
        // and the "no data" box is shown.
        if (fileArgument_) {
            if (auto summary = manager.readFileSummaries(*fileArgument_, nullptr)) {
                candidates.push_back({*fileArgument_, summary});
            }
        } else {
            for (nov::ContextManager::QuickSaveFile& file : manager.listQuickSaveFiles()) {
                candidates.push_back({file.path, file.summary});
            }
        }
    }
    // The argument is used for one run only, so the next run lists all quick saves again.
    fileArgument_.reset();
    // Every early exit goes through here: the command fails and the pause taken above is lifted.
    const auto release = [this] {
        finish(false);
        if (pause_ != nullptr) {
            pause_->resume();
        }
    };
    if (candidates.empty()) {
        showBox("There are no quick saved data.");
        release();
        return;
    }
    // Any window left over from an earlier run is discarded before a new one replaces it.
    if (confirm_) {
        kelp::rux::discardFrame(confirm_.get());
        confirm_.reset();
    }
    // Load mode with no warning style, so the comment is a label and the window holds no clock.
    confirm_ = makeComponent<SaveConfirmWindow>(parent_, false, false);
    confirm_->captionLabel()->setText(kelp::MessageCatalog::translate("Quick Load Confirmation"));
    confirm_->placeLabel()->setText(kelp::MessageCatalog::translate("Quick Save"));
    confirm_->messageLabel()->setText(kelp::utf8ToAcp("クイックセーブデータをロードします。"));
    confirm_->setCandidates(candidates);
    if (confirm_->noData()) {
        kelp::rux::discardFrame(confirm_.get());
        confirm_.reset();
        release();
        return;
    }
    confirm_->addFrameListener(
        kelp::rux::FrameEventInvoker(this, &UserCmdQuickLoad::onConfirmClosed));
    confirm_->show(true);
    // Set only after show, so onConfirmClosed ignores frame events that arrive before the window
    // is on screen.
    confirming_ = true;
}

void UserCmdQuickLoad::onConfirmClosed(const kelp::rux::FrameEvent& event) {
    // Handles only the close of the current confirmation window.
    if (!confirming_ || !confirm_ || event.frame != confirm_.get()) {
        return;
    }
    bool loaded = false;
    if (confirm_->accepted()) {
        // A missing proxy counts as a failed load, which shows the failure box.
        loaded = proxy_ != nullptr && proxy_->loadFromFile(confirm_->getSelectedPath());
        if (!loaded) {
            showBox("Failed to load game.\nThe game goes on as it was.");
        }
    }
    // The window is discarded and the pause lifted whether the user accepted, cancelled or the
    // load failed.
    kelp::rux::discardFrame(confirm_.get());
    confirm_.reset();
    finish(loaded);
    if (pause_ != nullptr) {
        pause_->resume();
    }
    confirming_ = false;
}

// ---- Save and Load

UserCmdSaveLoad::UserCmdSaveLoad(bool save, nov::UserSaveLoadProxy* proxy,
                                 InputableComponent* parent, nov::PauseState* pause,
                                 nov::MessageBoxFactory* messageBoxes,
                                 const std::string& exitSaveFileName)
    : UserCmd(save ? "Save" : "Load"), save_(save), proxy_(proxy), parent_(parent), pause_(pause),
      messageBoxes_(messageBoxes), exitSaveFileName_(exitSaveFileName) {}

UserCmdSaveLoad::~UserCmdSaveLoad() {
    destroyWindow();
}

void UserCmdSaveLoad::destroyWindow() {
    if (window_) {
        // Moving the reference out first leaves window_ empty while the frame is discarded, so
        // onWindowClosed ignores any close it raises.
        Ref<SaveWindow> window = std::move(window_);
        kelp::rux::discardFrame(window.get());
    }
}

void UserCmdSaveLoad::run() {
    if (pause_ != nullptr) {
        pause_->pause();
    }
    destroyWindow();
    // Without a proxy, no window can work, so the pause just taken is lifted and the command
    // fails.
    if (proxy_ == nullptr) {
        if (pause_ != nullptr) {
            pause_->resume();
        }
        finish(false);
        return;
    }
    window_ = makeComponent<SaveWindow>(parent_, save_, exitSaveFileName_, proxy_, messageBoxes_);
    window_->addFrameListener(kelp::rux::FrameEventInvoker(this, &UserCmdSaveLoad::onWindowClosed));
    // The game stays paused from here until onWindowClosed.
    window_->show(true);
}

void UserCmdSaveLoad::onWindowClosed(const kelp::rux::FrameEvent& event) {
    if (!window_ || event.frame != window_.get()) {
        return;
    }
    if (pause_ != nullptr) {
        pause_->resume();
    }
    // The command counts as done however the window was closed.
    finish(true);
    destroyWindow();
}

} // namespace quavensys
