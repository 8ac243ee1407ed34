/*
 * Keeps layer attribute animations as tasks of manager_, keyed by animation id; each task's values
 * point at a layer's animation target rather than at its layer id. addAnimation resolves the
 * layer, forces discrete attributes to step, and registers the task. For attributes whose info has
 * resourceReference 1, it also holds the referenced images in preloaded_ under the same id, and
 * the removal paths drop these images together with the task. As a delete listener of the layer
 * manager, the controller removes a layer's animations when that layer is deleted. save writes a
 * DLC3 record, looking up each target's layer id again. load rebuilds the tasks through
 * addAnimation, moves running start times onto the current clock, and links chains only after
 * every task exists.
 */
#include "layers/dynamiclayercontroller.h"

#include "layers/imageresource.h"
#include "layers/layerattributes.h"
#include "layers/layermanager.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace nov {

namespace {

using kelp::animation::AnimationTargetElement;
using kelp::animation::AnimationTask;
using kelp::animation::AnimationTaskStatus;
using kelp::animation::AnimationValues;
using kelp::animation::SplineControlPoints;

// Record tag; load returns false when the first four bytes differ from it.
constexpr char kTag[4] = {'D', 'L', 'C', '3'};
// Layer id written for an animation whose target matches no layer at save time; load reads such
// entries but does not recreate them.
constexpr std::int32_t kNoLayer = std::numeric_limits<std::int32_t>::min();
// Length cap for a resource name that load skips when there is no reader.
constexpr std::uint32_t kMaxNameLength = 1u << 20;

// Doubles travel as their raw 64-bit pattern, so they read back bit for bit, including NaN and
// infinities.
void writeDouble(kelp::io::OutputStream& out, double value) {
    kelp::io::writeU64(out, std::bit_cast<std::uint64_t>(value));
}

double readDouble(kelp::io::InputStream& in) {
    return std::bit_cast<double>(kelp::io::readU64(in));
}

std::int32_t readI32(kelp::io::InputStream& in) {
    // Reinterprets the unsigned value, so 0xFFFFFFFF reads as -1.
    return static_cast<std::int32_t>(kelp::io::readU32(in));
}

// A list length from a record: negative or beyond the cap is a malformed record.
std::int32_t readCount(kelp::io::InputStream& in) {
    const std::int32_t count = readI32(in);
    // Rejecting the count stops a corrupt record from driving a huge loop or allocation:
    // 0xFFFFFFFF reads as -1 and fails, as does anything above 1 << 20.
    if (count < 0 || count > DynamicLayerController::kMaxRecordCount) {
        throw kelp::io::IOFormatException();
    }
    return count;
}

const LayerAttributeInfo* attributeInfoOf(ManagedLayer* layer, std::int32_t attribute) {
    return layer != nullptr ? layer->getAttributeInfo(attribute) : nullptr;
}

} // namespace

DynamicLayerController::DynamicLayerController(LayerManager* layers, const QelReader* reader)
    : layers_(layers), reader_(reader) {
    if (layers_ != nullptr) {
        // Registration here is paired with the removal in the destructor.
        layers_->addDeleteListener(this);
    }
}

DynamicLayerController::~DynamicLayerController() {
    if (layers_ != nullptr) {
        layers_->removeDeleteListener(this);
    }
}

