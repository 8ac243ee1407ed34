/*
 * Opens the per-user settings key of a scenario and hands it to the AppSettings base. openKey
 * reads "Manufacturer", "Application" and "Category" from the option map "Registry", joins the
 * subkey on through categoryText, and then either creates or opens the key under CurrentUser,
 * depending on the write mode.
 */
#include "engine/appsettingsbase.h"

#include "scenario/qeloption.h"
#include "scenario/qelreader.h"

#include <memory>

namespace nov {

namespace {

std::unique_ptr<kelp::util::RegistryKey> openKey(const QelReader* reader, std::string_view subkey,
                                                 bool writeMode) {
    const QelOptionMapPtr registry = QelReader::getOptionMap(reader, "Registry");
    auto key = std::make_unique<kelp::util::RegistryKey>(
        QelOptionMap::getString("Manufacturer", registry, ""),
        QelOptionMap::getString("Application", registry, ""));
    const std::string category =
        AppSettingsBase::categoryText(QelOptionMap::getString("Category", registry, ""), subkey);
    if (writeMode) {
        key->create(category, kelp::util::RegistryRoot::CurrentUser);
    } else {
        key->open(category, kelp::util::RegistryRoot::CurrentUser);
    }
    return key;
}

} // namespace

AppSettingsBase::AppSettingsBase(const QelReader* reader, std::string_view subkey, bool writeMode)
    : AppSettings(openKey(reader, subkey, writeMode)) {}

AppSettingsBase::~AppSettingsBase() = default;

std::string AppSettingsBase::categoryText(std::string_view category, std::string_view subkey) {
    // Examples: "Game" and "Audio" give "Game\Audio"; an empty category gives "Audio"; an empty
    // subkey gives "Game"; both empty give an empty text.
    if (!category.empty() && !subkey.empty()) {
        return std::string(category) + "\\" + std::string(subkey);
    }
    return std::string(subkey.empty() ? category : subkey);
}

} // namespace nov
