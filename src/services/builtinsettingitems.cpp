/*
 * Setting items for engine state: the message speed percentage as an inverted slider, the graph
 * executor's visual effect mode, the default save/load method, and the right mouse button press in
 * the current key command map. Each one reads a default when its target is absent.
 */
#include "services/builtinsettingitems.h"

#include "layers/graphcmdexecutor.h"
#include "platform/window/keynames.h"
#include "text/textarea/textservices.h"
#include "ui/widgets/keycommands.h"

#include <algorithm>
#include <array>

namespace nov {

SettingItemUserMessageSpeed::SettingItemUserMessageSpeed(std::shared_ptr<UserMessageSpeed> speed)
    : SettingItemIntLinear("UserMessageSpeed", "", 0, kSliderSpan, "Slow", "Fast"),
      speed_(std::move(speed)) {}

std::int32_t SettingItemUserMessageSpeed::getValue() const {
    const std::int64_t percentage = speed_ ? speed_->percentage : 100;
    // The slider is inverted: higher percentages give lower slider values. The product is taken in
    // 64 bits, and the clamp keeps percentages beyond the span on the slider.
    const std::int64_t value = kSliderSpan - (percentage * kSliderSpan) / kPercentageSpan;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, kSliderSpan));
}

std::int32_t SettingItemUserMessageSpeed::percentage() const {
    return speed_ ? speed_->percentage : 100;
}

void SettingItemUserMessageSpeed::setValue(std::int32_t value) {
    const std::int32_t v = std::clamp(value, 0, kSliderSpan);
    if (speed_) {
        // The inverse of getValue, with v already clamped into the slider range.
        speed_->percentage = ((kSliderSpan - v) * kPercentageSpan) / kSliderSpan;
    }
}

SettingItemVisualEffect::SettingItemVisualEffect(GraphCmdExecutor* graph)
    : SettingItemChoice(
          "VisualEffect", "",
          translatedCaptions("VisualEffect", {"SkipAlways", "Skippable", "NonSkippable"})),
      graph_(graph) {}

std::int32_t SettingItemVisualEffect::getValue() const {
    // Without an executor this reads 1, the "Skippable" choice.
    return graph_ ? graph_->getVisualEffect() : 1;
}

void SettingItemVisualEffect::setValue(std::int32_t value) {
    if (graph_) {
        graph_->setVisualEffect(value);
    }
}

SettingItemDefaultSaveLoadMethod::SettingItemDefaultSaveLoadMethod(std::int32_t* method)
    : SettingItemChoice("DefaultSaveLoadMethod", "",
                        translatedCaptions("DefaultSaveLoadMethod", {"Normal", "Quick"})),
      method_(method) {}

std::int32_t SettingItemDefaultSaveLoadMethod::getValue() const {
    // Any stored value other than 1 reads as 0; setValue stores only 0 or 1.
    return method_ != nullptr && *method_ == 1 ? 1 : 0;
}

void SettingItemDefaultSaveLoadMethod::setValue(std::int32_t value) {
    if (method_ != nullptr && (value == 0 || value == 1)) {
        *method_ = value;
    }
}

namespace {

// The commands of the right-click choices 0..2; 3 is no action.
constexpr std::array<const char*, 3> kRightClickCommands = {
    "Scenario.MainMenu", "Scenario.HideFrames", "Scenario.MessageHistory"};
constexpr std::int32_t kRightClickNoAction = 3;
constexpr std::int32_t kRightButtonKeyCode = 2; // "MouseRButton"

kelp::core::KeyStroke rightButtonStroke() {
    kelp::core::KeyStroke stroke;
    stroke.keyCode = kRightButtonKeyCode;
    stroke.modifiers = 0;
    stroke.onPress = true;
    return stroke;
}

// The index of the command in the table, or -1 for any other command.
std::int32_t rightClickChoice(const std::string& command) {
    for (std::size_t i = 0; i < kRightClickCommands.size(); ++i) {
        if (command == kRightClickCommands[i]) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

} // namespace

SettingItemRightClickCommand::SettingItemRightClickCommand()
    : SettingItemChoice("RightClickCommand", "",
                        translatedCaptions("RightClickCommand", {"MainMenu", "HideFrames",
                                                                 "MessageHistory", "NoAction"})) {}

std::int32_t SettingItemRightClickCommand::getValue() const {
    const kelp::core::KeyStroke stroke = rightButtonStroke();
    // The first binding in listing order that is a right-button press of one of the three commands
    // wins. Right-button bindings to other commands are ignored and read as no action.
    for (const auto& [command, bound] : kelp::rux::currentKeyCommandMap().listBindings()) {
        const std::int32_t choice = rightClickChoice(command);
        if (bound == stroke && choice >= 0) {
            return choice;
        }
    }
    return kRightClickNoAction;
}

void SettingItemRightClickCommand::setValue(std::int32_t value) {
    if (value < 0 || value > kRightClickNoAction) {
        return;
    }
    kelp::rux::KeyCommandMap& map = kelp::rux::currentKeyCommandMap();
    const kelp::core::KeyStroke stroke = rightButtonStroke();
    for (const char* command : kRightClickCommands) {
        // Repeats until removal fails, so duplicate bindings go as well. Right-button bindings to
        // other commands are left untouched.
        while (map.removeKeyStroke(command, stroke)) {
        }
    }
    if (value < kRightClickNoAction) {
        // Choice 3 leaves the right button unbound from all three commands.
        map.addKeyStroke(kRightClickCommands[static_cast<std::size_t>(value)], stroke);
    }
}

} // namespace nov
