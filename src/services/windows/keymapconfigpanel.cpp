/*
 * Builds the key-binding settings panel: a list of the current map's bindings with Initialize and
 * Remove buttons, and an addition area where a command, a key, modifier toggles and a key-down
 * toggle make a new binding. Every change goes to the current key command map first and is then
 * mirrored into rows_, which stays index-for-index with the items of the current list; commands_
 * and keyCodes_ likewise stay parallel to the command and key lists. Buttons reach the panel
 * through onAction by command id. List selections reach it through onChange, which enables buttons
 * and scrolls the current list to matching rows.
 */
#include "services/windows/keymapconfigpanel.h"

#include "platform/text/messagecatalog.h"
#include "platform/window/keynames.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/textlabel.h"

#include <algorithm>
#include <tuple>

namespace nov {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::rux::KeyStroke;

namespace {

void setButtonEnabled(kelp::rux::AbstractButton& button, bool enabled) {
    // Repaints only when updateEnabled returns true, so unchanged buttons are not redrawn.
    if (button.updateEnabled(enabled)) {
        button.repaint();
    }
}

bool validSelection(const kelp::rux::ListBox& list) {
    const int32_t i = list.getSelectedIndex();
    // Covers both no selection (a negative index) and an index past the items.
    return i >= 0 && i < list.getItemCount();
}

const void* sourceOf(const kelp::rux::ListBox* list) {
    // event.source is compared against the list seen as UIComponent; with several bases a
    // static_cast to a base can shift the address, so the raw list pointer could fail to match.
    return static_cast<const kelp::rux::UIComponent*>(list);
}

} // namespace

bool compareBindingRows(const KeyBindingRow& a, const KeyBindingRow& b, std::int32_t sortMode) {
    if (sortMode == 0) {
        // Mode 0 orders by command name alone. Any other mode orders by key code, then modifiers,
        // then onPress, so key 13 comes before key 27 whatever the modifiers, and on a full tie
        // false onPress comes first.
        return a.command < b.command;
    }
    return std::tuple(a.stroke.keyCode, a.stroke.modifiers, a.stroke.onPress) <
           std::tuple(b.stroke.keyCode, b.stroke.modifiers, b.stroke.onPress);
}

std::string commandDisplayText(const kelp::rux::KeyCommand& command) {
    // A command's description wins; the translated name is the fallback.
    if (!command.description.empty()) {
        return command.description;
    }
    return kelp::MessageCatalog::translate(command.name.c_str());
}

KeyMapConfigPanel::KeyMapConfigPanel(InputableComponent* parent, std::string id,
                                     std::string className)
    : Panel(parent, std::move(id), std::move(className)) {
    buildContents();
}

KeyMapConfigPanel::~KeyMapConfigPanel() {
    // Lists that were never built are skipped.
    for (auto* list : {currentList_.get(), commandList_.get(), keyList_.get()}) {
        if (list != nullptr) {
            list->removeChangeListener(this);
        }
    }
}

Ref<kelp::rux::PushButton> KeyMapConfigPanel::makeButton(InputableComponent* parent,
                                                         const std::string& id, const char* caption,
                                                         std::int32_t command) {
    auto button = makeComponent<kelp::rux::PushButton>(parent, id, "");
    button->setText(kelp::MessageCatalog::translate(caption));
    button->repaint();
    button->setActionCommand(command, 0, 0);
    button->addActionListener(this);
    return button;
}

Ref<kelp::rux::ToggleButton> KeyMapConfigPanel::makeToggle(InputableComponent* parent,
                                                           const std::string& id,
                                                           const std::string& caption) {
    // Unlike makeButton, the caption is used untranslated; the caller translates it where needed.
    auto toggle = makeComponent<kelp::rux::ToggleButton>(parent, id, "");
    toggle->setText(caption);
    toggle->repaint();
    return toggle;
}

void KeyMapConfigPanel::buildContents() {
    auto current =
        makeComponent<kelp::rux::Panel>(this, "current-panel", "nov-config-keymap-current-panel");
    auto titles = makeComponent<kelp::rux::Panel>(current.get(), "current-list-title", "");
    commandTitle_ =
        makeButton(titles.get(), "current-list-title-command", "Command (Sort)", kSortByCommand);
    keyTitle_ = makeButton(titles.get(), "current-list-title-key", "Key stroke", kSortByKey);
    currentList_ = makeComponent<kelp::rux::ListBox>(current.get(), "current-list-box",
                                                     "nov-config-keymap-current-list-box");
    auto footer = makeComponent<kelp::rux::Panel>(current.get(), "current-footer", "");
    // The Initialize button is not kept: it needs no enabling and reports only through onAction.
    makeButton(footer.get(), "current-button-init", "Initialize", kInitialize);
    remove_ = makeButton(footer.get(), "current-button-remove", "Remove", kRemove);
    // Remove and Add start disabled; onChange enables them once a selection makes them usable.
    setButtonEnabled(*remove_, false);

    auto addition =
        makeComponent<kelp::rux::Panel>(this, "addition-panel", "nov-config-keymap-addition-panel");
    auto body = makeComponent<kelp::rux::Panel>(addition.get(), "addition-body",
                                                "nov-config-keymap-addition-body");
    auto commandColumn = makeComponent<kelp::rux::Panel>(body.get(), "addition-command", "");
    makeComponent<kelp::rux::TextLabel>(commandColumn.get(), "addition-command-title", "")
        ->setText(kelp::MessageCatalog::translate("Choice Command:"));
    commandList_ =
        makeComponent<kelp::rux::ListBox>(commandColumn.get(), "addition-command-list", "");
    auto keyColumn = makeComponent<kelp::rux::Panel>(body.get(), "addition-key", "");
    makeComponent<kelp::rux::TextLabel>(keyColumn.get(), "addition-key-title", "")
        ->setText(kelp::MessageCatalog::translate("Choice Key:"));
    keyList_ = makeComponent<kelp::rux::ListBox>(keyColumn.get(), "addition-key-list", "");
    auto modifiers = makeComponent<kelp::rux::Panel>(body.get(), "addition-modifier", "");
    ctrl_ = makeToggle(modifiers.get(), "addition-modifier-ctrl", "Ctrl");
    shift_ = makeToggle(modifiers.get(), "addition-modifier-shift", "Shift");
    alt_ = makeToggle(modifiers.get(), "addition-modifier-alt", "Alt");
    press_ = makeToggle(modifiers.get(), "addition-modifier-press",
                        kelp::MessageCatalog::translate("Action on key down"));
    // The new stroke's onPress follows this toggle, so it starts on.
    press_->setSelected(true);
    auto additionFooter = makeComponent<kelp::rux::Panel>(addition.get(), "addition-footer", "");
    add_ = makeButton(additionFooter.get(), "addition-button-add", "Add", kAdd);
    setButtonEnabled(*add_, false);

    // onChange uses all three lists and both buttons, which all exist by this point.
    currentList_->addChangeListener(this);
    commandList_->addChangeListener(this);
    keyList_->addChangeListener(this);

    fillCommandList();
    fillKeyList();
    // Fills the current list and sets the title captions; no relayout is asked for here.
    setSortMode(0, false);
}

void KeyMapConfigPanel::fillCommandList() {
    kelp::rux::KeyCommandRegistry& registry = kelp::rux::KeyCommandRegistry::instance();
    for (const std::string& name : kelp::rux::currentKeyCommandMap().getCommandNames()) {
        // A command is pushed even when getOrCreate yields null, so commands_[i] always matches
        // item i; its name then stands as the text.
        std::shared_ptr<kelp::rux::KeyCommand> command = registry.getOrCreate(name);
        commandList_->addItem(command ? commandDisplayText(*command) : name);
        commands_.push_back(std::move(command));
    }
    commandList_->layoutItems();
}

void KeyMapConfigPanel::fillKeyList() {
    const auto& names = kelp::core::keyNameTable();
    for (int32_t code = 0; code < kelp::core::kKeyCodeCount; ++code) {
        // Codes with an empty name get no item, so keyCodes_[i], not i itself, is the code of item
        // i.
        if (!names[size_t(code)].empty()) {
            keyList_->addItem(std::string(names[size_t(code)]));
            keyCodes_.push_back(code);
        }
    }
    keyList_->layoutItems();
}

std::string KeyMapConfigPanel::rowCommandText(const std::string& name) const {
    std::shared_ptr<kelp::rux::KeyCommand> command =
        kelp::rux::KeyCommandRegistry::instance().find(name);
    return command ? commandDisplayText(*command) : name;
}

void KeyMapConfigPanel::refreshCurrentList(bool relayout) {
    rows_.clear();
    // rows_ is rebuilt in the order listBindings returns; only mode 1 re-sorts it.
    for (auto& [name, stroke] : kelp::rux::currentKeyCommandMap().listBindings()) {
        rows_.push_back(KeyBindingRow{name, stroke});
    }
    if (sortMode_ == 1) {
        // A stable sort keeps that order among rows with equal strokes.
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const KeyBindingRow& a, const KeyBindingRow& b) {
                             return compareBindingRows(a, b, 1);
                         });
    }
    currentList_->removeAllItems();
    // Scrolls back to the top before refilling.
    currentList_->scrollbar()->getTrack()->setValue(0, true);
    for (const KeyBindingRow& row : rows_) {
        // Passing the current count as the index appends each row, keeping item i equal to
        // rows_[i].
        currentList_->addTwoColumnItem(rowCommandText(row.command),
                                       kelp::rux::formatKeyStroke(row.stroke),
                                       currentList_->getItemCount(), false);
    }
    if (relayout) {
        currentList_->layoutItems();
    }
}

