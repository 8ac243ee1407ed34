// Sliders, scroll bars and frames: value rules, the glide on a fake clock, and the mouse and keys
// through real SDL events.
#include "support/fakeclock.h"
#include "ui/controls/recorder.h"
#include "ui/sdlscreen.h"
#include "ui/stylesheet/views.h"
#include "ui/uitest.h"
#include "ui/widgets/frame.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/scrollbar.h"
#include "ui/widgets/slider.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using namespace uitest;
using kelp::rux::Frame;
using kelp::rux::FrameEvent;
using kelp::rux::kValueChanged;
using kelp::rux::Scrollbar;
using kelp::rux::ScrollTrackView;
using kelp::rux::Slider;
using kelp::rux::SliderView;
using kelp::rux::SliderViewBase;
using kelp::rux::UIComponent;
using quaven::test::FakeClock;

std::shared_ptr<SliderViewBase> sliderView(bool vertical, bool inverted) {
    auto v = std::make_shared<SliderView>();
    v->vertical = vertical;
    v->inverted = inverted;
    return v;
}

// Fixture for the slider, scroll bar and frame tests. Each test's components are held in keep so
// they stay alive for the test, and rec collects the change events they post, which arrive only
// once deliver() runs the message pump.
class SliderTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Installs the default key bindings into the shared command map, so that SDL key taps
        // resolve to commands such as "Basic.DirUp" in the input tests.
        kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
    }
    void TearDown() override {
        // Drops the held components, then delivers whatever messages are still queued, before the
        // base fixture tears down.
        keep.clear();
        deliver();
        UiTest::TearDown();
    }
    // A slider of 0..100 at (20, 20) with the given view; horizontal ones are 217 x 17 (a 200 px
    // track), vertical ones 17 x 217.
    Slider* make(kelp::imagecompo::InputableComponent* parent, bool vertical, bool inverted) {
        // Empties the registry, so each make call leaves just this one Slider rule and the view it
        // carries.
        StyleRuleRegistry::instance().clear();
        addRule({{"Slider"}}, {}, {{"view", sliderView(vertical, inverted)}});
        auto s = makeComponent<Slider>(parent, "s", "");
        // Sets the size directly rather than from the view: 217 is the 200 px track plus the 17 px
        // thumb, swapped for a vertical slider.
        s->setBounds(vertical ? Rect{0, 0, 17, 217} : Rect{0, 0, 217, 17});
        s->setPosition(20, 20);
        s->addChangeListener(&rec);
        // The Ref kept in keep owns the slider, so the returned raw pointer stays valid until keep
        // is cleared.
        keep.push_back(s);
        return s.get();
    }
    // Only value changes, not other change kinds such as thumb state.
    std::vector<Heard> values() const { return rec.changes(kValueChanged); }

    Root root;
    Recorder rec;
    std::vector<Ref<UIComponent>> keep;
};

TEST_F(SliderTest, SetValueClampsToTheRangeLessTheExtent) {
    Slider* s = make(&root, false, false);
    void* src = static_cast<UIComponent*>(s);
    struct Case {
        int32_t extent;
        int32_t asked;
        int32_t stored;
        bool changed;
    };
    // The highest value is the maximum less the extent. With extent 10, asking 95 stores 90. With
    // extent 200 the extent is stored as 100, leaving 0 as the only value, so 50 stores 0, changed
    // from the previous 90.
    const Case cases[] = {
        {0, 250, 100, true}, {0, 100, 100, false}, {0, -5, 0, true},
        {10, 95, 90, true},  {10, 90, 90, false},  {200, 50, 0, true}, // extent lowered to 100
    };
    for (const Case& c : cases) {
        // Cleared per case, so the expected list holds only this case's event.
        rec.heard.clear();
        s->setExtent(c.extent);
        EXPECT_EQ(s->setValue(c.asked, true), c.changed) << c.asked;
        EXPECT_EQ(s->getValue(), c.stored);
        // Change events are posted, so they reach rec only when the pump delivers them; an
        // unchanged value must post nothing.
        deliver();
        const std::vector<Heard> expected =
            c.changed ? std::vector<Heard>{{'c', src, kValueChanged, c.stored}}
                      : std::vector<Heard>{};
        EXPECT_EQ(values(), expected) << c.asked;
    }
    EXPECT_EQ(s->getExtent(), 100);
    // A maximum below the minimum is raised at the next setValue.
    s->setExtent(0);
    s->setMinimum(10);
    s->setMaximum(5);
    s->setValue(0, true);
    EXPECT_EQ(s->getMaximum(), 10);
    EXPECT_EQ(s->getValue(), 10);
}

