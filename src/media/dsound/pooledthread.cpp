/*
 * Runs jobs on worker threads kept in a process-wide pool held in a function-local static. Each
 * thread's loop waits on wake_ until start hands over a job or the destructor raises quit, runs
 * the job without holding the lock, then clears running_ and signals idle_ for waitIdle. runInPool
 * offers the job to each pooled thread in order under the pool lock and makes a new thread when
 * all refuse; threads are never removed, so an index stays valid for pooled.
 */
#include "media/dsound/pooledthread.h"

#include <vector>

namespace kelp::dsound {

namespace {

struct Pool {
    std::mutex lock;
    std::vector<std::shared_ptr<PooledThread>> threads;
};

Pool& pool() {
    static Pool instance;
    return instance;
}

} // namespace

// thread_ is declared last, so the lock, conditions and flags exist before loop starts on the new
// thread.
PooledThread::PooledThread() : thread_([this] { loop(); }) {}

PooledThread::~PooledThread() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PooledThread::loop() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // Wakes for a job or for quit; a job handed over before quit still runs before the loop
        // returns.
        wake_.wait(guard, [this] { return quit_ || (running_ && job_); });
        if (!job_) {
            return;
        }
        std::function<void()> job = std::move(job_);
        guard.unlock();
        // The job runs unlocked, so start, isBusy and waitIdle on other threads do not block on
        // it; start keeps refusing while running_ is set.
        job();
        // The job and its captures are destroyed before the lock is taken again.
        job = nullptr;
        guard.lock();
        job_ = nullptr;
        running_ = false;
        idle_.notify_all();
        if (quit_) {
            return;
        }
    }
}

bool PooledThread::isBusy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return running_;
}

bool PooledThread::start(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (running_ || quit_) {
            return false;
        }
        job_ = std::move(job);
        running_ = true;
    }
    wake_.notify_all();
    return true;
}

void PooledThread::waitIdle() {
    std::unique_lock<std::mutex> guard(lock_);
    idle_.wait(guard, [this] { return !running_; });
}

std::int32_t PooledThread::runInPool(std::function<void()> job) {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    for (std::size_t i = 0; i < p.threads.size(); ++i) {
        // The job is passed by copy so that a thread refusing it leaves it intact for the next
        // one.
        if (p.threads[i]->start(job)) {
            return static_cast<std::int32_t>(i);
        }
    }
    try {
        auto thread = std::make_shared<PooledThread>();
        if (!thread->start(std::move(job))) {
            return -1;
        }
        p.threads.push_back(std::move(thread));
    } catch (const std::system_error&) {
        return -1;
    }
    return static_cast<std::int32_t>(p.threads.size() - 1);
}

std::shared_ptr<PooledThread> PooledThread::pooled(std::int32_t index) {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    if (index < 0 || static_cast<std::size_t>(index) >= p.threads.size()) {
        return nullptr;
    }
    return p.threads[static_cast<std::size_t>(index)];
}

std::size_t PooledThread::poolSize() {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.threads.size();
}

} // namespace kelp::dsound
