#include "platform/frame/parallelbands.h"

#include <algorithm>

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelp::core {

namespace {

// Waiting threads poll this many times before they sleep: a frame's draws follow each other
// closely, and waking a sleeping thread costs more than a short spin.
constexpr int kSpinRounds = 4000;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

ParallelBands& ParallelBands::shared() {
    static ParallelBands pool([] {
        const unsigned hardware = std::thread::hardware_concurrency();
        return hardware <= 1 ? 0 : int(std::min(hardware - 1, 7u));
    }());
    return pool;
}

ParallelBands::ParallelBands(int workers) : ownerProcess_(long(::getpid())) {
    workers = std::max(workers, 0);
    workers_.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { workerLoop(); });
    }
}

ParallelBands::~ParallelBands() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        if (ownerProcess_ == long(::getpid())) {
            worker.join();
        } else {
            worker.detach(); // a forked child's copy: the thread does not exist here
        }
    }
}

void ParallelBands::takeBands(Job& job) {
    for (;;) {
        const int band = job.nextBand.fetch_add(1, std::memory_order_relaxed);
        if (band >= job.bands) {
            return;
        }
        job.entry(job.context, band);
        job.doneBands.fetch_add(1, std::memory_order_acq_rel);
    }
}

void ParallelBands::workerLoop() {
    uint64_t seen = 0;
    for (;;) {
        uint64_t current = generation_.load(std::memory_order_acquire);
        for (int i = 0; current == seen && i < kSpinRounds; ++i) {
            relax();
            current = generation_.load(std::memory_order_acquire);
        }
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] {
                return stopping_ || generation_.load(std::memory_order_relaxed) != seen;
            });
            if (stopping_) {
                return;
            }
            seen = generation_.load(std::memory_order_relaxed);
            job = current_;
            if (job != nullptr) {
                ++job->holders;
            }
        }
        if (job == nullptr) {
            continue; // woke after its job had ended
        }
        takeBands(*job);
        {
            // The caller may be waiting for the last band or for the last holder.
            std::lock_guard<std::mutex> lock(mutex_);
            --job->holders;
            done_.notify_all();
        }
    }
}

void ParallelBands::runErased(int bands, Entry entry, void* context) {
    if (bands <= 0) {
        return;
    }
    const bool alone = bands == 1 || workers_.empty() || !enabled() ||
                       ownerProcess_ != long(::getpid());
    std::unique_lock<std::mutex> busy(busy_, std::defer_lock);
    if (alone || !busy.try_lock()) {
        for (int band = 0; band < bands; ++band) {
            entry(context, band);
        }
        return;
    }
    Job job;
    job.entry = entry;
    job.context = context;
    job.bands = bands;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = &job;
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    takeBands(job);
    for (int i = 0; job.doneBands.load(std::memory_order_acquire) != bands && i < kSpinRounds;
         ++i) {
        relax();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return job.doneBands.load(std::memory_order_acquire) == bands; });
    // Every band is done: no worker may reach the job from now on, and the caller's stack
    // frame that holds it stays until the last holder has let go.
    current_ = nullptr;
    done_.wait(lock, [&] { return job.holders == 0; });
}

} // namespace kelp::core