// Drives slider glides on a fake clock in 16 ms ticks, running the global timer tasks at each
// tick.
class GlideTest : public SliderTest {
protected:
    // Ticks of 16 ms until the glide stops (at most 1000).
    int32_t ticksUntilStopped(Slider* s) {
        int32_t ticks = 0;
        // The 1000-tick cap makes a glide that never stops fail the count instead of hanging the
        // test.
        while (s->isAnimating() && ticks < 1000) {
            clock.advanceMs(16);
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
            ++ticks;
        }
        return ticks;
    }
    FakeClock clock;
};

TEST_F(GlideTest, GlidesEndOnTheExpectedTick) {
    struct Case {
        const char* name;
        int32_t from;
        int32_t to;
        int32_t extent;
        int32_t ticks;
        int32_t end;
    };
    // Ticks follow from the per-tick step. By 20 at 3 a tick: six ticks reach 18, the seventh
    // lands on 20. By 100 at 8 a tick: twelve reach 96, the thirteenth 100. To 90 at 8 a tick:
    // eleven reach 88, the twelfth 90.
    const Case cases[] = {
        {"by 20 (222 per second, 3 a tick)", 0, 20, 0, 7, 20},
        {"by 100 (555 per second, 8 a tick)", 0, 100, 0, 13, 100},
        {"back by 20", 50, 30, 0, 7, 30},
        // Targets no value can reach, and steps that round to nothing, still end.
        {"beyond the maximum", 0, 500, 0, 13, 100}, // glides as to 100
        {"beyond the extent", 0, 100, 10, 12, 90},
        {"a step below one unit", 0, 3, 0, 3, 3},
    };
    for (const Case& c : cases) {
        Slider* s = make(&root, false, false);
        s->setUnitIncrement(20);
        s->setBlockIncrement(100);
        s->setExtent(c.extent);
        s->setValue(c.from, true);
        s->setAnimated(true);
        // setValueAnimated reports the change at once but leaves the value where it was; the value
        // only moves on timer ticks.
        EXPECT_TRUE(s->setValueAnimated(c.to)) << c.name;
        EXPECT_EQ(s->getValue(), c.from) << c.name;
        EXPECT_EQ(ticksUntilStopped(s), c.ticks) << c.name;
        EXPECT_EQ(s->getValue(), c.end) << c.name;
        // Releases this case's slider, so the next case's make starts from a new one.
        keep.clear();
    }
}

TEST_F(GlideTest, EveryStepPostsAndALateRunWaitsForThePunctualOne) {
    Slider* s = make(&root, false, false);
    s->setUnitIncrement(20);
    s->setBlockIncrement(100);
    s->setAnimated(true);
    s->setValueAnimated(20);
    clock.advanceMs(16);
    kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
    // One 16 ms tick at the 20-unit rate applies 3.
    EXPECT_EQ(s->getValue(), 3);
    // Two runs are due at once: the late one applies nothing, the punctual one 32 ms.
    clock.advanceMs(32);
    kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
    EXPECT_EQ(s->getValue(), 3 + 7);
    deliver();
    std::vector<int32_t> seen;
    for (const Heard& h : values()) {
        seen.push_back(h.value);
    }
    // One value event for each step that moved the value, carrying the value after that step.
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 10}));
    // A plain setValue ends the glide where it is asked to.
    s->setValue(50, true);
    EXPECT_FALSE(s->isAnimating());
}

// Input tests that push real SDL events through an SdlScreen; the assertion stops a test when the
// screen could not be set up.
class SliderInput : public SliderTest {
protected:
    void SetUp() override {
        SliderTest::SetUp();
        ASSERT_TRUE(sdl.ok);
    }
    SdlScreen sdl;
};

