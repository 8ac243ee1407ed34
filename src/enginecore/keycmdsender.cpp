/*
 * Turns every user command into a key command named with the "Scenario." prefix, binds strokes
 * read from initial key-binding entries, and runs the matching user commands when the game screen
 * reports a key, mouse-button or wheel event. The two setup calls fill the key-command maps. The
 * event handlers then pass key code, press or release, and modifiers to sendKeyCommands.
 * sendKeyCommands asks the maps for matching names, strips the prefix, looks up the user commands
 * and starts them by exclusive group. hasScenarioCommand does the same lookup without running
 * anything.
 */
#include "enginecore/keycmdsender.h"

#include "enginecore/usercmd.h"
#include "platform/text/messagecatalog.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace nov {

namespace {

// Key code whose auto-repeated key downs onKeyDown drops.
constexpr std::int32_t kCtrlKey = 17;

// substr clamps to the name's length, so a name shorter than the prefix gives a shorter view and
// fails the comparison.
bool hasPrefix(std::string_view name) {
    return name.substr(0, KeyCmdSender::kPrefix.size()) == KeyCmdSender::kPrefix;
}

} // namespace

void KeyCmdSender::registerScenarioKeyCommands() {
    // The prefix is translated once and put before each translated name, e.g. command "Save" gets
    // translate("Scenario.") + translate("Save").
    const std::string prefixTitle = kelp::MessageCatalog::translate(std::string(kPrefix).c_str());
    for (const auto& command : commands_.getCmds()) {
        const std::string& name = command->getName();
        const std::string keyCommand = std::string(kPrefix) + name;
        const std::string description = prefixTitle + kelp::MessageCatalog::translate(name.c_str());
        maps_.addCommand(keyCommand);
        maps_.registerKeyCommand(keyCommand, description);
    }
}

void KeyCmdSender::addInitialKeyBinding(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    // Without a colon, or with nothing after it, there is no command name. Example:
    // "Ctrl+Shift+F5:Scenario.Quick" gives stroke "Ctrl+Shift+F5" and command "Scenario.Quick".
    if (colon == std::string_view::npos || colon + 1 == entry.size()) {
        return;
    }
    const std::string command(entry.substr(colon + 1));
    const std::string_view stroke = entry.substr(0, colon);

    std::uint32_t modifiers = 0;
    bool haveKey = false;
    kelp::core::KeyStroke key;
    std::size_t pos = 0;
    // Runs of separators are skipped, so "Ctrl + A" parses like "Ctrl+A".
    const auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '+' || c == ':'; };
    while (pos < stroke.size()) {
        if (isSeparator(stroke[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < stroke.size() && !isSeparator(stroke[end])) {
            ++end;
        }
        std::string_view word = stroke.substr(pos, end - pos);
        pos = end;
        bool onRelease = false;
        if (word.front() == '/') {
            onRelease = true;
            word.remove_prefix(1);
        }
        const int code = kelp::core::keyCodeFromName(word);
        if (code < 0) {
            return; // an unknown key name spoils the entry
        }
        // Only the word that ends the stroke text is the key; every earlier word must be a
        // modifier. In "Ctrl+A", Ctrl sets kKeyModCtrl and A becomes the key.
        if (end == stroke.size()) {
            haveKey = true;
            // The modifiers field is left 0 here and filled in after the loop, once every modifier
            // word has been seen.
            key = {code, 0, !onRelease};
            continue;
        }
        std::uint32_t bit = 0;
        if (word == "Shift") {
            bit = kelp::core::kKeyModShift;
        } else if (word == "Alt") {
            bit = kelp::core::kKeyModAlt;
        } else if (word == "Ctrl") {
            bit = kelp::core::kKeyModCtrl;
        } else {
            return; // only modifiers may stand before the key
        }
        // A "/" before a modifier only drops that modifier's bit; it does not make the stroke act
        // on release.
        if (!onRelease) {
            modifiers |= bit;
        }
    }
    if (haveKey) {
        key.modifiers = modifiers;
        maps_.addKeyStroke(command, key);
    }
}

bool KeyCmdSender::sendKeyCommands(std::int32_t keyCode, bool pressed,
                                   KeyCmdComponent* /*component*/, std::uint32_t modifiers) {
    // A press becomes event kind 0 and a release kind 1, as KeyCommandEvent expects.
    const std::vector<std::string> names =
        maps_.findCommandsForKeyEvent({pressed ? 0 : 1, keyCode, modifiers});
    std::vector<std::shared_ptr<UserCmd>> found;
    for (const std::string& name : names) {
        if (!hasPrefix(name)) {
            continue;
        }
        // The text after the prefix is the user command's name; names with no user command are
        // dropped.
        if (auto command = commands_.findCmd(std::string_view(name).substr(kPrefix.size()))) {
            found.push_back(std::move(command));
        }
    }
    // stable_sort keeps the maps' order among commands of the same group.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a->getExclusiveGroup() > b->getExclusiveGroup();
    });
    // Starting at the lowest value excludes nothing until an exclusive command runs. Groups 5, 5,
    // 3 with the first one exclusive: the threshold becomes 5, the second 5 still runs, and the 3
    // hits the break.
    std::int32_t threshold = INT32_MIN;
    bool ran = false;
    for (const auto& command : found) {
        const std::int32_t group = command->getExclusiveGroup();
        if (group < threshold) {
            break;
        }
        // A command that fails to start neither counts as run nor raises the threshold.
        if (!command->start()) {
            continue; // disabled or running: passed over
        }
        ran = true;
        if (command->isExclusive()) {
            threshold = group;
        }
    }
    return ran;
}

