#pragma once

#include "enginecore/keycommandmaps.h"

#include <cstdint>
#include <string_view>

namespace nov {

class UserCmdManager;

// What the key-command sender needs to know of the game-screen component that an input event
// is for.
class KeyCmdComponent {
public:
    virtual ~KeyCmdComponent() = default;
    virtual bool hasKeyboardFocus() const = 0;
};

// A key event of the game screen: kind 0 key down, 1 key up, 2 character.
struct KeyCmdKeyEvent {
    KeyCmdComponent* component = nullptr;
    std::int32_t kind = 0;
    std::int32_t keyCode = 0;
    bool repeat = false;
    std::uint32_t modifiers = 0; // kKeyMod...
};

// A routed mouse event of the game screen.
struct KeyCmdMouseEvent {
    KeyCmdComponent* component = nullptr;
    std::uint32_t modifiers = 0; // kKeyMod...
    // Positive away from the user; 0 except for the wheel.
    std::int32_t wheelDelta = 0;
    // Set when a command ran.
    bool handled = false;
};

// Makes every user command a key command named "Scenario." followed by the command's name,
// reads the scenario's initial key bindings, and runs the user commands whose key commands are
// bound to a key, mouse button, wheel turn or joystick button used on the game screen. The
// mouse buttons are the key codes 1 (left), 2 (right) and 4 (middle), the wheel 256 (away from
// the user) and 257 (towards the user, and no turn).
class KeyCmdSender {
public:
    static constexpr std::string_view kPrefix = "Scenario.";

    KeyCmdSender(UserCmdManager& commands, KeyCommandMaps& maps)
        : commands_(commands), maps_(maps) {}

    // Adds "Scenario." + name of every user command to the default map (a name already there
    // keeps its strokes) and registers it, described by the translations of "Scenario." and of
    // the name.
    void registerScenarioKeyCommands();

    // Binds one "InitialKeyMap" entry: key names joined by "+" (modifiers "Ctrl", "Shift",
    // "Alt" first, the key last; a "/" before the key makes the stroke act on release), a colon,
    // the key-command name. Malformed entries are ignored.
    void addInitialKeyBinding(std::string_view entry);

    // Runs the scenario commands bound to the stroke: by exclusive group, greatest first; after
    // an exclusive command ran, commands of lower groups are left out. Disabled and running
    // commands are passed over. True when one ran.
    bool sendKeyCommands(std::int32_t keyCode, bool pressed, KeyCmdComponent* component,
                         std::uint32_t modifiers);
    // Whether a scenario command is bound to the stroke; runs nothing.
    bool hasScenarioCommand(std::int32_t keyCode, bool pressed, KeyCmdComponent* component,
                            std::uint32_t modifiers);

    // ---- the game screen's routed mouse events (bubbling)
    void onLeftButtonDown(KeyCmdMouseEvent& event) { mouse(event, 1, true); }
    void onLeftButtonUp(KeyCmdMouseEvent& event) { mouse(event, 1, false); }
    void onRightButtonDown(KeyCmdMouseEvent& event) { mouse(event, 2, true); }
    void onRightButtonUp(KeyCmdMouseEvent& event) { mouse(event, 2, false); }
    void onMiddleButtonDown(KeyCmdMouseEvent& event) { mouse(event, 4, true); }
    void onMiddleButtonUp(KeyCmdMouseEvent& event) { mouse(event, 4, false); }
    void onMouseWheel(KeyCmdMouseEvent& event);

    // ---- the game screen's key events
    // Act only for an event whose component holds the keyboard focus; a repeated key down of
    // Ctrl does nothing.
    void onKeyDown(const KeyCmdKeyEvent& event);
    void onKeyUp(const KeyCmdKeyEvent& event);
    // Asked synchronously during key dispatch: whether the stroke is the sender's.
    bool handleKeyStroke(const KeyCmdKeyEvent& event);

private:
    void mouse(KeyCmdMouseEvent& event, std::int32_t keyCode, bool pressed);

    UserCmdManager& commands_;
    KeyCommandMaps& maps_;
};

} // namespace nov