void DynamicLayerController::addAnimation(const LayerAnimationRequest& request, std::int32_t id) {
    if (layers_ == nullptr) {
        return;
    }
    const std::shared_ptr<ManagedLayer> layer = layers_->findLayer(request.layerId);
    AnimationTargetElement* target = layer ? layer->getAnimationTarget() : nullptr;
    if (target == nullptr) {
        return;
    }
    AnimationValues values = request.values;
    const LayerAttributeInfo* info = layer->getAttributeInfo(values.attribute);
    // Attributes whose info marks them discrete get discrete interpolation, whatever the request
    // asked for.
    if (info != nullptr && info->discrete) {
        values.interpolation = AnimationValues::kDiscrete;
    }
    values.prepareKeyTimes();
    values.target = target;
    manager_.addTask(id, values);
    // When an id is reused, the images held for its old task are dropped here, before the new ones
    // are loaded.
    eraseRecords(id);
    // Each value is floored to a resource number. Values whose image cannot be obtained are
    // skipped, so fewer images than values may be held.
    if (request.preloadImages && info != nullptr && info->resourceReference == 1) {
        for (double value : values.values) {
            if (auto image = getImageResource(reader_, attributeFloor(value))) {
                preloaded_.push_back({id, std::move(image)});
            }
        }
    }
}

void DynamicLayerController::removeAnimation(std::int32_t id) {
    manager_.removeTask(id);
    eraseRecords(id);
}

void DynamicLayerController::removeAnimationRange(std::int32_t first, std::int32_t last) {
    if (first > last) {
        return;
    }
    // Walks the animations that exist, so a range as wide as the id space costs nothing more.
    std::vector<std::int32_t> ids;
    const auto& tasks = manager_.getTasks();
    for (auto it = tasks.lower_bound(first); it != tasks.end() && it->first <= last; ++it) {
        ids.push_back(it->first);
    }
    // Ids are collected first because removeAnimation changes the task map being walked.
    for (std::int32_t id : ids) {
        removeAnimation(id);
    }
}

void DynamicLayerController::removeAllAnimations() {
    manager_.clearTasks();
    // Clearing preloaded_ all at once matches what dropping each task's images would do.
    preloaded_.clear();
}

void DynamicLayerController::removeLayerAnimations(std::int32_t layerId) {
    if (layers_ == nullptr) {
        return;
    }
    if (const auto layer = layers_->findLayer(layerId)) {
        if (AnimationTargetElement* target = layer->getAnimationTarget()) {
            removeTargetAnimations(target);
        }
    }
}

void DynamicLayerController::removeTargetAnimations(const AnimationTargetElement* target) {
    std::vector<std::int32_t> ids;
    // Matching is by target pointer, so every animation of the layer goes, whatever its id. Ids
    // are gathered before removal because removal alters the map.
    for (const auto& [id, task] : manager_.getTasks()) {
        if (task->getValues().target == target) {
            ids.push_back(id);
        }
    }
    for (std::int32_t id : ids) {
        removeAnimation(id);
    }
}

void DynamicLayerController::chainAnimation(std::int32_t nextId, std::int32_t afterId) {
    const auto next = manager_.getTask(nextId);
    const auto after = manager_.getTask(afterId);
    // If either id is missing, nothing is linked and nothing is reported.
    if (next && after) {
        after->addDependent(next);
    }
}

void DynamicLayerController::eraseRecords(std::int32_t id) {
    std::erase_if(preloaded_, [id](const PreloadedImage& entry) { return entry.id == id; });
}

void DynamicLayerController::addAnimationListener(kelp::animation::AnimationListener* listener) {
    manager_.addListener(listener);
}

void DynamicLayerController::removeAnimationListener(kelp::animation::AnimationListener* listener) {
    manager_.removeListener(listener);
}

// An unknown id gives no value, so a completion count of 0 can be told apart from a missing
// animation.
std::optional<std::int32_t> DynamicLayerController::getIterationCount(std::int32_t id) const {
    if (const auto task = manager_.getTask(id)) {
        return task->getCompletionCount();
    }
    return std::nullopt;
}

std::size_t DynamicLayerController::preloadedImageCount(std::int32_t id) const {
    return static_cast<std::size_t>(
        std::count_if(preloaded_.begin(), preloaded_.end(),
                      [id](const PreloadedImage& entry) { return entry.id == id; }));
}

