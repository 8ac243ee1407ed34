/*
 * Builds the widgets of a settings page from a scenario option entry. GeneralConfigPanel::build
 * walks the entry's "Items" list: "-" opens a new category panel, words starting with "@" go to
 * addSpecial, and each known setting gets one SettingItemUI subclass chosen by its type. Each
 * SettingItemUI keeps a raw pointer to its setting item, listens to its own control and writes the
 * new value into the item on each matching change event. Every widget is made with makeComponent
 * under the panel passed to it, so categories stack under the page and settings under their
 * category.
 */
#include "product/generalconfigpanel.h"

#include "enginecore/settingitem.h"
#include "platform/text/messagecatalog.h"
#include "product/audioconfigpanel.h"
#include "scenario/qelreader.h"
#include "services/usersettingmanager.h"
#include "services/windows/messagepreview.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/textlabel.h"

namespace quavensys {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;

namespace {

// The style class shared by every setting panel; the subclasses give their child controls their
// own class names.
constexpr const char* kWidgetClass = "nov-config-setting-item-panel";

// A null key, such as an item with no caption for one end of its range, gives an empty text
// instead of a catalogue lookup.
std::string translatedOrEmpty(const char* key) {
    return key != nullptr ? kelp::MessageCatalog::translate(key) : std::string();
}

} // namespace

// --- SettingItemUI ---

SettingItemUI::SettingItemUI(nov::SettingItem* item, InputableComponent* parent)
    : Panel(parent, "panel_" + item->getName(), kWidgetClass), item_(item) {}

// Only the radio, slider and drop-down panels call this; the check box shows the title on the
// toggle itself.
void SettingItemUI::addNameLabel() {
    auto label = makeComponent<kelp::rux::TextLabel>(this, "name_" + item_->getName(),
                                                     "nov-config-setting-item-name");
    label->setText(item_->getTitle());
    label->repaint();
}

// --- radio buttons ---

SettingItemUIRadioButton::SettingItemUIRadioButton(nov::SettingItem* item,
                                                   InputableComponent* parent)
    : SettingItemUI(item, parent) {
    addNameLabel();
    // The row has an empty id and holds one button per integer from the item's minimum to its
    // maximum, both included; if the minimum exceeds the maximum no button is made.
    auto row = makeComponent<kelp::rux::Panel>(this, "", "nov-config-setting-item-radio-panel");
    // For minimum 0 and maximum 2 the buttons are "choice0", "choice1" and "choice2" at group
    // indices 0, 1 and 2, so a group index is always the value minus the minimum.
    for (std::int32_t i = item->getMin(); i <= item->getMax(); ++i) {
        auto button = makeComponent<kelp::rux::RadioButton>(row.get(), "choice" + std::to_string(i),
                                                            "nov-config-setting-item-radio-button");
        const char* caption = item->getChoiceCaption(i);
        button->setText(caption != nullptr ? caption : "");
        button->setVisible(true);
        // Inserting at count() appends, which keeps the group order equal to the value order.
        group_.insertButton(group_.count(), kelp::rux::shareButton(std::move(button)));
    }
    // Worked in 64 bits so the subtraction cannot overflow; value 5 with minimum 3 selects index
    // 2. A value below the minimum or past the last button selects nothing, and the button already
    // selected is not selected again.
    const std::int64_t c = std::int64_t(item->getValue()) - item->getMin();
    if (c >= 0 && c < group_.count() && c != group_.selectedIndex) {
        group_.buttons()[size_t(c)]->setSelected(true);
    }
    // No listener is attached yet while the initial selection is made.
    group_.addChangeListener(this);
}

SettingItemUIRadioButton::~SettingItemUIRadioButton() {
    // The listener goes first, so removing the buttons reaches no listener on an object being
    // destroyed.
    group_.removeChangeListener(this);
    group_.removeAllButtons();
}

void SettingItemUIRadioButton::onChange(const kelp::core::ChangeEvent& event) {
    // Only selection-index changes of this group count. event.value is the new index, mapped back
    // as minimum plus index: minimum 1 and index 2 store 3. A negative index or one past the
    // maximum leaves the item unchanged.
    if (event.source != &group_ || event.what != group_.selectedIndexCode) {
        return;
    }
    const std::int64_t v = std::int64_t(item_->getMin()) + event.value;
    if (event.value >= 0 && v >= item_->getMin() && v <= item_->getMax()) {
        item_->setValue(static_cast<std::int32_t>(v));
    }
}

// --- slider ---

SettingItemUISlider::SettingItemUISlider(nov::SettingItem* item, InputableComponent* parent)
    : SettingItemUI(item, parent) {
    addNameLabel();
    auto row = makeComponent<kelp::rux::Panel>(this, "", "nov-config-setting-item-slider-panel");
    makeComponent<kelp::rux::TextLabel>(row.get(), "", "nov-config-setting-item-slider-dec-text")
        ->setText(translatedOrEmpty(item->getMinCaption()));
    slider_ = makeComponent<kelp::rux::Slider>(row.get(), "slider_" + item->getName(),
                                               "nov-config-setting-item-slider");
    makeComponent<kelp::rux::TextLabel>(row.get(), "", "nov-config-setting-item-slider-inc-text")
        ->setText(translatedOrEmpty(item->getMaxCaption()));
    slider_->setVisible(true);
    slider_->setMinimum(item->getMin());
    slider_->setMaximum(item->getMax());
    slider_->setValue(item->getValue());
    // The range is taken in 64 bits. Ranges under 1000 step by 1; wider ones step by
    // range/1000*10, so 0..2000 steps by 20 with blocks of 40, and a range of 1500 steps by 10.
    // The block step is always twice the unit step.
    const std::int64_t range = std::int64_t(item->getMax()) - item->getMin();
    const auto unit = static_cast<std::int32_t>(range >= 1000 ? (range / 1000) * 10 : 1);
    slider_->setUnitIncrement(unit);
    slider_->setBlockIncrement(2 * unit);
    // Attached after setValue, so the initial position is not reported to onChange.
    slider_->addChangeListener(this);
}

void SettingItemUISlider::onChange(const kelp::core::ChangeEvent& event) {
    if (event.source == static_cast<kelp::rux::UIComponent*>(slider_.get()) &&
        event.what == kelp::rux::kValueChanged) {
        // The value is read back from the slider rather than taken from the event.
        item_->setValue(slider_->getValue());
    }
}

// --- check box ---

SettingItemUICheckbox::SettingItemUICheckbox(nov::SettingItem* item, InputableComponent* parent)
    : SettingItemUI(item, parent) {
    checkbox_ = makeComponent<kelp::rux::ToggleButton>(this, "checkbox_" + item->getName(),
                                                       "nov-config-setting-item-checkbox");
    checkbox_->setText(item->getTitle());
    checkbox_->repaint();
    // Any nonzero value counts as on; setSelected is called only when the toggle's state differs.
    const bool on = item->getValue() != 0;
    if (checkbox_->isSelected() != on) {
        checkbox_->setSelected(on);
    }
    checkbox_->addChangeListener(this);
}

void SettingItemUICheckbox::onChange(const kelp::core::ChangeEvent& event) {
    // event.what and event.value are bit masks: only events whose mask includes the selected bit
    // count, and that bit of event.value is stored as 1 or 0.
    if (event.source == static_cast<kelp::rux::AbstractButton*>(checkbox_.get()) &&
        (event.what & kelp::rux::kButtonSelected) != 0) {
        item_->setValue((event.value & kelp::rux::kButtonSelected) != 0 ? 1 : 0);
    }
}

// --- drop-down list ---

SettingItemUIDropDownListString::SettingItemUIDropDownListString(nov::SettingItem* item,
                                                                 InputableComponent* parent)
    : SettingItemUI(item, parent) {
    addNameLabel();
    list_ = makeComponent<kelp::rux::DropDownList>(this, "dropdown_" + item->getName(),
                                                   "nov-config-setting-item-dropdownlist");
    // Captions are added in choice order 0 up to the count; a null caption becomes an empty entry.
    for (std::int32_t i = 0; i < item->getStringChoiceCount(); ++i) {
        const char* caption = item->getChoiceCaption(i);
        list_->addItem(caption != nullptr ? caption : "");
    }
    // The selection is found by the item's current text, not by an index kept in the item.
    list_->setSelectedIndex(list_->indexOfItem(item->getString()));
    list_->addChangeListener(this);
}

void SettingItemUIDropDownListString::onChange(const kelp::core::ChangeEvent& event) {
    // Only a selection-set event from this list with a selected index below the item count is
    // taken, and the selected caption text, not its index, is stored.
    if (event.source == static_cast<kelp::rux::UIComponent*>(list_.get()) &&
        event.what == kelp::rux::kDropDownSelectionSet &&
        list_->getSelectedIndex() < list_->getItemCount()) {
        item_->setString(list_->getSelectedItem());
    }
}

// --- GeneralConfigPanel ---

GeneralConfigPanel::GeneralConfigPanel(InputableComponent* parent, std::string id,
                                       std::string className)
    : Panel(parent, std::move(id), std::move(className)) {}

kelp::rux::Panel* GeneralConfigPanel::newCategory() {
    // Ids run "<page id>-cat0", "-cat1" and so on; the counter is never reset, so each call on one
    // page gives a new id.
    auto category = makeComponent<kelp::rux::Panel>(
        this, id() + "-cat" + std::to_string(categoryCounter_), "nov-config-category-panel");
    ++categoryCounter_;
    return category.get();
}

void GeneralConfigPanel::build(const std::shared_ptr<nov::UserSettingManager>& settings,
                               const std::shared_ptr<nov::QelReader>& options,
                               const std::shared_ptr<nov::AudioManager>& audio,
                               const std::shared_ptr<nov::VirtualFontNameTable>& fonts,
                               const nov::QelOptionMapPtr& tabEntry) {
    // A null entry adds nothing; otherwise a first category exists before "Items" is looked up, so
    // an entry without that list leaves one empty category.
    if (!tabEntry) {
        return;
    }
    kelp::rux::Panel* category = newCategory();
    const nov::QelOptionTuplePtr items = nov::asTuple(nov::QelOptionMap::find("Items", tabEntry));
    if (!items) {
        return;
    }
    for (const nov::QelOptionPtr& node : items->items()) {
        // Entries that are not strings are skipped without ending the list.
        const nov::QelOptionStringPtr text = nov::asString(node);
        if (!text) {
            continue;
        }
        const std::string& name = text->text();
        if (name == "-") {
            category = newCategory();
            continue;
        }
        if (!name.empty() && name[0] == '@') {
            // The "@" is stripped, so "@AudioClasses" reaches addSpecial as "AudioClasses" with
            // the current category.
            addSpecial(name.substr(1), category, settings, options, audio, fonts);
            continue;
        }
        // A missing settings manager is treated like an unknown name.
        std::shared_ptr<nov::SettingItem> item = settings ? settings->findItem(name) : nullptr;
        if (!item) {
            // An unknown name ends the list.
            break;
        }
        // A setting of any other type adds no widget, and the loop goes on.
        switch (item->getType()) {
        case nov::SettingItemType::IntChoice:
            makeComponent<SettingItemUIRadioButton>(item.get(), category);
            break;
        case nov::SettingItemType::IntLinear:
            makeComponent<SettingItemUISlider>(item.get(), category);
            break;
        case nov::SettingItemType::IntBool:
            makeComponent<SettingItemUICheckbox>(item.get(), category);
            break;
        case nov::SettingItemType::StringChoice:
            makeComponent<SettingItemUIDropDownListString>(item.get(), category);
            break;
        default:
            break;
        }
    }
}

void GeneralConfigPanel::addSpecial(const std::string& word, kelp::rux::Panel* category,
                                    const std::shared_ptr<nov::UserSettingManager>& settings,
                                    const std::shared_ptr<nov::QelReader>& options,
                                    const std::shared_ptr<nov::AudioManager>& audio,
                                    const std::shared_ptr<nov::VirtualFontNameTable>& fonts) {
    if (word == "MessagePreview") {
        auto preview =
            makeComponent<nov::MessagePreviewPanel>(category, "", "nov-config-message-preview");
        preview->setSettingManager(settings);
        // All preview options come from the scenario's "ConfigWindow" map; a zero or negative
        // period, an empty font name or an empty message leave the preview's own values.
        const nov::QelOptionMapPtr config =
            nov::QelReader::getOptionMap(options.get(), "ConfigWindow");
        const std::int32_t period = nov::QelOptionMap::getInt("MessagePreviewPeriod", config, 0);
        if (period > 0) {
            preview->setCharInterval(period);
        }
        const std::string font =
            nov::QelOptionMap::getString("MessagePreviewVirtualFont", config, "");
        if (!font.empty()) {
            preview->setPreviewFont(fonts, font);
        }
        const std::string message =
            nov::QelOptionMap::getString("MessagePreviewMessage", config, "");
        if (!message.empty()) {
            preview->setPreviewText(message);
        }
        // The preview starts by itself unless "MessagePreviewManualMode" is nonzero.
        if (nov::QelOptionMap::getInt("MessagePreviewManualMode", config, 0) == 0 &&
            !preview->isRunning()) {
            preview->startPreview(500);
        }
    } else if (word == "MessagePreviewStart1" || word == "MessagePreviewStart2") {
        // Both start buttons say the translated "Preview"; they differ in style class and in
        // action command, 0 for the first and 1 for the second, and both send to this page.
        const bool first = word == "MessagePreviewStart1";
        auto button = makeComponent<nov::MessagePreviewControlButton>(
            category, "",
            first ? "nov-config-message-preview-start1" : "nov-config-message-preview-start2");
        button->setText(kelp::MessageCatalog::translate("Preview"));
        button->repaint();
        button->setActionCommand(first ? 0 : 1, 0, 0);
        button->setTarget(this);
    } else if (word == "AudioClasses") {
        // Any word other than the four handled here adds nothing.
        auto panel = makeComponent<AudioConfigPanel>(category, "", "nov-config-audio-panel");
        panel->build(options.get(), audio);
    }
}

} // namespace quavensys
