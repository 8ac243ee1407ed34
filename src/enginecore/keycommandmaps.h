#pragma once

#include "platform/window/keynames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nov {

// A key event as the key-command maps match it: kind 0 key down, 1 key up (any other kind
// matches nothing), key code and modifier bits (kKeyMod...).
struct KeyCommandEvent {
    std::int32_t kind = 0;
    std::int32_t keyCode = 0;
    std::uint32_t modifiers = 0;
};

// What the engine needs of the UI toolkit's key-command maps: the default map that start-up
// fills, the current map that key events are matched against, and the registry of key-command
// names with their descriptions. The UI toolkit provides it.
class KeyCommandMaps {
public:
    virtual ~KeyCommandMaps() = default;
    // Adds the command without strokes to the default map when it is absent.
    virtual void addCommand(const std::string& name) = 0;
    // Appends the stroke to the command's strokes in the default map (the command is added when
    // absent).
    virtual void addKeyStroke(const std::string& name, const kelp::core::KeyStroke& stroke) = 0;
    // Registers the command name with its description; an empty name is ignored.
    virtual void registerKeyCommand(const std::string& name, const std::string& description) = 0;
    // The names of the commands of the current map bound to a stroke that the event matches.
    virtual std::vector<std::string> findCommandsForKeyEvent(const KeyCommandEvent& event) = 0;
};

} // namespace nov
