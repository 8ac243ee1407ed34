/*
 * Forwards each typed read and write to the owned RegistryKey, so the key's rules apply unchanged:
 * a failed read returns the given default (false for readBool), a failed write is dropped, and
 * either one sets the key's sticky error flag.
 */
#include "platform/util/appsettings.h"

namespace kelp::util {

// A null key is replaced by one with empty manufacturer and application, which can never open, so
// every read returns its default and every write is refused.
AppSettings::AppSettings(std::unique_ptr<RegistryKey> key)
    : key_(key ? std::move(key) : std::make_unique<RegistryKey>("", "")) {}

AppSettings::~AppSettings() = default;

bool AppSettings::hasValue(std::string_view name) const {
    return key_->hasValue(name);
}
bool AppSettings::readBool(std::string_view name) {
    return key_->readBool(name);
}
std::int32_t AppSettings::readInt(std::string_view name, std::int32_t defaultValue) {
    return key_->readInt(name, defaultValue);
}
std::string AppSettings::readString(std::string_view name, std::string_view defaultValue) {
    return key_->readString(name, defaultValue);
}
void AppSettings::writeBool(std::string_view name, bool value) {
    key_->writeBool(name, value);
}
void AppSettings::writeInt(std::string_view name, std::int32_t value) {
    key_->writeInt(name, value);
}
void AppSettings::writeString(std::string_view name, std::string_view value) {
    key_->writeString(name, value);
}

} // namespace kelp::util
