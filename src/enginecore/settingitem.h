#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nov {

// How a setting's value is typed; chooses its widget and how it is stored.
enum class SettingItemType : std::int32_t {
    IntChoice = 0,    // an index 0..count-1 into a list of captions
    IntLinear = 1,    // an integer in [minimum, maximum]
    IntBool = 2,      // 0 or 1
    String = 3,       // a text
    StringChoice = 4, // a text chosen from a list of texts
};

// True for the three integer types.
inline bool isIntegerSettingType(SettingItemType type) {
    return type == SettingItemType::IntChoice || type == SettingItemType::IntLinear ||
           type == SettingItemType::IntBool;
}

// One user setting: a named, typed view onto a piece of state that some component owns (or,
// for the scenario's own settings, a value of its own). The user setting manager loads and
// saves it; the configuration window shows and changes it.
class SettingItem {
public:
    virtual ~SettingItem() = default;

    // The text shown to the user.
    virtual std::string getTitle() const = 0;
    // The name: lookup key and stored value name.
    virtual const std::string& getName() const = 0;
    virtual SettingItemType getType() const = 0;
    // Whether the manager loads, forces and saves the item.
    virtual bool isPersistent() const { return true; }
    virtual std::int32_t getValue() const = 0;
    virtual void setValue(std::int32_t value) = 0;
    virtual std::int32_t getMin() const = 0;
    virtual std::int32_t getMax() const = 0;
    // Caption keys of a slider's two ends, or null.
    virtual const char* getMinCaption() const = 0;
    virtual const char* getMaxCaption() const = 0;
    // The caption of a choice, or null.
    virtual const char* getChoiceCaption(std::int32_t index) const = 0;
    virtual std::string getString() const { return {}; }
    virtual void setString(const std::string& /*value*/) {}
    virtual std::int32_t getStringChoiceCount() const { return 0; }
};

// A copy of the item's name.
std::string getSettingItemName(const SettingItem& item);

// The name and the title. An empty title shows the name translated through the message
// catalogue.
class SettingItemBase : public SettingItem {
public:
    SettingItemBase(std::string name, std::string title)
        : name_(std::move(name)), title_(std::move(title)) {}

    std::string getTitle() const override;
    const std::string& getName() const override { return name_; }

private:
    std::string name_;
    std::string title_;
};

// The integer items.
class SettingItemInt : public SettingItemBase {
public:
    using SettingItemBase::SettingItemBase;
};

// A switch: 0 or 1 through getBool and setBool; any other value is ignored.
class SettingItemBool : public SettingItemInt {
public:
    using SettingItemInt::SettingItemInt;

    SettingItemType getType() const override { return SettingItemType::IntBool; }
    std::int32_t getValue() const override { return getBool() ? 1 : 0; }
    void setValue(std::int32_t value) override;
    std::int32_t getMin() const override { return 0; }
    std::int32_t getMax() const override { return 1; }
    const char* getMinCaption() const override { return nullptr; }
    const char* getMaxCaption() const override { return nullptr; }
    const char* getChoiceCaption(std::int32_t) const override { return nullptr; }

    virtual bool getBool() const = 0;
    virtual void setBool(bool value) = 0;
};

// A choice among captions: 0..count-1.
class SettingItemChoice : public SettingItemInt {
public:
    SettingItemChoice(std::string name, std::string title, std::vector<std::string> captions)
        : SettingItemInt(std::move(name), std::move(title)), captions_(std::move(captions)) {}

    // The catalogue translations of "<name>:<word>" for each word, in order.
    static std::vector<std::string> translatedCaptions(const std::string& name,
                                                       const std::vector<const char*>& words);

    SettingItemType getType() const override { return SettingItemType::IntChoice; }
    std::int32_t getMin() const override { return 0; }
    std::int32_t getMax() const override { return static_cast<std::int32_t>(captions_.size()) - 1; }
    const char* getMinCaption() const override { return nullptr; }
    const char* getMaxCaption() const override { return nullptr; }
    const char* getChoiceCaption(std::int32_t index) const override;

private:
    std::vector<std::string> captions_;
};

// A slider over [minimum, maximum]; the end captions are catalogue keys that the widget
// translates.
class SettingItemIntLinear : public SettingItemInt {
public:
    SettingItemIntLinear(std::string name, std::string title, std::int32_t minimum,
                         std::int32_t maximum, std::string minCaption, std::string maxCaption)
        : SettingItemInt(std::move(name), std::move(title)), minimum_(minimum), maximum_(maximum),
          minCaption_(std::move(minCaption)), maxCaption_(std::move(maxCaption)) {}

    SettingItemType getType() const override { return SettingItemType::IntLinear; }
    std::int32_t getMin() const override { return minimum_; }
    std::int32_t getMax() const override { return maximum_; }
    const char* getMinCaption() const override { return minCaption_.c_str(); }
    const char* getMaxCaption() const override { return maxCaption_.c_str(); }
    const char* getChoiceCaption(std::int32_t) const override { return nullptr; }

private:
    std::int32_t minimum_;
    std::int32_t maximum_;
    std::string minCaption_;
    std::string maxCaption_;
};

// The text items: no integer value (0, range 0..0, no captions).
class SettingItemString : public SettingItemBase {
public:
    using SettingItemBase::SettingItemBase;

    std::int32_t getValue() const override { return 0; }
    void setValue(std::int32_t) override {}
    std::int32_t getMin() const override { return 0; }
    std::int32_t getMax() const override { return 0; }
    const char* getMinCaption() const override { return nullptr; }
    const char* getMaxCaption() const override { return nullptr; }
    const char* getChoiceCaption(std::int32_t) const override { return nullptr; }
    std::string getString() const override = 0;
    void setString(const std::string& value) override = 0;
};

class SettingItemObservable;

// Told when an observable item changes; casts the observable back to its item when it needs
// the value.
class SettingItemObserver {
public:
    virtual ~SettingItemObserver() = default;
    virtual void onSettingItemChanged(SettingItemObservable& item) = 0;
};

// The observer list of an observable item. Observers are not owned.
class SettingItemObservable {
public:
    virtual ~SettingItemObservable() = default;

    // Appends unless present.
    void addObserver(SettingItemObserver* observer);
    void removeObserver(SettingItemObserver* observer);
    // Calls every observer in order when a change was marked, then clears the mark.
    void notifyObservers();

protected:
    void setChanged() { changed_ = true; }

private:
    bool changed_ = false;
    std::vector<SettingItemObserver*> observers_;
};

} // namespace nov
