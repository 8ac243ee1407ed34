#pragma once

#include <cstdint>
#include <memory>

namespace kelp::imagecompo {
class InputableComponent;
}

namespace nov {

class Decoder;
class ExecSpeed;
class GraphArea;
class ImageEffector;
class LayerManager;
class QelReader;
class ScreenArea;
class ScreenCmdExecutor;

// The transition engine, the two areas and the screen command executor of a player.
struct EffectComponents {
    std::shared_ptr<ImageEffector> effector;
    std::shared_ptr<ScreenArea> screenArea;
    std::shared_ptr<GraphArea> graphArea;
    std::shared_ptr<ScreenCmdExecutor> screenCmdExecutor;
};

// Builds the part of the component tree that the layers live in: the transition engine of the
// screen's size, the screen area under the input root (sized to the screen, visible, holding
// the keyboard focus) and the graph area under it (z 1000, visible); registers the screen area
// as protected layer -1 and the graph area as -3; creates the screen command executor with the
// execution speed and registers it with the decoder. Components that exist already are kept.
void wireEffects(EffectComponents& effects, kelp::imagecompo::InputableComponent* inputRoot,
                 std::int32_t width, std::int32_t height, const QelReader* reader,
                 LayerManager* layers, Decoder* decoder, std::shared_ptr<ExecSpeed> speed);

} // namespace nov