bool KeyCmdSender::hasScenarioCommand(std::int32_t keyCode, bool pressed,
                                      KeyCmdComponent* /*component*/, std::uint32_t modifiers) {
    const std::vector<std::string> names =
        maps_.findCommandsForKeyEvent({pressed ? 0 : 1, keyCode, modifiers});
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return hasPrefix(name); });
}

void KeyCmdSender::mouse(KeyCmdMouseEvent& event, std::int32_t keyCode, bool pressed) {
    // handled is only ever set, never cleared, and only when a command ran.
    if (sendKeyCommands(keyCode, pressed, event.component, event.modifiers)) {
        event.handled = true;
    }
}

void KeyCmdSender::onMouseWheel(KeyCmdMouseEvent& event) {
    // A delta of 0 counts as the negative wheel code. The wheel has no release, so it is always a
    // press.
    mouse(event,
          event.wheelDelta > 0 ? kelp::core::kKeyMouseWheelPositive
                               : kelp::core::kKeyMouseWheelNegative,
          true);
}

void KeyCmdSender::onKeyDown(const KeyCmdKeyEvent& event) {
    if (event.component == nullptr || !event.component->hasKeyboardFocus()) {
        return;
    }
    // Only Ctrl's repeats are dropped; repeats of other keys run their commands again.
    if (event.repeat && event.keyCode == kCtrlKey) {
        return;
    }
    sendKeyCommands(event.keyCode, true, event.component, event.modifiers);
}

void KeyCmdSender::onKeyUp(const KeyCmdKeyEvent& event) {
    if (event.component == nullptr || !event.component->hasKeyboardFocus()) {
        return;
    }
    sendKeyCommands(event.keyCode, false, event.component, event.modifiers);
}

bool KeyCmdSender::handleKeyStroke(const KeyCmdKeyEvent& event) {
    // Kinds other than 0 and 1 (such as 2, a character) are never claimed.
    if (event.kind != 0 && event.kind != 1) {
        return false;
    }
    return hasScenarioCommand(event.keyCode, event.kind == 0, event.component, event.modifiers);
}

} // namespace nov
