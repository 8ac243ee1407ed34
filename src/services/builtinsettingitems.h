#pragma once

#include "enginecore/settingitem.h"

#include <cstdint>
#include <memory>

namespace kelp::core {
class Window;
class WindowJoyToKey;
class WindowMouseHider;
} // namespace kelp::core

namespace nov {

class GraphCmdExecutor;
struct UserMessageSpeed;

// The player's own user settings that view a component's state (the screen's and the sound
// classes' live beside their components). None keeps a copy of the value.

// "UseGameController": the window's game-controller part on or off (off at start); without the
// part it reads false and writing does nothing.
class SettingItemGameController : public SettingItemBool {
public:
    explicit SettingItemGameController(std::shared_ptr<kelp::core::Window> window);
    bool getBool() const override;
    void setBool(bool value) override;

private:
    std::shared_ptr<kelp::core::Window> window_;
    std::shared_ptr<kelp::core::WindowJoyToKey> joystick_;
};

// "HideMouseCursor": the window's mouse hider on or off (on at start); without the part it
// reads false and writing does nothing.
class SettingItemMouseHiding : public SettingItemBool {
public:
    explicit SettingItemMouseHiding(std::shared_ptr<kelp::core::Window> window);
    bool getBool() const override;
    void setBool(bool value) override;

private:
    std::shared_ptr<kelp::core::Window> window_;
    std::shared_ptr<kelp::core::WindowMouseHider> hider_;
};

// "UserMessageSpeed": a slider 0 ("Slow", 200 % of each character's wait) .. 20 ("Fast", 0 %)
// over the message speed percentage the text areas use; 10 is 100 %, each step 10 %.
class SettingItemUserMessageSpeed : public SettingItemIntLinear {
public:
    static constexpr std::int32_t kPercentageSpan = 200;
    static constexpr std::int32_t kSliderSpan = 20;

    explicit SettingItemUserMessageSpeed(std::shared_ptr<UserMessageSpeed> speed);
    std::int32_t getValue() const override;
    void setValue(std::int32_t value) override;

private:
    std::shared_ptr<UserMessageSpeed> speed_;
};

// "VisualEffect": "VisualEffect:SkipAlways" 0 (every transition completes at once),
// "VisualEffect:Skippable" 1 (fast forward completes them), "VisualEffect:NonSkippable" 2 (they
// always run their time), the graph commands' two effect flags.
class SettingItemVisualEffect : public SettingItemChoice {
public:
    explicit SettingItemVisualEffect(GraphCmdExecutor* graph);
    std::int32_t getValue() const override;
    void setValue(std::int32_t value) override;

private:
    GraphCmdExecutor* graph_;
};

// "DefaultSaveLoadMethod": "DefaultSaveLoadMethod:Normal" 0 (the list window) or
// "DefaultSaveLoadMethod:Quick" 1, the method the default save and load commands use.
class SettingItemDefaultSaveLoadMethod : public SettingItemChoice {
public:
    explicit SettingItemDefaultSaveLoadMethod(std::int32_t* method);
    std::int32_t getValue() const override;
    void setValue(std::int32_t value) override;

private:
    std::int32_t* method_;
};

// "RightClickCommand": what the right mouse button (no modifier, on press) runs in the current
// key map: "RightClickCommand:MainMenu" 0, "RightClickCommand:HideFrames" 1,
// "RightClickCommand:MessageHistory" 2 or "RightClickCommand:NoAction" 3. Not stored by the
// manager: the key map is stored with the key bindings. Bindings of the button to other
// commands, with modifiers or on release, are left alone.
class SettingItemRightClickCommand : public SettingItemChoice {
public:
    SettingItemRightClickCommand();
    bool isPersistent() const override { return false; }
    std::int32_t getValue() const override;
    void setValue(std::int32_t value) override;
};

} // namespace nov
