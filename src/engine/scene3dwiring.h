#pragma once

#include <cstdint>
#include <memory>

namespace nov {

class ComponentHolder;
class LayerManager;

// The cameras of the screen's size and the executor of the camera commands 192-194.
void wireCameras(ComponentHolder& holder, std::int32_t screenWidth, std::int32_t screenHeight);

// The 3D layer types ("Mesh3DLayer" with the reader and the cameras, "Camera3DLayer" with the
// cameras) registered with the layer manager, and the executors of the mesh-layer commands
// 404-405 and the camera-layer commands 196-197. Needs wireCameras first.
void wireScene3DLayers(ComponentHolder& holder, const std::shared_ptr<LayerManager>& layers);

} // namespace nov
