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
        return hardware <= 1 ? 0 : int(std::min(hardware - 1, 3u));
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

void ParallelBands::takeBands() {
    for (;;) {
        const int band = nextBand_.fetch_add(1, std::memory_order_relaxed);
        if (band >= bands_) {
            return;
        }
        entry_(context_, band);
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
        if (current == seen) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] {
                return generation_.load(std::memory_order_acquire) != seen;
            });
            current = generation_.load(std::memory_order_acquire);
        }
        seen = current;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        takeBands();
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bands_ = bands;
        entry_ = entry;
        context_ = context;
        nextBand_.store(0, std::memory_order_relaxed);
        pending_.store(int(workers_.size()), std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    takeBands();
    for (int i = 0; pending_.load(std::memory_order_acquire) != 0 && i < kSpinRounds; ++i) {
        relax();
    }
    if (pending_.load(std::memory_order_acquire) != 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pending_.load(std::memory_order_acquire) == 0; });
    }
}

} // namespace kelp::core
