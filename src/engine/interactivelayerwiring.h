#pragma once

#include <memory>

namespace nov {

class AudioLayerCmdExecutor;
class ComponentHolder;

// The layer kinds that the user and the sound drive: the audio layer (commands 256-257).
struct InteractiveLayerComponents {
    std::shared_ptr<AudioLayerCmdExecutor> audioLayerCmdExecutor;
};

// After the audio manager and the layer manager: the audio layer type and commands 256-257.
void wireAudioLayers(ComponentHolder& holder);

} // namespace nov
