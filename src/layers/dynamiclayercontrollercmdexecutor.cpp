/*
 * Runs scenario commands 224 to 231, which build, start, chain, unchain, finish, stop and wait on
 * layer attribute animations kept by the controller's animation manager. Each handler reads tagged
 * arguments until the end-of-arguments tag and evaluates unknown tags as void, so the reader
 * always moves past the whole command. Only the wait command keeps a command in progress.
 * beginAnimationWait records the awaited id and count and registers the executor as an animation
 * listener. onAnimationEvent, skipCommand or abortCommand later remove the listener and finish the
 * blocking command. saveCommandState and restartCommand write and rebuild that wait state.
 */
#include "layers/dynamiclayercontrollercmdexecutor.h"

#include "enginecore/execspeed.h"
#include "layers/dynamiclayercontroller.h"
#include "platform/frame/timertask.h"
#include "platform/io/streamreaders.h"
#include "scenario/codepointer.h"
#include "scenario/streamwriters.h"
#include "scenario/vm/object.h"
#include "scenario/vm/type.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace nov {

namespace {

using kelp::animation::AnimationValues;
using kelp::animation::SplineControlPoints;

// Scenario times are milliseconds and animation times are nanoseconds, so 250 ms becomes
// 250'000'000.
constexpr std::int64_t kNsPerMs = 1'000'000;

// memcpy reads the eight bytes at any address, so the VM storage need not be aligned for double.
double loadDouble(const std::uint8_t* at) {
    double value = 0.0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::int32_t loadInt32(const std::uint8_t* at) {
    std::int32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Member index of a composition reached through ref, as a reference of its own.
drovm::ElementRef memberOf(const drovm::ElementRef& ref, std::uint32_t index) {
    // A null type, any form other than record or tuple, or an index past the last member all throw
    // the same VMException.
    const drovm::Type* type = ref.type();
    if (type == nullptr ||
        (type->form() != drovm::kFormRecord && type->form() != drovm::kFormTuple)) {
        throw drovm::VMException("Not composition type.");
    }
    const auto* composition = static_cast<const drovm::CompositionType*>(type);
    if (index >= composition->memberCount()) {
        throw drovm::VMException("Not composition type.");
    }
    drovm::ElementRef member;
    // The member shares the composition's object, and its offset is the composition's own offset
    // plus the member's offset inside it.
    member.reset(ref.object(),
                 static_cast<std::int32_t>(ref.offset() + composition->memberOffset(index)),
                 composition->memberType(index).get());
    return member;
}

// The four reals of a {x1, y1, x2, y2} record.
SplineControlPoints readControlPoints(const drovm::ElementRef& ref) {
    SplineControlPoints points;
    // Members are taken in the order x1, y1, x2, y2. A record with fewer than four members throws
    // from memberOf.
    points.x1 = loadDouble(memberOf(ref, 0).elementDouble());
    points.y1 = loadDouble(memberOf(ref, 1).elementDouble());
    points.x2 = loadDouble(memberOf(ref, 2).elementDouble());
    points.y2 = loadDouble(memberOf(ref, 3).elementDouble());
    return points;
}

// Calls each(element reference) for every element of an array object.
template <class Each>
void forEachElement(const drovm::ObjectPtr& object, Each each) {
    drovm::Object* raw = object.get();
    // A null array throws before its length is read.
    if (raw == nullptr) {
        throw drovm::VMException("Null object reference.");
    }
    drovm::ElementRef array;
    array.reset(raw, 0, raw->type().get());
    const std::int32_t length = array.arrayLength();
    for (std::int32_t i = 0; i < length; ++i) {
        drovm::ElementRef element;
        // Each element gets a fresh reference to the whole array before selecting index i, so
        // every callback sees only its own element.
        element.reset(raw, 0, raw->type().get());
        element.selectArrayElement(static_cast<std::uint32_t>(i));
        each(element);
    }
}

// Only the x control coordinates of a curve go through this; the y coordinates are kept as given,
// so they may leave [0, 1].
double clampUnit(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// Keyframe lists of one command 224, each bounded.
struct Keyframes {
    // Extra values and key times past kMaxKeyframes are dropped without error, and each curve list
    // stops at kMaxCurveEntries.
    std::vector<double> values;
    std::vector<std::int64_t> keyTimes;
    std::vector<double> x1, y1, x2, y2;

    void addValue(double value) {
        if (values.size() < DynamicLayerControllerCmdExecutor::kMaxKeyframes) {
            values.push_back(value);
        }
    }
    void addKeyTime(std::int64_t ms) {
        if (keyTimes.size() < DynamicLayerControllerCmdExecutor::kMaxKeyframes) {
            // The key time is stored in nanoseconds, so 1500 ms becomes 1'500'000'000. ms is
            // already 64-bit, so the product cannot overflow for any 32-bit input.
            keyTimes.push_back(ms * kNsPerMs);
        }
    }
    static void addCurve(std::vector<double>& list, double value) {
        if (list.size() < DynamicLayerControllerCmdExecutor::kMaxCurveEntries) {
            list.push_back(value);
        }
    }
    void addPoints(const SplineControlPoints& p) {
        addCurve(x1, clampUnit(p.x1));
        addCurve(y1, p.y1);
        addCurve(x2, clampUnit(p.x2));
        addCurve(y2, p.y2);
    }
};

// Appends count copies of the keyframes first..last (key times continuing from the last one),
// never beyond the keyframe cap.
void repeatSection(AnimationValues& v, std::int32_t firstIndex, std::int32_t lastIndex,
                   std::int32_t count) {
    // Example: with 4 values, firstIndex 1, lastIndex 2 and count 2, first is 1, end is 3, and
    // each pass appends values 1 and 2. The defaults of -1 and 2147483646 clamp to 0 and to the
    // values count, so the whole list is repeated.
    const auto n = static_cast<std::int64_t>(v.values.size());
    const std::int64_t first = std::clamp<std::int64_t>(firstIndex, 0, n);
    const std::int64_t lastPlusOne = static_cast<std::int64_t>(lastIndex) + 1;
    const std::int64_t end = lastPlusOne >= firstIndex ? std::min(lastPlusOne, n) : firstIndex;
    if (first >= end) {
        return;
    }
    const auto length = static_cast<std::size_t>(end - first);
    const auto f = static_cast<std::size_t>(first);
    const auto e = static_cast<std::size_t>(end);
    for (std::int32_t r = 0; r < count; ++r) {
        // A whole pass is skipped rather than cut short, so values never grow past kMaxKeyframes
        // and never end with a partial section.
        if (v.values.size() + length > DynamicLayerControllerCmdExecutor::kMaxKeyframes) {
            break;
        }
        // Each list is copied only when it is long enough to hold the section, so a short keyTimes
        // or spline list is left as it is.
        if (e <= v.values.size()) {
            for (std::size_t j = f; j < e; ++j) {
                v.values.push_back(v.values[j]);
            }
        }
        if (v.keyTimes.size() >= e) {
            for (std::size_t j = f; j < e; ++j) {
                // The time gaps are copied, not the times. With key times 0, 100, 300, 600 and
                // section 1..2, the pass appends 600+100=700, then 700+200=900. Index 0 measures
                // its gap from 0.
                const std::int64_t previous = j == 0 ? 0 : v.keyTimes[j - 1];
                v.keyTimes.push_back(v.keyTimes.back() + (v.keyTimes[j] - previous));
            }
        }
        // Curve entries f-1 through e-2 are copied, one for each copied keyframe. A section
        // starting at index 0 copies no curves.
        if (f > 0 && v.splinePoints.size() >= e - 1) {
            for (std::size_t j = f - 1; j + 1 < e; ++j) {
                v.splinePoints.push_back(v.splinePoints[j]);
            }
        }
    }
}

// Every existing animation id in [first, last].
std::vector<std::int32_t> existingIds(DynamicLayerController& controller, std::int32_t first,
                                      std::int32_t last) {
    // Returns an empty list when first is greater than last.
    std::vector<std::int32_t> ids;
    if (first > last) {
        return ids;
    }
    const auto& tasks = controller.animationManager().getTasks();
    // The manager's task map is ordered by id, so lower_bound followed by a stop at last visits
    // exactly the ids in range. The ids are collected before any task is started or stopped.
    for (auto it = tasks.lower_bound(first); it != tasks.end() && it->first <= last; ++it) {
        ids.push_back(it->first);
    }
    return ids;
}

} // namespace

// Maps command codes to their handlers; the zero entry with a null handler ends the table.
const CodeCmdEntry<DynamicLayerControllerCmdExecutor>
    DynamicLayerControllerCmdExecutor::kCommandTable[] = {
        {224, false, &DynamicLayerControllerCmdExecutor::cmdAdd},
        {225, false, &DynamicLayerControllerCmdExecutor::cmdStop},
        {226, false, &DynamicLayerControllerCmdExecutor::cmdStart},
        {227, false, &DynamicLayerControllerCmdExecutor::cmdChain},
        {228, false, &DynamicLayerControllerCmdExecutor::cmdWait},
        {229, false, &DynamicLayerControllerCmdExecutor::cmdFinish},
        {230, false, &DynamicLayerControllerCmdExecutor::cmdFinishMany},
        {231, false, &DynamicLayerControllerCmdExecutor::cmdUnchain},
        {0, false, nullptr},
};

DynamicLayerControllerCmdExecutor::DynamicLayerControllerCmdExecutor(
    DynamicLayerController* controller, std::shared_ptr<ExecSpeed> speed, const QelReader* scenario)
    : controller_(controller), speed_(std::move(speed)), scenario_(scenario) {}

DynamicLayerControllerCmdExecutor::~DynamicLayerControllerCmdExecutor() {
    if (controller_ != nullptr) {
        // Removing the listener here keeps the controller from calling back into a destroyed
        // executor.
        controller_->removeAnimationListener(this);
    }
}

void DynamicLayerControllerCmdExecutor::afterHandler() {
    // If the handler did not begin a wait, the command finishes at once. A wait leaves it blocking
    // until endAnimationWait or skipCommand runs.
    if (!waiting_ && currentDecoder() != nullptr) {
        finishBlockingCommand();
    }
}

void DynamicLayerControllerCmdExecutor::cmdAdd() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> layerId;
    std::optional<std::int32_t> attribute;
    std::optional<double> from;
    std::optional<double> to;
    std::optional<double> by;
    LayerAnimationRequest request;
    AnimationValues& v = request.values;
    Keyframes keys;
    // These defaults mean a whole-list section; see repeatSection.
    std::int32_t sectionFirst = -1;
    std::int32_t sectionLast = 2147483646;
    std::int32_t repeats = 0;
    // Tags: 0 id, 1 layer, 2 delay, 3 duration, 4 restore, 5 absolute, 6 interpolation, 7
    // attribute, 8-9 one value or key time, 10-13 one curve coordinate each, 14-16 from, to and
    // by, 17 preload, 18-20 section and repeats, 21 one control-point record, 22-25 arrays of real
    // values, integer values, key times and control-point records.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1:
            layerId = code.evaluateInt();
            break;
        case 2:
            v.delay = static_cast<std::int64_t>(code.evaluateInt()) * kNsPerMs;
            break;
        case 3:
            if (const std::int32_t ms = code.evaluateInt(); ms >= 0) {
                // A negative duration is ignored, which keeps the request's existing duration.
                v.duration = static_cast<std::int64_t>(ms) * kNsPerMs;
            }
            break;
        case 4:
            // The scenario value is inverted: 0 sets restore to 1, and any other value sets it to
            // 0.
            v.restore = code.evaluateInt() == 0 ? 1 : 0;
            break;
        case 5:
            v.absolute = code.evaluateInt() != 0 ? 1 : 0;
            break;
        case 6:
            // An interpolation mode outside 0..2 is ignored.
            if (const std::int32_t mode = code.evaluateInt(); mode >= 0 && mode <= 2) {
                v.interpolation = mode;
            }
            break;
        case 7:
            attribute = code.evaluateInt();
            break;
        case 8:
            keys.addValue(code.evaluateReal());
            break;
        case 9:
            keys.addKeyTime(code.evaluateInt());
            break;
        case 10:
            Keyframes::addCurve(keys.x1, clampUnit(code.evaluateReal()));
            break;
        case 11:
            Keyframes::addCurve(keys.y1, code.evaluateReal());
            break;
        case 12:
            Keyframes::addCurve(keys.x2, clampUnit(code.evaluateReal()));
            break;
        case 13:
            Keyframes::addCurve(keys.y2, code.evaluateReal());
            break;
        case 14:
            from = code.evaluateReal();
            break;
        case 15:
            to = code.evaluateReal();
            break;
        case 16:
            by = code.evaluateReal();
            break;
        case 17:
            request.preloadImages = code.evaluateBool();
            break;
        case 18:
            sectionFirst = code.evaluateInt();
            break;
        case 19:
            sectionLast = code.evaluateInt();
            break;
        case 20:
            repeats = code.evaluateInt();
            break;
        case 21:
            keys.addPoints(readControlPoints(code.readReference()));
            break;
        case 22:
            forEachElement(code.readObject(), [&](const drovm::ElementRef& e) {
                keys.addValue(loadDouble(e.elementDouble()));
            });
            break;
        case 23:
            forEachElement(code.readObject(), [&](const drovm::ElementRef& e) {
                keys.addValue(loadInt32(e.elementInt32()));
            });
            break;
        case 24:
            forEachElement(code.readObject(), [&](const drovm::ElementRef& e) {
                keys.addKeyTime(loadInt32(e.elementInt32()));
            });
            break;
        case 25:
            forEachElement(code.readObject(), [&](const drovm::ElementRef& e) {
                keys.addPoints(readControlPoints(e));
            });
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    v.values = std::move(keys.values);
    v.keyTimes = std::move(keys.keyTimes);
    if (v.interpolation == AnimationValues::kSpline) {
        // Curves are paired by index up to the shortest of the four lists. With 3 x1 entries but
        // only 2 y2 entries, 2 spline points are made. Other interpolations drop the curves.
        const std::size_t count =
            std::min({keys.x1.size(), keys.y1.size(), keys.x2.size(), keys.y2.size()});
        for (std::size_t i = 0; i < count; ++i) {
            v.splinePoints.push_back({keys.x1[i], keys.y1[i], keys.x2[i], keys.y2[i]});
        }
    }
    if (repeats >= 1) {
        // Repeating runs after the spline points are built, so the copied sections carry their
        // curves.
        repeatSection(v, sectionFirst, sectionLast, repeats);
    }
    // A missing id, layer or attribute, or a null controller, discards the request, but only after
    // every argument has been read.
    if (!id || !layerId || !attribute || controller_ == nullptr) {
        return;
    }
    request.layerId = *layerId;
    v.attribute = *attribute;
    if (v.values.empty()) {
        // With no keyframes, from and to wins over from and by. from 10 by 5 animates 10 to 15.
        // from alone, or no endpoints at all, adds nothing.
        if (from && to) {
            v.setFromTo(*from, *to);
        } else if (from && by) {
            v.setFromTo(*from, *from + *by);
        } else if (from) {
            return;
        } else if (by) {
            v.setBy(*by);
        } else if (to) {
            v.setTo(*to);
        } else {
            return;
        }
    }
    controller_->addAnimation(request, *id);
}

void DynamicLayerControllerCmdExecutor::cmdStop() {
    CodeReader& code = reader();
    bool hasRangeFirst = false;
    std::int32_t rangeFirst = 0;
    // Tags act as they are read, so their order matters. Tag 3 removes the range begun by the most
    // recent tag 2 and then clears it, and a tag 3 without a tag 2 before it does nothing.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            const std::int32_t id = code.evaluateInt();
            if (controller_ != nullptr) {
                controller_->removeAnimation(id);
            }
        } else if (tag == 1) {
            if (code.evaluateBool() && controller_ != nullptr) {
                controller_->removeAllAnimations();
            }
        } else if (tag == 2) {
            rangeFirst = code.evaluateInt();
            hasRangeFirst = true;
        } else if (tag == 3) {
            const std::int32_t last = code.evaluateInt();
            if (hasRangeFirst && controller_ != nullptr) {
                controller_->removeAnimationRange(rangeFirst, last);
            }
            hasRangeFirst = false;
        } else if (tag == 4) {
            const std::int32_t layer = code.evaluateInt();
            if (controller_ != nullptr) {
                controller_->removeLayerAnimations(layer);
            }
        } else {
            code.evaluateVoid();
        }
    }
}

