/*
 * Holds the application's settings and moves their values between the settings store and the
 * items, and builds the scenario's own settings from the option tree. makeScenarioSettingItems
 * makes integer items from "SettingItemAny"; makeRemapSettingItems makes choice views that resolve
 * their source by name in a manager, so the sources must be added first. loadSettings reads the
 * store and may drop forced items, and saveSettings writes the persistent ones back. A remap item
 * keeps only a weak reference to its source.
 */
#include "services/usersettingmanager.h"

#include "platform/text/log.h"
#include "platform/util/appsettings.h"
#include "platform/util/registrykey.h"

#include <algorithm>

namespace nov {

// Null items are dropped; names are not checked for duplicates, so findItem returns the earliest.
void UserSettingManager::addItem(std::shared_ptr<SettingItem> item) {
    if (item) {
        items_.push_back(std::move(item));
    }
}

std::shared_ptr<SettingItem> UserSettingManager::findItem(const std::string& name) const {
    for (const auto& item : items_) {
        if (item->getName() == name) {
            return item;
        }
    }
    return nullptr;
}

namespace {

// The forced status of an item: the option map named like it inside "SettingItemForcedStatus";
// null when either map is missing or the child is of another kind.
QelOptionMapPtr findChildOptionMap(const QelOptionMapPtr& map, const std::string& name) {
    return map ? asMap(QelOptionMap::find(name, map)) : nullptr;
}

} // namespace

// Forced entries are looked up per item name; items without one get a null status, and the reads
// below then use their fallbacks: Changeable 1 and the item's current value.
void UserSettingManager::loadSettings(kelp::util::AppSettings& store,
                                      const QelOptionMapPtr& options) {
    const QelOptionMapPtr forced =
        options ? asMap(QelOptionMap::find("SettingItemForcedStatus", options)) : nullptr;
    std::vector<std::shared_ptr<SettingItem>> kept;
    kept.reserve(items_.size());
    for (const auto& item : items_) {
        // Non-persistent items such as remap views are neither read nor forced and always stay.
        if (!item->isPersistent()) {
            kept.push_back(item);
            continue;
        }
        const std::string& name = item->getName();
        const QelOptionMapPtr status = findChildOptionMap(forced, name);
        const bool changeable = QelOptionMap::getInt("Changeable", status, 1) != 0;
        const SettingItemType type = item->getType();
        if (isIntegerSettingType(type)) {
            std::int32_t value = QelOptionMap::getInt("DefaultValue", status, item->getValue());
            if (changeable) {
                value = store.readInt(name, value);
            }
            // Range check before writing: with a range 0..10 a stored 15 is ignored and the item
            // keeps its value; a forced DefaultValue is checked the same way.
            if (item->getMin() <= value && value <= item->getMax()) {
                item->setValue(value);
            }
        } else if (type == SettingItemType::String || type == SettingItemType::StringChoice) {
            std::string value = QelOptionMap::getString("DefaultValue", status, item->getString());
            if (changeable) {
                value = store.readString(name, value);
            }
            // Text values have no range and are taken as read.
            item->setString(value);
        }
        // Unchangeable items leave the list after their value is set, so later lookups miss them
        // and saveSettings does not write them.
        if (changeable) {
            kept.push_back(item);
        }
    }
    // Building a new list keeps the registration order of the items that stay.
    items_ = std::move(kept);
}

// The writes are grouped between beginChanges and commitChanges, whose result is returned; items
// of other types are not written.
bool UserSettingManager::saveSettings(kelp::util::AppSettings& store) {
    kelp::util::RegistryKey& key = store.registryKey();
    if (!key.isOpen()) {
        return false;
    }
    key.beginChanges();
    for (const auto& item : items_) {
        if (!item->isPersistent()) {
            continue;
        }
        const SettingItemType type = item->getType();
        if (isIntegerSettingType(type)) {
            store.writeInt(item->getName(), item->getValue());
        } else if (type == SettingItemType::String || type == SettingItemType::StringChoice) {
            store.writeString(item->getName(), item->getString());
        }
    }
    return key.commitChanges();
}

SettingItemAnyInt::SettingItemAnyInt(std::string name, SettingItemType kind, std::int32_t initial,
                                     std::string title, std::int32_t minimum, std::int32_t maximum,
                                     std::string minCaption, std::string maxCaption)
    : SettingItemInt(std::move(name), std::move(title)), kind_(kind), minimum_(minimum),
      maximum_(maximum), minCaption_(std::move(minCaption)), maxCaption_(std::move(maxCaption)),
      value_(initial) {}

SettingItemAnyInt::SettingItemAnyInt(std::string name, std::int32_t initial, std::string title,
                                     std::vector<std::string> choices)
    : SettingItemInt(std::move(name), std::move(title)), kind_(SettingItemType::IntChoice),
      choices_(std::move(choices)), value_(initial) {}

// Out-of-range writes are ignored silently; an accepted one always notifies, even with an
// unchanged value, which makes bound layer attributes rewrite.
void SettingItemAnyInt::setValue(std::int32_t value) {
    if (value < getMin() || value > getMax()) {
        return;
    }
    value_ = value;
    setChanged();
    notifyObservers();
}

// Choice items span 0..captions-1 (3 captions: 0..2), switches 0..1, sliders their own bounds.
std::int32_t SettingItemAnyInt::getMin() const {
    return kind_ == SettingItemType::IntLinear ? minimum_ : 0;
}

std::int32_t SettingItemAnyInt::getMax() const {
    switch (kind_) {
    case SettingItemType::IntChoice:
        return static_cast<std::int32_t>(choices_.size()) - 1;
    case SettingItemType::IntLinear:
        return maximum_;
    case SettingItemType::IntBool:
        return 1;
    default:
        return 0;
    }
}

const char* SettingItemAnyInt::getChoiceCaption(std::int32_t index) const {
    if (kind_ != SettingItemType::IntChoice || index < 0 ||
        static_cast<std::size_t>(index) >= choices_.size()) {
        return "";
    }
    return choices_[static_cast<std::size_t>(index)].c_str();
}

// Rows [0,10) and [10,20) with a source value of 12 give 1; a value of 25 matches no row and gives
// 0, like the first row.
std::int32_t SettingItemRemapIntChoice::getValue() const {
    const std::shared_ptr<SettingItem> source = source_.lock();
    if (!source) {
        return 0;
    }
    const std::int32_t value = source->getValue();
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        if (choices_[i].lower <= value && value < choices_[i].upper) {
            return static_cast<std::int32_t>(i);
        }
    }
    return 0;
}

