#pragma once

#include "enginecore/settingitem.h"
#include "scenario/qeloption.h"

#include <memory>
#include <string>
#include <vector>

namespace kelp::util {
class AppSettings;
}

namespace nov {

// Every user setting of the application, in registration order (the order of loading and
// saving). Values are read from the settings store once at start-up and written once at
// shutdown; in between, items read and write the state they view.
class UserSettingManager {
public:
    virtual ~UserSettingManager() = default;

    // Appends an item.
    void addItem(std::shared_ptr<SettingItem> item);
    // The first item of that exact name (case matters), or null.
    std::shared_ptr<SettingItem> findItem(const std::string& name) const;
    const std::vector<std::shared_ptr<SettingItem>>& items() const { return items_; }

    // Reads every persistent item from the store (an unopened store gives every default),
    // applying the scenario's "SettingItemForcedStatus" of the option tree root: an item with
    // "Changeable" 0 takes its "DefaultValue" whatever the store holds and leaves the list, so
    // it is neither found nor saved afterwards. A stored integer outside the item's range is
    // ignored.
    void loadSettings(kelp::util::AppSettings& store, const QelOptionMapPtr& options);
    // Writes every persistent item into the store (a key opened for writing) as one change of
    // the store. False when the store was not open or the write failed.
    bool saveSettings(kelp::util::AppSettings& store);

private:
    std::vector<std::shared_ptr<SettingItem>> items_;
};

// An integer setting that the scenario defines ("SettingItemAny"): it keeps its own value and
// tells its observers of every accepted write, even of the same value.
class SettingItemAnyInt : public SettingItemInt, public SettingItemObservable {
public:
    // A slider (IntLinear) or a switch (IntBool, range 0..1).
    SettingItemAnyInt(std::string name, SettingItemType kind, std::int32_t initial,
                      std::string title, std::int32_t minimum, std::int32_t maximum,
                      std::string minCaption, std::string maxCaption);
    // A choice among captions (IntChoice).
    SettingItemAnyInt(std::string name, std::int32_t initial, std::string title,
                      std::vector<std::string> choices);

    SettingItemType getType() const override { return kind_; }
    std::int32_t getValue() const override { return value_; }
    void setValue(std::int32_t value) override;
    std::int32_t getMin() const override;
    std::int32_t getMax() const override;
    const char* getMinCaption() const override { return minCaption_.c_str(); }
    const char* getMaxCaption() const override { return maxCaption_.c_str(); }
    // The caption, or an empty text (never null).
    const char* getChoiceCaption(std::int32_t index) const override;

private:
    SettingItemType kind_;
    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 0;
    std::string minCaption_;
    std::string maxCaption_;
    std::vector<std::string> choices_;
    std::int32_t value_;
};

// A choice view of another item's integer ("SettingItemRemap"): row i is current while its
// lower <= source value < upper; choosing it writes its value into the source. Not stored
// itself.
class SettingItemRemapIntChoice : public SettingItemInt {
public:
    struct Choice {
        std::string caption;
        std::int32_t value = 0;
        std::int32_t lower = 0;
        std::int32_t upper = 0;
    };

    SettingItemRemapIntChoice(std::string name, std::string title,
                              std::weak_ptr<SettingItem> source)
        : SettingItemInt(std::move(name), std::move(title)), source_(std::move(source)) {}

    void addChoice(Choice choice) { choices_.push_back(std::move(choice)); }
    std::size_t choiceCount() const { return choices_.size(); }

    SettingItemType getType() const override { return SettingItemType::IntChoice; }
    bool isPersistent() const override { return false; }
    // The first row holding the source's value; 0 when none does or the source is gone.
    std::int32_t getValue() const override;
    void setValue(std::int32_t index) override;
    std::int32_t getMin() const override { return 0; }
    std::int32_t getMax() const override { return static_cast<std::int32_t>(choices_.size()) - 1; }
    const char* getMinCaption() const override { return nullptr; }
    const char* getMaxCaption() const override { return nullptr; }
    const char* getChoiceCaption(std::int32_t index) const override;

private:
    std::weak_ptr<SettingItem> source_;
    std::vector<Choice> choices_;
};

// The scenario's integer settings from the option map "SettingItemAny" of the root, in list
// order; malformed entries are skipped.
std::vector<std::shared_ptr<SettingItemAnyInt>>
makeScenarioSettingItems(const QelOptionMapPtr& root);
// The remap settings of "SettingItemRemap" over the manager's items; entries without a known
// source or without rows are skipped.
std::vector<std::shared_ptr<SettingItemRemapIntChoice>>
makeRemapSettingItems(const QelOptionMapPtr& root, const UserSettingManager& settings);

} // namespace nov
