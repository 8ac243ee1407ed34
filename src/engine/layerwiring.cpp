/*
 * Builds a player's layer manager and its image and manager command executors in two steps:
 * wireLayerManager first, then wireLayerTypes, which does nothing until the manager exists. Each
 * executor is created and registered with the decoder only while its slot in LayerComponents is
 * empty, so calling either function again does not register an executor twice. The image layer
 * type, by contrast, is registered with the manager on every call of wireLayerTypes.
 */
#include "engine/layerwiring.h"

#include "enginecore/decoder.h"
#include "layers/imagelayer.h"
#include "layers/imagelayercmdexecutor.h"
#include "layers/imageresourcecmdexecutor.h"
#include "layers/layermanager.h"
#include "layers/layermanagercmdexecutor.h"
#include "scenario/qelreader.h"

namespace nov {

void wireLayerManager(LayerComponents& components, const std::shared_ptr<QelReader>& reader,
                      Decoder& decoder) {
    if (!components.layers) {
        components.layers = std::make_shared<LayerManager>();
    }
    if (!components.imageResourceCmdExecutor) {
        components.imageResourceCmdExecutor = std::make_shared<ImageResourceCmdExecutor>(reader);
        decoder.registerExecutor(*components.imageResourceCmdExecutor);
    }
}

void wireLayerTypes(LayerComponents& components, const std::shared_ptr<QelReader>& reader,
                    Camera3DManager* cameras, Decoder& decoder) {
    // Without a manager there is nothing to register types or executors with, so the call returns
    // at once.
    if (!components.layers) {
        return;
    }
    // The layer type receives the raw reader pointer, while the executors below share ownership of
    // the manager.
    components.layers->registerLayerType(std::make_shared<ImageLayerType>(reader.get(), cameras));
    if (!components.imageLayerCmdExecutor) {
        components.imageLayerCmdExecutor =
            std::make_shared<ImageLayerCmdExecutor>(components.layers);
        decoder.registerExecutor(*components.imageLayerCmdExecutor);
    }
    if (!components.layerManagerCmdExecutor) {
        components.layerManagerCmdExecutor =
            std::make_shared<LayerManagerCmdExecutor>(components.layers);
        decoder.registerExecutor(*components.layerManagerCmdExecutor);
    }
}

} // namespace nov
