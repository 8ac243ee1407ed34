/*
 * Registers the built-in layer kinds and their script command executors with a layer manager and a
 * decoder, filling the empty slots of a LayerKindComponents. Each slot is created only when empty,
 * so components supplied by the caller or made by an earlier call are kept and not registered
 * again. Layer types are registered only with a non-null manager, and executors only with a
 * non-null decoder. The dynamic layer controller is made before its executor, which receives its
 * raw pointer.
 */
#include "engine/layerkindwiring.h"

#include "enginecore/decoder.h"
#include "enginecore/virtualfontnametable.h"
#include "layers/adjustmentlayer.h"
#include "layers/colorlayer.h"
#include "layers/compositelayer.h"
#include "layers/dynamiclayercontroller.h"
#include "layers/dynamiclayercontrollercmdexecutor.h"
#include "layers/graphcmdexecutor.h"
#include "layers/layermanager.h"
#include "layers/textlayer.h"

namespace nov {

void wireLayerKinds(LayerKindComponents& kinds, LayerManager* layers, GraphArea* graphArea,
                    const QelReader* reader, Camera3DManager* cameras,
                    std::shared_ptr<VirtualFontNameTable> fonts, Decoder* decoder,
                    std::shared_ptr<ExecSpeed> speed) {
    // A null decoder is tolerated: executors are still created and stored, just not registered.
    auto attach = [decoder](CodeCmdExecutor& executor) {
        if (decoder != nullptr) {
            decoder->registerExecutor(executor);
        }
    };
    // For example, a call with graphCmdExecutor already set skips this block, while later empty
    // slots are still filled.
    if (!kinds.graphCmdExecutor) {
        kinds.graphCmdExecutor =
            std::make_shared<GraphCmdExecutor>(graphArea, speed, reader, layers);
        attach(*kinds.graphCmdExecutor);
    }
    // The layer type is registered in the same block that creates the executor, so a prefilled
    // executor slot also skips the type registration.
    if (!kinds.colorLayerCmdExecutor) {
        if (layers != nullptr) {
            layers->registerLayerType(std::make_shared<ColorLayerType>());
        }
        kinds.colorLayerCmdExecutor = std::make_shared<ColorLayerCmdExecutor>(layers);
        attach(*kinds.colorLayerCmdExecutor);
    }
    if (!kinds.adjustmentLayerCmdExecutor) {
        if (layers != nullptr) {
            layers->registerLayerType(std::make_shared<AdjustmentLayerType>());
        }
        kinds.adjustmentLayerCmdExecutor = std::make_shared<AdjustmentLayerCmdExecutor>(layers);
        attach(*kinds.adjustmentLayerCmdExecutor);
    }
    if (!kinds.textLayerCmdExecutor) {
        if (layers != nullptr) {
            // fonts is moved only when this registration runs; otherwise it is simply dropped at
            // return.
            layers->registerLayerType(
                std::make_shared<TextLayerType>(reader, cameras, std::move(fonts)));
        }
        kinds.textLayerCmdExecutor = std::make_shared<TextLayerCmdExecutor>(layers);
        attach(*kinds.textLayerCmdExecutor);
    }
    if (!kinds.compositeLayerCmdExecutor) {
        if (layers != nullptr) {
            layers->registerLayerType(std::make_shared<CompositeLayerType>(reader, cameras));
        }
        kinds.compositeLayerCmdExecutor = std::make_shared<CompositeLayerCmdExecutor>(layers);
        attach(*kinds.compositeLayerCmdExecutor);
    }
    if (!kinds.dynamicLayerController) {
        // The controller is stored but never attached to the decoder; only its executor is.
        kinds.dynamicLayerController = std::make_shared<DynamicLayerController>(layers, reader);
    }
    if (!kinds.dynamicLayerControllerCmdExecutor) {
        // speed is moved only in this last step, because moving it earlier would leave it empty
        // for the executors built after. The controller pointer may be one the caller supplied.
        kinds.dynamicLayerControllerCmdExecutor =
            std::make_shared<DynamicLayerControllerCmdExecutor>(kinds.dynamicLayerController.get(),
                                                                std::move(speed), reader);
        attach(*kinds.dynamicLayerControllerCmdExecutor);
    }
}

} // namespace nov
