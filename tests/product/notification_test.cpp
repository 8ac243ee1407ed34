// The notification window's timeline on a virtual clock: slide in, hold, slide out, the queue
// that hurries it, and the click that dismisses everything.
#include "product/notificationwindow.h"
#include "producttest.h"
#include "ui/widgets/textlabel.h"

namespace {

using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using quavensys::NotificationWindow;

class NotificationTest : public producttest::ProductTest {
protected:
    void SetUp() override {
        ProductTest::SetUp();
        uitest::addRule({{"", "", "nov-notification-window"}}, {},
                        {{"width", kelp::rux::LayoutProperty::pixels(300)},
                         {"height", kelp::rux::LayoutProperty::pixels(60)}});
        window = makeComponent<NotificationWindow>(sdl.root.get());
    }
    void TearDown() override {
        sdl.root->removeChild(window.get());
        window.reset();
        ProductTest::TearDown();
    }
    // Runs of the timeline until the state changes; how many it took.
    int runsInState() {
        const int32_t state = window->state();
        int runs = 0;
        while (window->state() == state && runs < 1000) {
            window->run();
            ++runs;
        }
        return runs;
    }
    Ref<NotificationWindow> window;
};

TEST_F(NotificationTest, OneNoticeSlidesInHoldsAndSlidesOut) {
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->z(), -1000);
    EXPECT_FALSE(window->keyEnabled());
    window->addNotice("saved");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->label()->text(), "saved");
    EXPECT_EQ(window->shownPosition(), (kelp::imagecompo::Point{500, 540}));
    EXPECT_EQ(window->hiddenPosition(), (kelp::imagecompo::Point{500, 600}));
    EXPECT_EQ(window->y(), 600);
    EXPECT_EQ(window->state(), NotificationWindow::kSlidingIn);
    EXPECT_EQ(window->duration(), 500);
    // Half way: 256 of 500 ms.
    for (int i = 0; i < 16; ++i) {
        window->run();
    }
    EXPECT_EQ(window->y(), 600 + (540 - 600) * 256 / 500);
    EXPECT_EQ(16 + runsInState(), 32);
    EXPECT_EQ(window->y(), 540);
    EXPECT_EQ(window->duration(), 2000);
    EXPECT_EQ(runsInState(), 125);
    EXPECT_EQ(window->duration(), 500);
    EXPECT_EQ(runsInState(), 32);
    EXPECT_EQ(window->state(), NotificationWindow::kIdle);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isScheduled());
}

TEST_F(NotificationTest, WaitingNoticesHurryTheTimeline) {
    struct Case {
        int32_t queueInState; // the second notice arrives in this state
        int slideIn, hold, slideOut;
    };
    // The second notice during the slide in: the slide keeps its 500 ms, the hold and the
    // slide out hurry. During the hold: the hold becomes 1200 ms.
    const Case cases[] = {
        {NotificationWindow::kSlidingIn, 32, 75, 10},
        {NotificationWindow::kHolding, 32, 75, 10},
        {NotificationWindow::kSlidingOut, 32, 125, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queueInState);
        window->addNotice("first");
        int runs[3] = {0, 0, 0};
        for (int phase = 0; phase < 3; ++phase) {
            if (window->state() == c.queueInState) {
                window->run();
                window->addNotice("second");
                runs[phase] = 1 + runsInState();
            } else {
                runs[phase] = runsInState();
            }
        }
        EXPECT_EQ(runs[0], c.slideIn);
        EXPECT_EQ(runs[1], c.hold);
        EXPECT_EQ(runs[2], c.slideOut);
        // The second starts at once, with the full slide as it is the last one.
        EXPECT_EQ(window->state(), NotificationWindow::kSlidingIn);
        EXPECT_EQ(window->label()->text(), "second");
        EXPECT_EQ(window->duration(), 500);
        window->stop();
    }
}

TEST_F(NotificationTest, ALeftClickDismissesTheWindowAndEveryWaitingNotice) {
    for (int32_t phase : {1, 2, 3}) {
        SCOPED_TRACE(phase);
        window->addNotice("one");
        window->addNotice("two");
        window->addNotice("three");
        while (window->state() != phase) {
            window->run();
        }
        if (phase == 1) {
            while (window->y() > 560) {
                window->run();
            }
        }
        sdl.click(window->x() + 150, std::min(window->y() + 10, 599));
        EXPECT_EQ(window->state(), NotificationWindow::kIdle);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(window->waitingNotices().empty());
        // A later notice starts afresh.
        window->addNotice("four");
        EXPECT_EQ(window->state(), NotificationWindow::kSlidingIn);
        EXPECT_EQ(window->label()->text(), "four");
        window->stop();
        window->addNotice("x");
        window->stop();
    }
}

TEST_F(NotificationTest, TheTimelineRunsOnTheMainLoopsTimer) {
    window->addNotice("timed");
    advance(16 * 32);
    EXPECT_EQ(window->state(), NotificationWindow::kHolding);
    advance(2000);
    EXPECT_EQ(window->state(), NotificationWindow::kSlidingOut);
    advance(16 * 32);
    EXPECT_EQ(window->state(), NotificationWindow::kIdle);
}

} // namespace