// Writes the row's value, not its index, and only when the source's range allows it; observers of
// the source then hear of the change.
void SettingItemRemapIntChoice::setValue(std::int32_t index) {
    const std::shared_ptr<SettingItem> source = source_.lock();
    if (!source || index < 0 || static_cast<std::size_t>(index) >= choices_.size()) {
        return;
    }
    const std::int32_t value = choices_[static_cast<std::size_t>(index)].value;
    if (source->getMin() <= value && value <= source->getMax()) {
        source->setValue(value);
    }
}

const char* SettingItemRemapIntChoice::getChoiceCaption(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= choices_.size()) {
        return "";
    }
    return choices_[static_cast<std::size_t>(index)].caption.c_str();
}

namespace {

// The entries of the list "Items" of an option map of the root that are maps, in order.
std::vector<QelOptionMapPtr> itemMapsOf(const QelOptionMapPtr& root, const char* option) {
    // A missing option or "Items" list gives no entries; elements that are not maps are skipped.
    std::vector<QelOptionMapPtr> entries;
    const QelOptionMapPtr map = root ? asMap(QelOptionMap::find(option, root)) : nullptr;
    const QelOptionTuplePtr items = map ? asTuple(QelOptionMap::find("Items", map)) : nullptr;
    if (items) {
        for (const QelOptionPtr& element : items->items()) {
            if (QelOptionMapPtr entry = asMap(element)) {
                entries.push_back(std::move(entry));
            }
        }
    }
    return entries;
}

} // namespace

