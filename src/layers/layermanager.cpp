/*
 * Keeps layers by integer id in an ordered table of shared LayerInfo records, with reverse indexes
 * from layer, component and animation target back to the id. addLayer and eraseLayerAt keep these
 * in step. Types registered by name create layers. Every erase path goes through eraseLayerAt,
 * which drops the focus, tells the delete listeners, then removes the indexes. Protected layers
 * are skipped by erasing, reset and save. The "LayM" record stores each layer with its parent
 * placement; placements are restored only after all layers exist, then the focus is restored.
 */
#include "layers/layermanager.h"

#include "platform/animation/animationtarget.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"
#include "screen/component.h"
#include "screen/inputablecomponent.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace nov {

namespace {

constexpr char kRecordTag[4] = {'L', 'a', 'y', 'M'};
constexpr std::uint32_t kRecordVersion = 0;
// Upper bound on a saved type name's length, 1048576 bytes (1 MiB), passed to readSizedString.
constexpr std::uint32_t kMaxTypeNameLength = 1048576;

bool typeMatches(const ManagedLayer& layer, const char* typeName) {
    // A null type name matches every layer; otherwise the names must be equal.
    return typeName == nullptr || std::strcmp(layer.getTypeName(), typeName) == 0;
}

} // namespace

LayerManager::LayerManager() = default;

LayerManager::~LayerManager() {
    // Layers go in ascending id order, each with its indexes, so that no index outlives its key.
    focusSet_ = false;
    while (!layers_.empty()) {
        auto it = layers_.begin();
        // The local copy keeps the layer alive until its indexes and table entry are gone.
        std::shared_ptr<LayerInfo> info = it->second;
        ManagedLayer* layer = info->layer.get();
        byTarget_.erase(layer->getAnimationTarget());
        byComponent_.erase(layer->getComponent());
        byLayer_.erase(layer);
        layers_.erase(it);
    }
}

void LayerManager::registerLayerType(std::shared_ptr<ManagedLayerType> type) {
    if (!type) {
        return;
    }
    std::string name = type->getTypeName();
    // emplace does not replace, so the first type registered under a name stays.
    types_.emplace(std::move(name), std::move(type));
}

std::shared_ptr<ManagedLayerType> LayerManager::findLayerType(const std::string& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second;
}

std::vector<std::string> LayerManager::layerTypeNames() const {
    std::vector<std::string> names;
    for (const auto& [name, type] : types_) {
        names.push_back(name);
    }
    return names;
}

std::shared_ptr<ManagedLayer> LayerManager::createLayer(const std::string& typeName) {
    std::shared_ptr<ManagedLayerType> type = findLayerType(typeName);
    return type ? type->createLayer() : nullptr;
}

bool LayerManager::addLayer(std::shared_ptr<ManagedLayer> layer, bool isProtected,
                            std::int32_t id) {
    // An id that is taken makes the call fail without touching the existing layer.
    if (!layer || layers_.count(id) != 0) {
        return false;
    }
    auto info = std::make_shared<LayerInfo>();
    info->id = id;
    info->layer = layer;
    info->isProtected = isProtected;
    layers_.emplace(id, info);
    byLayer_[layer.get()] = id;
    // Null components and targets are not indexed, so lookups by null never find a layer.
    if (kelp::imagecompo::Component* c = layer->getComponent()) {
        byComponent_[c] = id;
    }
    if (kelp::animation::AnimationTargetElement* t = layer->getAnimationTarget()) {
        byTarget_[t] = id;
    }
    return true;
}

std::shared_ptr<ManagedLayer> LayerManager::findLayer(std::int32_t id) const {
    auto it = layers_.find(id);
    return it == layers_.end() ? nullptr : it->second->layer;
}

bool LayerManager::isProtectedLayer(std::int32_t id) const {
    auto it = layers_.find(id);
    return it != layers_.end() && it->second->isProtected;
}

kelp::imagecompo::Component* LayerManager::getLayerComponent(std::int32_t id) const {
    auto it = layers_.find(id);
    return it == layers_.end() ? nullptr : it->second->layer->getComponent();
}