void DynamicLayerControllerCmdExecutor::cmdStart() {
    CodeReader& code = reader();
    bool hasRangeFirst = false;
    std::int32_t rangeFirst = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            const std::int32_t id = code.evaluateInt();
            if (controller_ != nullptr) {
                // Starts that one task. The range form in tag 2 starts only ids that exist, using
                // the start set by tag 1.
                controller_->animationManager().startTaskNow(id);
            }
        } else if (tag == 1) {
            rangeFirst = code.evaluateInt();
            hasRangeFirst = true;
        } else if (tag == 2) {
            const std::int32_t last = code.evaluateInt();
            if (hasRangeFirst && controller_ != nullptr) {
                for (std::int32_t id : existingIds(*controller_, rangeFirst, last)) {
                    controller_->animationManager().startTaskNow(id);
                }
            }
            hasRangeFirst = false;
        } else {
            code.evaluateVoid();
        }
    }
}

void DynamicLayerControllerCmdExecutor::cmdChain() {
    CodeReader& code = reader();
    std::optional<std::int32_t> first;
    std::optional<std::int32_t> next;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            first = code.evaluateInt();
        } else if (tag == 1) {
            next = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (first && next && controller_ != nullptr) {
        // The controller takes the ids in the reverse order of the tags: the next id first, then
        // the first id.
        controller_->chainAnimation(*next, *first);
    }
}