// The id is not needed: matching by target finds the deleted layer's animations under any
// animation id.
void DynamicLayerController::onLayerDeleted(std::int32_t /*id*/, ManagedLayer* layer) {
    if (layer == nullptr) {
        return;
    }
    if (AnimationTargetElement* target = layer->getAnimationTarget()) {
        removeTargetAnimations(target);
    }
}

bool DynamicLayerController::reset() {
    removeAllAnimations();
    return true;
}

void DynamicLayerController::save(kelp::io::OutputStream& out) {
    out.write(kTag, 4);
    // The save-time clock is stored so that load can shift start times by how far the clock has
    // moved since.
    kelp::io::writeU64(out, kelp::core::getTimerTaskTime());
    const auto& tasks = manager_.getTasks();
    writeI32(out, static_cast<std::int32_t>(tasks.size()));
    for (auto position = tasks.begin(); position != tasks.end();) {
        AnimationTaskStatus status;
        // queryTask fills in status and returns the next position, so the loop advances only
        // through it.
        position = manager_.queryTask(position, status);
        const AnimationValues& values = status.task->getValues();

        std::int32_t layerId = kNoLayer;
        ManagedLayer* layer = nullptr;
        // Linear search for the layer that owns the target, taking the first match; with no match,
        // layerId stays kNoLayer.
        if (layers_ != nullptr && values.target != nullptr) {
            for (const auto& [id, info] : layers_->layers()) {
                if (info->layer && info->layer->getAnimationTarget() == values.target) {
                    layerId = id;
                    layer = info->layer.get();
                    break;
                }
            }
        }
        const LayerAttributeInfo* info = attributeInfoOf(layer, values.attribute);
        // Values of resource-valued attributes are written as resource references rather than
        // numbers, flagged by the byte written below.
        const bool resourceValues = info != nullptr && info->resourceReference == 1;

        writeI32(out, status.id);
        kelp::io::writeU64(out, static_cast<std::uint64_t>(values.delay));
        kelp::io::writeU64(out, static_cast<std::uint64_t>(values.duration));
        writeI32(out, values.restore);
        writeI32(out, values.absolute);
        writeI32(out, values.interpolation);
        writeI32(out, layerId);
        writeI32(out, values.attribute);
        writeI32(out, static_cast<std::int32_t>(values.values.size()));
        writeU8(out, resourceValues ? 1 : 0);
        for (double value : values.values) {
            if (resourceValues) {
                if (reader_ != nullptr) {
                    reader_->writeResourceRef(out, attributeFloor(value));
                } else {
                    writeU32(out, 0);
                }
            } else {
                writeDouble(out, value);
            }
        }
        writeI32(out, static_cast<std::int32_t>(values.keyTimes.size()));
        for (std::int64_t time : values.keyTimes) {
            kelp::io::writeU64(out, static_cast<std::uint64_t>(time));
        }
        writeI32(out, static_cast<std::int32_t>(values.splinePoints.size()));
        for (const SplineControlPoints& points : values.splinePoints) {
            writeDouble(out, points.x1);
            writeDouble(out, points.y1);
            writeDouble(out, points.x2);
            writeDouble(out, points.y2);
        }
        writeI32(out, status.completionCount);
        // State codes: 1 for waiting, 2 for running, 0 otherwise; waiting wins if both flags are
        // set.
        writeI32(out, status.waiting ? 1 : (status.running ? 2 : 0));
        kelp::io::writeU64(out, static_cast<std::uint64_t>(status.startTime));
        writeDouble(out, status.baseValue);
        writeI32(out, static_cast<std::int32_t>(status.dependentIds.size()));
        for (std::int32_t dependent : status.dependentIds) {
            writeI32(out, dependent);
        }
        // Only whether any image was held is kept; load uses this byte as the request's preload
        // flag.
        writeU8(out, preloadedImageCount(status.id) > 0 ? 1 : 0);
    }
}

