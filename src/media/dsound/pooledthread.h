#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kelp::dsound {

// A reusable worker thread that runs one job at a time. Threads are kept in a process-wide
// pool and reused by later jobs instead of being created per job; they end at process exit.
class PooledThread {
public:
    PooledThread();
    ~PooledThread();
    PooledThread(const PooledThread&) = delete;
    PooledThread& operator=(const PooledThread&) = delete;

    // Whether a job has been handed over and not yet returned.
    bool isBusy() const;
    // Hands a job over; false when the thread is busy.
    bool start(std::function<void()> job);
    // Blocks until the running job (if any) has returned.
    void waitIdle();

    // Runs job on the first idle pooled thread (a new one when none is idle); the index of
    // the thread.
    static std::int32_t runInPool(std::function<void()> job);
    // The pooled thread at index, or null.
    static std::shared_ptr<PooledThread> pooled(std::int32_t index);
    static std::size_t poolSize();

private:
    void loop();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::function<void()> job_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace kelp::dsound
