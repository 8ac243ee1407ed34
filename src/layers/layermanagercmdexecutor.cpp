/*
 * Turns the layer commands into calls on the shared LayerManager. Each handler reads tagged
 * arguments until the end marker, evaluating unknown tags as void so the reader stays in step, and
 * then acts on what it collected; erase instead acts on each argument as it reads it. Attribute
 * commands go through the layer's animation target and convert integer-form values with each
 * attribute's scale.
 */
#include "layers/layermanagercmdexecutor.h"

#include "layers/layermanager.h"
#include "platform/animation/animationtarget.h"

#include <optional>
#include <string>
#include <vector>

namespace nov {

// Maps each command code to its handler; the entry with code 0 and a null handler ends the table.
const CodeCmdEntry<LayerManagerCmdExecutor> LayerManagerCmdExecutor::kCommandTable[] = {
    {368, false, &LayerManagerCmdExecutor::cmdCreate},
    {369, false, &LayerManagerCmdExecutor::cmdErase},
    {370, false, &LayerManagerCmdExecutor::cmdSetAttributes},
    {371, false, &LayerManagerCmdExecutor::cmdGetAttributes},
    {372, false, &LayerManagerCmdExecutor::cmdFocus},
    {0, false, nullptr},
};

LayerManagerCmdExecutor::LayerManagerCmdExecutor(std::shared_ptr<LayerManager> layers)
    : layers_(std::move(layers)) {}

// Tags 0, 1 and 2 give the type name, the layer id and the parent id. A repeated tag keeps its
// last value, and nothing happens unless all three are present with a non-empty name.
void LayerManagerCmdExecutor::cmdCreate() {
    CodeReader& code = reader();
    std::optional<std::string> typeName;
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> parent;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            typeName = code.readString();
        } else if (tag == 1) {
            id = code.evaluateInt();
        } else if (tag == 2) {
            parent = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (!typeName || typeName->empty() || !id || !parent) {
        return;
    }
    // The layer is built before the old one is erased, so an unknown type name leaves any existing
    // layer under that id untouched.
    std::shared_ptr<ManagedLayer> layer = layers_->createLayer(*typeName);
    if (!layer) {
        return;
    }
    // An unprotected layer under the id is replaced. A protected one stays, addManagedLayer then
    // fails on the taken id, and the new layer is dropped without being added.
    auto it = layers_->findLayerPosition(*id);
    if (it != layers_->layersEnd() && !it->second->isProtected) {
        layers_->eraseLayerAt(it);
    }
    if (!addManagedLayer(*layers_, layer, *id)) {
        return;
    }
    // A missing parent leaves the component detached, but the layer stays added.
    if (kelp::imagecompo::Component* component = layer->getComponent()) {
        layers_->attachComponentToLayer(component, *parent);
    }
}

// Arguments act in the order given, so a type filter (tag 0) applies only to the erase arguments
// after it, and an empty filter means any type. Tag 2 stores a range start that the next tag 3
// uses up; tag 3 with no pending start does nothing. For example, 2=10 and then 3=20 erase the
// unprotected layers 10 to 20.
void LayerManagerCmdExecutor::cmdErase() {
    CodeReader& code = reader();
    std::string filter;
    bool haveRangeStart = false;
    std::int32_t rangeStart = 0;
    auto filterName = [&]() { return filter.empty() ? nullptr : filter.c_str(); };
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            filter = code.readString();
            break;
        case 1:
            layers_->eraseLayer(code.evaluateInt(), filterName());
            break;
        case 2:
            rangeStart = code.evaluateInt();
            haveRangeStart = true;
            break;
        case 3: {
            const std::int32_t last = code.evaluateInt();
            if (haveRangeStart) {
                layers_->eraseLayersInRange(rangeStart, last, filterName());
                haveRangeStart = false;
            }
            break;
        }
        case 4:
            if (code.evaluateBool()) {
                layers_->eraseAllLayers(filterName());
            }
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
}

// Ids (tag 2) pair by position with values (tag 3 integer, tag 4 real), and unpaired extras are
// ignored. Optional flags (tag 5), also matched by position, skip a pair when false; pairs beyond
// the last flag are applied.
void LayerManagerCmdExecutor::cmdSetAttributes() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> parent;
    std::vector<std::int32_t> ids;
    struct Value {
        double value;
        bool integerForm;
    };
    std::vector<Value> values;
    std::vector<bool> applyFlags;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1:
            parent = code.evaluateInt();
            break;
        case 2:
            ids.push_back(code.evaluateInt());
            break;
        case 3:
            values.push_back({double(code.evaluateInt()), true});
            break;
        case 4:
            values.push_back({code.evaluateReal(), false});
            break;
        case 5:
            applyFlags.push_back(code.evaluateBool());
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    if (!id) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->findLayer(*id);
    if (!layer) {
        return;
    }
    kelp::imagecompo::Component* component = layer->getComponent();
    kelp::animation::AnimationTargetElement* target = layer->getAnimationTarget();
    // Reattaching does not depend on attribute arguments or on an animation target.
    if (parent && component != nullptr) {
        layers_->attachComponentToLayer(component, *parent);
    }
    if (ids.empty() || values.empty() || target == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < std::min(ids.size(), values.size()); ++i) {
        if (i < applyFlags.size() && !applyFlags[i]) {
            continue;
        }
        double value = values[i].value;
        // An integer value is divided by the attribute's scale, so with scale 4 the integer 20 is
        // set as 5.0. Real values, and attributes with no info or scale 0, pass unchanged.
        if (values[i].integerForm) {
            const LayerAttributeInfo* info = layer->getAttributeInfo(ids[i]);
            if (info != nullptr && info->scale != 0) {
                value /= double(info->scale);
            }
        }
        target->setAttribute(ids[i], value);
    }
    // Runs once after all pairs, even when every pair was skipped.
    target->applyAttributes();
}

