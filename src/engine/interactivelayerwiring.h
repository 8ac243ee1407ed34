#pragma once

#include <memory>

namespace nov {

class AudioLayerCmdExecutor;
class ComponentHolder;
class LayerCursorCmdExecutor;
class LayerCursorManager;
class UserCmdLayerCmdExecutor;
class UserLayerAttributeCmdExecutor;
class UserLayerAttributeManager;

// The layer kinds and layer services that the user and the sound drive: the user layer
// attributes (commands 188-189), the user-command buttons (commands 320-321), the audio layer
// (commands 256-257) and the layer cursor (commands 416-417; its setting joins the built-in
// settings).
struct InteractiveLayerComponents {
    std::shared_ptr<UserLayerAttributeManager> userLayerAttributes;
    std::shared_ptr<UserLayerAttributeCmdExecutor> userLayerAttributeCmdExecutor;
    std::shared_ptr<UserCmdLayerCmdExecutor> userCmdLayerCmdExecutor;
    std::shared_ptr<AudioLayerCmdExecutor> audioLayerCmdExecutor;
    std::shared_ptr<LayerCursorManager> layerCursor;
    std::shared_ptr<LayerCursorCmdExecutor> layerCursorCmdExecutor;
};

// After the user settings and the layer manager: the user layer attributes and commands
// 188-189.
void wireUserLayerAttributes(ComponentHolder& holder);

// After the layer manager: the user-command button type with its shared tool tip (on the user
// commands, made here when there are none yet) and commands 320-321.
void wireUserCmdLayers(ComponentHolder& holder);
// After the audio manager and the layer manager: the audio layer type and commands 256-257.
void wireAudioLayers(ComponentHolder& holder);
// After the screen and the layer manager: the layer cursor on SDL's cursors and commands
// 416-417.
void wireLayerCursor(ComponentHolder& holder);

} // namespace nov
