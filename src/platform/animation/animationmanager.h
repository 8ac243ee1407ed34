#pragma once

#include "platform/animation/animationfunc.h"
#include "platform/animation/animationtarget.h"
#include "platform/animation/animationvalues.h"
#include "platform/frame/timertask.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace kelp::animation {

// One animation: drives one attribute of one target along a curve.
class AnimationTask {
public:
    enum State : std::int32_t { kIdle = 0, kWaiting = 1, kRunning = 2 };

    explicit AnimationTask(const AnimationValues& values);

    const AnimationValues& getValues() const { return values_; }
    AnimationFuncMultiInterval& getFunc() { return *func_; }
    bool isToOnly() const { return toOnly_; }
    std::int32_t getState() const { return state_; }
    std::int32_t getCompletionCount() const { return completionCount_; }
    void setCompletionCount(std::int32_t count) { completionCount_ = count; }
    std::int64_t getStartTime() const { return startTime_; }
    std::int64_t getLastTickTime() const { return lastTick_; }
    double getBaseValue() const { return baseValue_; }
    double getLastValue() const { return lastValue_; }
    bool isLastValueValid() const { return lastValid_; }
    bool isChanged() const { return changed_; }
    // Clears the changed flag and tells whether it was set.
    bool takeChanged();

    // The tasks that start when this one ends. Compared by identity.
    std::int32_t addDependent(const std::shared_ptr<AnimationTask>& other);
    std::int32_t findDependent(const AnimationTask* other) const;
    std::weak_ptr<AnimationTask> getDependent(std::int32_t index) const;
    void removeDependent(std::int32_t index);
    std::size_t getDependentCount() const { return dependents_.size(); }

    // State 1 with the given start time.
    void start(std::int64_t startTime);
    // Start time and state 1, then with a value: the base value, state 2 and no last value.
    void startAt(bool start, bool value, std::int64_t startTime, double startValue);
    // Reads the base value from the target and runs.
    void begin();
    // Hands the value at the time to the target when it differs from the last one.
    void applyValueAt(std::int64_t time);
    // Advances to the time; true when the task ended in this tick.
    bool tick(std::int64_t time);
    // Ends the task at the time: optionally with its end value, optionally starting its chain.
    void end(std::int64_t time, bool apply, bool chain);

private:
    void restartCurveFromBase();

    AnimationValues values_;
    std::unique_ptr<AnimationFuncMultiInterval> func_;
    bool toOnly_ = false;
    std::int32_t state_ = kIdle;
    std::int32_t completionCount_ = 0;
    std::int64_t lastTick_ = 0;
    std::int64_t startTime_ = 0;
    double baseValue_ = 0.0;
    double lastValue_ = 0.0;
    bool lastValid_ = false;
    bool changed_ = false;
    std::vector<std::weak_ptr<AnimationTask>> dependents_;
};

// The status of one task as the manager's query reports it.
struct AnimationTaskStatus {
    std::int32_t id = 0;
    std::shared_ptr<AnimationTask> task;
    std::int32_t completionCount = 0;
    bool waiting = false;
    bool running = false;
    std::int64_t startTime = 0;
    double baseValue = 0.0;
    // The ids of the live dependents still in the table, in dependent order.
    std::vector<std::int32_t> dependentIds;
};

// The table of tasks by id.
class AnimationTaskManager {
public:
    using TaskMap = std::map<std::int32_t, std::shared_ptr<AnimationTask>>;

    AnimationTaskManager() = default;
    AnimationTaskManager(const AnimationTaskManager&) = delete;
    AnimationTaskManager& operator=(const AnimationTaskManager&) = delete;

    // Replaces any task of the id by a new, idle one built from the description.
    virtual void addTask(std::int32_t id, const AnimationValues& values);
    virtual void removeTask(std::int32_t id);
    virtual void clearTasks();
    virtual void onTaskEnded(std::int32_t id, std::int32_t count);

    std::shared_ptr<AnimationTask> getTask(std::int32_t id) const;
    const TaskMap& getTasks() const { return tasks_; }
    bool empty() const { return tasks_.empty(); }

    // The status of the task at the position (an iterator into getTasks()); returns the next
    // position.
    TaskMap::const_iterator queryTask(TaskMap::const_iterator position,
                                      AnimationTaskStatus& status) const;
    std::optional<AnimationTaskStatus> queryTask(std::int32_t id) const;

protected:
    ~AnimationTaskManager() = default;

    TaskMap tasks_;
};

// Runs every task from one frame timer task on the main thread and posts an event to each
// listener when a task ends. The frame task runs while the table holds any task.
class AnimationManager : public AnimationTaskManager, public kelp::core::TimerTask {
public:
    AnimationManager() = default;
    ~AnimationManager() override;

    void addTask(std::int32_t id, const AnimationValues& values) override;
    void removeTask(std::int32_t id) override;
    void clearTasks() override;
    void onTaskEnded(std::int32_t id, std::int32_t count) override;

    // Start time = the timer-task manager's run time; the task waits for its delay.
    void startTaskNow(std::int32_t id);
    void startTaskAt(std::int32_t id, bool start, bool value, std::int64_t startTime,
                     double startValue);
    // Ends the task at the time; the target applies a value so changed at once.
    void stopTask(std::int64_t time, std::int32_t id, bool apply, bool chain);

    void addListener(AnimationListener* listener);
    void removeListener(AnimationListener* listener);
    bool hasListener(const AnimationListener* listener) const;

    bool isFrameTaskRunning() const { return frameTaskRunning_; }

    // The frame tick at the run's fired due time and fired now time.
    void run() override;
    void tick(std::int64_t due, std::int64_t now);

private:
    void updateFrameTask();

    bool frameTaskRunning_ = false;
    std::vector<AnimationTargetElement*> scratchTargets_;
    std::unordered_set<AnimationTargetElement*> scratchSeen_;
    std::vector<AnimationListener*> listeners_;
};

} // namespace kelp::animation
