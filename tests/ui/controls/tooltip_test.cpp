// The tool tip with the built-in style sheet appears under the pointer, moved there by real SDL
// pointer events.
#include "support/fakeclock.h"
#include "ui/builtinsheet.h"
#include "ui/controls/recorder.h"
#include "ui/sdlscreen.h"
#include "ui/uitest.h"
#include "ui/widgets/tooltip.h"

#include <gtest/gtest.h>

namespace {

using namespace uitest;
using quaven::test::FakeClock;

class ToolTipInput : public UiTest {
protected:
    // The built-in sheet must be loaded before the rule is added. The rule matches "t", the value
    // the target is made with, and gives it a tip text, so toolTip() returns a tip.
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(sdl.ok);
        sheet = std::make_unique<BuiltInSheet>();
        ASSERT_TRUE(sheet->loaded);
        addRule({{"", "t", ""}}, {}, {{"tooltip-text", std::string("a tip")}});
    }
    void TearDown() override {
        sdl.root->removeAllChildren();
        deliver();
        UiTest::TearDown();
    }
    // Advances the fake clock, runs the timer tasks that are now due, then delivers their
    // messages. The test rests 50 ms and then 60 ms: the tip must be hidden after 50 ms and shown
    // after 110 ms, so its delay lies between the two.
    void rest(uint64_t ms) {
        clock.advanceMs(ms);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        deliver();
    }

    FakeClock clock;
    SdlScreen sdl;
    std::unique_ptr<BuiltInSheet> sheet;
};

TEST_F(ToolTipInput, ShowsUnderThePointerWithTheBuiltInSheet) {
    struct Case {
        const char* name;
        kelp::imagecompo::Point pointer;
        bool below;
    };
    const Case cases[] = {
        {"middle of the screen", {320, 200}, true},
        {"near the bottom edge: above the pointer", {320, 470}, false},
    };
    for (const Case& c : cases) {
        auto target = makeComponent<Box>(sdl.root.get(), "t", "");
        target->setBounds(Rect{0, 0, 640, 480});
        kelp::rux::ToolTip* tip = target->toolTip();
        ASSERT_NE(tip, nullptr);
        // Two moves 5 px apart make a real motion inside the target, ending at the case's pointer.
        sdl.move(c.pointer.x - 5, c.pointer.y);
        sdl.move(c.pointer.x, c.pointer.y);
        rest(50);
        EXPECT_FALSE(tip->isVisible()) << c.name;
        rest(60);
        ASSERT_TRUE(tip->isVisible()) << c.name;
        const int32_t w = tip->bounds().width;
        EXPECT_GT(w, 0);
        // The tip is centred on the pointer: at x = 320 with w = 60 it starts at 290. It sits 24
        // px below the pointer, or 24 px above near the bottom edge, as for y = 470 on a 480-high
        // screen.
        EXPECT_EQ(tip->x(), c.pointer.x - w / 2) << c.name;
        EXPECT_EQ(tip->y(), c.below ? c.pointer.y + 24 : c.pointer.y - 24) << c.name;
        // Each case removes its target so the next case starts with a fresh target and tip.
        sdl.root->removeAllChildren();
        deliver();
    }
}

} // namespace
