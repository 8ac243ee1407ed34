#include "ui/widgets/keybindingstore.h"

#include "platform/text/log.h"
#include "platform/util/registrykey.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace kelp::rux {

namespace {

// Bindings read from a store at most.
constexpr int kMaxStoredBindings = 9999;
// Written in place of the bindings when the player saves a map without any, so that a key the
// player emptied on purpose is told apart from a values file that was emptied or cut short.
constexpr const char* kNoBindingsValue = "nobindings";

std::string bindingValueName(int index) {
    return "bind" + std::to_string(index);
}

} // namespace

void RuxKeyCommandMaps::addCommand(const std::string& name) {
    defaultKeyCommandMap().addCommand(name);
}

void RuxKeyCommandMaps::addKeyStroke(const std::string& name, const kelp::core::KeyStroke& stroke) {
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

bool saveKeyBindings(kelp::util::AppSettings& store, const KeyCommandMap& map) {
    kelp::util::RegistryKey& key = store.registryKey();
    if (!key.isOpen()) {
        return false;
    }
    key.beginChanges();
    int index = 0;
    for (const auto& [name, stroke] : map.listBindings()) {
        store.writeString(bindingValueName(index), name + ":" + formatKeyStroke(stroke));
        ++index;
    }
    key.deleteValue(bindingValueName(index));
    // Written even without a binding, so that the next start finds the file and keeps none.
    if (index == 0) {
        store.writeInt(kNoBindingsValue, 1);
    } else {
        key.deleteValue(kNoBindingsValue);
    }
    // Bindings of an earlier, longer map would be read back after these: they go.
    for (const std::string& name : key.valueNames()) {
        const std::string_view digits =
            std::string_view(name).substr(std::min<size_t>(4, name.size()));
        if (name.rfind("bind", 0) == 0 && !digits.empty() &&
            digits.find_first_not_of("0123456789") == std::string_view::npos &&
            (digits.size() > 9 || std::stoi(std::string(digits)) >= index)) {
            key.deleteValue(name);
        }
    }
    return key.commitChanges();
}

KeyCommandMap loadKeyBindings(kelp::util::AppSettings& store, const KeyCommandMap& defaults) {
    KeyCommandMap map;
    kelp::util::RegistryKey& key = store.registryKey();
    if (!key.isOpen()) {
        return map;
    }
    // The player always writes the file of its key, so a key without a readable one was
    // damaged or emptied by hand: the default bindings apply rather than none at all.
    if (!key.hasReadableValues()) {
        kelp::core::log(2, "The key bindings in %s cannot be read; the default key bindings apply.",
                        key.folder().c_str());
        return map;
    }
    for (const std::string& name : defaults.getCommandNames()) {
        map.addCommand(name);
    }
    int read = 0;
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
        ++read;
    }
    // Only a key the player saved without bindings holds none: any other key without a readable
    // binding (a values file emptied by hand or cut short, a damaged first entry) would leave no
    // key for Enter or Escape, so the defaults apply.
    if (read == 0 && !store.hasValue(kNoBindingsValue)) {
        kelp::core::log(2,
                        "The key bindings in %s hold no binding; the default key bindings apply.",
                        key.folder().c_str());
        return {};
    }
    return map;
}

} // namespace kelp::rux
