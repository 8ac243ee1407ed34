#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// A small set of worker threads that share one job split into bands: drawing code hands it the
// rows of a large draw, the calling thread works on bands too, and run() returns only when every
// band is done. A band is the unit of work (a run of rows, a strip of columns); bands must not
// write to the same memory. Callers stay single-threaded as far as anything else can see.
namespace kelp::core {

class ParallelBands {
public:
    // The process-wide pool: a worker for each further processor the process may use (its
    // affinity mask and CPU quota, see usableProcessors()), up to kMaxThreads threads in all. On
    // one processor it has no workers and every job runs on the calling thread.
    static ParallelBands& shared();
    static constexpr int kMaxThreads = 8;
    // The workers of the shared pool for that many usable processors.
    static int sharedWorkers(int processors);

    // judged: the pool times the jobs it shares out against what the caller alone would have
    // taken (from the caller's own bands) and, after a job that came out slower, runs the
    // following ones on the calling thread for a while before it tries again (1, 2, 4, ...
    // jobs while the tries keep losing). The draws then lose little when other programs keep
    // the processors busy.
    explicit ParallelBands(int workers, bool judged = false);
    ~ParallelBands();
    ParallelBands(const ParallelBands&) = delete;
    ParallelBands& operator=(const ParallelBands&) = delete;

    // The threads a job can run on at once: the workers and the caller.
    int threadCount() const { return int(workers_.size()) + 1; }

    // While disabled, run() does every band on the calling thread. Enabled at first.
    void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

    // Whether jobs are judged (see the constructor); while not, every job is shared out that
    // can be, as tests of the shared-out draws need.
    void setJudged(bool judged) { judged_.store(judged, std::memory_order_relaxed); }
    bool judged() const { return judged_.load(std::memory_order_relaxed); }

    // Calls job(band) once for each band in 0 .. bands - 1 and returns when all have returned.
    // Bands run on the calling thread alone when the pool is disabled or has no workers, when
    // another job is running (a nested call or a second thread), and in a forked child, whose
    // copy of the pool has no threads.
    template <typename Job>
    void run(int bands, Job&& job) {
        using Plain = std::remove_reference_t<Job>;
        runErased(bands, [](void* context, int band) { (*static_cast<Plain*>(context))(band); },
                  const_cast<void*>(static_cast<const void*>(&job)));
    }

private:
    using Entry = void (*)(void* context, int band);

    // One job while it runs. It lives on the caller's stack: a worker announces itself in
    // active_ before it reads current_, and the caller, once every band is done, clears
    // current_ and returns only when active_ is back at zero. Either the caller sees the
    // worker's announcement or the worker sees no job, so no worker ever touches a job whose
    // caller has returned.
    struct Job {
        Entry entry;
        void* context;
        int bands;
        std::atomic<int> nextBand{0};
        std::atomic<int> doneBands{0};
    };

    void runErased(int bands, Entry entry, void* context);
    void workerLoop();
    // Runs bands of the job until none is left; returns how many it ran.
    static int takeBands(Job& job);
    // After a shared-out job (see the constructor): it took took, the caller's ownBands of
    // its bands took own.
    void judge(std::chrono::steady_clock::duration took, std::chrono::steady_clock::duration own,
               int ownBands, int bands);

    // Lost tries counted at most: the longest hold-off is 2^10 jobs, about a hundred frames.
    static constexpr int kMaxLostTries = 11;

    std::vector<std::thread> workers_;
    std::atomic<bool> enabled_{true};
    std::mutex busy_; // held by the caller whose job the workers run
    std::atomic<Job*> current_{nullptr};
    std::atomic<int> active_{0};          // workers that may be holding current_
    std::atomic<uint64_t> generation_{0}; // counts the jobs handed out
    std::atomic<int> sleepers_{0};        // workers asleep on wake_ or about to be
    std::mutex mutex_;                    // for wake_
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> judged_;
    // Both under busy_: jobs still to run alone, and the lost tries not yet taken back by wins.
    int holdOff_ = 0;
    int lostTries_ = 0;
    long ownerProcess_ = 0;
};

} // namespace kelp::core