void DynamicLayerControllerCmdExecutor::cmdWait() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    // One end of the animation is awaited unless tag 1 says otherwise.
    std::int32_t count = 1;
    std::int32_t label = -1;
    bool skippable = false;
    bool relative = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            count = code.evaluateInt();
        } else if (tag == 2) {
            label = code.evaluateInt();
            // A label makes the wait skippable, but a later tag 3 can still turn that off, so tag
            // order decides.
            skippable = true;
        } else if (tag == 3) {
            skippable = code.evaluateBool();
        } else if (tag == 4) {
            // The target counts from the current end count only when the value is exactly 1.
            relative = code.evaluateInt() == 1;
        } else {
            code.evaluateVoid();
        }
    }
    // Without an id, no wait begins and afterHandler finishes the command.
    if (!id) {
        return;
    }
    beginAnimationWait(*id, count, skippable, label, relative);
}

void DynamicLayerControllerCmdExecutor::cmdFinish() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    bool jump = false;
    bool chain = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            jump = code.evaluateBool();
        } else if (tag == 2) {
            chain = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    if (id && controller_ != nullptr) {
        // The stop is stamped with the timer run time. Jump and chain are false unless tags 1 and
        // 2 set them.
        controller_->animationManager().stopTask(
            static_cast<std::int64_t>(kelp::core::getTimerRunTime()), *id, jump, chain);
    }
}

