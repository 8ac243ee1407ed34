// Main loop wake-up and message queue throughput.

#include "platform/frame/mainloop.h"

#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class StopFlag : public kelp::core::MainLoopTimeWaitObject {
public:
    std::uint32_t getWaitTime(std::uint64_t) override { return kelp::core::kInfinite; }
    bool run() override { return !stop.load(); }
    std::atomic<bool> stop{false};
};

// Records when its message arrived.
class Ack : public kelp::core::ChangeListener {
public:
    void onChange(const kelp::core::ChangeEvent&) override {
        deliveredAt = Clock::now();
        count.fetch_add(1);
        count.notify_one();
    }
    Clock::time_point deliveredAt;
    std::atomic<int> count{0};
};

// A main loop on its own thread that serves the message queue and otherwise sleeps.
class LoopThread {
public:
    LoopThread() {
        loop_.addTimeWaitObject(&kelp::core::MessagePump::instance());
        loop_.addTimeWaitObject(&stop_);
        thread_ = std::thread([this] { loop_.run(waiter_); });
    }
    ~LoopThread() {
        stop_.stop = true;
        waiter_.wake();
        thread_.join();
    }

private:
    kelp::core::MainLoop loop_;
    kelp::core::ConditionWaiter waiter_;
    StopFlag stop_;
    std::thread thread_;
};

// Time from a post on another thread to the delivery on a loop that was asleep.
void BM_WakeUpLatencyOfAnIdleLoop(benchmark::State& state) {
    Ack ack;
    LoopThread loop;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // let the loop fall asleep
        const int before = ack.count.load();
        const auto postedAt = Clock::now();
        kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(&ack,
                                                                      kelp::core::ChangeEvent{});
        ack.count.wait(before);
        state.SetIterationTime(std::chrono::duration<double>(ack.deliveredAt - postedAt).count());
    }
}
BENCHMARK(BM_WakeUpLatencyOfAnIdleLoop)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

class Counter : public kelp::core::ChangeListener {
public:
    void onChange(const kelp::core::ChangeEvent& e) override { sum += e.value; }
    long long sum = 0;
};

// 100,000 posts, each delivered before the next (the pool's ring serves every message).
void BM_PostDeliverPairs(benchmark::State& state) {
    Counter counter;
    auto& pump = kelp::core::MessagePump::instance();
    kelp::core::ChangeEvent event;
    event.value = 1;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(&counter, event);
            pump.deliverAll();
        }
    }
    benchmark::DoNotOptimize(counter.sum);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PostDeliverPairs)->Unit(benchmark::kMillisecond);

// 100,000 posts queued, then delivered in one run (beyond 128 queued messages the heap serves).
void BM_PostAllThenDeliver(benchmark::State& state) {
    Counter counter;
    auto& pump = kelp::core::MessagePump::instance();
    kelp::core::ChangeEvent event;
    event.value = 1;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(&counter, event);
        }
        pump.deliverAll();
    }
    benchmark::DoNotOptimize(counter.sum);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PostAllThenDeliver)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
