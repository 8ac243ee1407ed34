/*
 * Shared code of setting items. A title falls back to the translation of the item's name, and a
 * bool item accepts only 0 or 1. Choice captions come from translating "name:word" keys. The
 * observable part keeps distinct observers and tells them only while its changed flag is set.
 */
#include "enginecore/settingitem.h"

#include "platform/text/messagecatalog.h"

#include <algorithm>

namespace nov {

std::string getSettingItemName(const SettingItem& item) {
    return item.getName();
}

std::string SettingItemBase::getTitle() const {
    // An explicit title wins; otherwise the name is translated on every call.
    if (!title_.empty()) {
        return title_;
    }
    return kelp::MessageCatalog::translate(name_.c_str());
}

void SettingItemBool::setValue(std::int32_t value) {
    // Any other value, such as 2, leaves the setting unchanged.
    if (value == 0 || value == 1) {
        setBool(value != 0);
    }
}

std::vector<std::string>
SettingItemChoice::translatedCaptions(const std::string& name,
                                      const std::vector<const char*>& words) {
    std::vector<std::string> captions;
    captions.reserve(words.size());
    for (const char* word : words) {
        // Name "Speed" with word "Fast" looks up the key "Speed:Fast".
        const std::string key = name + ":" + word;
        captions.emplace_back(kelp::MessageCatalog::translate(key.c_str()));
    }
    return captions;
}

const char* SettingItemChoice::getChoiceCaption(std::int32_t index) const {
    // An index outside the captions gives null rather than a caption.
    if (index < 0 || static_cast<std::size_t>(index) >= captions_.size()) {
        return nullptr;
    }
    return captions_[static_cast<std::size_t>(index)].c_str();
}

void SettingItemObservable::addObserver(SettingItemObserver* observer) {
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void SettingItemObservable::removeObserver(SettingItemObserver* observer) {
    // Removing an observer that is absent changes nothing.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void SettingItemObservable::notifyObservers() {
    if (!changed_) {
        return;
    }
    // An observer may remove itself while being told.
    const std::vector<SettingItemObserver*> observers = observers_;
    for (SettingItemObserver* observer : observers) {
        observer->onSettingItemChanged(*this);
    }
    // The flag is cleared only after every observer on the copied list has been told.
    changed_ = false;
}

} // namespace nov
