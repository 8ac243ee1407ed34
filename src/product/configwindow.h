#pragma once

#include "enginecore/usercmd.h"
#include "platform/frame/eventmessage.h"
#include "screen/inputevents.h"
#include "screen/ref.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/frame.h"

#include <memory>
#include <string>

namespace kelp::imagecompo {
class ScreenInputComponent;
}
namespace kelp::rux {
class TextLabel;
}
namespace nov {
class AudioManager;
class PauseState;
class QelReader;
class UserSettingManager;
class VirtualFontNameTable;
} // namespace nov

namespace quavensys {

// The row of tab buttons of the configuration window: one radio button per page, and the page
// of the selected button is the only one shown.
class TabHeader : public kelp::rux::UIComponentWithBG, public kelp::core::ChangeListener {
public:
    TabHeader(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);
    ~TabHeader() override;

    // A button "tab<n>" (n: the buttons so far) with the caption, appended to the group.
    void addTab(const std::string& caption);
    // The panel whose children are the pages, in tab order; not owned.
    void setPages(kelp::imagecompo::Component* pages) { pages_ = pages; }
    void onChange(const kelp::core::ChangeEvent& event) override;

    kelp::rux::ButtonGroup& group() { return group_; }

private:
    kelp::rux::ButtonGroup group_;
    kelp::imagecompo::Component* pages_ = nullptr;
};

// The configuration window: a caption, the tab header, one page per usable entry of the
// scenario's "ConfigWindow"/"Tabs" list ("General", "Audio" or "Key") and a Close button. The
// Close button, the "Basic.Escape" key command and a right click anywhere on it close it;
// every key stroke that reaches it stops there.
class ConfigWindowQuaven : public kelp::rux::Frame,
                           public kelp::core::ActionListener,
                           public kelp::imagecompo::KeyListener,
                           public kelp::imagecompo::RoutedMouseEventListener {
public:
    static constexpr std::int32_t kCloseCommand = 1;

    ConfigWindowQuaven(kelp::imagecompo::InputableComponent* parent,
                       std::shared_ptr<nov::AudioManager> audio,
                       std::shared_ptr<nov::QelReader> options,
                       std::shared_ptr<nov::UserSettingManager> settings,
                       std::shared_ptr<nov::VirtualFontNameTable> fonts);
    ~ConfigWindowQuaven() override;

    // Shows the window, takes the focus when asked and captures the mouse (not exclusively).
    void show(bool takeFocus) override;
    void close() override;

    void onAction(const kelp::core::ActionEvent& event) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return true; }
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;

    TabHeader* tabHeader() const { return tabHeader_.get(); }
    kelp::rux::Panel* tabBody() const { return tabBody_.get(); }
    kelp::rux::TextLabel* caption() const { return caption_.get(); }
    kelp::rux::PushButton* closeButton() const { return closeButton_.get(); }

private:
    void build();

    std::shared_ptr<nov::AudioManager> audio_;
    std::shared_ptr<nov::QelReader> options_;
    std::shared_ptr<nov::UserSettingManager> settings_;
    std::shared_ptr<nov::VirtualFontNameTable> fonts_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> caption_;
    kelp::imagecompo::Ref<TabHeader> tabHeader_;
    kelp::imagecompo::Ref<kelp::rux::Panel> tabBody_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> closeButton_;
};

// The "Config" user command: opens the configuration window and pauses the scenario; it stays
// running, and the scenario paused, until the window closes.
class UserCmdConfigQuaven : public nov::UserCmd, public kelp::core::MemFunEventListener {
public:
    UserCmdConfigQuaven(std::shared_ptr<nov::UserSettingManager> settings,
                        kelp::imagecompo::InputableComponent* parent,
                        std::shared_ptr<nov::PauseState> pause,
                        std::shared_ptr<nov::AudioManager> audio,
                        std::shared_ptr<nov::VirtualFontNameTable> fonts,
                        std::shared_ptr<nov::QelReader> options);
    ~UserCmdConfigQuaven() override;

    void run() override;
    ConfigWindowQuaven* window() const { return window_.get(); }

private:
    void onWindowClosed(const kelp::rux::FrameEvent& event);

    std::shared_ptr<nov::UserSettingManager> settings_;
    // The screen's input root; not owned.
    kelp::imagecompo::InputableComponent* parent_;
    std::shared_ptr<nov::PauseState> pause_;
    std::shared_ptr<nov::AudioManager> audio_;
    std::shared_ptr<nov::VirtualFontNameTable> fonts_;
    std::shared_ptr<nov::QelReader> options_;
    kelp::imagecompo::Ref<ConfigWindowQuaven> window_;
};

} // namespace quavensys
