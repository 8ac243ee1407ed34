/*
 * Builds one 3D camera manager and shares it, by raw pointer, with the mesh and camera layer
 * types, then registers the camera and layer command executors with the decoder. Both functions
 * dereference holder.decoder without a check, so the decoder must be set before either runs.
 */
#include "engine/scene3dwiring.h"

#include "engine/componentholder.h"
#include "enginecore/decoder.h"
#include "layers/camera3d.h"
#include "layers/layermanager.h"
#include "scene3d/camera3dcmdexecutor.h"
#include "scene3d/camera3dlayer.h"
#include "scene3d/mesh3dlayer.h"
#include "scene3d/mesh3dlayercmdexecutor.h"

namespace nov {

void wireCameras(ComponentHolder& holder, std::int32_t screenWidth, std::int32_t screenHeight) {
    holder.cameras = std::make_shared<Camera3DManager>(screenWidth, screenHeight);
    holder.camera3DCmdExecutor = std::make_shared<Camera3DCmdExecutor>(holder.cameras);
    holder.decoder->registerExecutor(*holder.camera3DCmdExecutor);
}

void wireScene3DLayers(ComponentHolder& holder, const std::shared_ptr<LayerManager>& layers) {
    // Without a layer manager or cameras, no layer type is registered and the three executor
    // fields keep whatever they held.
    if (!layers || !holder.cameras) {
        return;
    }
    layers->registerLayerType(
        std::make_shared<Mesh3DLayerType>(holder.reader.get(), holder.cameras.get()));
    layers->registerLayerType(std::make_shared<Camera3DLayerType>(holder.cameras.get()));
    holder.mesh3DLayerCmdExecutor = std::make_shared<Mesh3DLayerCmdExecutor>(layers);
    holder.decoder->registerExecutor(*holder.mesh3DLayerCmdExecutor);
    holder.camera3DLayerCmdExecutor = std::make_shared<Camera3DLayerCmdExecutor>(layers);
    holder.decoder->registerExecutor(*holder.camera3DLayerCmdExecutor);
}

} // namespace nov
