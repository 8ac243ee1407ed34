#pragma once

#include "enginecore/usercmd.h"
#include "platform/frame/eventmessage.h"
#include "screen/ref.h"
#include "services/contextsummary.h"
#include "services/windows/messagebox.h"
#include "ui/widgets/frame.h"

#include <any>
#include <memory>
#include <optional>
#include <string>

namespace kelp::imagecompo {
class InputableComponent;
}
namespace nov {
class PauseState;
class UserSaveLoadProxy;
} // namespace nov

namespace quavensys {

class NotificationWindow;
class SaveConfirmWindow;
class SaveWindow;

// "QuickSave": writes the next quick-save file at once and announces it with the date and the
// chapter in the notification window. Only a failure holds the game, while a box reports it.
class UserCmdQuickSave : public nov::UserCmd, public kelp::core::MemFunEventListener {
public:
    UserCmdQuickSave(kelp::imagecompo::Ref<NotificationWindow> notices,
                     nov::UserSaveLoadProxy* proxy, kelp::imagecompo::InputableComponent* parent,
                     nov::PauseState* pause, nov::MessageBoxFactory* messageBoxes);
    ~UserCmdQuickSave() override;

    void run() override;
    // Saves into the next quick file and queues the notice; false when the save failed.
    bool saveAndNotify(const std::string& comment);
    void onMessageBoxClosed(const nov::MessageBoxEvent& event);

    bool waiting() const { return waiting_; }
    nov::MessageBoxBase* failureBox() const { return failureBox_.get(); }

private:
    void execute();

    nov::UserSaveLoadProxy* proxy_;
    kelp::imagecompo::InputableComponent* parent_;
    nov::PauseState* pause_;
    nov::MessageBoxFactory* messageBoxes_;
    kelp::imagecompo::Ref<NotificationWindow> notices_;
    bool waiting_ = false;
    std::unique_ptr<nov::MessageBoxBase> failureBox_;
};

// "QuickLoad": offers the quick saves, newest first (or the one file handed over as the run's
// argument), in a confirmation window and loads the one the user accepts.
class UserCmdQuickLoad : public nov::UserCmd, public kelp::core::MemFunEventListener {
public:
    UserCmdQuickLoad(nov::UserSaveLoadProxy* proxy, kelp::imagecompo::InputableComponent* parent,
                     nov::PauseState* pause, nov::MessageBoxFactory* messageBoxes);
    ~UserCmdQuickLoad() override;

    // A byte string names the file of the next run; anything else is ignored.
    void setArgument(const std::any& argument) override;
    void run() override;
    void onConfirmClosed(const kelp::rux::FrameEvent& event);

    SaveConfirmWindow* confirmWindow() const { return confirm_.get(); }
    nov::MessageBoxBase* messageBox() const { return box_.get(); }
    bool confirming() const { return confirming_; }
    const std::optional<std::string>& fileArgument() const { return fileArgument_; }

private:
    // False when the window shows nothing.
    bool openConfirmWindow();
    void showBox(const char* messageId);

    nov::UserSaveLoadProxy* proxy_;
    kelp::imagecompo::InputableComponent* parent_;
    nov::PauseState* pause_;
    nov::MessageBoxFactory* messageBoxes_;
    std::unique_ptr<nov::MessageBoxBase> box_;
    kelp::imagecompo::Ref<SaveConfirmWindow> confirm_;
    bool confirming_ = false;
    std::optional<std::string> fileArgument_;
};

// "Save" and "Load": the save/load window, one per run, with the game held while it is open.
class UserCmdSaveLoad : public nov::UserCmd, public kelp::core::MemFunEventListener {
public:
    UserCmdSaveLoad(bool save, nov::UserSaveLoadProxy* proxy,
                    kelp::imagecompo::InputableComponent* parent, nov::PauseState* pause,
                    nov::MessageBoxFactory* messageBoxes, const std::string& exitSaveFileName);
    ~UserCmdSaveLoad() override;

    void run() override;
    void onWindowClosed(const kelp::rux::FrameEvent& event);

    SaveWindow* window() const { return window_.get(); }

private:
    void destroyWindow();

    bool save_;
    nov::UserSaveLoadProxy* proxy_;
    kelp::imagecompo::InputableComponent* parent_;
    nov::PauseState* pause_;
    nov::MessageBoxFactory* messageBoxes_;
    std::string exitSaveFileName_;
    kelp::imagecompo::Ref<SaveWindow> window_;
};

// The notice of a quick save: "セーブしました。" and, on a second line, the date and the
// chapter of the file's summaries when it has both, the chapter after a colon unless it is empty
// (system code page).
std::string quickSaveNotice(const nov::ContextSummary* summary);

} // namespace quavensys
