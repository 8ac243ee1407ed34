/*
 * Builds the area part of the component tree in a fixed order: the image effector, then the screen
 * area under the input root, then the graph area under the screen area. It then adds both areas to
 * the layer manager and creates the screen command executor. Each component is made only while its
 * slot in EffectComponents is empty. A second call therefore keeps the existing objects, but still
 * asks for focus and adds both areas to the layer manager again.
 */
#include "engine/effectwiring.h"

#include "enginecore/decoder.h"
#include "enginecore/execspeed.h"
#include "layers/grapharea.h"
#include "layers/imageeffector.h"
#include "layers/layermanager.h"
#include "layers/managedlayer.h"
#include "layers/screenarea.h"
#include "layers/screencmdexecutor.h"
#include "screen/inputablecomponent.h"

namespace nov {

namespace {

constexpr std::int32_t kScreenAreaId = -1;
constexpr std::int32_t kGraphAreaId = -3;
constexpr std::int32_t kGraphAreaZ = 1000;

// Takes the component out of any parent and puts it under parent.
void reparent(kelp::imagecompo::Component* component, kelp::imagecompo::Component* parent) {
    if (component == nullptr || parent == nullptr) {
        return;
    }
    if (kelp::imagecompo::Component* old = component->parent()) {
        // The reference keeps the component alive between removeChild and addChild, in case the
        // old parent held its last reference.
        kelp::imagecompo::Ref<kelp::imagecompo::Component> keep(component);
        old->removeChild(component);
        parent->addChild(component);
        return;
    }
    parent->addChild(component);
}

} // namespace

void wireEffects(EffectComponents& effects, kelp::imagecompo::InputableComponent* inputRoot,
                 std::int32_t width, std::int32_t height, const QelReader* reader,
                 LayerManager* layers, Decoder* decoder, std::shared_ptr<ExecSpeed> speed) {
    if (!effects.effector) {
        effects.effector = std::make_shared<ImageEffector>(width, height);
    }
    if (!effects.screenArea) {
        effects.screenArea = makeComponentLayer<ScreenArea>(effects.effector.get());
        // Keeps the position the layer was created with and replaces only the width and height
        // with the screen's.
        const Rect b = effects.screenArea->bounds();
        effects.screenArea->setBounds(Rect{b.x, b.y, width, height});
        effects.screenArea->setVisible(true);
        reparent(effects.screenArea.get(), inputRoot);
    }
    if (!effects.graphArea) {
        effects.graphArea = makeComponentLayer<GraphArea>(reader, effects.effector.get());
        effects.graphArea->setZ(kGraphAreaZ);
        effects.graphArea->setVisible(true);
        // The graph area is a child of the screen area, so it can only be made after the block
        // above has filled the screen area slot.
        reparent(effects.graphArea.get(), effects.screenArea.get());
    }
    effects.screenArea->requestFocus();
    if (layers != nullptr) {
        // The screen area is wrapped in a ManagedGlobalLayer that shares its ownership, while the
        // graph area is registered as it is; the true argument marks both as protected.
        layers->addLayer(std::make_shared<ManagedGlobalLayer>(effects.screenArea.get(),
                                                              effects.screenArea),
                         true, kScreenAreaId);
        layers->addLayer(effects.graphArea, true, kGraphAreaId);
    }
    // The speed is moved in only when the executor is created, and the executor is registered with
    // the decoder only then. A later call therefore does not register it twice.
    if (!effects.screenCmdExecutor) {
        effects.screenCmdExecutor =
            std::make_shared<ScreenCmdExecutor>(effects.screenArea.get(), std::move(speed));
        if (decoder != nullptr) {
            decoder->registerExecutor(*effects.screenCmdExecutor);
        }
    }
}

} // namespace nov
