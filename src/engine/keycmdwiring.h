#pragma once

#include "enginecore/keycmdsender.h"
#include "screen/inputablecomponent.h"

#include <memory>

namespace kelp::util {
class AppSettings;
}

namespace nov {

class ComponentHolder;

// The category of the settings key that holds the key bindings.
inline constexpr const char* kKeyBindingsCategory = "keybindings";

// Carries the game screen's key events and mouse buttons to the key-command sender: registered
// with the screen's input component for its key events and for the tunnelling lists of the
// button and wheel events.
class KeyCmdInputListener {
public:
    explicit KeyCmdInputListener(KeyCmdSender& sender);
    ~KeyCmdInputListener();
    KeyCmdInputListener(const KeyCmdInputListener&) = delete;
    KeyCmdInputListener& operator=(const KeyCmdInputListener&) = delete;

    // Registers with the component (each list unless already there); a previous component is
    // left first.
    void attach(kelp::imagecompo::InputableComponent* component);
    void detach();

private:
    class Keys;
    class Mouse;
    KeyCmdSender& sender_;
    std::unique_ptr<Keys> keys_;
    std::unique_ptr<Mouse> mouse_;
    kelp::imagecompo::ComponentHandle<kelp::imagecompo::InputableComponent> component_;
};

// Creates the user-command manager (when there is none), the engine's view of the key-command
// maps and the key-command sender, publishes the user commands as key commands and binds the
// scenario's "InitialKeyMap".
void wireKeyCommands(ComponentHolder& holder);
// The bindings stored in the settings store become the current key-command map when there are
// any; otherwise the current map is the default map.
void loadStoredKeyBindings(ComponentHolder& holder);
// Writes the current key-command map into the store (the "keybindings" key opened for
// writing); false when it could not be written.
bool saveStoredKeyBindings(kelp::util::AppSettings& store);

} // namespace nov
