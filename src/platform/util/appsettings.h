#pragma once

#include "platform/util/registrykey.h"

#include <memory>
#include <string>
#include <string_view>

namespace kelp::util {

// Typed access to one settings key. Owns its RegistryKey; the forms that derive from it open
// or create the key. Failures never throw: reads give the default and set the key's sticky
// error flag, writes are dropped and set it too.
class AppSettings {
public:
    explicit AppSettings(std::unique_ptr<RegistryKey> key);
    virtual ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    bool hasValue(std::string_view name) const;
    bool readBool(std::string_view name);
    std::int32_t readInt(std::string_view name, std::int32_t defaultValue);
    std::string readString(std::string_view name, std::string_view defaultValue);
    void writeBool(std::string_view name, bool value);
    void writeInt(std::string_view name, std::int32_t value);
    void writeString(std::string_view name, std::string_view value);

    bool hasError() const { return key_->hasError(); }
    RegistryKey& registryKey() { return *key_; }
    const RegistryKey& registryKey() const { return *key_; }

private:
    std::unique_ptr<RegistryKey> key_;
};

} // namespace kelp::util
