#pragma once

#include "platform/frame/eventmessage.h"
#include "screen/ref.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/uicomponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {
class ListBox;
class PushButton;
class TextLabel;
class ToggleButton;
} // namespace kelp::rux

namespace nov {

// One binding of the current key-command map: a command and one of its strokes.
struct KeyBindingRow {
    std::string command;
    kelp::rux::KeyStroke stroke;
};

// The order of the rows: sort mode 0 by command name only; sort mode 1 by key code, then the
// modifier bits, then strokes acting on release before those acting on press. True when a
// comes before b.
bool compareBindingRows(const KeyBindingRow& a, const KeyBindingRow& b, std::int32_t sortMode);

// What the player reads for a key command: its description, else its name translated.
std::string commandDisplayText(const kelp::rux::KeyCommand& command);

// The "Key" page of the configuration window: every binding of the current key-command map in
// a two-column list sortable by command or by key stroke, Remove for the selected binding, Add
// for a binding made of a chosen command, a chosen key, the Ctrl, Shift and Alt toggles and the
// "Action on key down" toggle, and Initialize for the default bindings. Every change goes
// straight into the current map and takes effect at once.
class KeyMapConfigPanel : public kelp::rux::Panel,
                          public kelp::core::ActionListener,
                          public kelp::core::ChangeListener {
public:
    // Command numbers of the panel's buttons.
    enum Command : std::int32_t {
        kRemove = 1,
        kAdd = 2,
        kInitialize = 3,
        kSortByCommand = 4,
        kSortByKey = 5,
    };

    KeyMapConfigPanel(kelp::imagecompo::InputableComponent* parent, std::string id,
                      std::string className);
    ~KeyMapConfigPanel() override;

    void onAction(const kelp::core::ActionEvent& event) override;
    void onChange(const kelp::core::ChangeEvent& event) override;

    void setSortMode(std::int32_t mode, bool relayout);
    void removeSelectedBinding();
    void addBinding();
    void resetToDefaults();

    std::int32_t sortMode() const { return sortMode_; }
    const std::vector<KeyBindingRow>& rows() const { return rows_; }
    kelp::rux::ListBox* currentList() const { return currentList_.get(); }
    kelp::rux::ListBox* commandList() const { return commandList_.get(); }
    kelp::rux::ListBox* keyList() const { return keyList_.get(); }
    kelp::rux::ToggleButton* ctrlToggle() const { return ctrl_.get(); }
    kelp::rux::ToggleButton* shiftToggle() const { return shift_.get(); }
    kelp::rux::ToggleButton* altToggle() const { return alt_.get(); }
    kelp::rux::ToggleButton* pressToggle() const { return press_.get(); }
    kelp::rux::PushButton* removeButton() const { return remove_.get(); }
    kelp::rux::PushButton* addButton() const { return add_.get(); }
    kelp::rux::PushButton* commandTitle() const { return commandTitle_.get(); }
    kelp::rux::PushButton* keyTitle() const { return keyTitle_.get(); }
    const std::vector<std::int32_t>& keyCodes() const { return keyCodes_; }

private:
    void buildContents();
    void fillCommandList();
    void fillKeyList();
    void refreshCurrentList(bool relayout);
    void resetAdditionInputs();
    std::string rowCommandText(const std::string& name) const;
    kelp::imagecompo::Ref<kelp::rux::PushButton>
    makeButton(kelp::imagecompo::InputableComponent* parent, const std::string& id,
               const char* caption, std::int32_t command);
    kelp::imagecompo::Ref<kelp::rux::ToggleButton>
    makeToggle(kelp::imagecompo::InputableComponent* parent, const std::string& id,
               const std::string& caption);

    kelp::imagecompo::Ref<kelp::rux::ListBox> currentList_;
    kelp::imagecompo::Ref<kelp::rux::ListBox> commandList_;
    kelp::imagecompo::Ref<kelp::rux::ListBox> keyList_;
    kelp::imagecompo::Ref<kelp::rux::ToggleButton> ctrl_;
    kelp::imagecompo::Ref<kelp::rux::ToggleButton> shift_;
    kelp::imagecompo::Ref<kelp::rux::ToggleButton> alt_;
    kelp::imagecompo::Ref<kelp::rux::ToggleButton> press_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> remove_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> add_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> commandTitle_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> keyTitle_;
    std::vector<KeyBindingRow> rows_;
    std::vector<std::shared_ptr<kelp::rux::KeyCommand>> commands_;
    std::vector<std::int32_t> keyCodes_;
    std::int32_t sortMode_ = 0;
};

} // namespace nov
