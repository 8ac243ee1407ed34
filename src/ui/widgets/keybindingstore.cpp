#include "ui/widgets/keybindingstore.h"

#include "platform/util/registrykey.h"

#include <string>

namespace kelp::rux {

namespace {

// Bindings read from a store at most.
constexpr int kMaxStoredBindings = 9999;

std::string bindingValueName(int index) {
    return "bind" + std::to_string(index);
}

} // namespace

void RuxKeyCommandMaps::addCommand(const std::string& name) {
    defaultKeyCommandMap().addCommand(name);
}

void RuxKeyCommandMaps::addKeyStroke(const std::string& name,
                                     const kelp::core::KeyStroke& stroke) {
    defaultKeyCommandMap().addKeyStroke(name, stroke);
}

void RuxKeyCommandMaps::registerKeyCommand(const std::string& name,
                                           const std::string& description) {
    kelp::rux::registerKeyCommand(name, description);
}

std::vector<std::string>
RuxKeyCommandMaps::findCommandsForKeyEvent(const nov::KeyCommandEvent& event) {
    return kelp::rux::findCommandsForKeyEvent(
        currentKeyCommandMap(), KeyStrokeEvent{event.kind, event.keyCode, event.modifiers});
}

void saveKeyBindings(kelp::util::AppSettings& store, const KeyCommandMap& map) {
    if (!store.registryKey().isOpen()) {
        return;
    }
    int index = 0;
    for (const auto& [name, stroke] : map.listBindings()) {
        store.writeString(bindingValueName(index), name + ":" + formatKeyStroke(stroke));
        ++index;
    }
}

KeyCommandMap loadKeyBindings(kelp::util::AppSettings& store, const KeyCommandMap& defaults) {
    KeyCommandMap map;
    if (!store.registryKey().isOpen()) {
        return map;
    }
    for (const std::string& name : defaults.getCommandNames()) {
        map.addCommand(name);
    }
    for (int i = 0; i < kMaxStoredBindings; ++i) {
        const std::string valueName = bindingValueName(i);
        if (!store.hasValue(valueName)) {
            break;
        }
        const std::string entry = store.readString(valueName, "");
        const size_t colon = entry.find(':');
        if (colon == std::string::npos) {
            break;
        }
        const KeyStroke stroke = parseKeyStroke(std::string_view(entry).substr(colon + 1));
        if (stroke.keyCode < 0) {
            break;
        }
        map.addKeyStroke(entry.substr(0, colon), stroke);
    }
    return map;
}

} // namespace kelp::rux