void KeyMapConfigPanel::setSortMode(std::int32_t mode, bool relayout) {
    sortMode_ = mode;
    refreshCurrentList(relayout);
    // The "(Sort)" suffix marks the column of the active mode.
    commandTitle_->setText(
        kelp::MessageCatalog::translate(mode == 0 ? "Command (Sort)" : "Command"));
    commandTitle_->repaint();
    keyTitle_->setText(
        kelp::MessageCatalog::translate(mode == 1 ? "Key stroke (Sort)" : "Key stroke"));
    keyTitle_->repaint();
}

void KeyMapConfigPanel::removeSelectedBinding() {
    if (!validSelection(*currentList_)) {
        return;
    }
    const int32_t index = currentList_->getSelectedIndex();
    // Guards against the list holding more items than rows_.
    if (size_t(index) >= rows_.size()) {
        return;
    }
    const KeyBindingRow row = rows_[size_t(index)];
    // The row and item go only when the map really removed the stroke.
    if (!kelp::rux::currentKeyCommandMap().removeKeyStroke(row.command, row.stroke)) {
        return;
    }
    rows_.erase(rows_.begin() + index);
    currentList_->removeItem(index, true);
}

void KeyMapConfigPanel::addBinding() {
    if (!validSelection(*commandList_) || !validSelection(*keyList_)) {
        return;
    }
    const auto commandIndex = size_t(commandList_->getSelectedIndex());
    if (commandIndex >= commands_.size() || !commands_[commandIndex] ||
        commands_[commandIndex]->name.empty()) {
        return;
    }
    const std::string name = commands_[commandIndex]->name;
    // The key code comes back from the item's name through keyCodeFromName rather than keyCodes_;
    // a negative result adds nothing.
    const int32_t keyCode =
        kelp::core::keyCodeFromName(keyList_->getItemText(keyList_->getSelectedIndex()));
    if (keyCode < 0) {
        return;
    }
    KeyStroke stroke;
    stroke.keyCode = keyCode;
    // Each selected toggle adds its modifier bit; none selected gives 0.
    stroke.modifiers = (ctrl_->isSelected() ? kelp::core::kKeyModCtrl : 0) |
                       (alt_->isSelected() ? kelp::core::kKeyModAlt : 0) |
                       (shift_->isSelected() ? kelp::core::kKeyModShift : 0);
    stroke.onPress = press_->isSelected();
    // A stroke the map refuses leaves rows_ and the list untouched.
    if (!kelp::rux::currentKeyCommandMap().addKeyStroke(name, stroke)) {
        return;
    }
    const KeyBindingRow row{name, stroke};
    // Finds the first row not ordered before the new one and inserts there, ahead of equal rows:
    // in mode 0 with rows A and C, a new B lands at index 1.
    auto at = std::find_if(rows_.begin(), rows_.end(), [&](const KeyBindingRow& r) {
        return !compareBindingRows(r, row, sortMode_);
    });
    const auto index = int32_t(at - rows_.begin());
    rows_.insert(at, row);
    currentList_->addTwoColumnItem(rowCommandText(name), kelp::rux::formatKeyStroke(stroke), index,
                                   true);
    currentList_->setSelectedIndex(index);
    // The key and modifiers are cleared for the next binding; the command selection stays.
    resetAdditionInputs();
}

