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
    static ParallelBands pool(sharedWorkers(usableProcessors()), true);
    return pool;
}

ParallelBands::ParallelBands(int workers, bool judged)
    : judged_(judged), ownerProcess_(long(::getpid())) {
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

int ParallelBands::takeBands(Job& job) {
    for (int taken = 0;; ++taken) {
        const int band = job.nextBand.fetch_add(1, std::memory_order_relaxed);
        if (band >= job.bands) {
            return taken;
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
    auto runAlone = [&] {
        for (int band = 0; band < bands; ++band) {
            entry(context, band);
        }
    };
    if (alone || !busy.try_lock()) {
        runAlone();
        return;
    }
    const bool judged = this->judged();
    if (!judged) {
        holdOff_ = 0;
        lostTries_ = 0;
    } else if (holdOff_ > 0) {
        --holdOff_;
        busy.unlock();
        runAlone();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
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
    const int own = takeBands(job);
    const auto ownDone = std::chrono::steady_clock::now();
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
    if (judged) {
        judge(std::chrono::steady_clock::now() - start, ownDone - start, own, bands);
    }
}

void ParallelBands::judge(std::chrono::steady_clock::duration took,
                          std::chrono::steady_clock::duration own, int ownBands, int bands) {
    // The caller's own bands tell what the whole job would have cost it alone. Where the
    // workers took every band there is nothing to compare with: they were quick.
    if (ownBands <= 0) {
        return;
    }
    // A gain within the timing's noise is no gain: sharing out must save a tenth.
    const auto alone = own * bands / ownBands;
    if (took * 10 <= alone * 9) {
        // A win takes back one lost try only: where most tries lose, the hold-offs stay long.
        lostTries_ = std::max(lostTries_ - 1, 0);
        return;
    }
    // Sharing out lost: the workers started late or were held up, most often because the
    // processors are busy with other programs. Later jobs run alone for a while, twice as long
    // each time the next try loses too.
    lostTries_ = std::min(lostTries_ + 1, kMaxLostTries);
    holdOff_ = 1 << (lostTries_ - 1);
}

} // namespace kelp::core
