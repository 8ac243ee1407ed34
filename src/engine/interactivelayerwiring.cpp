/*
 * Holds four wiring steps, each adding one layer service to the layer manager and registering its
 * command executor with the decoder. Each step returns without doing anything when there is no
 * layer manager or no decoder. Otherwise it creates its components on every call, replacing what
 * the holder's InteractiveLayerComponents held. The layer manager is passed on as a raw pointer,
 * while the holder keeps its ownership.
 */
#include "engine/interactivelayerwiring.h"

#include "engine/componentholder.h"
#include "enginecore/decoder.h"
#include "enginecore/usercmd.h"
#include "layers/audiolayer.h"
#include "layers/layercursor.h"
#include "layers/layermanager.h"
#include "layers/usercmdlayer.h"
#include "screen/screen2dbywindow.h"
#include "screen/screeninputcomponent.h"
#include "services/userlayerattributes.h"

namespace nov {

void wireUserLayerAttributes(ComponentHolder& holder) {
    LayerManager* layers = holder.layerComponents.layers.get();
    if (layers == nullptr || !holder.decoder) {
        return;
    }
    InteractiveLayerComponents& c = holder.interactiveLayers;
    c.userLayerAttributes =
        std::make_shared<UserLayerAttributeManager>(holder.userSettings, layers);
    c.userLayerAttributeCmdExecutor =
        std::make_shared<UserLayerAttributeCmdExecutor>(c.userLayerAttributes.get());
    holder.decoder->registerExecutor(*c.userLayerAttributeCmdExecutor);
}

void wireUserCmdLayers(ComponentHolder& holder) {
    LayerManager* layers = holder.layerComponents.layers.get();
    if (layers == nullptr || !holder.decoder) {
        return;
    }
    // The button type is handed the table by raw pointer, so a table must exist first.
    // wireKeyCommands makes one only when none exists, so it reuses the table made here.
    if (!holder.userCommands) {
        holder.userCommands = std::make_shared<UserCmdManager>();
    }
    // The scenario reader and the cameras are passed as raw pointers and are null when their
    // wiring has not run. One tool-tip component is made here for the whole type.
    layers->registerLayerType(std::make_shared<UserCmdLayerType>(
        holder.reader.get(), holder.cameras.get(), holder.userCommands.get(),
        kelp::imagecompo::makeComponent<ToolTip>()));
    InteractiveLayerComponents& c = holder.interactiveLayers;
    c.userCmdLayerCmdExecutor = std::make_shared<UserCmdLayerCmdExecutor>(layers);
    holder.decoder->registerExecutor(*c.userCmdLayerCmdExecutor);
}

void wireAudioLayers(ComponentHolder& holder) {
    LayerManager* layers = holder.layerComponents.layers.get();
    if (layers == nullptr || !holder.decoder) {
        return;
    }
    // The audio layer type shares ownership of the audio manager, which is still empty if the
    // sound wiring has not run.
    layers->registerLayerType(std::make_shared<AudioLayerType>(holder.audioManager));
    InteractiveLayerComponents& c = holder.interactiveLayers;
    c.audioLayerCmdExecutor = std::make_shared<AudioLayerCmdExecutor>(layers);
    holder.decoder->registerExecutor(*c.audioLayerCmdExecutor);
}

void wireLayerCursor(ComponentHolder& holder) {
    LayerManager* layers = holder.layerComponents.layers.get();
    if (layers == nullptr || !holder.decoder) {
        return;
    }
    InteractiveLayerComponents& c = holder.interactiveLayers;
    // Without a screen the cursor manager gets no input object; it still receives the input root
    // and the layer manager.
    c.layerCursor = std::make_shared<LayerCursorManager>(
        makeSdlLayerCursorBackend(), holder.screen ? holder.screen->input() : nullptr,
        holder.inputRoot.get(), layers);
    c.layerCursorCmdExecutor = std::make_shared<LayerCursorCmdExecutor>(c.layerCursor.get());
    holder.decoder->registerExecutor(*c.layerCursorCmdExecutor);
}

} // namespace nov
