/*
 * Handles the user settings in four phases that share the ComponentHolder: the manager with the
 * scenario's items, the built-in items tied to components already wired, loading from the settings
 * store, and saving at shutdown. The userSettingsLoaded flag links the last two phases, because
 * saving is skipped unless loading has run. Settings and key bindings go through separate writers,
 * the bindings in their own category, and each part succeeds or fails on its own.
 */
#include "engine/settingswiring.h"

#include "engine/appbase.h"
#include "engine/appsettingsbase.h"
#include "engine/audiowiring.h"
#include "engine/componentholder.h"
#include "engine/keycmdwiring.h"
#include "enginecore/decoder.h"
#include "enginecore/virtualfontnametable.h"
#include "layers/graphcmdexecutor.h"
#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/window/window.h"
#include "scenario/qelreader.h"
#include "screen/screensettingitems.h"
#include "services/builtinsettingitems.h"
#include "services/fontnamesettings.h"
#include "services/usersettingcmdexecutor.h"
#include "services/usersettingmanager.h"
#include "text/textarea/textservices.h"

namespace nov {

void wireUserSettingManager(ComponentHolder& holder) {
    holder.userSettings = std::make_shared<UserSettingManager>();
    holder.userSettingCmdExecutor = std::make_shared<UserSettingCmdExecutor>(holder.userSettings);
    if (holder.decoder) {
        holder.decoder->registerExecutor(*holder.userSettingCmdExecutor);
    }
    // A missing reader gives a null root, which is still passed on to makeScenarioSettingItems.
    const QelOptionMapPtr root = holder.reader ? holder.reader->rootOption() : nullptr;
    for (auto& item : makeScenarioSettingItems(root)) {
        holder.userSettings->addItem(std::move(item));
    }
    // The font table and the message-speed record are stored in holder.text, so wiring that fills
    // only the empty fields of that record reuses them instead of making its own.
    holder.fonts = std::make_shared<VirtualFontNameTable>();
    holder.text.fontMap = holder.fonts;
    // An existing speed record is kept, whereas the font table is replaced on every call.
    if (!holder.text.messageSpeed) {
        holder.text.messageSpeed = std::make_shared<UserMessageSpeed>();
    }
}

void addBuiltInSettingItems(ComponentHolder& holder) {
    // userSettings is dereferenced without a check, so wireUserSettingManager must have run first.
    UserSettingManager& settings = *holder.userSettings;
    std::shared_ptr<kelp::core::Window> window =
        holder.app != nullptr ? holder.app->getWindow() : nullptr;
    // The screen items depend on the screen only; the window given to them is null when there is
    // no application.
    if (holder.screen) {
        settings.addItem(std::make_shared<SettingItemNoChangeDisplayMode>());
        settings.addItem(std::make_shared<SettingItemFitScreenInFullscreenMode>(holder.screen));
        settings.addItem(std::make_shared<SettingItemScreenMode>(window));
        settings.addItem(std::make_shared<SettingItemWindowResizable>(window, holder.screen));
    }
    if (window) {
        settings.addItem(std::make_shared<SettingItemGameController>(window));
        settings.addItem(std::make_shared<SettingItemMouseHiding>(window));
    }
    for (auto& item : makeAudioClassSettingItems(holder)) {
        settings.addItem(std::move(item));
    }
    settings.addItem(std::make_shared<SettingItemUserMessageSpeed>(holder.text.messageSpeed));
    const QelOptionTuplePtr mappings =
        QelReader::getOptionTuple(holder.reader.get(), "VirtualFontMappings");
    // Each font-name item edits holder.fonts, the same table that holder.text.fontMap points to;
    // the mappings come from the scenario's "VirtualFontMappings" tuple, and the code page comes
    // from kelp::getAcp.
    for (auto& item : makeVirtualFontNameItems(mappings, holder.fonts, kelp::getAcp())) {
        settings.addItem(std::move(item));
    }
    if (holder.layerKinds.graphCmdExecutor) {
        settings.addItem(
            std::make_shared<SettingItemVisualEffect>(holder.layerKinds.graphCmdExecutor.get()));
    }
    settings.addItem(
        std::make_shared<SettingItemDefaultSaveLoadMethod>(&holder.defaultSaveLoadMethod));
    settings.addItem(std::make_shared<SettingItemRightClickCommand>());
}

void loadUserSettings(ComponentHolder& holder) {
    const QelOptionMapPtr root = holder.reader ? holder.reader->rootOption() : nullptr;
    if (holder.userSettings) {
        AppSettingsReader store(holder.reader.get());
        holder.userSettings->loadSettings(store, root);
    }
    // The key bindings are loaded and the loaded flag is set even when there is no settings
    // manager.
    loadStoredKeyBindings(holder);
    holder.userSettingsLoaded = true;
    if (holder.userSettings) {
        // The remap items are made only after both loads, so they are not part of the loadSettings
        // call above.
        for (auto& item : makeRemapSettingItems(root, *holder.userSettings)) {
            holder.userSettings->addItem(std::move(item));
        }
    }
}

namespace {

// Whether the scenario names a settings key at all; without one nothing is stored, and that is
// no failure.
bool namesSettingsKey(const AppSettingsBase& store) {
    const kelp::util::RegistryKey& key = store.registryKey();
    // An empty manufacturer or an empty application name counts as no key.
    return !key.manufacturer().empty() && !key.application().empty();
}

} // namespace

void saveUserSettings(ComponentHolder& holder) {
    // This check stops saving when loading never ran, for example on an early exit, and when the
    // reader or the manager is missing.
    if (!holder.userSettingsLoaded || !holder.reader || !holder.userSettings) {
        return;
    }
    bool saved = false;
    {
        AppSettingsWriter store(holder.reader.get());
        // With no key named, the short-circuit counts the save as done and saveSettings is never
        // called.
        saved = !namesSettingsKey(store) || holder.userSettings->saveSettings(store);
    }
    if (!saved) {
        kelp::core::log(2, "%s",
                        kelp::MessageCatalog::translate("Failed to save the user settings."));
    }
    bool bindingsSaved = false;
    {
        AppSettingsWriter store(holder.reader.get(), kKeyBindingsCategory);
        bindingsSaved = !namesSettingsKey(store) || saveStoredKeyBindings(store);
    }
    if (!bindingsSaved) {
        kelp::core::log(2, "%s",
                        kelp::MessageCatalog::translate("Failed to save the key bindings."));
    }
}

} // namespace nov
