#pragma once

#include "layers/managedlayer.h"
#include "scenario/contextholder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelp::animation {
class AnimationTargetElement;
}
namespace kelp::imagecompo {
class Component;
}

namespace nov {

// Owns every layer by its signed id. Keeps the registry of layer types, places layer components
// under the components of other layers, tracks the layer with keyboard focus, tells listeners
// when a layer goes, and saves the unprotected layers as the record "LayM". Protected layers
// (the engine's own components) are never erased by its operations and never saved. Every walk
// over layers goes in ascending id order. Main thread only.
class LayerManager : public ContextHolder {
public:
    struct LayerInfo {
        std::int32_t id = 0;
        std::shared_ptr<ManagedLayer> layer;
        bool isProtected = false;
    };
    using LayerTable = std::map<std::int32_t, std::shared_ptr<LayerInfo>>;

    LayerManager();
    ~LayerManager() override;
    LayerManager(const LayerManager&) = delete;
    LayerManager& operator=(const LayerManager&) = delete;

    // Adds the type under its own name; null is ignored and a taken name keeps its first type.
    void registerLayerType(std::shared_ptr<ManagedLayerType> type);
    std::shared_ptr<ManagedLayerType> findLayerType(const std::string& name) const;
    // The registered names, ascending.
    std::vector<std::string> layerTypeNames() const;
    // A new layer of the named type (not added), or null.
    std::shared_ptr<ManagedLayer> createLayer(const std::string& typeName);

    // False (nothing changes) for a null layer or a taken id.
    bool addLayer(std::shared_ptr<ManagedLayer> layer, bool isProtected, std::int32_t id);
    std::shared_ptr<ManagedLayer> findLayer(std::int32_t id) const;
    bool isProtectedLayer(std::int32_t id) const;
    kelp::imagecompo::Component* getLayerComponent(std::int32_t id) const;
    // The id of the layer that owns this component or target, when one does.
    std::optional<std::int32_t> findLayerIdByComponent(const kelp::imagecompo::Component* c) const;
    std::optional<std::int32_t> findLayerIdByLayer(const ManagedLayer* layer) const;

    // Erases the layer unless there is none, it is protected, or typeName is given and differs
    // from the layer's type name.
    void eraseLayer(std::int32_t id, const char* typeName = nullptr);
    // Every unprotected layer with first <= id <= last (of that type when given); nothing
    // when last < first.
    void eraseLayersInRange(std::int32_t first, std::int32_t last, const char* typeName = nullptr);
    void eraseAllLayers(const char* typeName = nullptr);
    // The erase step of all erase operations (protected layers are the callers' business);
    // returns the position after the erased one.
    LayerTable::iterator eraseLayerAt(LayerTable::iterator position);
    LayerTable::iterator findLayerPosition(std::int32_t id) { return layers_.find(id); }
    LayerTable::iterator layersEnd() { return layers_.end(); }
    const LayerTable& layers() const { return layers_; }

    // Ids, ascending and protected ones included, of the layers with that type name (none for
    // a null name).
    std::vector<std::int32_t> findLayerIdsByType(const char* typeName) const;

    // Takes the component out of its parent and, when the parent layer has a component, puts
    // it there in front of its equal-z siblings. False for a null component and when the parent
    // layer or its component does not exist (the component is then left detached).
    bool attachComponentToLayer(kelp::imagecompo::Component* component, std::int32_t parentId);

    // Clears the focus, then gives it to the layer when its component takes input: the result
    // of requestFocus (0 refused, 1 gained, 2 already held); 0 otherwise.
    std::int32_t setFocusLayer(std::int32_t id);
    void clearFocus();
    bool hasFocus() const { return focusSet_; }
    std::int32_t focusedLayerId() const { return focusedId_; }

    // Adds a listener at the end unless present; removal for owners that go before the manager.
    void addDeleteListener(ManagedLayerDeleteListener* listener);
    void removeDeleteListener(ManagedLayerDeleteListener* listener);

    std::int32_t countUnprotectedLayers() const;

    // Save data: clearFocus and erase every unprotected layer; the "LayM" record.
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    // False on a foreign tag or version, a type name that is not registered, or a layer that
    // its type cannot read; layers added before that stay. Short data: IOFormatException.
    bool load(kelp::io::InputStream& in) override;
    bool afterLoad() override { return true; }

private:
    LayerTable layers_;
    std::map<const ManagedLayer*, std::int32_t> byLayer_;
    std::map<const kelp::imagecompo::Component*, std::int32_t> byComponent_;
    std::map<const kelp::animation::AnimationTargetElement*, std::int32_t> byTarget_;
    std::map<std::string, std::shared_ptr<ManagedLayerType>> types_;
    std::vector<ManagedLayerDeleteListener*> deleteListeners_;
    bool focusSet_ = false;
    std::int32_t focusedId_ = 0;
};

// Adds a scenario layer (not protected) under the id.
inline bool addManagedLayer(LayerManager& manager, std::shared_ptr<ManagedLayer> layer,
                            std::int32_t id) {
    return manager.addLayer(std::move(layer), false, id);
}

} // namespace nov
