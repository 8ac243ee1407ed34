#pragma once

#include "platform/frame/message.h"

#include <cstdint>

namespace kelp::animation {

// Anything whose numbered attributes can be animated. setAttribute only records a pending value;
// applyAttributes makes every pending value take effect at once.
class AnimationTargetElement {
public:
    virtual ~AnimationTargetElement() = default;

    virtual double getAttribute(std::int32_t attribute) = 0;
    virtual void setAttribute(std::int32_t attribute, double value) = 0;
    virtual void applyAttributes() = 0;
};

class AnimationManager;

// What an animation manager tells its listeners. Kind 0: the task with the id has ended; count
// is its completion count after that end.
struct AnimationEvent {
    static constexpr std::int32_t kTaskEnded = 0;

    AnimationManager* source = nullptr;
    std::int32_t kind = kTaskEnded;
    std::int32_t id = 0;
    std::int32_t count = 0;
};

class AnimationListener : public kelp::core::MessageListener {
public:
    virtual void onAnimationEvent(const AnimationEvent& event) = 0;
};

// Carries one animation event to one listener through the message queue.
class AnimationEventMessage : public kelp::core::Message {
public:
    AnimationEventMessage(AnimationListener* listener, const AnimationEvent& event)
        : listener_(listener), event_(event) {}

    void deliver() override {
        if (event_.kind == AnimationEvent::kTaskEnded) {
            listener_->onAnimationEvent(event_);
        }
    }
    kelp::core::MessageListener* getListener() const override { return listener_; }

private:
    AnimationListener* listener_;
    AnimationEvent event_;
};

} // namespace kelp::animation
