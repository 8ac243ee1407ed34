#include "platform/frame/parallelbands.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kelp::core::ParallelBands;

// Every band runs exactly once and run() returns only after the last one, for pools without
// workers and with several, for fewer bands than threads and for many more.
TEST(ParallelBands, EveryBandRunsOnceBeforeRunReturns) {
    for (int workers : {0, 1, 3}) {
        ParallelBands pool(workers);
        EXPECT_EQ(pool.threadCount(), workers + 1);
        for (int bands : {0, 1, 2, 3, 7, 64, 1000}) {
            for (int round = 0; round < 50; ++round) {
                std::vector<std::atomic<int>> runs(size_t(bands) + 1);
                pool.run(bands, [&](int band) {
                    ASSERT_GE(band, 0);
                    ASSERT_LT(band, bands);
                    runs[size_t(band)].fetch_add(1);
                });
                for (int band = 0; band <= bands; ++band) {
                    ASSERT_EQ(runs[size_t(band)].load(), band < bands ? 1 : 0)
                        << workers << " workers, " << bands << " bands, band " << band;
                }
            }
        }
    }
}

// Work is shared out when the pool is enabled (also once its workers have gone to sleep), and
// stays on the calling thread when it is disabled, when a band starts a job of its own, and
// when a second thread runs a job while the workers are busy; none of these waits for the
// other.
TEST(ParallelBands, ThreadsThatRunTheBands) {
    ParallelBands pool(3);
    // Each band waits (up to two minutes, a guard against a hang) until some other band has started, so a job of
    // several bands cannot finish on one thread while the pool hands them out.
    auto threadsOf = [&](int bands) {
        std::mutex mutex;
        std::set<std::thread::id> ids;
        std::atomic<int> started{0};
        pool.run(bands, [&](int) {
            started.fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (pool.enabled() && started.load() < 2 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
        });
        return ids;
    };
    EXPECT_GT(threadsOf(16).size(), 1u);
    // Workers left idle stop polling and sleep; a job wakes them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(threadsOf(16).size(), 1u);
    pool.setEnabled(false);
    EXPECT_EQ(threadsOf(16), std::set<std::thread::id>{std::this_thread::get_id()});
    pool.setEnabled(true);

    std::atomic<int> inner{0};
    pool.run(4, [&](int) {
        const std::thread::id outer = std::this_thread::get_id();
        pool.run(3, [&](int) {
            EXPECT_EQ(std::this_thread::get_id(), outer);
            inner.fetch_add(1);
        });
    });
    EXPECT_EQ(inner.load(), 12);

    std::atomic<int> total{0};
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            pool.run(8, [&](int) { total.fetch_add(1); });
        }
    });
    for (int i = 0; i < 200; ++i) {
        pool.run(8, [&](int) { total.fetch_add(1); });
    }
    other.join();
    EXPECT_EQ(total.load(), 3200);
}

// A child made by fork() has a copy of the pool but none of its threads: its jobs still finish.
TEST(ParallelBands, AForkedChildRunsItsJobsAlone) {
    ParallelBands& pool = ParallelBands::shared();
    std::atomic<int> before{0};
    pool.run(8, [&](int) { before.fetch_add(1); });
    ASSERT_EQ(before.load(), 8);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int count = 0;
        pool.run(8, [&](int) { ++count; });
        ::_exit(count == 8 ? 0 : 1);
    }
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child's job never finished";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A judged pool keeps sharing jobs out while that gains, and after a job that came out slower
// than its caller alone would have been, runs the next 1, then 2, ... jobs on the calling
// thread before it tries again. Here a band that a worker takes is slow (a worker held up by
// other programs) or quicker than the caller's.
TEST(ParallelBands, AJudgedPoolHoldsOffAfterJobsThatLost) {
    const std::thread::id caller = std::this_thread::get_id();
    // Runs a job of three bands; true when a worker took part. The caller's first band waits
    // (up to 300 ms) until a worker has taken one, so a shared-out job really is shared. A
    // worker's band takes workerBand and, when slowed, three times as long again as the
    // worker took to start (the caller's wait may have been that long: its band still must
    // not pass for the slow one).
    auto job = [&](ParallelBands& pool, std::chrono::milliseconds workerBand,
                   std::chrono::milliseconds callerBand, bool slowed) {
        std::atomic<bool> workerTook{false};
        bool waited = false;
        const auto start = std::chrono::steady_clock::now();
        pool.run(3, [&](int) {
            if (std::this_thread::get_id() != caller) {
                workerTook.store(true);
                std::chrono::steady_clock::duration band = workerBand;
                if (slowed) {
                    band += 3 * (std::chrono::steady_clock::now() - start);
                }
                std::this_thread::sleep_for(band);
                return;
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (!waited && !workerTook.load() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            waited = true;
            std::this_thread::sleep_for(callerBand);
        });
        return workerTook.load();
    };
    using namespace std::chrono_literals;
    {
        ParallelBands pool(2, true);
        std::vector<bool> shared;
        for (int i = 0; i < 6; ++i) {
            shared.push_back(job(pool, 40ms, 0ms, true));
        }
        EXPECT_EQ(shared, (std::vector<bool>{true, false, true, false, false, true}));
    }
    {
        ParallelBands pool(2, true);
        // The caller's bands are the slow ones: sharing out gains.
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(job(pool, 5ms, 100ms, false)) << i;
        }
    }
    // Not judged: every job is shared out, however it went.
    ParallelBands pool(2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(job(pool, 40ms, 0ms, true)) << i;
    }
}
