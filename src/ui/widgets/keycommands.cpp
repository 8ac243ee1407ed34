/*
 * Turns key strokes to and from text, matches them against key events, and keeps per-command
 * stroke lists together with a process-wide default map, current map and registry of command
 * descriptions. Matching runs from an event through toKeyStrokeEvent, then keyStrokeMatches for
 * each stroke bound to a command, and findCommandsForKeyEvent repeats that for every command name.
 * The current map is created as a copy of the default map at its first use, so strokes added to
 * the default map after that do not reach it. addDefaultKeyBindings writes both to the registry
 * and to the map it is given.
 */
#include "ui/widgets/keycommands.h"

#include <algorithm>

namespace kelp::rux {

namespace {

// Key codes of the three modifier keys; parseKeyStroke accepts only these before the last name,
// and ownModifier maps each to its modifier bit.
constexpr int kKeyShift = 16;
constexpr int kKeyCtrl = 17;
constexpr int kKeyAlt = 18;

// The modifier bit of a modifier key itself.
uint32_t ownModifier(int32_t keyCode) {
    switch (keyCode) {
    case kKeyShift:
        return kelp::core::kKeyModShift;
    case kKeyAlt:
        return kelp::core::kKeyModAlt;
    case kKeyCtrl:
        return kelp::core::kKeyModCtrl;
    default:
        return 0;
    }
}

} // namespace

// Modifiers always come out in the order Ctrl, Shift, Alt, whatever their bits; for example Shift
// and Ctrl on a key-up stroke give "Ctrl+Shift+/" followed by the key's name.
std::string formatKeyStroke(const KeyStroke& stroke) {
    std::string text;
    if ((stroke.modifiers & kelp::core::kKeyModCtrl) != 0) {
        text += "Ctrl+";
    }
    if ((stroke.modifiers & kelp::core::kKeyModShift) != 0) {
        text += "Shift+";
    }
    if ((stroke.modifiers & kelp::core::kKeyModAlt) != 0) {
        text += "Alt+";
    }
    if (!stroke.onPress) {
        text += "/";
    }
    const std::string_view name = kelp::core::keyName(stroke.keyCode);
    if (name.empty()) {
        text += "(unknown keycode)";
    } else {
        text += name;
    }
    return text;
}

KeyStroke parseKeyStroke(std::string_view text) {
    if (text.empty()) {
        return kInvalidKeyStroke;
    }
    // Parts between runs of "+".
    std::vector<std::string_view> parts;
    size_t start = 0;
    bool endsWithSeparator = false;
    // Empty parts are skipped, so "Ctrl++X" splits like "Ctrl+X" and a leading "+" is ignored, but
    // any text ending in "+" (including "+" alone) is rejected.
    while (start <= text.size()) {
        const size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        if (plus > start) {
            parts.push_back(text.substr(start, plus - start));
        }
        start = plus + 1;
        if (start == text.size()) {
            endsWithSeparator = true;
            break;
        }
    }
    if (endsWithSeparator || parts.empty()) {
        return kInvalidKeyStroke;
    }
    uint32_t modifiers = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        bool onPress = true;
        // The "/" prefix is stripped from every part, but only the last part's flag is used; on a
        // modifier part it has no effect.
        if (!part.empty() && part.front() == '/') {
            part.remove_prefix(1);
            onPress = false;
        }
        const int code = kelp::core::keyCodeFromName(part);
        // The last part becomes the key even when its name is unknown (code -1), and it may itself
        // be Shift, Ctrl or Alt, giving a stroke for the modifier key alone.
        if (i + 1 == parts.size()) {
            return KeyStroke{code, modifiers, onPress};
        }
        // Repeating a modifier is harmless because the bits are ORed; any other key before the
        // last part makes the text invalid.
        if (code == kKeyShift || code == kKeyCtrl || code == kKeyAlt) {
            modifiers |= ownModifier(code);
        } else {
            return kInvalidKeyStroke;
        }
    }
    return kInvalidKeyStroke;
}

KeyStrokeEvent toKeyStrokeEvent(const kelp::imagecompo::KeyEvent& event) {
    return KeyStrokeEvent{event.kind, event.code, uint32_t(event.modifiers)};
}

