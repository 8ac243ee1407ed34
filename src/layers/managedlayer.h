#pragma once

#include "layers/layerattributes.h"
#include "screen/component.h"
#include "screen/ref.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace kelp::animation {
class AnimationTargetElement;
}
namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

// A layer kept by the layer manager: a type name, the component it shows (if any), the target
// through which its attributes are set and animated (if any), its own save record and the
// description of its attribute ids.
class ManagedLayer {
public:
    virtual ~ManagedLayer() = default;

    // Static text, the same the layer's type answers ("ImageLayer").
    virtual const char* getTypeName() const = 0;
    // Null for layers that draw nothing.
    virtual kelp::imagecompo::Component* getComponent() = 0;
    virtual kelp::animation::AnimationTargetElement* getAnimationTarget() = 0;
    // Writes the layer's own record.
    virtual void save(kelp::io::OutputStream& out) = 0;
    // The description of an attribute id, or null; the common table here.
    virtual const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const {
        return commonAttributeInfo(id);
    }
};

// The factory of one layer class, registered under its type name.
class ManagedLayerType {
public:
    virtual ~ManagedLayerType() = default;

    // A new layer in its constructed state, or null.
    virtual std::shared_ptr<ManagedLayer> createLayer() = 0;
    // A layer read from the record its save wrote; null when the record is not one of this
    // type's (read errors the kind names raise kelp::io::IOFormatException instead).
    virtual std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) = 0;
    virtual const char* getTypeName() const = 0;
};

// Told while a layer is erased, before it goes.
class ManagedLayerDeleteListener {
public:
    virtual ~ManagedLayerDeleteListener() = default;
    virtual void onLayerDeleted(std::int32_t id, ManagedLayer* layer) = 0;
};

// Hands a layer that is itself a counted component to shared ownership: when the last shared
// owner lets go, the component leaves the tree (taking its children off screen) and the
// creator's count is dropped. Other counted references keep the object alive but detached.
template <class T>
std::shared_ptr<T> adoptComponentLayer(T* layer) {
    return std::shared_ptr<T>(layer, [](T* l) {
        kelp::imagecompo::Component* c = l;
        if (kelp::imagecompo::Component* parent = c->parent()) {
            parent->removeChild(c);
        }
        c->release();
    });
}

template <class T, class... Args>
std::shared_ptr<T> makeComponentLayer(Args&&... args) {
    return adoptComponentLayer(new T(std::forward<Args>(args)...));
}

// A layer over a component the engine owns (the screen area): it keeps the component (and,
// when given, its owner) alive while it exists, has no attributes of its own and saves
// nothing.
class ManagedGlobalLayer : public ManagedLayer {
public:
    explicit ManagedGlobalLayer(kelp::imagecompo::Component* component,
                                std::shared_ptr<void> owner = nullptr)
        : component_(component), owner_(std::move(owner)) {}

    const char* getTypeName() const override { return "ManagedGlobalLayer"; }
    kelp::imagecompo::Component* getComponent() override { return component_.get(); }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return nullptr; }
    void save(kelp::io::OutputStream& /*out*/) override {}

private:
    kelp::imagecompo::Ref<kelp::imagecompo::Component> component_;
    std::shared_ptr<void> owner_;
};

} // namespace nov
