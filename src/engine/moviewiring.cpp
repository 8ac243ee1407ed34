/*
 * Registers the movie layer type with the layer manager, then creates the movie command executor
 * and registers it with the decoder; without a layer manager nothing is wired.
 */
#include "engine/moviewiring.h"

#include "engine/componentholder.h"
#include "enginecore/decoder.h"
#include "layers/layermanager.h"
#include "layers/movielayer.h"
#include "layers/movielayercmdexecutor.h"
#include "media/dsound/sounddevice.h"

namespace nov {

void wireMovies(ComponentHolder& holder) {
    LayerManager* layers = holder.layerComponents.layers.get();
    if (layers == nullptr) {
        return;
    }
    // The mixer stays null when there is no sound device or it did not initialise, and the layer
    // type is then handed that null mixer.
    std::shared_ptr<kelp::dsound::Mixer> mixer;
    if (holder.soundDevice && holder.soundDevice->isInitialised()) {
        mixer = holder.soundDevice->mixer();
    }
    layers->registerLayerType(std::make_shared<MovieLayerType>(
        holder.reader.get(), holder.cameras.get(), holder.audioManager, std::move(mixer)));
    // Unlike the other wiring, the executor is replaced on each call rather than kept.
    holder.movieLayerCmdExecutor = std::make_shared<MovieLayerCmdExecutor>(layers);
    holder.decoder->registerExecutor(*holder.movieLayerCmdExecutor);
}

} // namespace nov