TEST_F(SliderInput, KeysStepByUnitAndPageAndPassTheFocusOnAtABound) {
    struct Case {
        const char* name;
        bool vertical;
        bool inverted;
        SDL_Keycode key;
        int32_t from;
        int32_t to;
        bool focusMoves;
    };
    // Unit 5 and block 20. An inverted vertical slider rises on up, a plain vertical one falls.
    // When the value cannot move, at the maximum or on the other axis, the key passes the focus to
    // the other button.
    const Case cases[] = {
        {"right on a horizontal slider", false, false, SDLK_RIGHT, 50, 55, false},
        {"left", false, false, SDLK_LEFT, 50, 45, false},
        {"up on an inverted vertical slider", true, true, SDLK_UP, 50, 55, false},
        {"down on an inverted vertical slider", true, true, SDLK_DOWN, 50, 45, false},
        {"up on a vertical slider", true, false, SDLK_UP, 50, 45, false},
        {"page down", false, false, SDLK_PAGEDOWN, 50, 70, false},
        {"page up on an inverted slider", true, true, SDLK_PAGEUP, 50, 70, false},
        {"right at the maximum", false, false, SDLK_RIGHT, 100, 100, true},
        {"down (the other axis) on a horizontal slider", false, false, SDLK_DOWN, 50, 50, true},
    };
    // A key-enabled container standing in for a window. Both the slider and the button live in it,
    // so focus can move between them.
    auto frame = makeComponent<Box>(sdl.root.get(), "f", "", "Frame");
    frame->setBounds(Rect{0, 0, 640, 480});
    frame->setKeyEnabled(true);
    for (const Case& c : cases) {
        Slider* s = make(frame.get(), c.vertical, c.inverted);
        s->setUnitIncrement(5);
        s->setBlockIncrement(20);
        s->setValue(c.from, true);
        auto other = makeComponent<Button>(frame.get(), "next");
        other->setBounds(Rect{0, 0, 40, 20});
        // Places the other button in the direction the focus should move: below for vertical
        // sliders and for the down key, otherwise to the right.
        const bool below = c.vertical || c.key == SDLK_DOWN;
        other->setPosition(below ? 20 : 300, below ? 300 : 20);
        s->requestFocus();
        deliver();
        sdl.tap(c.key);
        deliver();
        EXPECT_EQ(s->getValue(), c.to) << c.name;
        EXPECT_EQ(other->hasFocus(), c.focusMoves) << c.name;
        // Empties the container and releases both components, so each case starts with only its
        // own slider and button.
        frame->removeAllChildren();
        keep.clear();
        other.reset();
        deliver();
    }
}

TEST_F(SliderInput, TrackClicksMoveABlockAndDragsFollowThePointerUnderCapture) {
    Slider* s = make(sdl.root.get(), false, false);
    s->setBlockIncrement(10);
    s->setValue(50, true);
    // Track from x 8 to 208 in the slider, the thumb's centre at 8 + 2 x value.
    const int32_t y = 20 + 8;
    // At value 50 the thumb's centre is at slider x 108. A click at x 30 is before it, so one
    // block of 10 is taken; the next click at x 200 is after the centre at 88 and adds 10 back.
    sdl.click(20 + 30, y); // before the thumb
    EXPECT_EQ(s->getValue(), 40);
    sdl.click(20 + 200, y); // after it
    EXPECT_EQ(s->getValue(), 50);
    // Drag the thumb by 40 px (20 values), then far beyond the window's slider.
    const int32_t thumb = 20 + 8 + 2 * 50;
    sdl.move(thumb, y);
    sdl.button(thumb, y, true);
    EXPECT_TRUE(s->thumbModel().isPressed());
    // The expected state index while pressed is 2.
    EXPECT_EQ(s->thumbModel().getStateIndex(), 2);
    // The track is 200 px for 100 values, so 40 px is 20 values: 50 + 20 = 70.
    sdl.move(thumb + 40, y, true);
    EXPECT_EQ(s->getValue(), 70);
    sdl.move(600, 400, true); // outside the slider: the capture keeps the drag
    EXPECT_EQ(s->getValue(), 100);
    sdl.button(600, 400, false);
    EXPECT_FALSE(s->thumbModel().isPressed());
    // Moving after release without the button down must leave the value alone.
    sdl.move(thumb, y);
    EXPECT_EQ(s->getValue(), 100);
    // Disabled: no drag.
    s->thumbModel().storeEnabled(false);
    const int32_t end = 20 + 8 + 200;
    sdl.move(end, y);
    sdl.button(end, y, true);
    sdl.move(end - 100, y, true);
    sdl.button(end - 100, y, false);
    EXPECT_EQ(s->getValue(), 100);
}

// --- Scroll bars ---