void DynamicLayerControllerCmdExecutor::cmdFinishMany() {
    CodeReader& code = reader();
    bool chain = false;
    bool hasRangeFirst = false;
    std::int32_t rangeFirst = 0;
    // Every task is finished with jump set to true. The chain flag is read when each id is
    // finished, so tag 0 affects only ids after it.
    auto finish = [&](std::int32_t id) {
        if (controller_ != nullptr) {
            controller_->animationManager().stopTask(
                static_cast<std::int64_t>(kelp::core::getTimerRunTime()), id, true, chain);
        }
    };
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            chain = code.evaluateBool();
        } else if (tag == 1) {
            finish(code.evaluateInt());
        } else if (tag == 2) {
            rangeFirst = code.evaluateInt();
            hasRangeFirst = true;
        } else if (tag == 3) {
            const std::int32_t last = code.evaluateInt();
            if (hasRangeFirst && controller_ != nullptr) {
                for (std::int32_t id : existingIds(*controller_, rangeFirst, last)) {
                    finish(id);
                }
            }
            hasRangeFirst = false;
        } else {
            code.evaluateVoid();
        }
    }
}

void DynamicLayerControllerCmdExecutor::cmdUnchain() {
    CodeReader& code = reader();
    std::vector<std::int32_t> firsts;
    std::vector<std::int32_t> nexts;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            const std::int32_t id = code.evaluateInt();
            // Both lists are capped like keyframes, then paired by index. Extra entries in the
            // longer list are ignored.
            if (firsts.size() < kMaxKeyframes) {
                firsts.push_back(id);
            }
        } else if (tag == 1) {
            const std::int32_t id = code.evaluateInt();
            if (nexts.size() < kMaxKeyframes) {
                nexts.push_back(id);
            }
        } else {
            code.evaluateVoid();
        }
    }
    if (controller_ == nullptr) {
        return;
    }
    auto& manager = controller_->animationManager();
    for (std::size_t i = 0; i < std::min(firsts.size(), nexts.size()); ++i) {
        const auto first = manager.getTask(firsts[i]);
        const auto next = manager.getTask(nexts[i]);
        // A pair is skipped when either task no longer exists.
        if (first && next) {
            first->removeDependent(first->findDependent(next.get()));
        }
    }
}