// Ids (tag 2) pair by position with result variables, integer form for tags 3 and 4 and real for
// tag 5. The tag 1 variable ends true only when the layer exists.
void LayerManagerCmdExecutor::cmdGetAttributes() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<drovm::ElementRef> exists;
    std::vector<std::int32_t> ids;
    struct Result {
        drovm::ElementRef ref;
        bool integerForm;
    };
    std::vector<Result> results;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1:
            exists.emplace(readReferenceArgument(code));
            break;
        case 2:
            ids.push_back(code.evaluateInt());
            break;
        case 3:
        case 4:
            results.push_back({readReferenceArgument(code), true});
            break;
        case 5:
            results.push_back({readReferenceArgument(code), false});
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    // Cleared first so that each early return below leaves it false.
    if (exists) {
        exists->setBool(false);
    }
    if (!id) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->findLayer(*id);
    if (!layer) {
        return;
    }
    kelp::animation::AnimationTargetElement* target = layer->getAnimationTarget();
    for (std::size_t i = 0; i < std::min(ids.size(), results.size()); ++i) {
        const double x = target != nullptr ? target->getAttribute(ids[i]) : 0.0;
        if (results[i].integerForm) {
            const LayerAttributeInfo* info = layer->getAttributeInfo(ids[i]);
            // Reverses the division in cmdSetAttributes by multiplying by the scale before
            // attributeTrunc; an id with no info yields 0.
            results[i].ref.setInt(info != nullptr ? attributeTrunc(double(info->scale) * x) : 0);
        } else {
            results[i].ref.setReal(x);
        }
    }
    if (exists) {
        exists->setBool(true);
    }
}

// With no tag 0 id, the focus is cleared. The result of setFocusLayer is discarded.
void LayerManagerCmdExecutor::cmdFocus() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (id) {
        layers_->setFocusLayer(*id);
    } else {
        layers_->clearFocus();
    }
}

} // namespace nov
