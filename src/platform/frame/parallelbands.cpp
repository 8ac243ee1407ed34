#include "platform/frame/parallelbands.h"

#include "platform/frame/usableprocessors.h"

#include <algorithm>
#include <chrono>

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelp::core {

namespace {

// Waiting threads poll this long before they sleep: a frame's draws follow each other
// closely, and waking a sleeping thread costs far more (tens of microseconds, on a virtual
// machine often a hundred) than the wait for a worker still busy with the last job's band.
constexpr std::chrono::microseconds kSpinTime{250};

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls done() for up to kSpinTime, pausing between polls; true once it holds.
template <typename Done>
bool spinFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) {
                return true;
            }
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) {
            return done();
        }
    }
}

} // namespace

int ParallelBands::sharedWorkers(int processors) {
    return std::clamp(processors, 1, kMaxThreads) - 1;
}

ParallelBands& ParallelBands::shared() {
    // More threads than the process may run at once only take turns with the caller on the
    // processors it has, and a band held by a thread that waits for its turn holds up the draw.
    static ParallelBands pool(sharedWorkers(usableProcessors()));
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
        stopping_.store(true);
        generation_.fetch_add(1);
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
        if (job.doneBands.fetch_add(1, std::memory_order_acq_rel) + 1 == job.bands) {
            job.doneBands.notify_all(); // the caller may sleep on it
        }
    }
}

void ParallelBands::workerLoop() {
    uint64_t seen = 0; // the generation before the first job
    for (;;) {
        // A new job: the generation moves. Poll a while, then sleep until it does.
        if (!spinFor([&] { return generation_.load(std::memory_order_acquire) != seen; })) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepers_.fetch_add(1);
            wake_.wait(lock, [&] { return stopping_.load() || generation_.load() != seen; });
            sleepers_.fetch_sub(1);
        }
        if (stopping_.load()) {
            return;
        }
        seen = generation_.load();
        // Announce first, then look: see the comment on Job.
        active_.fetch_add(1);
        if (Job* job = current_.load(); job != nullptr) {
            takeBands(*job);
        }
        if (active_.fetch_sub(1) == 1) {
            active_.notify_all();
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
    current_.store(&job);
    generation_.fetch_add(1);
    // A worker counts itself a sleeper before it checks the generation under mutex_, so
    // either it sees the new generation or it is counted here and woken.
    if (sleepers_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    takeBands(job);
    spinFor([&] { return job.doneBands.load(std::memory_order_acquire) == bands; });
    for (int done = job.doneBands.load(std::memory_order_acquire); done != bands;
         done = job.doneBands.load(std::memory_order_acquire)) {
        job.doneBands.wait(done, std::memory_order_acquire);
    }
    // Every band is done: no worker may take the job up from now on, and the caller's stack
    // frame that holds it stays until the last worker that might hold it has let go.
    current_.store(nullptr);
    spinFor([&] { return active_.load() == 0; });
    for (int active = active_.load(); active != 0; active = active_.load()) {
        active_.wait(active);
    }
}

} // namespace kelp::core
