#pragma once

#include "layers/layerattributes.h"
#include "layers/managedlayer.h"
#include "platform/animation/animationtarget.h"

#include <map>

namespace quaven::test {

// A layer without a component whose animation target keeps its attribute values: pending
// values take effect on applyAttributes, which is counted. Its attribute table is the common
// one, so IMAGE (0) is discrete and a resource reference.
class FakeAnimatedLayer : public nov::ManagedLayer, public kelp::animation::AnimationTargetElement {
public:
    const char* getTypeName() const override { return "FakeAnimatedLayer"; }
    kelp::imagecompo::Component* getComponent() override { return nullptr; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
    void save(kelp::io::OutputStream& /*out*/) override {}

    double getAttribute(std::int32_t id) override {
        const auto pending = pending_.find(id);
        return pending != pending_.end() ? pending->second : values[id];
    }
    void setAttribute(std::int32_t id, double value) override { pending_[id] = value; }
    void applyAttributes() override {
        for (const auto& [id, value] : pending_) {
            values[id] = value;
        }
        pending_.clear();
        ++applies;
    }

    std::map<std::int32_t, double> values;
    int applies = 0;

private:
    std::map<std::int32_t, double> pending_;
};

} // namespace quaven::test
