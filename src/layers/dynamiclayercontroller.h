#pragma once

#include "layers/managedlayer.h"
#include "platform/animation/animationmanager.h"
#include "scenario/contextholder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelp::image {
class Image;
}

namespace nov {

class LayerManager;
class QelReader;

// What the animation command hands to the controller: the layer, whether the images of an
// image-valued attribute are loaded up front, and the description (its target still unset).
struct LayerAnimationRequest {
    std::int32_t layerId = 0;
    bool preloadImages = true;
    kelp::animation::AnimationValues values;
};

// Runs the scenario's layer attribute animations: one animation task per animation id, driving
// one attribute of one layer through its animation target. Discrete attributes step; the images
// of image-valued animations stay loaded while the animation exists; the animations of a layer
// go with the layer; every animation is saved with its timing in the record "DLC3". Main thread
// only.
class DynamicLayerController : public ContextHolder, public ManagedLayerDeleteListener {
public:
    // The most animations a "DLC3" record may hold, and the most entries of any of its lists.
    static constexpr std::int32_t kMaxRecordCount = 1 << 20;

    DynamicLayerController(LayerManager* layers, const QelReader* reader);
    ~DynamicLayerController() override;
    DynamicLayerController(const DynamicLayerController&) = delete;
    DynamicLayerController& operator=(const DynamicLayerController&) = delete;

    kelp::animation::AnimationManager& animationManager() { return manager_; }

    // Nothing when the layer does not exist or has no animation target.
    void addAnimation(const LayerAnimationRequest& request, std::int32_t id);
    void removeAnimation(std::int32_t id);
    // The existing animations with first <= id <= last; nothing when first > last.
    void removeAnimationRange(std::int32_t first, std::int32_t last);
    void removeAllAnimations();
    void removeLayerAnimations(std::int32_t layerId);
    void removeTargetAnimations(const kelp::animation::AnimationTargetElement* target);
    // When both exist: next starts when after ends (linked once).
    void chainAnimation(std::int32_t nextId, std::int32_t afterId);
    // Drops the preloaded images of the id.
    void eraseRecords(std::int32_t id);

    void addAnimationListener(kelp::animation::AnimationListener* listener);
    void removeAnimationListener(kelp::animation::AnimationListener* listener);

    std::optional<std::int32_t> getIterationCount(std::int32_t id) const;
    // How many images are held for the id.
    std::size_t preloadedImageCount(std::int32_t id) const;

    // ManagedLayerDeleteListener
    void onLayerDeleted(std::int32_t id, ManagedLayer* layer) override;

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    struct PreloadedImage {
        std::int32_t id;
        std::shared_ptr<kelp::image::Image> image;
    };

    bool isResourceAttribute(std::int32_t layerId, std::int32_t attribute) const;

    kelp::animation::AnimationManager manager_;
    LayerManager* layers_;
    const QelReader* reader_;
    std::vector<PreloadedImage> preloaded_;
};

} // namespace nov