void DynamicLayerControllerCmdExecutor::beginAnimationWait(std::int32_t id, std::int32_t target,
                                                           bool skippable, std::int32_t label,
                                                           bool relative) {
    // No iteration count, from an unknown id or a null controller, means no wait. controller_ is
    // therefore non-null from here on.
    const auto current =
        controller_ != nullptr ? controller_->getIterationCount(id) : std::optional<std::int32_t>{};
    if (!current) {
        return;
    }
    // The sum is done in 64 bits and clamped to the int32 range. With a current count of 3 and a
    // relative target of 2, the wait ends at 5.
    if (relative) {
        const std::int64_t sum = static_cast<std::int64_t>(target) + *current;
        target = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
    }
    // A target that is already reached begins no wait.
    if (*current >= target) {
        return;
    }
    // Under fast forward a skippable wait is not entered. It jumps to its label, if any, so
    // afterHandler finishes the command at once.
    if (skippable && speed_ && speed_->isFastForwarding()) {
        if (label != -1 && currentReader() != nullptr) {
            currentReader()->setPosition(label);
        }
        return;
    }
    waiting_ = true;
    awaitedId_ = id;
    targetCount_ = target;
    skippable_ = skippable;
    label_ = label;
    // The listener is added only after the wait state is stored, because onAnimationEvent checks
    // that state.
    controller_->addAnimationListener(this);
}

