#pragma once

#include <memory>

namespace nov {

class AudioLayerCmdExecutor;
class ComponentHolder;
class UserLayerAttributeCmdExecutor;
class UserLayerAttributeManager;

// The layer kinds and layer services that the user and the sound drive: the user layer
// attributes (commands 188-189) and the audio layer (commands 256-257).
struct InteractiveLayerComponents {
    std::shared_ptr<UserLayerAttributeManager> userLayerAttributes;
    std::shared_ptr<UserLayerAttributeCmdExecutor> userLayerAttributeCmdExecutor;
    std::shared_ptr<AudioLayerCmdExecutor> audioLayerCmdExecutor;
};

// After the user settings and the layer manager: the user layer attributes and commands
// 188-189.
void wireUserLayerAttributes(ComponentHolder& holder);

// After the audio manager and the layer manager: the audio layer type and commands 256-257.
void wireAudioLayers(ComponentHolder& holder);

} // namespace nov
