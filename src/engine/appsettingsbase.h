#pragma once

#include "platform/util/appsettings.h"

#include <string>
#include <string_view>

namespace nov {

class QelReader;

// The settings store of one scenario: the key SOFTWARE\<Manufacturer>\<Application>
// [\<Category>][\<subkey>] of the per-user settings, from the scenario's option map "Registry"
// ("Manufacturer", "Application", "Category"; texts, empty by default). Without a manufacturer
// or an application no key is opened: reads give their defaults and writes are dropped.
class AppSettingsBase : public kelp::util::AppSettings {
public:
    // Creates the key in write mode, opens an existing one otherwise.
    AppSettingsBase(const QelReader* reader, std::string_view subkey, bool writeMode);
    ~AppSettingsBase() override;

    // The category level of the key: the category and the subkey joined by "\" when both are
    // given, else whichever is given.
    static std::string categoryText(std::string_view category, std::string_view subkey);
};

// The store opened for reading.
class AppSettingsReader : public AppSettingsBase {
public:
    explicit AppSettingsReader(const QelReader* reader, std::string_view subkey = {})
        : AppSettingsBase(reader, subkey, false) {}
};

// The store created (with every missing level) for writing.
class AppSettingsWriter : public AppSettingsBase {
public:
    explicit AppSettingsWriter(const QelReader* reader, std::string_view subkey = {})
        : AppSettingsBase(reader, subkey, true) {}
};

} // namespace nov
