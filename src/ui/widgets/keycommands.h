#pragma once

#include "platform/window/keynames.h"
#include "screen/inputevents.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelp::rux {

// A key code (an index into the key-name table; -1 for an invalid stroke), modifier bits (1
// Shift, 2 Alt, 4 Ctrl) and whether it acts on key down.
using KeyStroke = kelp::core::KeyStroke;

inline constexpr KeyStroke kInvalidKeyStroke{-1, 0, true};

// "Ctrl+", "Shift+", "Alt+" as set, "/" for a stroke acting on key up, then the key's name or
// "(unknown keycode)".
std::string formatKeyStroke(const KeyStroke& stroke);
// The text form back into a stroke; kInvalidKeyStroke when it does not parse. The last name
// gives the key (-1 when unknown); every name before it must be Shift, Ctrl or Alt.
KeyStroke parseKeyStroke(std::string_view text);

// What a key event is matched by: kind 0 key down, 1 key up (others never match), key code and
// modifier bits.
struct KeyStrokeEvent {
    int32_t kind = 0;
    int32_t keyCode = 0;
    uint32_t modifiers = 0;
};
KeyStrokeEvent toKeyStrokeEvent(const kelp::imagecompo::KeyEvent& event);

// Whether the stroke matches the event: equal key codes, equal modifiers apart from the key's
// own modifier bit, and key down exactly when the stroke acts on key down.
bool keyStrokeMatches(const KeyStroke& stroke, const KeyStrokeEvent& event);

// Command names (ordered byte by byte) with the strokes bound to each, in order of addition and
// without duplicates.
class KeyCommandMap {
public:
    void addCommand(const std::string& name);
    // Appends the stroke unless it is already bound to the command; true when appended.
    bool addKeyStroke(const std::string& name, const KeyStroke& stroke);
    // Removes the first equal stroke; true when one was removed.
    bool removeKeyStroke(const std::string& name, const KeyStroke& stroke);
    // The strokes of the command; null when the command is absent.
    const std::vector<KeyStroke>* getBindings(const std::string& name) const;
    std::vector<std::string> getCommandNames() const;
    std::vector<std::pair<std::string, KeyStroke>> listBindings() const;
    bool empty() const { return commands_.empty(); }
    size_t commandCount() const { return commands_.size(); }

    friend bool operator==(const KeyCommandMap&, const KeyCommandMap&) = default;

private:
    std::map<std::string, std::vector<KeyStroke>> commands_;
};

// The process-wide maps: the default map (empty at first) and the current map (a copy of the
// default map made at its first use).
KeyCommandMap& defaultKeyCommandMap();
KeyCommandMap& currentKeyCommandMap();
// Makes the current map from the default map when it does not exist yet.
void initCurrentKeyCommandMap();
// Replaces the current map's contents by a copy of map.
void setCurrentKeyCommandMap(const KeyCommandMap& map);
// Forgets both maps and every registered command, so that tests start from nothing.
void resetKeyCommandsForTesting();

// Registers the ten "Basic." commands and binds their default strokes in the map.
void addDefaultKeyBindings(KeyCommandMap& map);

bool keyEventMatchesCommand(const KeyStrokeEvent& event, const KeyCommandMap& map,
                            const std::string& name);
bool keyEventMatchesCommand(const kelp::imagecompo::KeyEvent& event, const KeyCommandMap& map,
                            const std::string& name);
// keyEventMatchesCommand against the current map.
bool isKeyCommand(const std::string& name, const kelp::imagecompo::KeyEvent& event);
// Every command of the map with a stroke matching the event, in map order.
std::vector<std::string> findCommandsForKeyEvent(const KeyCommandMap& map,
                                                 const KeyStrokeEvent& event);
std::vector<std::string> findCommandsForKeyEvent(const KeyCommandMap& map,
                                                 const kelp::imagecompo::KeyEvent& event);

// The names of the default commands.
inline constexpr const char* kBasicEnter = "Basic.Enter";
inline constexpr const char* kBasicEscape = "Basic.Escape";
inline constexpr const char* kBasicDirUp = "Basic.DirUp";
inline constexpr const char* kBasicDirDown = "Basic.DirDown";
inline constexpr const char* kBasicDirLeft = "Basic.DirLeft";
inline constexpr const char* kBasicDirRight = "Basic.DirRight";
inline constexpr const char* kBasicHome = "Basic.Home";
inline constexpr const char* kBasicEnd = "Basic.End";
inline constexpr const char* kBasicFocusNext = "Basic.FocusNext";
inline constexpr const char* kBasicFocusPrev = "Basic.FocusPrev";

// A named key command with the text shown for it.
struct KeyCommand {
    std::string name;
    std::string description;
};

// The process-wide registry of key commands.
class KeyCommandRegistry {
public:
    static KeyCommandRegistry& instance();
    std::shared_ptr<KeyCommand> getOrCreate(const std::string& name);
    std::shared_ptr<KeyCommand> find(const std::string& name) const;
    void clear() { commands_.clear(); }

private:
    KeyCommandRegistry() = default;
    std::map<std::string, std::shared_ptr<KeyCommand>> commands_;
};

// Registers the command (an empty name is ignored), replacing an earlier description.
void registerKeyCommand(const std::string& name, const std::string& description);

} // namespace kelp::rux
