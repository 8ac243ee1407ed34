#pragma once

#include "enginecore/codecmdexecutor.h"
#include "enginecore/settingitem.h"
#include "layers/managedlayer.h"
#include "scenario/contextholder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelp::animation {
class AnimationTargetElement;
}

namespace nov {

class LayerManager;
class UserSettingManager;

// Bindings of layer attributes to user settings: attribute A of layer L follows the integer
// value of the setting named S times a factor, written into the layer whenever the setting
// changes. Only observable settings (the scenario's own) can be bound. A binding lives until
// its layer goes, command 189 names its layer, or the game is reset or loaded. The manager
// observes each setting once, while at least one binding uses it.
//
// Record (no tag, read at its place in the save data): i32 count, then per binding in order of
// creation: i32 name length and the name's bytes, i32 layer id, i32 attribute id, f64 factor.
class UserLayerAttributeManager : public ContextHolder,
                                  public SettingItemObserver,
                                  public ManagedLayerDeleteListener {
public:
    struct Binding {
        std::string settingName;
        std::int32_t layerId = 0;
        std::int32_t attributeId = 0;
        double factor = 1.0;
        kelp::animation::AnimationTargetElement* target = nullptr;
    };

    UserLayerAttributeManager(std::shared_ptr<UserSettingManager> settings, LayerManager* layers);
    ~UserLayerAttributeManager() override;
    UserLayerAttributeManager(const UserLayerAttributeManager&) = delete;
    UserLayerAttributeManager& operator=(const UserLayerAttributeManager&) = delete;

    // Binds and writes the current value at once. Nothing happens when the layer and attribute
    // are bound already (the first binding stays), when the layer or its animation target is
    // missing, when the setting is missing or not observable, or when the factor is not finite
    // (that one is logged).
    void bindSetting(std::int32_t attributeId, const std::string& settingName, std::int32_t layerId,
                     double factor);
    // Removes every binding of the layer.
    void unbindLayer(std::int32_t layerId);

    const std::vector<Binding>& bindings() const { return bindings_; }
    // Bindings per observed setting name.
    const std::map<std::string, std::int32_t>& observedSettings() const { return observed_; }

    void onSettingItemChanged(SettingItemObservable& item) override;
    void onLayerDeleted(std::int32_t id, ManagedLayer* layer) override;

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    // Binds each saved binding again (the layers take the settings' current values); bindings
    // whose layer or setting is gone are dropped. A short record: IOFormatException.
    bool load(kelp::io::InputStream& in) override;
    bool afterLoad() override { return true; }

private:
    SettingItemObservable* findObservable(const std::string& name) const;
    void observeSetting(const std::string& name);
    void unobserveSetting(const std::string& name);

    LayerManager* layers_;
    std::shared_ptr<UserSettingManager> settings_;
    std::vector<Binding> bindings_;
    std::map<std::string, std::int32_t> observed_;
};

// Command 188 binds a layer attribute to a setting (tag 0 setting name, 1 layer id, 2 attribute
// id, 3 numerator and 4 denominator of the factor, both 1 by default); command 189 unbinds a
// layer (tag 0).
class UserLayerAttributeCmdExecutor
    : public NoBlockCodeCmdExecutorImpl<UserLayerAttributeCmdExecutor> {
public:
    static const CodeCmdEntry<UserLayerAttributeCmdExecutor> kCommandTable[];

    explicit UserLayerAttributeCmdExecutor(UserLayerAttributeManager* manager)
        : manager_(manager) {}

    void cmdBind();
    void cmdUnbind();

private:
    UserLayerAttributeManager* manager_;
};

} // namespace nov