class ScrollbarTest : public SliderTest {
protected:
    // Lays out a vertical bar at (100, 20), 240 px tall: up arrow at 0..20, track at 20..220, down
    // arrow at 220..240. rec listens on the track, not on the bar.
    Scrollbar* makeBar(kelp::imagecompo::InputableComponent* parent) {
        auto view = std::make_shared<ScrollTrackView>();
        view->vertical = true;
        addRule({{"ScrollTrack"}}, {}, {{"view", std::shared_ptr<SliderViewBase>(view)}});
        auto bar = makeComponent<Scrollbar>(parent, "bar", "");
        bar->setBounds(Rect{0, 0, 16, 240});
        bar->setPosition(100, 20);
        bar->upButton()->setBounds(Rect{0, 0, 16, 20});
        bar->getTrack()->setBounds(Rect{0, 0, 16, 200});
        bar->getTrack()->setPosition(0, 20);
        bar->downButton()->setBounds(Rect{0, 0, 16, 20});
        bar->downButton()->setPosition(0, 220);
        bar->getTrack()->addChangeListener(&rec);
        keep.push_back(bar);
        return bar.get();
    }
};

TEST_F(ScrollbarTest, VisibleAmountSetsTheBlockAndEnablesOnlyWhatCanScroll) {
    Scrollbar* bar = makeBar(&root);
    struct Case {
        int32_t extent;
        int32_t block;
        bool enabled;
    };
    // The block is the visible amount less one, but at least 1, so 0 and 1 both give 1. The track
    // and both arrows are disabled once the visible amount reaches 100, as with 100 and 150, since
    // nothing is left to scroll.
    const Case cases[] = {
        {10, 9, true}, {100, 99, false}, {1, 1, true}, {0, 1, true}, {150, 149, false}};
    for (const Case& c : cases) {
        bar->setVisibleAmount(c.extent);
        EXPECT_EQ(bar->getTrack()->getBlockIncrement(), c.block) << c.extent;
        EXPECT_EQ(bar->getTrack()->isEnabled(), c.enabled) << c.extent;
        EXPECT_EQ(bar->upButton()->modelEnabled(), c.enabled) << c.extent;
        EXPECT_EQ(bar->downButton()->modelEnabled(), c.enabled) << c.extent;
    }
}

TEST_F(ScrollbarTest, ThumbIsProportionalWithAMinimumLength) {
    Scrollbar* bar = makeBar(&root);
    auto& view = static_cast<ScrollTrackView&>(*bar->getTrack()->view());
    struct Case {
        int32_t extent;
        int32_t value;
        Rect thumb;
    };
    // The thumb's length is the extent's share of the 200 px track: 10 gives 20 px, and value 90
    // puts it at y 180. Extent 1 would give 2 px but is raised to the 8 px minimum, so value 99
    // ends at y 192 = 200 - 8. Extent 100 fills the track.
    const Case cases[] = {
        {10, 0, {0, 0, 16, 20}}, {10, 90, {0, 180, 16, 20}}, {10, 45, {0, 90, 16, 20}},
        {1, 0, {0, 0, 16, 8}},   {1, 99, {0, 192, 16, 8}},   {100, 0, {0, 0, 16, 200}},
    };
    for (const Case& c : cases) {
        bar->setVisibleAmount(c.extent);
        bar->getTrack()->setValue(c.value, true);
        const Rect t = view.thumbRect(*bar->getTrack());
        EXPECT_TRUE(t == c.thumb) << c.extent << " " << c.value << ": " << t.y << "+" << t.height;
    }
    // The normal thumb image's length counts when it is longer than the minimum.
    view.thumbMinLength = 8;
    EXPECT_EQ(view.thumbMinimumLength(), 8);
}

class ScrollbarInput : public ScrollbarTest {
protected:
    void SetUp() override {
        ScrollbarTest::SetUp();
        ASSERT_TRUE(sdl.ok);
    }
    SdlScreen sdl;
};

// The bar spans x 100..116 and y 20..260 in the window. So y 250 hits the down arrow, y 30 the up
// arrow, and y 150 the track below a 20 px thumb at y 40..60.
TEST_F(ScrollbarInput, ValueEventsComeFromTheBarAndArrowsStepByUnit) {
    Scrollbar* bar = makeBar(sdl.root.get());
    bar->setVisibleAmount(10);
    bar->getTrack()->setUnitIncrement(3);
    sdl.click(108, 250); // down arrow
    deliver();
    EXPECT_EQ(bar->getTrack()->getValue(), 3);
    sdl.click(108, 30); // up arrow
    deliver();
    EXPECT_EQ(bar->getTrack()->getValue(), 0);
    sdl.click(108, 150); // the track below the thumb: one block
    deliver();
    EXPECT_EQ(bar->getTrack()->getValue(), 9);
    // The events come from the bar itself, cast to UIComponent, even though rec was added to the
    // track.
    const std::vector<Heard> expected = {
        {'c', static_cast<UIComponent*>(bar), kValueChanged, 3},
        {'c', static_cast<UIComponent*>(bar), kValueChanged, 0},
        {'c', static_cast<UIComponent*>(bar), kValueChanged, 9},
    };
    EXPECT_EQ(values(), expected);
    // Thumb state events carry the track.
    for (const Heard& h : rec.changes(0)) {
        if (h.what != kValueChanged) {
            EXPECT_EQ(h.source, static_cast<UIComponent*>(bar->getTrack()));
        }
    }
}