void DynamicLayerControllerCmdExecutor::endAnimationWait() {
    // Returning when no wait is active makes a repeated end or an abort after an end do nothing.
    if (!waiting_) {
        return;
    }
    if (controller_ != nullptr) {
        controller_->removeAnimationListener(this);
    }
    waiting_ = false;
    if (currentDecoder() != nullptr) {
        finishBlockingCommand();
    }
}

void DynamicLayerControllerCmdExecutor::onAnimationEvent(
    const kelp::animation::AnimationEvent& event) {
    // Only task-ended events for the awaited id end the wait, and only once their count reaches
    // the target.
    if (event.kind == kelp::animation::AnimationEvent::kTaskEnded && waiting_ &&
        event.id == awaitedId_ && event.count >= targetCount_) {
        endAnimationWait();
    }
}

void DynamicLayerControllerCmdExecutor::skipCommand() {
    // Waits that are not skippable ignore a skip request.
    if (!waiting_ || !skippable_) {
        return;
    }
    if (controller_ != nullptr) {
        controller_->removeAnimationListener(this);
    }
    // The jump to the label happens before the command finishes, so execution resumes at the
    // label.
    if (label_ != -1 && currentReader() != nullptr) {
        currentReader()->setPosition(label_);
    }
    waiting_ = false;
    if (currentDecoder() != nullptr) {
        finishBlockingCommand();
    }
}

void DynamicLayerControllerCmdExecutor::abortCommand() {
    endAnimationWait();
}

void DynamicLayerControllerCmdExecutor::saveCommandState(kelp::io::OutputStream& out) {
    // Only an active wait can be saved. Otherwise, or without a scenario, an IOException is
    // thrown.
    if (!waiting_ || scenario_ == nullptr) {
        throw kelp::io::IOException();
    }
    writeI32(out, awaitedId_);
    writeI32(out, targetCount_);
    writeU8(out, skippable_ ? 1 : 0);
    // Record layout: awaited id, target count, skippable byte, then the label as a code pointer.
    // restartCommand reads the fields in the same order.
    writeCodePointer(out, *scenario_, label_);
}

void DynamicLayerControllerCmdExecutor::restartCommand(kelp::io::InputStream& in,
                                                       std::int32_t /*id*/, CodeReader& reader,
                                                       Decoder& decoder, bool /*paused*/) {
    if (scenario_ == nullptr) {
        throw kelp::io::IOException();
    }
    const auto id = static_cast<std::int32_t>(kelp::io::readU32(in));
    const auto target = static_cast<std::int32_t>(kelp::io::readU32(in));
    const bool skippable = kelp::io::readU8(in) != 0;
    const std::int32_t label = readCodePointer(in, *scenario_);
    // The reader and decoder are held before the wait begins, because beginAnimationWait and
    // afterHandler act through currentReader and currentDecoder. relative is false because the
    // saved target is already absolute. If the count was reached meanwhile, afterHandler finishes
    // the command at once.
    hold(&reader, &decoder);
    beginAnimationWait(id, target, skippable, label, false);
    afterHandler();
}

} // namespace nov
