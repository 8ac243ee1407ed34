/*
 * Checks the presenter that moves a screen component tree onto a Screen2D inside the main loop.
 * getWaitTime() tells the loop how long it may sleep: 0 when painting is pending, kBusyPollMs
 * while a flip waits on a busy screen, kInfinite when idle. run() paints dirty rectangles, flushes
 * them with updateRect or updateAll and endUpdate, and flips once the screen is free. The fake
 * screen and the logging root append to one shared log, so each test compares the exact order of
 * calls.
 */
#include "platform/frame/mainloop.h"
#include "screen/screencomponentfliper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelp::core::kInfinite;
using kelp::imagecompo::ScreenComponent;
using kelp::imagecompo::ScreenComponentFliper;
using ::testing::ElementsAre;

// A screen without a back buffer whose busy state the test drives; it journals every call.
class FakeScreen : public kelp::screen2d::Screen2D {
public:
    // The log vector belongs to the fixture, which declares it before the screen, so it outlives
    // the screen.
    explicit FakeScreen(std::vector<std::string>* log) : log_(log) {}
    kelp::screen2d::Canvas* canvas() override { return nullptr; }
    bool busy() override { return isBusy; }
    // Setting fullRedraw makes every turn repaint through updateAll instead of updateRect.
    bool needsFullRedraw() override { return fullRedraw; }
    void updateRect(int32_t, int32_t, int32_t, int32_t) override { log_->push_back("updateRect"); }
    void updateAll() override { log_->push_back("updateAll"); }
    void endUpdate() override { log_->push_back("endUpdate"); }
    void flip() override { log_->push_back("flip"); }
    bool supportsPartialUpdate() override { return true; }
    int32_t width() override { return 64; }
    int32_t height() override { return 48; }
    kelp::screen2d::Screen2DInput* input() override { return nullptr; }

    bool isBusy = false;
    bool fullRedraw = false;

private:
    std::vector<std::string>* log_;
};

class LoggingRoot : public ScreenComponent {
public:
    LoggingRoot(std::shared_ptr<FakeScreen> s, std::vector<std::string>* log)
        : ScreenComponent(std::move(s)), log_(log) {}
    // Logging before delegating puts each paint ahead of the screen calls it causes.
    void paintDirtyRects() override {
        log_->push_back("paint");
        ScreenComponent::paintDirtyRects();
    }

private:
    std::vector<std::string>* log_;
};

struct Presenter : ::testing::Test {
    void SetUp() override {
        screen = std::make_shared<FakeScreen>(&log);
        root = std::make_unique<LoggingRoot>(screen, &log);
        // Start from an idle, flipped screen.
        fliper.setRoot(root.get());
        fliper.run();
        // Clearing after the first run leaves only the calls each test itself causes.
        log.clear();
    }
    std::vector<std::string> log;
    std::shared_ptr<FakeScreen> screen;
    std::unique_ptr<LoggingRoot> root;
    ScreenComponentFliper fliper{nullptr};
};

// Idle means no wake-up at any time value, and run() still returns true so the loop goes on; as
// TurnLimit shows, a false return is what ends the loop.
TEST_F(Presenter, IdleAsksForNoWakeUpAndDoesNothing) {
    EXPECT_EQ(fliper.getWaitTime(0), kInfinite);
    EXPECT_TRUE(fliper.run());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(fliper.getWaitTime(123456789), kInfinite);
}

TEST_F(Presenter, OneDirtyRectIsPaintedFlushedAndFlippedInOneTurn) {
    root->invalidateRect({1, 2, 3, 4});
    EXPECT_EQ(fliper.getWaitTime(0), 0u);
    fliper.run();
    EXPECT_THAT(log, ElementsAre("paint", "updateRect", "endUpdate", "flip"));
    EXPECT_EQ(fliper.getWaitTime(0), kInfinite);
}

TEST_F(Presenter, BusyScreenIsPolledThenFlipped) {
    screen->isBusy = true;
    root->invalidateRect({1, 2, 3, 4});
    fliper.run();
    EXPECT_THAT(log, ElementsAre("paint", "updateRect", "endUpdate"));
    // The flushed frame waits on the busy screen, so the loop is told to poll again after
    // kBusyPollMs rather than sleep.
    EXPECT_EQ(fliper.getWaitTime(0), ScreenComponentFliper::kBusyPollMs);
    fliper.run();
    EXPECT_EQ(log.size(), 3u); // still busy: nothing new
    // A new invalidation while busy: painted and flushed, not flipped.
    root->invalidateRect({10, 10, 2, 2});
    // Fresh dirty rectangles override the poll interval with an immediate turn.
    EXPECT_EQ(fliper.getWaitTime(0), 0u);
    fliper.run();
    EXPECT_THAT(
        log, ElementsAre("paint", "updateRect", "endUpdate", "paint", "updateRect", "endUpdate"));
    EXPECT_EQ(fliper.getWaitTime(0), ScreenComponentFliper::kBusyPollMs);
    screen->isBusy = false;
    EXPECT_EQ(fliper.getWaitTime(0), 0u);
    fliper.run();
    EXPECT_EQ(log.back(), "flip");
    // A single flip presents both flushed batches.
    EXPECT_EQ(std::count(log.begin(), log.end(), "flip"), 1);
    EXPECT_FALSE(fliper.flipPending());
    EXPECT_EQ(fliper.getWaitTime(0), kInfinite);
}

TEST_F(Presenter, FullRedrawRepaintsEveryTurnUntilCleared) {
    screen->fullRedraw = true;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fliper.getWaitTime(0), 0u);
        fliper.run();
    }
    EXPECT_THAT(log, ElementsAre("paint", "updateAll", "endUpdate", "flip", "paint", "updateAll",
                                 "endUpdate", "flip"));
    screen->fullRedraw = false;
    // Once the flag clears, nothing more is pending.
    EXPECT_EQ(fliper.getWaitTime(0), kInfinite);
}

TEST(PresenterWithoutRoot, IsInert) {
    ScreenComponentFliper fliper(nullptr);
    EXPECT_EQ(fliper.getWaitTime(0), kInfinite);
    EXPECT_TRUE(fliper.run());
}

// Records the time-outs the loop asks for, without sleeping.
class RecordingWaiter : public kelp::core::MainLoopWaiter {
public:
    void waitForEvents(uint32_t timeoutMs) override { timeouts.push_back(timeoutMs); }
    void wake() override {}
    std::vector<uint32_t> timeouts;
};

// Ends the loop after a number of turns, asking for no wake-up of its own.
class TurnLimit : public kelp::core::MainLoopTimeWaitObject {
public:
    explicit TurnLimit(int turns) : left_(turns) {}
    uint32_t getWaitTime(uint64_t) override { return kInfinite; }
    // With 3 turns, run() returns true, true, then false, so the loop makes three turns.
    bool run() override { return --left_ > 0; }

private:
    int left_;
};

TEST_F(Presenter, MainLoopSleepsWithoutDeadlineOnceTheFrameIsShown) {
    kelp::core::MainLoop loop;
    TurnLimit limit(3);
    loop.addTimeWaitObject(&fliper);
    loop.addTimeWaitObject(&limit);
    root->invalidateRect({0, 0, 8, 8});
    RecordingWaiter waiter;
    loop.run(waiter);
    // The first turn runs at once (no wait); the two idle turns sleep without a deadline.
    EXPECT_THAT(waiter.timeouts, ElementsAre(kInfinite, kInfinite));
    // Only the first turn paints; the idle turns neither paint nor ask for a deadline.
    EXPECT_EQ(std::count(log.begin(), log.end(), "paint"), 1);
}

} // namespace
