// The animation frame tick: many running layer attribute animations evaluated and applied per
// frame, by curve kind, against the frame budget of 16.7 ms.
#include "platform/animation/animationmanager.h"
#include "platform/frame/messagepump.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using kelp::animation::AnimationManager;
using kelp::animation::AnimationValues;

class CountingTarget : public kelp::animation::AnimationTargetElement {
public:
    double getAttribute(std::int32_t) override { return 0.0; }
    void setAttribute(std::int32_t, double value) override { sum += value; }
    void applyAttributes() override { ++applies; }
    double sum = 0.0;
    std::int64_t applies = 0;
};

constexpr std::int64_t kFrame = 16'666'667;

// state.range(0) tasks of the curve kind state.range(1), ten per target, each with eight keys
// over 10 s; one tick per frame, always timely.
void frameTick(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const auto kind = static_cast<std::int32_t>(state.range(1));
    std::vector<CountingTarget> targets(static_cast<std::size_t>(count / 10 + 1));
    AnimationManager manager;
    for (std::int32_t id = 0; id < count; ++id) {
        AnimationValues v;
        v.interpolation = kind;
        v.duration = 10'000'000'000;
        v.values = {0, 10, 5, 30, 20, 60, 40, 100};
        v.target = &targets[static_cast<std::size_t>(id / 10)];
        v.attribute = id % 10;
        if (kind == AnimationValues::kSpline) {
            v.splinePoints.assign(7, {0.42, 0.0, 0.58, 1.0});
        }
        v.prepareKeyTimes();
        manager.addTask(id, v);
        manager.startTaskAt(id, true, true, 0, 0.0);
    }
    std::int64_t now = 0;
    for (auto _ : state) {
        now += kFrame;
        if (now >= 10'000'000'000) {
            now = kFrame;
        }
        manager.tick(now, now);
    }
    benchmark::DoNotOptimize(targets.front().sum);
    state.SetItemsProcessed(state.iterations() * count);
    kelp::core::TimerTask::cancel(&manager);
}

BENCHMARK(frameTick)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1, 2}})
    ->ArgNames({"tasks", "curve"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