std::vector<std::shared_ptr<SettingItemAnyInt>>
makeScenarioSettingItems(const QelOptionMapPtr& root) {
    std::vector<std::shared_ptr<SettingItemAnyInt>> made;
    // Entries need an Id and a Title; an unknown Type makes nothing, and a switch ignores Min and
    // Max.
    for (const QelOptionMapPtr& entry : itemMapsOf(root, "SettingItemAny")) {
        const std::string id = QelOptionMap::getString("Id", entry, "");
        const std::string title = QelOptionMap::getString("Title", entry, "");
        if (id.empty() || title.empty()) {
            continue;
        }
        const std::string type = QelOptionMap::getString("Type", entry, "");
        const std::int32_t initial = QelOptionMap::getInt("Default", entry, 0);
        if (type == "IntLinear") {
            made.push_back(std::make_shared<SettingItemAnyInt>(
                id, SettingItemType::IntLinear, initial, title,
                QelOptionMap::getInt("Min", entry, 0), QelOptionMap::getInt("Max", entry, 0),
                QelOptionMap::getString("CaptionMin", entry, ""),
                QelOptionMap::getString("CaptionMax", entry, "")));
        } else if (type == "IntBool") {
            made.push_back(std::make_shared<SettingItemAnyInt>(id, SettingItemType::IntBool,
                                                               initial, title, 0, 0, "", ""));
        } else if (type == "IntChoice") {
            // Captions stop at the first element that is not text; with none the entry makes no
            // item.
            std::vector<std::string> captions;
            if (const QelOptionTuplePtr choices = asTuple(QelOptionMap::find("Choices", entry))) {
                for (const QelOptionPtr& choice : choices->items()) {
                    const QelOptionStringPtr text = asString(choice);
                    if (!text) {
                        break;
                    }
                    captions.push_back(text->text());
                }
            }
            if (!captions.empty()) {
                made.push_back(
                    std::make_shared<SettingItemAnyInt>(id, initial, title, std::move(captions)));
            }
        }
    }
    return made;
}

std::vector<std::shared_ptr<SettingItemRemapIntChoice>>
makeRemapSettingItems(const QelOptionMapPtr& root, const UserSettingManager& settings) {
    std::vector<std::shared_ptr<SettingItemRemapIntChoice>> made;
    for (const QelOptionMapPtr& entry : itemMapsOf(root, "SettingItemRemap")) {
        const std::string id = QelOptionMap::getString("Id", entry, "");
        const std::string title = QelOptionMap::getString("Title", entry, "");
        const std::string sourceName = QelOptionMap::getString("Source", entry, "");
        if (id.empty() || title.empty() || sourceName.empty()) {
            continue;
        }
        // The source is looked up at call time, so it must already be registered.
        const std::shared_ptr<SettingItem> source = settings.findItem(sourceName);
        if (!source || QelOptionMap::getString("Type", entry, "") != "IntChoice") {
            continue;
        }
        auto item = std::make_shared<SettingItemRemapIntChoice>(id, title, source);
        if (const QelOptionTuplePtr rows = asTuple(QelOptionMap::find("Choices", entry))) {
            for (const QelOptionPtr& rowOption : rows->items()) {
                const QelOptionMapPtr row = asMap(rowOption);
                // Non-map rows are skipped, but a row without a Name ends the list.
                if (!row) {
                    continue;
                }
                SettingItemRemapIntChoice::Choice choice;
                choice.caption = QelOptionMap::getString("Name", row, "");
                if (choice.caption.empty()) {
                    break;
                }
                choice.value = QelOptionMap::getInt("Value", row, 0);
                // Without bounds a row matches only its own Value: Value 5 gives the range [5,6).
                choice.lower = QelOptionMap::getInt("Lower", row, choice.value);
                // Value + 1 without overflowing at the top of the range.
                const std::int64_t above = static_cast<std::int64_t>(choice.value) + 1;
                choice.upper = QelOptionMap::getInt(
                    "Upper", row,
                    static_cast<std::int32_t>(std::min<std::int64_t>(above, INT32_MAX)));
                item->addChoice(std::move(choice));
            }
        }
        // An item without rows is dropped.
        if (item->choiceCount() > 0) {
            made.push_back(std::move(item));
        }
    }
    return made;
}

} // namespace nov