bool keyStrokeMatches(const KeyStroke& stroke, const KeyStrokeEvent& event) {
    if (event.kind != kelp::imagecompo::kKeyDown && event.kind != kelp::imagecompo::kKeyUp) {
        return false;
    }
    if (stroke.keyCode != event.keyCode) {
        return false;
    }
    // The key's own bit is masked out on both sides, so a stroke {kKeyShift, 0, key down} matches
    // a Shift key-down event whether or not that event already reports the Shift bit.
    const uint32_t own = ownModifier(stroke.keyCode);
    return (stroke.modifiers & ~own) == (event.modifiers & ~own) &&
           stroke.onPress == (event.kind == kelp::imagecompo::kKeyDown);
}

// --- Maps ---

void KeyCommandMap::addCommand(const std::string& name) {
    // try_emplace leaves an existing command's strokes untouched and only adds an empty list when
    // the name is new.
    commands_.try_emplace(name);
}

bool KeyCommandMap::addKeyStroke(const std::string& name, const KeyStroke& stroke) {
    // operator[] creates the command when it is absent, so adding a stroke also adds the command.
    std::vector<KeyStroke>& list = commands_[name];
    if (std::find(list.begin(), list.end(), stroke) != list.end()) {
        return false;
    }
    list.push_back(stroke);
    return true;
}

// Unlike addKeyStroke, an absent command is not created here.
bool KeyCommandMap::removeKeyStroke(const std::string& name, const KeyStroke& stroke) {
    auto it = commands_.find(name);
    if (it == commands_.end()) {
        return false;
    }
    auto s = std::find(it->second.begin(), it->second.end(), stroke);
    if (s == it->second.end()) {
        return false;
    }
    it->second.erase(s);
    return true;
}