std::optional<std::int32_t>
LayerManager::findLayerIdByComponent(const kelp::imagecompo::Component* c) const {
    auto it = byComponent_.find(c);
    if (it == byComponent_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::int32_t> LayerManager::findLayerIdByLayer(const ManagedLayer* layer) const {
    auto it = byLayer_.find(layer);
    if (it == byLayer_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void LayerManager::eraseLayer(std::int32_t id, const char* typeName) {
    auto it = layers_.find(id);
    // Protected layers and type mismatches are left without any report to the caller.
    if (it == layers_.end() || it->second->isProtected || !typeMatches(*it->second->layer, typeName)) {
        return;
    }
    eraseLayerAt(it);
}

void LayerManager::eraseLayersInRange(std::int32_t first, std::int32_t last, const char* typeName) {
    if (last < first) {
        return;
    }
    auto it = layers_.lower_bound(first);
    // Both ends of the range are inclusive; the iterator returned by eraseLayerAt already points
    // past the erased id.
    while (it != layers_.end() && it->first <= last) {
        if (it->second->isProtected || !typeMatches(*it->second->layer, typeName)) {
            ++it;
        } else {
            it = eraseLayerAt(it);
        }
    }
}

void LayerManager::eraseAllLayers(const char* typeName) {
    auto it = layers_.begin();
    while (it != layers_.end()) {
        if (it->second->isProtected || !typeMatches(*it->second->layer, typeName)) {
            ++it;
        } else {
            it = eraseLayerAt(it);
        }
    }
}

LayerManager::LayerTable::iterator LayerManager::eraseLayerAt(LayerTable::iterator position) {
    if (position == layers_.end()) {
        return position;
    }
    const std::int32_t id = position->first;
    // The info stays alive through the listeners even if one of them changes the table.
    std::shared_ptr<LayerInfo> info = position->second;
    ManagedLayer* layer = info->layer.get();
    // The focus is released while the layer's component still exists and is still indexed.
    if (focusSet_ && focusedId_ == id) {
        clearFocus();
    }
    // Listeners are called from a copy, so one may add or remove listeners during its call. Each
    // listener is checked against the live list, so one removed during the loop is skipped.
    const std::vector<ManagedLayerDeleteListener*> listeners = deleteListeners_;
    for (ManagedLayerDeleteListener* listener : listeners) {
        if (std::find(deleteListeners_.begin(), deleteListeners_.end(), listener) !=
            deleteListeners_.end()) {
            listener->onLayerDeleted(id, layer);
        }
    }
    // A listener may already have erased the id or put another layer under it. The indexes are
    // removed only when the entry is still this info.
    auto current = layers_.find(id);
    if (current != layers_.end() && current->second == info) {
        if (kelp::animation::AnimationTargetElement* t = layer->getAnimationTarget()) {
            byTarget_.erase(t);
        }
        if (kelp::imagecompo::Component* c = layer->getComponent()) {
            byComponent_.erase(c);
        }
        byLayer_.erase(layer);
        layers_.erase(current);
    }
    info.reset(); // may destroy the layer
    // The table may have changed during the callbacks, so the next position is searched anew
    // instead of reusing the old iterator.
    return layers_.upper_bound(id);
}

std::vector<std::int32_t> LayerManager::findLayerIdsByType(const char* typeName) const {
    std::vector<std::int32_t> ids;
    // Unlike typeMatches, a null type name finds nothing here.
    if (typeName == nullptr) {
        return ids;
    }
    for (const auto& [id, info] : layers_) {
        if (std::strcmp(info->layer->getTypeName(), typeName) == 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

bool LayerManager::attachComponentToLayer(kelp::imagecompo::Component* component,
                                          std::int32_t parentId) {
    if (component == nullptr) {
        return false;
    }
    // Keep the component alive while it is between parents.
    kelp::imagecompo::Ref<kelp::imagecompo::Component> hold(component);
    if (kelp::imagecompo::Component* parent = component->parent()) {
        parent->removeChild(component);
    }
    kelp::imagecompo::Component* target = getLayerComponent(parentId);
    // If the layer id does not exist, the component is left detached and false is returned.
    if (target == nullptr) {
        return false;
    }
    target->bringChildToFront(component);
    // The result checks that bringChildToFront really adopted the component.
    return component->parent() == target;
}

std::int32_t LayerManager::setFocusLayer(std::int32_t id) {
    // Any earlier focus is released first, even when the new id turns out to have no input
    // component, which leaves no focus set.
    clearFocus();
    auto* input = dynamic_cast<kelp::imagecompo::InputableComponent*>(getLayerComponent(id));
    if (input == nullptr) {
        return 0;
    }
    // The id is recorded before requestFocus, whose result is returned as is.
    focusSet_ = true;
    focusedId_ = id;
    return input->requestFocus();
}

void LayerManager::clearFocus() {
    if (!focusSet_) {
        return;
    }
    if (auto* input =
            dynamic_cast<kelp::imagecompo::InputableComponent*>(getLayerComponent(focusedId_))) {
        input->releaseFocus();
    }
    focusSet_ = false;
    focusedId_ = 0;
}

void LayerManager::addDeleteListener(ManagedLayerDeleteListener* listener) {
    if (listener != nullptr &&
        std::find(deleteListeners_.begin(), deleteListeners_.end(), listener) ==
            deleteListeners_.end()) {
        // Null and duplicate listeners are ignored, so each listener is called once per erase.
        deleteListeners_.push_back(listener);
    }
}

void LayerManager::removeDeleteListener(ManagedLayerDeleteListener* listener) {
    deleteListeners_.erase(std::remove(deleteListeners_.begin(), deleteListeners_.end(), listener),
                           deleteListeners_.end());
}

std::int32_t LayerManager::countUnprotectedLayers() const {
    std::int32_t count = 0;
    for (const auto& [id, info] : layers_) {
        // Uses the same test as save's loop, so the written count equals the number of records
        // that follow.
        if (!info->isProtected) {
            ++count;
        }
    }
    return count;
}

bool LayerManager::reset() {
    clearFocus();
    // Protected layers survive a reset.
    eraseAllLayers(nullptr);
    return true;
}

void LayerManager::save(kelp::io::OutputStream& out) {
    out.write(kRecordTag, 4);
    writeU32(out, kRecordVersion);
    writeI32(out, countUnprotectedLayers());
    for (const auto& [id, info] : layers_) {
        if (info->isProtected) {
            continue;
        }
        ManagedLayer& layer = *info->layer;
        writeI32(out, id);
        writeSizedString(out, layer.getTypeName());
        std::int32_t flag = 0, parentId = 0, index = 0;
        kelp::imagecompo::Component* c = layer.getComponent();
        // flag is 1 only when the parent is some layer's component and the child is found among
        // its children. index is then its position there. Every other layer writes 0, 0, 0.
        if (c != nullptr && c->parent() != nullptr) {
            if (std::optional<std::int32_t> pid = findLayerIdByComponent(c->parent())) {
                const auto& siblings = c->parent()->children();
                for (size_t i = 0; i < siblings.size(); ++i) {
                    if (siblings[i].get() == c) {
                        flag = 1;
                        parentId = *pid;
                        index = std::int32_t(i);
                        break;
                    }
                }
            }
        }
        writeI32(out, flag);
        writeI32(out, parentId);
        writeI32(out, index);
        layer.save(out);
    }
    // The focus is saved even when the focused layer is protected and so not in the record.
    writeU8(out, focusSet_ ? 1 : 0);
    writeI32(out, focusedId_);
}

bool LayerManager::load(kelp::io::InputStream& in) {
    char tag[4];
    // A short tag throws. A wrong tag or version returns false before anything changes.
    if (in.read(tag, 4) != 4) {
        throw kelp::io::IOFormatException();
    }
    const std::uint32_t version = kelp::io::readU32(in);
    if (std::memcmp(tag, kRecordTag, 4) != 0 || version != kRecordVersion) {
        return false;
    }
    const std::uint32_t count = kelp::io::readU32(in);
    struct Placement {
        kelp::imagecompo::Ref<kelp::imagecompo::Component> child;
        std::int32_t parentId;
        std::int32_t index;
    };
    std::vector<Placement> placements;
    // Each layer is read before anything is kept for it: the count never sizes an allocation.
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto id = std::int32_t(kelp::io::readU32(in));
        const std::string typeName = kelp::io::readSizedString(in, kMaxTypeNameLength);
        const auto flag = std::int32_t(kelp::io::readU32(in));
        const auto parentId = std::int32_t(kelp::io::readU32(in));
        const auto index = std::int32_t(kelp::io::readU32(in));
        std::shared_ptr<ManagedLayerType> type = findLayerType(typeName);
        if (!type) {
            // An unknown type stops the load with layers read so far already added, since the
            // layer's own data cannot be skipped without its type.
            return false;
        }
        std::shared_ptr<ManagedLayer> layer = type->createLayerFromRecord(in);
        if (!layer) {
            return false;
        }
        // A taken id still consumes the layer's record, so the stream stays in step, but that
        // layer is dropped.
        if (!addLayer(layer, false, id)) {
            continue;
        }
        kelp::imagecompo::Component* c = layer->getComponent();
        if (c != nullptr && flag == 1) {
            // The reference keeps the child alive between removing it from a parent and re-adding
            // it.
            placements.push_back({kelp::imagecompo::Ref<kelp::imagecompo::Component>(c), parentId,
                                  index});
        }
    }
    // A stable sort by parent id then saved index attaches each parent's children in ascending
    // saved index. For example, saved indexes 2, 0, 1 under layer 5 are attached as 0, 1, 2.
    std::stable_sort(placements.begin(), placements.end(), [](const auto& a, const auto& b) {
        return std::tie(a.parentId, a.index) < std::tie(b.parentId, b.index);
    });
    for (Placement& p : placements) {
        kelp::imagecompo::Component* parent = getLayerComponent(p.parentId);
        if (parent == nullptr) {
            continue;
        }
        kelp::imagecompo::Component* child = p.child.get();
        // A child already under this parent, for example placed by its own record, is taken out so
        // it is re-added in sorted order.
        if (child->parent() == parent) {
            parent->removeChild(child);
        }
        // A child left under a different parent is not moved.
        if (child->parent() == nullptr) {
            parent->bringChildToFront(child);
        }
    }
    // The focus is read and restored last, once every component is in place.
    const std::uint8_t focus = kelp::io::readU8(in);
    const auto focusedId = std::int32_t(kelp::io::readU32(in));
    if (focus != 0) {
        setFocusLayer(focusedId);
    }
    return true;
}

} // namespace nov