void KeyMapConfigPanel::resetAdditionInputs() {
    keyList_->clearSelection();
    for (auto* toggle : {ctrl_.get(), shift_.get(), alt_.get()}) {
        toggle->setSelected(false);
    }
    press_->setSelected(true);
}

void KeyMapConfigPanel::resetToDefaults() {
    // Replaces the whole current map; the sort mode is kept for the rebuilt list.
    kelp::rux::setCurrentKeyCommandMap(kelp::rux::defaultKeyCommandMap());
    refreshCurrentList(true);
}

void KeyMapConfigPanel::onAction(const kelp::core::ActionEvent& event) {
    switch (event.command) {
    case kRemove:
        removeSelectedBinding();
        break;
    case kAdd:
        addBinding();
        break;
    case kInitialize:
        resetToDefaults();
        break;
    case kSortByCommand:
        setSortMode(0, true);
        break;
    case kSortByKey:
        setSortMode(1, true);
        break;
    default:
        break;
    }
}

void KeyMapConfigPanel::onChange(const kelp::core::ChangeEvent& event) {
    // Any event from the current list, not only a selection change, updates the Remove button.
    if (event.source == sourceOf(currentList_.get())) {
        setButtonEnabled(*remove_, validSelection(*currentList_));
        return;
    }
    const bool fromKeys = event.source == sourceOf(keyList_.get());
    const bool fromCommands = event.source == sourceOf(commandList_.get());
    if ((!fromKeys && !fromCommands) || event.what != kelp::rux::kListSelectionChanged) {
        return;
    }
    setButtonEnabled(*add_, validSelection(*commandList_) && validSelection(*keyList_));
    // In key order, picking a key scrolls to the first row with that key code; in command order,
    // picking a command scrolls to its first row.
    if (fromKeys && sortMode_ == 1 && validSelection(*keyList_)) {
        const auto k = size_t(keyList_->getSelectedIndex());
        const int32_t code = k < keyCodes_.size() ? keyCodes_[k] : -1;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].stroke.keyCode == code) {
                currentList_->scrollToItem(int32_t(i), true);
                break;
            }
        }
    } else if (fromCommands && sortMode_ == 0 && validSelection(*commandList_)) {
        const auto c = size_t(commandList_->getSelectedIndex());
        if (c < commands_.size() && commands_[c]) {
            for (size_t i = 0; i < rows_.size(); ++i) {
                if (rows_[i].command == commands_[c]->name) {
                    currentList_->scrollToItem(int32_t(i), true);
                    break;
                }
            }
        }
    }
}

} // namespace nov