// The pointer refers into the map's own storage; do not keep it across changes that replace the
// map's contents, such as setCurrentKeyCommandMap.
const std::vector<KeyStroke>* KeyCommandMap::getBindings(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

// Names come out in std::map order, ascending byte by byte.
std::vector<std::string> KeyCommandMap::getCommandNames() const {
    std::vector<std::string> names;
    names.reserve(commands_.size());
    for (const auto& [name, strokes] : commands_) {
        names.push_back(name);
    }
    return names;
}

// Pairs are grouped by command name in ascending order, with each command's strokes in the order
// added; commands with no strokes add nothing.
std::vector<std::pair<std::string, KeyStroke>> KeyCommandMap::listBindings() const {
    std::vector<std::pair<std::string, KeyStroke>> list;
    for (const auto& [name, strokes] : commands_) {
        for (const KeyStroke& s : strokes) {
            list.emplace_back(name, s);
        }
    }
    return list;
}

namespace {

// currentMap stays null until initCurrentKeyCommandMap first runs.
struct GlobalMaps {
    KeyCommandMap defaultMap;
    std::unique_ptr<KeyCommandMap> currentMap;
};

GlobalMaps& globalMaps() {
    // Constructed on the first call, so both maps exist before any caller can touch them.
    static GlobalMaps maps;
    return maps;
}

} // namespace

KeyCommandMap& defaultKeyCommandMap() {
    return globalMaps().defaultMap;
}

void initCurrentKeyCommandMap() {
    GlobalMaps& g = globalMaps();
    // The copy is taken only once; later calls leave the current map alone even when the default
    // map has changed.
    if (!g.currentMap) {
        g.currentMap = std::make_unique<KeyCommandMap>(g.defaultMap);
    }
}

KeyCommandMap& currentKeyCommandMap() {
    initCurrentKeyCommandMap();
    return *globalMaps().currentMap;
}

void setCurrentKeyCommandMap(const KeyCommandMap& map) {
    KeyCommandMap& current = currentKeyCommandMap();
    // Passing the current map itself skips the copy; the call still creates the current map from
    // the defaults first when it does not exist yet.
    if (&map != &current) {
        current = map;
    }
}

void resetKeyCommandsForTesting() {
    GlobalMaps& g = globalMaps();
    g.defaultMap = KeyCommandMap();
    // With currentMap reset, the next currentKeyCommandMap copies the now empty default map.
    g.currentMap.reset();
    KeyCommandRegistry::instance().clear();
}

void addDefaultKeyBindings(KeyCommandMap& map) {
    for (const char* name : {kBasicEnter, kBasicEscape, kBasicDirUp, kBasicDirDown,
                             kBasicDirLeft, kBasicDirRight, kBasicHome, kBasicEnd,
                             kBasicFocusNext, kBasicFocusPrev}) {
        // Registering with an empty description replaces any description already set for these
        // commands.
        registerKeyCommand(name, "");
    }
    struct Binding {
        const char* command;
        int32_t code;
        uint32_t modifiers;
    };
    // Every entry acts on key down; FocusPrev reuses FocusNext's key code with Shift added, and
    // every other entry has no modifiers.
    static constexpr Binding kBindings[] = {
        {kBasicEnter, 13, 0},      {kBasicEnter, 288, 0},      {kBasicEnter, 320, 0},
        {kBasicEscape, 27, 0},     {kBasicEscape, 289, 0},     {kBasicEscape, 321, 0},
        {kBasicDirLeft, 37, 0},    {kBasicDirLeft, 272, 0},    {kBasicDirLeft, 304, 0},
        {kBasicDirUp, 38, 0},      {kBasicDirUp, 273, 0},      {kBasicDirUp, 305, 0},
        {kBasicDirRight, 39, 0},   {kBasicDirRight, 274, 0},   {kBasicDirRight, 306, 0},
        {kBasicDirDown, 40, 0},    {kBasicDirDown, 275, 0},    {kBasicDirDown, 307, 0},
        {kBasicHome, 36, 0},       {kBasicEnd, 35, 0},         {kBasicFocusNext, 9, 0},
        {kBasicFocusPrev, 9, kelp::core::kKeyModShift},
    };
    for (const Binding& b : kBindings) {
        // Duplicates are skipped by addKeyStroke, so calling this twice on one map leaves each
        // stroke list unchanged.
        map.addKeyStroke(b.command, KeyStroke{b.code, b.modifiers, true});
    }
}

bool keyEventMatchesCommand(const KeyStrokeEvent& event, const KeyCommandMap& map,
                            const std::string& name) {
    // Returns early for other event kinds, before the map lookup, although keyStrokeMatches would
    // reject them too.
    if (event.kind != kelp::imagecompo::kKeyDown && event.kind != kelp::imagecompo::kKeyUp) {
        return false;
    }
    const std::vector<KeyStroke>* strokes = map.getBindings(name);
    if (strokes == nullptr) {
        return false;
    }
    return std::any_of(strokes->begin(), strokes->end(),
                       [&event](const KeyStroke& s) { return keyStrokeMatches(s, event); });
}

bool keyEventMatchesCommand(const kelp::imagecompo::KeyEvent& event, const KeyCommandMap& map,
                            const std::string& name) {
    return keyEventMatchesCommand(toKeyStrokeEvent(event), map, name);
}

bool isKeyCommand(const std::string& name, const kelp::imagecompo::KeyEvent& event) {
    return keyEventMatchesCommand(event, currentKeyCommandMap(), name);
}

std::vector<std::string> findCommandsForKeyEvent(const KeyCommandMap& map,
                                                 const KeyStrokeEvent& event) {
    std::vector<std::string> names;
    if (event.kind != kelp::imagecompo::kKeyDown && event.kind != kelp::imagecompo::kKeyUp) {
        return names;
    }
    // Iterating over a copy of the names makes the result follow the map's ascending name order.
    for (const auto& name : map.getCommandNames()) {
        if (keyEventMatchesCommand(event, map, name)) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::string> findCommandsForKeyEvent(const KeyCommandMap& map,
                                                 const kelp::imagecompo::KeyEvent& event) {
    return findCommandsForKeyEvent(map, toKeyStrokeEvent(event));
}

// --- Registry ---

KeyCommandRegistry& KeyCommandRegistry::instance() {
    static KeyCommandRegistry registry;
    return registry;
}

std::shared_ptr<KeyCommand> KeyCommandRegistry::getOrCreate(const std::string& name) {
    // operator[] inserts a null pointer for a new name, which is then filled; holders of the
    // shared pointer see later description changes.
    std::shared_ptr<KeyCommand>& entry = commands_[name];
    if (!entry) {
        entry = std::make_shared<KeyCommand>(KeyCommand{name, std::string()});
    }
    return entry;
}

// Looks up without creating, unlike getOrCreate.
std::shared_ptr<KeyCommand> KeyCommandRegistry::find(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : it->second;
}

void registerKeyCommand(const std::string& name, const std::string& description) {
    if (name.empty()) {
        return;
    }
    KeyCommandRegistry::instance().getOrCreate(name)->description = description;
}

} // namespace kelp::rux