// --- Frames ---

class FrameTest : public SliderTest {
protected:
    // Holds member-function records on a MemFunEventListener. closed and other record the frame of
    // each event into separate lists.
    struct Listener : kelp::core::MemFunEventListener {
        void closed(const FrameEvent& e) { seen.push_back(e.frame); }
        void other(const FrameEvent& e) { others.push_back(e.frame); }
        std::vector<Frame*> seen;
        std::vector<Frame*> others;
    };
};

TEST_F(FrameTest, CloseOnceTellsEachListenerOnce) {
    auto frame = makeComponent<Frame>(&root, "f", "");
    EXPECT_FALSE(frame->isVisible());
    Listener a;
    Listener b;
    // Adding the same object-and-method record twice must still notify once. The record with a
    // null object must not cause a call or a crash.
    frame->addFrameListener({&a, &Listener::closed});
    frame->addFrameListener({&a, &Listener::closed}); // the same record again
    frame->addFrameListener({&a, &Listener::other});
    frame->addFrameListener({&b, &Listener::closed});
    frame->addFrameListener({static_cast<Listener*>(nullptr), &Listener::closed});
    frame->show(false);
    EXPECT_TRUE(frame->isVisible());
    frame->close();
    // The second close must post nothing more: each list below holds the frame exactly once.
    frame->close();
    EXPECT_FALSE(frame->isOpen());
    EXPECT_FALSE(frame->isVisible());
    // Closing hides the frame and also detaches it from its parent.
    EXPECT_EQ(frame->parent(), nullptr);
    deliver();
    EXPECT_EQ(a.seen, std::vector<Frame*>{frame.get()});
    EXPECT_EQ(a.others, std::vector<Frame*>{frame.get()});
    EXPECT_EQ(b.seen, std::vector<Frame*>{frame.get()});
}

class FrameInput : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(sdl.ok);
    }
    // A key listener of a derived window that claims the up and down directions.
    struct Claimer : kelp::imagecompo::KeyListener {
        // Returns true for the up and down direction commands, which claims those keys for the
        // frame.
        bool handleKeyStroke(const kelp::imagecompo::KeyEvent& e) override {
            return kelp::rux::isKeyCommand("Basic.DirUp", e) ||
                   kelp::rux::isKeyCommand("Basic.DirDown", e);
        }
    };
    SdlScreen sdl;
};

TEST_F(FrameInput, ClaimedDirectionKeysMoveTheFocusIntoTheFrame) {
    struct Case {
        SDL_Keycode key;
        int32_t focused; // index of the button expected to get the focus
    };
    // Up moves the focus to the last of the three buttons, down to the first.
    const Case cases[] = {{SDLK_UP, 2}, {SDLK_DOWN, 0}};
    for (const Case& c : cases) {
        auto frame = makeComponent<Frame>(sdl.root.get(), "f", "");
        frame->setBounds(Rect{0, 0, 300, 100});
        std::vector<Ref<Button>> buttons;
        for (int i = 0; i < 3; ++i) {
            buttons.push_back(makeComponent<Button>(frame.get(), "b" + std::to_string(i)));
            buttons.back()->setBounds(Rect{0, 0, 50, 20});
            buttons.back()->setPosition(10 + 60 * i, 10);
        }
        Claimer claimer;
        frame->addKeyListener(&claimer);
        // show(true) gives the frame the focus, checked below before the key is tapped.
        frame->show(true);
        deliver();
        ASSERT_TRUE(frame->hasFocus());
        sdl.tap(c.key);
        deliver();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(buttons[size_t(i)]->hasFocus(), i == c.focused) << c.key << " " << i;
        }
        // The claimer lives on the stack, so it is removed from the frame before the frame is
        // closed.
        frame->removeKeyListener(&claimer);
        frame->close();
        deliver();
    }
}

} // namespace
