#pragma once

#include "enginecore/usercmd.h"
#include "platform/frame/eventmessage.h"
#include "screen/inputevents.h"
#include "screen/ref.h"
#include "ui/widgets/frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelp::imagecompo {
class ScreenInputComponent;
}
namespace kelp::rux {
class AbstractButton;
}

namespace nov {

class PauseState;
class QelOptionTuple;

// The entries of the "MainMenu"/"Items" option: a string is a plain entry; a map gives its
// "On" command and, when present, its "Off" command (a toggle). Elements without a non-empty
// first name are skipped.
std::vector<std::pair<std::string, std::string>>
readMainMenuItems(const std::shared_ptr<QelOptionTuple>& items);

// The built-in menu entry that only closes the menu.
class UserCmdMainMenuCancel : public UserCmd {
public:
    UserCmdMainMenuCancel() : UserCmd("MainMenuCancel") {}
    void run() override { finish(true); }
};

// The pop-up menu: a "nov-mainmenu" Frame with one button per entry. A plain entry hides the
// menu, runs its command and closes the menu when the command finishes; a toggle entry runs the
// command matching its new state and closes the menu; Escape on the window and any click that
// is not on an entry close it.
class MainMenuWindowRux : public kelp::rux::Frame,
                          public kelp::core::ActionListener,
                          public UserCmdSender,
                          public kelp::imagecompo::KeyListener,
                          public kelp::imagecompo::RoutedMouseEventListener,
                          public kelp::core::ChangeListener {
public:
    enum State : int32_t { kReady = 0, kRunning = 1, kClosed = 2 };

    struct MainMenuItem {
        std::shared_ptr<UserCmd> first;
        std::shared_ptr<UserCmd> second;
        kelp::imagecompo::Ref<kelp::rux::AbstractButton> button;
    };

    explicit MainMenuWindowRux(kelp::imagecompo::InputableComponent* parent);
    ~MainMenuWindowRux() override;

    // "MainMenuCancel" gives the built-in cancel entry; an unknown first command adds nothing;
    // an unknown or empty second name gives a plain entry.
    void addItem(const std::string& first, UserCmdManager& commands, const std::string& second);

    // Sizes the window from its style, shows it and captures the mouse (not exclusively).
    void show(bool takeFocus) override;
    void close() override;
    // Places the window at (x, y) plus its style's left and top (or at them when it is
    // positioned absolutely), kept inside the parent.
    virtual void moveInside(int32_t x, int32_t y);

    void onAction(const kelp::core::ActionEvent& event) override;
    void onChange(const kelp::core::ChangeEvent& event) override;
    void onUserCmdFinished(UserCmd& command, bool result) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return true; }
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;

    const std::vector<MainMenuItem>& items() const { return items_; }
    int32_t state() const { return state_; }
    static bool isUsable(const UserCmd* command);

private:
    void addItemButton(std::shared_ptr<UserCmd> first, std::shared_ptr<UserCmd> second);
    static void updateItemState(MainMenuItem& item);
    void runUserCommand(bool closeFirst, UserCmd* command);
    const MainMenuItem* findItem(const void* source) const;
    void clickOutside(kelp::imagecompo::RoutedMouseEventArgs& args);

    std::vector<MainMenuItem> items_;
    int32_t state_ = kReady;
};

// The "MainMenu" user command: pauses the scenario and opens the menu at the mouse pointer;
// it stays running, and the scenario paused, until the menu closes.
class UserCmdMainMenuRux : public UserCmd, public kelp::core::MemFunEventListener {
public:
    // All kept, not owned.
    UserCmdMainMenuRux(kelp::imagecompo::ScreenInputComponent* parent, PauseState& pause,
                       UserCmdManager& commands);
    ~UserCmdMainMenuRux() override;

    // An entry: a plain one without a second name, else a toggle.
    void addItem(std::string first, std::string second = {});
    void run() override;

    MainMenuWindowRux* window() const { return window_.get(); }
    const std::vector<std::pair<std::string, std::string>>& itemNames() const { return items_; }

private:
    void onWindowClosed(const kelp::rux::FrameEvent& event);

    kelp::imagecompo::ScreenInputComponent* parent_;
    PauseState& pause_;
    UserCmdManager& commands_;
    std::vector<std::pair<std::string, std::string>> items_;
    kelp::imagecompo::Ref<MainMenuWindowRux> window_;
};

} // namespace nov
