#pragma once

#include "layers/managedlayer.h"
#include "platform/animation/animationtarget.h"
#include "scenario/contextholder.h"
#include "screen/inputablecomponent.h"

#include <array>
#include <cstdint>
#include <memory>

namespace nov {

class ImageEffector;
class QelReader;

// The saved-state part and the managed-layer part of the graph area: both bases have a save
// operation of the same form, so each part passes it on under a name of its own.
class GraphAreaHolderPart : public ContextHolder {
public:
    void save(kelp::io::OutputStream& out) final { saveRecord(out); }
    virtual void saveRecord(kelp::io::OutputStream& out) = 0;
};

class GraphAreaLayerPart : public ManagedLayer {
public:
    void save(kelp::io::OutputStream& out) final { saveLayerRecord(out); }
    virtual void saveLayerRecord(kelp::io::OutputStream& out) = 0;
};

// The area that holds the scenario's layers (protected layer -3), a child of the screen area.
// Its rectangle is set by the graph commands and its position can be animated; it is the
// target of the transitions those commands run. Its state is saved through its own "Grph"
// record; as a managed layer it writes nothing.
class GraphArea : public kelp::imagecompo::InputableComponent,
                  public GraphAreaHolderPart,
                  public kelp::animation::AnimationTargetElement,
                  public GraphAreaLayerPart {
public:
    // The number of attribute ids it keeps pending values for.
    static constexpr int32_t kAttributeCount = 24;

    // The area shares the effector: it outlives neither the area nor the screen area.
    GraphArea(const QelReader* reader, std::shared_ptr<ImageEffector> effector);
    ~GraphArea() override;

    // Lets the effector draw while the area is its target.
    void paintSelf(kelp::screen2d::Canvas& canvas) override;

    // Lets the effector go without a transition: the area shows its layers at once.
    void detachFromEffector();
    // Hands the rule image of a resource to the effector while the area is its target.
    void setRuleImage(int32_t resourceIndex, int32_t softness);
    // The area is the effector's target and a transition is running or paused.
    bool isEffectRunning() const;
    // Claims the effector with a black old picture and freezes the area (a frozen area loaded).
    void freezeBlack();
    // Claimed, the old picture captured, the new one not, and no transition started.
    bool isFrozen() const;

    // The place a reset gives the area back: where a new game starts it (the screen's size, so
    // that a scenario's layers show before any graph command sizes the area). Empty at (0, 0)
    // until set.
    void setStartBounds(int32_t width, int32_t height, int32_t x, int32_t y);

    // Saved state: the "Grph" record.
    bool reset() override;
    void saveRecord(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    // Attributes: only X and Y take effect.
    double getAttribute(int32_t id) override;
    void setAttribute(int32_t id, double value) override;
    void applyAttributes() override;

    // Managed layer.
    const char* getTypeName() const override { return "GraphArea"; }
    kelp::imagecompo::Component* getComponent() override { return this; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
    void saveLayerRecord(kelp::io::OutputStream& /*out*/) override {}

    ImageEffector* effector() const { return effector_.get(); }

private:
    bool isTarget() const;

    const QelReader* reader_;
    std::shared_ptr<ImageEffector> effector_;
    std::array<double, kAttributeCount> pending_{};
    uint32_t pendingMask_ = 0;
    int32_t startWidth_ = 0;
    int32_t startHeight_ = 0;
    int32_t startX_ = 0;
    int32_t startY_ = 0;
};

} // namespace nov
