#pragma once

#include <cstdint>
#include <memory>

namespace nov {

class AdjustmentLayerCmdExecutor;
class Camera3DManager;
class CompositeLayerCmdExecutor;
class ColorLayerCmdExecutor;
class Decoder;
class DynamicLayerController;
class DynamicLayerControllerCmdExecutor;
class ExecSpeed;
class GraphArea;
class GraphCmdExecutor;
class LayerManager;
class QelReader;
class TextLayerCmdExecutor;
class VirtualFontNameTable;

// The colour and adjustment layer kinds with their commands, the layer animations and the
// graph commands of a player.
struct LayerKindComponents {
    std::shared_ptr<GraphCmdExecutor> graphCmdExecutor;
    std::shared_ptr<ColorLayerCmdExecutor> colorLayerCmdExecutor;
    std::shared_ptr<AdjustmentLayerCmdExecutor> adjustmentLayerCmdExecutor;
    std::shared_ptr<TextLayerCmdExecutor> textLayerCmdExecutor;
    std::shared_ptr<CompositeLayerCmdExecutor> compositeLayerCmdExecutor;
    std::shared_ptr<DynamicLayerController> dynamicLayerController;
    std::shared_ptr<DynamicLayerControllerCmdExecutor> dynamicLayerControllerCmdExecutor;
};

// In wiring order: the graph command executor (graph area, speed, reader, layers; 160-168),
// the colour layer type and its executor (400-401), the adjustment layer type and its executor
// (480-481), the text layer type (reader, cameras, font table) and its executor (288-292), the
// composite layer type (reader, cameras) and its executor (304-305), the dynamic layer
// controller (layers, reader) and its executor (224-231). The
// layer types go to the layer manager and the executors to the decoder. The graph executor and
// the controller keep game state: the caller puts them into the game's saved-state list, the
// graph executor before the controller. Components that exist already are kept.
// Without a font table text layers use face names as they are given.
void wireLayerKinds(LayerKindComponents& kinds, LayerManager* layers, GraphArea* graphArea,
                    const QelReader* reader, Camera3DManager* cameras,
                    std::shared_ptr<VirtualFontNameTable> fonts, Decoder* decoder,
                    std::shared_ptr<ExecSpeed> speed);

} // namespace nov
