#pragma once

#include <memory>

namespace nov {

class Camera3DManager;
class Decoder;
class ImageLayerCmdExecutor;
class ImageResourceCmdExecutor;
class LayerManager;
class LayerManagerCmdExecutor;
class QelReader;

// The layer manager of a player with the layer types this player has and the command
// executors that create and change layers.
struct LayerComponents {
    std::shared_ptr<LayerManager> layers;
    std::shared_ptr<LayerManagerCmdExecutor> layerManagerCmdExecutor;
    std::shared_ptr<ImageLayerCmdExecutor> imageLayerCmdExecutor;
    std::shared_ptr<ImageResourceCmdExecutor> imageResourceCmdExecutor;
};

// Creates the layer manager (empty; the protected layers are added by the wiring of the areas
// that own them) and the executor of the image resource commands 52-53.
void wireLayerManager(LayerComponents& components, const std::shared_ptr<QelReader>& reader,
                      Decoder& decoder);

// Registers the layer types with the manager, each followed by its executor: "ImageLayer" with
// the image layer commands 384-385 and 387-397; then the layer manager commands 368-372.
// cameras may be null while the player has no 3D scenes.
void wireLayerTypes(LayerComponents& components, const std::shared_ptr<QelReader>& reader,
                    Camera3DManager* cameras, Decoder& decoder);

} // namespace nov
