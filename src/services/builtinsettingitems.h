#pragma once

#include "enginecore/settingitem.h"
#include "platform/window/mousehider.h"
#include "platform/window/window.h"
#include "platform/window/windowjoytokey.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nov {

class GraphCmdExecutor;
struct UserMessageSpeed;

// The player's own user settings that view a component's state (the screen's and the sound
// classes' live beside their components). None keeps a copy of the value.

// A switch that turns a part of the window on and off; without the part it reads false and
// writing does nothing.
template <class Part>
class SettingItemWindowPart : public SettingItemBool {
public:
    SettingItemWindowPart(std::string name, std::shared_ptr<kelp::core::Window> window)
        : SettingItemBool(std::move(name), ""), window_(std::move(window)),
          part_(window_ ? window_->findPart<Part>() : nullptr) {}
    bool getBool() const override { return part_ && part_->isEnabled(); }
    void setBool(bool value) override {
        if (part_) {
            part_->setEnabled(value);
        }
    }

private:
    std::shared_ptr<kelp::core::Window> window_;
    std::shared_ptr<Part> part_;
};

// "UseGameController": the window's game-controller part (off at start).
class SettingItemGameController : public SettingItemWindowPart<kelp::core::WindowJoyToKey> {
public:
    explicit SettingItemGameController(std::shared_ptr<kelp::core::Window> window)
        : SettingItemWindowPart("UseGameController", std::move(window)) {}
};

// "HideMouseCursor": the window's mouse hider (on at start).
class SettingItemMouseHiding : public SettingItemWindowPart<kelp::core::WindowMouseHider> {
public:
    explicit SettingItemMouseHiding(std::shared_ptr<kelp::core::Window> window)
        : SettingItemWindowPart("HideMouseCursor", std::move(window)) {}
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
    // The percentage of each character's wait the text areas use (100 without the record).
    std::int32_t percentage() const;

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
