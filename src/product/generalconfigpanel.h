#pragma once

#include "platform/frame/eventmessage.h"
#include "scenario/qeloption.h"
#include "screen/ref.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/uicomponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::rux {
class DropDownList;
class Slider;
} // namespace kelp::rux
namespace nov {
class AudioManager;
class QelReader;
class SettingItem;
class UserSettingManager;
class VirtualFontNameTable;
} // namespace nov

namespace quavensys {

// The panel of one user setting: the control its type calls for, writing every change straight
// into the item. The user setting manager keeps the item alive while the window exists.
class SettingItemUI : public kelp::rux::Panel {
public:
    SettingItemUI(nov::SettingItem* item, kelp::imagecompo::InputableComponent* parent);
    // The item's title in a label ("name_" + the item's name).
    void addNameLabel();
    nov::SettingItem* item() const { return item_; }

protected:
    nov::SettingItem* item_;
};

// A choice: one radio button per value from the item's minimum to its maximum.
class SettingItemUIRadioButton : public SettingItemUI, public kelp::core::ChangeListener {
public:
    SettingItemUIRadioButton(nov::SettingItem* item, kelp::imagecompo::InputableComponent* parent);
    ~SettingItemUIRadioButton() override;
    void onChange(const kelp::core::ChangeEvent& event) override;
    kelp::rux::ButtonGroup& group() { return group_; }

private:
    kelp::rux::ButtonGroup group_;
};

// A number in the item's range on a slider between the catalogue texts of its two ends.
class SettingItemUISlider : public SettingItemUI, public kelp::core::ChangeListener {
public:
    SettingItemUISlider(nov::SettingItem* item, kelp::imagecompo::InputableComponent* parent);
    void onChange(const kelp::core::ChangeEvent& event) override;
    kelp::rux::Slider* slider() const { return slider_.get(); }

private:
    kelp::imagecompo::Ref<kelp::rux::Slider> slider_;
};

// A switch: a check box captioned with the item's title.
class SettingItemUICheckbox : public SettingItemUI, public kelp::core::ChangeListener {
public:
    SettingItemUICheckbox(nov::SettingItem* item, kelp::imagecompo::InputableComponent* parent);
    void onChange(const kelp::core::ChangeEvent& event) override;
    kelp::rux::ToggleButton* checkbox() const { return checkbox_.get(); }

private:
    kelp::imagecompo::Ref<kelp::rux::ToggleButton> checkbox_;
};

// A text chosen from the item's list in a drop-down list.
class SettingItemUIDropDownListString : public SettingItemUI, public kelp::core::ChangeListener {
public:
    SettingItemUIDropDownListString(nov::SettingItem* item,
                                    kelp::imagecompo::InputableComponent* parent);
    void onChange(const kelp::core::ChangeEvent& event) override;
    kelp::rux::DropDownList* list() const { return list_.get(); }

private:
    kelp::imagecompo::Ref<kelp::rux::DropDownList> list_;
};

// A "General" page of the configuration window: category panels holding one widget per setting
// named in the tab entry's "Items" list, and the special entries "@MessagePreview",
// "@MessagePreviewStart1", "@MessagePreviewStart2" and "@AudioClasses".
class GeneralConfigPanel : public kelp::rux::Panel {
public:
    GeneralConfigPanel(kelp::imagecompo::InputableComponent* parent, std::string id,
                       std::string className);

    void build(const std::shared_ptr<nov::UserSettingManager>& settings,
               const std::shared_ptr<nov::QelReader>& options,
               const std::shared_ptr<nov::AudioManager>& audio,
               const std::shared_ptr<nov::VirtualFontNameTable>& fonts,
               const nov::QelOptionMapPtr& tabEntry);
    // A new category panel (id: this panel's id + "-cat" + counter) as the last child.
    kelp::rux::Panel* newCategory();

private:
    void addSpecial(const std::string& word, kelp::rux::Panel* category,
                    const std::shared_ptr<nov::UserSettingManager>& settings,
                    const std::shared_ptr<nov::QelReader>& options,
                    const std::shared_ptr<nov::AudioManager>& audio,
                    const std::shared_ptr<nov::VirtualFontNameTable>& fonts);

    std::int32_t categoryCounter_ = 0;
};

} // namespace quavensys
