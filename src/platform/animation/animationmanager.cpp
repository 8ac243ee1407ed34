/*
 * Runs animations. Each AnimationTask turns an AnimationValues description into a curve object and
 * waits out its delay. At the begin it reads its base value, then writes curve values to its
 * target attribute until the duration passes, and finally starts the tasks chained after it.
 * AnimationTaskManager keeps the tasks in a map by id and reports their status. AnimationManager
 * adds a per-frame timer task, scheduled while the map holds tasks, that advances every task and
 * then has each touched target apply its pending attributes once. Task ends reach listeners as
 * queued messages, not direct calls.
 */
#include "platform/animation/animationmanager.h"

#include "platform/frame/messagepump.h"

#include <algorithm>
#include <limits>

namespace kelp::animation {

namespace {

using Wide = __int128;

// A wide time clamped into the signed 64-bit range.
std::int64_t narrow(Wide value) {
    // Sums of start time, delay and duration are formed in 128 bits so they cannot overflow. A
    // start near the int64 maximum plus a positive delay lands here and is clamped to the maximum.
    if (value > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < std::numeric_limits<std::int64_t>::min()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Any interpolation other than linear or spline, including unknown numbers, gets the discrete
// curve.
std::unique_ptr<AnimationFuncMultiInterval> makeFunc(std::int32_t interpolation) {
    switch (interpolation) {
    case AnimationValues::kLinear:
        return std::make_unique<AnimationFuncLinear>();
    case AnimationValues::kSpline:
        return std::make_unique<AnimationFuncSpline>();
    default:
        return std::make_unique<AnimationFuncDiscrete>();
    }
}

} // namespace

// ---- AnimationTask ----

AnimationTask::AnimationTask(const AnimationValues& values)
    : values_(values), func_(makeFunc(values.interpolation)) {
    // A single value with linear or spline interpolation has no start of its own, so a key at 0
    // with placeholder value 0 is put first. For example, setTo(5) with duration 100 after
    // prepareKeyTimes gives keys [0, 100] and values [0, 5]; restartCurveFromBase later replaces
    // the 0 with the base.
    if (values_.values.size() == 1 && values_.interpolation != AnimationValues::kDiscrete) {
        // The curve starts from the base value, known only at the begin.
        toOnly_ = true;
        func_->addKeyTime(0);
        func_->addValue(0.0);
    }
    for (double value : values_.values) {
        func_->addValue(value);
    }
    for (std::int64_t time : values_.keyTimes) {
        func_->addKeyTime(time);
    }
    if (values_.interpolation == AnimationValues::kSpline) {
        // The cast matches makeFunc, which builds AnimationFuncSpline for exactly this
        // interpolation.
        auto& spline = static_cast<AnimationFuncSpline&>(*func_);
        for (const SplineControlPoints& points : values_.splinePoints) {
            spline.addControlPoints(points);
        }
    }
}

bool AnimationTask::takeChanged() {
    const bool was = changed_;
    changed_ = false;
    return was;
}

// Adding a task already present returns its existing index, so each live task appears once.
// Expired entries stay in the list and keep their positions.
std::int32_t AnimationTask::addDependent(const std::shared_ptr<AnimationTask>& other) {
    const std::int32_t found = findDependent(other.get());
    if (found >= 0) {
        return found;
    }
    dependents_.push_back(other);
    return static_cast<std::int32_t>(dependents_.size() - 1);
}

std::int32_t AnimationTask::findDependent(const AnimationTask* other) const {
    for (std::size_t i = 0; i < dependents_.size(); ++i) {
        // Expired weak pointers never match, so a destroyed task is not found.
        if (auto live = dependents_[i].lock(); live && live.get() == other) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::weak_ptr<AnimationTask> AnimationTask::getDependent(std::int32_t index) const {
    // An out-of-range index gives an empty weak pointer.
    if (index < 0 || static_cast<std::size_t>(index) >= dependents_.size()) {
        return {};
    }
    return dependents_[static_cast<std::size_t>(index)];
}

void AnimationTask::removeDependent(std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < dependents_.size()) {
        // Erasing shifts later entries down, so indices obtained earlier for them change.
        dependents_.erase(dependents_.begin() + index);
    }
}

void AnimationTask::start(std::int64_t startTime) {
    // The base value is not read here; tick reads it when the delay has passed.
    startTime_ = startTime;
    state_ = kWaiting;
}

void AnimationTask::restartCurveFromBase() {
    if (!toOnly_) {
        return;
    }
    // The placeholder first value becomes the current base. The cached interval is reset to -1
    // because its coefficients may have come from the old first value.
    func_->setFirstValue(baseValue_);
    if (func_->getInterval() <= 0) {
        func_->setInterval(-1);
    }
}

void AnimationTask::startAt(bool start, bool value, std::int64_t startTime, double startValue) {
    if (!start && !value) {
        return;
    }
    startTime_ = startTime;
    state_ = kWaiting;
    // With value set, the waiting phase is skipped and the task runs at once from startValue
    // instead of reading the target. Clearing lastValid_ makes the next applyValueAt write even an
    // unchanged value.
    if (value) {
        baseValue_ = startValue;
        state_ = kRunning;
        lastValid_ = false;
        restartCurveFromBase();
    }
}

void AnimationTask::begin() {
    // A task without a target starts from 0. Recording the base as the last value means a first
    // curve value equal to the base is not written.
    baseValue_ = values_.target != nullptr ? values_.target->getAttribute(values_.attribute) : 0.0;
    state_ = kRunning;
    restartCurveFromBase();
    lastValue_ = baseValue_;
    lastValid_ = true;
}

void AnimationTask::applyValueAt(std::int64_t time) {
    // Local time is computed in 128 bits, and times at or past the end read the curve at the
    // duration. For example, start 1000, delay 200, duration 500 and time 2000 give local 800, so
    // the curve is read at 500.
    const Wide local = Wide{time} - startTime_ - values_.delay;
    double value = 0.0;
    if (local >= values_.duration && values_.restore == 1) {
        // Restoring gives back the value the attribute had when the animation began, in either
        // mode (the base is not added to itself).
        value = baseValue_;
    } else {
        value = func_->valueAt(local < values_.duration ? narrow(local) : values_.duration);
        // In relative mode the curve is an offset, so setBy's [0, by] runs from base to base + by.
        if (values_.absolute != 1) {
            value += baseValue_;
        }
    }
    // An equal value is not written again and leaves changed_ unset, so the target is not asked to
    // apply.
    if (lastValid_ && lastValue_ == value) {
        return;
    }
    lastValue_ = value;
    lastValid_ = true;
    if (values_.target != nullptr) {
        values_.target->setAttribute(values_.attribute, value);
    }
    changed_ = true;
}

bool AnimationTask::tick(std::int64_t time) {
    bool ended = false;
    const Wide elapsed = Wide{time} - startTime_;
    // Both checks can pass in one call, so a task whose delay and duration have both elapsed
    // begins and ends in the same tick.
    if (state_ == kWaiting && elapsed >= values_.delay) {
        begin();
    }
    if (state_ == kRunning && elapsed >= Wide{values_.delay} + values_.duration) {
        // The end is dated at start + delay + duration, not at the tick time, so chained tasks
        // start at the scheduled end even when the frame is late.
        end(narrow(Wide{startTime_} + values_.delay + values_.duration), true, true);
        ended = true;
    }
    // Recorded for every task, whatever its state; the manager's frame tick applies running tasks
    // at this time.
    lastTick_ = time;
    return ended;
}

void AnimationTask::end(std::int64_t time, bool apply, bool chain) {
    // Ending an idle task does nothing and is not counted.
    if (state_ == kIdle) {
        return;
    }
    if (apply) {
        // A still-waiting task is begun first so the end value has a base. The value is taken at
        // the scheduled end whatever time is given; the given time only dates the chained starts.
        if (state_ == kWaiting) {
            begin();
        }
        applyValueAt(narrow(Wide{startTime_} + values_.delay + values_.duration));
    }
    // The count saturates at the int32 maximum instead of wrapping.
    if (completionCount_ < std::numeric_limits<std::int32_t>::max()) {
        ++completionCount_;
    }
    state_ = kIdle;
    if (chain) {
        for (const auto& weak : dependents_) {
            // Destroyed dependents are skipped; each live one is put back to waiting from this end
            // time.
            if (auto next = weak.lock()) {
                next->start(time);
            }
        }
    }
}

// ---- AnimationTaskManager ----

void AnimationTaskManager::addTask(std::int32_t id, const AnimationValues& values) {
    // Tasks chained to the old task hold only weak pointers, which expire once no other owner
    // keeps it.
    removeTask(id);
    tasks_[id] = std::make_shared<AnimationTask>(values);
}

void AnimationTaskManager::removeTask(std::int32_t id) {
    tasks_.erase(id);
}

void AnimationTaskManager::clearTasks() {
    tasks_.clear();
}

// The base class ignores ends; AnimationManager overrides this to notify listeners.
void AnimationTaskManager::onTaskEnded(std::int32_t, std::int32_t) {}

std::shared_ptr<AnimationTask> AnimationTaskManager::getTask(std::int32_t id) const {
    const auto found = tasks_.find(id);
    return found == tasks_.end() ? nullptr : found->second;
}

AnimationTaskManager::TaskMap::const_iterator
AnimationTaskManager::queryTask(TaskMap::const_iterator position,
                                AnimationTaskStatus& status) const {
    // At end() the status is left untouched and end() is returned. Otherwise the result is the
    // following iterator, so a caller can walk the whole map by feeding it back.
    if (position == tasks_.end()) {
        return position;
    }
    const AnimationTask& task = *position->second;
    // Resetting clears dependentIds, so reusing one status across calls does not accumulate ids.
    status = {};
    status.id = position->first;
    status.task = position->second;
    status.completionCount = task.getCompletionCount();
    status.waiting = task.getState() == AnimationTask::kWaiting;
    status.running = task.getState() == AnimationTask::kRunning;
    status.startTime = task.getStartTime();
    status.baseValue = task.getBaseValue();
    for (std::size_t i = 0; i < task.getDependentCount(); ++i) {
        const auto dependent = task.getDependent(static_cast<std::int32_t>(i)).lock();
        if (!dependent) {
            continue;
        }
        // Each live dependent's id is found by a linear search of the map; dependents no longer in
        // the table are left out.
        for (const auto& [id, entry] : tasks_) {
            if (entry == dependent) {
                status.dependentIds.push_back(id);
                break;
            }
        }
    }
    return std::next(position);
}

std::optional<AnimationTaskStatus> AnimationTaskManager::queryTask(std::int32_t id) const {
    const auto found = tasks_.find(id);
    // An unknown id gives nullopt.
    if (found == tasks_.end()) {
        return std::nullopt;
    }
    AnimationTaskStatus status;
    queryTask(found, status);
    return status;
}

// ---- AnimationManager ----

AnimationManager::~AnimationManager() {
    listeners_.clear();
    scratchTargets_.clear();
    scratchSeen_.clear();
    // Cancels the timer task whatever the frameTaskRunning_ flag says.
    kelp::core::TimerTask::cancel(this);
}

void AnimationManager::addTask(std::int32_t id, const AnimationValues& values) {
    AnimationTaskManager::addTask(id, values);
    // Each table change rechecks whether the frame task should be scheduled.
    updateFrameTask();
}

void AnimationManager::removeTask(std::int32_t id) {
    AnimationTaskManager::removeTask(id);
    updateFrameTask();
}

void AnimationManager::clearTasks() {
    AnimationTaskManager::clearTasks();
    updateFrameTask();
}

void AnimationManager::onTaskEnded(std::int32_t id, std::int32_t count) {
    for (AnimationListener* listener : listeners_) {
        // Each non-null listener gets its own queued message, so listeners run later from the
        // message pump, not inside the frame tick.
        if (listener == nullptr) {
            continue;
        }
        AnimationEvent event;
        event.source = this;
        event.kind = AnimationEvent::kTaskEnded;
        event.id = id;
        event.count = count;
        kelp::core::MessagePump::post<AnimationEventMessage>(listener, event);
    }
}

void AnimationManager::startTaskNow(std::int32_t id) {
    // Unknown ids are ignored here, as in startTaskAt and stopTask.
    if (auto task = getTask(id)) {
        task->start(static_cast<std::int64_t>(kelp::core::getTimerRunTime()));
    }
}

void AnimationManager::startTaskAt(std::int32_t id, bool start, bool value, std::int64_t startTime,
                                   double startValue) {
    if (auto task = getTask(id)) {
        task->startAt(start, value, startTime, startValue);
    }
}

void AnimationManager::stopTask(std::int64_t time, std::int32_t id, bool apply, bool chain) {
    auto task = getTask(id);
    if (!task) {
        return;
    }
    task->end(time, apply, chain);
    // Unlike the frame tick, the target is applied immediately when the end changed the value, and
    // no listener event is posted.
    if (task->takeChanged() && task->getValues().target != nullptr) {
        task->getValues().target->applyAttributes();
    }
}

void AnimationManager::addListener(AnimationListener* listener) {
    // A listener is kept once, so it gets one message per task end.
    if (!hasListener(listener)) {
        listeners_.push_back(listener);
    }
}

void AnimationManager::removeListener(AnimationListener* listener) {
    std::erase(listeners_, listener);
}

bool AnimationManager::hasListener(const AnimationListener* listener) const {
    return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

void AnimationManager::run() {
    tick(static_cast<std::int64_t>(getFiredDue()), static_cast<std::int64_t>(getFiredNow()));
}

void AnimationManager::tick(std::int64_t due, std::int64_t now) {
    // A task's end may start or even remove other tasks through listeners only later (events
    // are queued), so walking the table here is safe; the shared pointers keep each task alive
    // for its own step regardless.
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        const std::shared_ptr<AnimationTask> task = it->second;
        // Tasks advance to the time the frame was due, not the time it fired. Each task that ended
        // in this step is reported with its updated completion count.
        if (task->tick(due)) {
            onTaskEnded(it->first, task->getCompletionCount());
        }
    }
    // Lateness is computed in unsigned arithmetic so the subtraction wraps instead of overflowing.
    // When the frame fired a whole period late, values are not applied, but changed flags set by
    // ends above stay set for the next frame that is on time.
    const auto late = static_cast<std::int64_t>(static_cast<std::uint64_t>(now) -
                                                static_cast<std::uint64_t>(due));
    if (late >= static_cast<std::int64_t>(kelp::core::kFramePeriodNs)) {
        return;
    }
    scratchTargets_.clear();
    scratchSeen_.clear();
    // Each target changed by one or more tasks is collected once, in map order, through the seen
    // set.
    for (const auto& [id, task] : tasks_) {
        if (task->getState() == AnimationTask::kRunning) {
            task->applyValueAt(task->getLastTickTime());
        }
        if (task->takeChanged()) {
            AnimationTargetElement* target = task->getValues().target;
            if (target != nullptr && scratchSeen_.insert(target).second) {
                scratchTargets_.push_back(target);
            }
        }
    }
    // applyAttributes may reach back into the manager (a layer that removes its animations),
    // so the list is walked on a copy.
    const std::vector<AnimationTargetElement*> targets = scratchTargets_;
    for (AnimationTargetElement* target : targets) {
        target->applyAttributes();
    }
}

void AnimationManager::updateFrameTask() {
    // The flag keeps repeated adds from scheduling twice. Cancel is called only while the timer
    // still reports itself scheduled.
    if (!tasks_.empty() && !frameTaskRunning_) {
        frameTaskRunning_ = true;
        kelp::core::TimerTask::scheduleEveryFrame(this);
    } else if (tasks_.empty() && frameTaskRunning_) {
        frameTaskRunning_ = false;
        if (isScheduled()) {
            kelp::core::TimerTask::cancel(this);
        }
    }
}

} // namespace kelp::animation