bool DynamicLayerController::load(kelp::io::InputStream& in) {
    // Existing animations are cleared before the tag is checked, so even a rejected record leaves
    // none behind.
    removeAllAnimations();
    const std::string tag = kelp::io::readFixedString(in, 4);
    if (std::memcmp(tag.data(), kTag, 4) != 0) {
        return false;
    }
    const std::uint64_t now = kelp::core::getTimerTaskTime();
    const std::uint64_t saveTime = kelp::io::readU64(in);
    const std::int32_t count = readCount(in);
    std::vector<std::pair<std::int32_t, std::int32_t>> chains;
    for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t id = readI32(in);
        LayerAnimationRequest request;
        AnimationValues& values = request.values;
        values.delay = static_cast<std::int64_t>(kelp::io::readU64(in));
        values.duration = static_cast<std::int64_t>(kelp::io::readU64(in));
        values.restore = readI32(in);
        values.absolute = readI32(in);
        values.interpolation = readI32(in);
        request.layerId = readI32(in);
        values.attribute = readI32(in);
        const std::int32_t valueCount = readCount(in);
        const bool resourceValues = kelp::io::readU8(in) != 0;
        for (std::int32_t i = 0; i < valueCount; ++i) {
            if (resourceValues) {
                if (reader_ != nullptr) {
                    values.values.push_back(reader_->readResourceRef(in));
                } else {
                    // Without a reader, the reference is consumed as a string and the value
                    // becomes -1.
                    kelp::io::readSizedString(in, kMaxNameLength);
                    values.values.push_back(-1);
                }
            } else {
                values.values.push_back(readDouble(in));
            }
        }
        const std::int32_t keyCount = readCount(in);
        for (std::int32_t i = 0; i < keyCount; ++i) {
            values.keyTimes.push_back(static_cast<std::int64_t>(kelp::io::readU64(in)));
        }
        const std::int32_t splineCount = readCount(in);
        for (std::int32_t i = 0; i < splineCount; ++i) {
            SplineControlPoints points;
            points.x1 = readDouble(in);
            points.y1 = readDouble(in);
            points.x2 = readDouble(in);
            points.y2 = readDouble(in);
            values.splinePoints.push_back(points);
        }
        const std::int32_t iterations = readI32(in);
        const std::int32_t state = readI32(in);
        const std::uint64_t startTime = kelp::io::readU64(in);
        const double baseValue = readDouble(in);
        const std::int32_t chainCount = readCount(in);
        std::vector<std::int32_t> chainIds;
        for (std::int32_t i = 0; i < chainCount; ++i) {
            chainIds.push_back(readI32(in));
        }
        request.preloadImages = kelp::io::readU8(in) != 0;

        // Entries saved without a layer have already been read in full, so skipping them keeps the
        // stream aligned.
        if (request.layerId == kNoLayer) {
            continue;
        }
        addAnimation(request, id);
        const auto task = manager_.getTask(id);
        // addAnimation adds nothing when the layer is gone or has no target.
        if (!task) {
            continue;
        }
        task->setCompletionCount(iterations);
        if (state == AnimationTask::kWaiting || state == AnimationTask::kRunning) {
            // The clock of this run differs from the saving one: keep the distance from now.
            const std::uint64_t rebased = startTime + (now - saveTime);
            // For example, if the record was saved at 10000 with start 9500 and is loaded when now
            // is 200, unsigned wraparound gives 2^64 - 300, which becomes -300 as int64: still 500
            // before now.
            manager_.startTaskAt(id, state == AnimationTask::kWaiting,
                                 state == AnimationTask::kRunning,
                                 static_cast<std::int64_t>(rebased), baseValue);
        }
        // Chains are only recorded here and linked after the loop, because a dependent id may
        // appear later in the record.
        for (std::int32_t next : chainIds) {
            chains.emplace_back(id, next);
        }
    }
    for (const auto& [after, next] : chains) {
        // Pairs are stored as (after, next), while chainAnimation takes next first.
        chainAnimation(next, after);
    }
    return true;
}

} // namespace nov
