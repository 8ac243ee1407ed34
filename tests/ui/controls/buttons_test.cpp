// Buttons driven by real SDL mouse and key events on the screen's input root, the button group
// and the repeater.
#include "support/fakeclock.h"
#include "ui/controls/recorder.h"
#include "ui/sdlscreen.h"
#include "ui/uitest.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/keycommands.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using namespace uitest;
using kelp::rux::AbstractButton;
using kelp::rux::ButtonGroup;
using kelp::rux::ButtonRepeater;
using kelp::rux::PushButton;
using kelp::rux::RadioButton;
using kelp::rux::ToggleButton;
using quaven::test::FakeClock;

// Short names for the button's state bits. A change event in the traces below carries the bit that
// moved and then the whole mask, so {'c', src, R, E | R} is rollover turning on while the button
// is enabled.
constexpr int32_t E = kelp::rux::kButtonEnabled;
constexpr int32_t A = kelp::rux::kButtonArmed;
constexpr int32_t P = kelp::rux::kButtonPressed;
constexpr int32_t R = kelp::rux::kButtonRollover;

// Each test drives a real SDL screen. The default key bindings are installed so that Enter reaches
// the focused button.
class ButtonInput : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
        ASSERT_TRUE(sdl.ok);
    }
    void TearDown() override {
        // The buttons are dropped first and the queue is drained after, so nothing posted for them
        // is left when the base fixture tears down.
        keep.clear();
        deliver();
        UiTest::TearDown();
    }
    // A button at (50, 50) of 100 x 30 (no view: it takes the pointer anywhere in its bounds).
    template <class T>
    T* make() {
        // The button is a child of the input root, so SDL events routed there can reach it. keep
        // holds the only Ref the test keeps, and rec hears both its change and its action events.
        auto b = makeComponent<T>(sdl.root.get(), "b", "");
        b->setBounds(Rect{0, 0, 100, 30});
        b->setPosition(50, 50);
        b->addChangeListener(&rec);
        b->addActionListener(&rec);
        keep.push_back(b);
        return b.get();
    }

    SdlScreen sdl;
    Recorder rec;
    std::vector<Ref<AbstractButton>> keep;
};

// The trace runs as follows. The move in gives rollover, the press arms and then presses, and the
// release clears only pressed, because the pointer is still inside. A single action follows,
// carrying the first two values of the command.
TEST_F(ButtonInput, ClickPostsStateChangesThenOneAction) {
    PushButton* b = make<PushButton>();
    b->setActionCommand(7, 8, 9);
    sdl.move(60, 60);
    sdl.button(60, 60, true);
    sdl.button(60, 60, false);
    deliver();
    // Listeners see the AbstractButton base, so the expected source must be that same pointer for
    // the void* comparison to match.
    void* src = static_cast<AbstractButton*>(b);
    const std::vector<Heard> expected = {
        {'c', src, R, E | R},     {'c', src, A, E | R | A}, {'c', src, P, E | R | A | P},
        {'c', src, P, E | R | A}, {'a', src, 7, 8},
    };
    EXPECT_EQ(rec.heard, expected);
}

TEST_F(ButtonInput, LeavingWhileHeldCancelsTheClick) {
    struct Case {
        const char* name;
        bool comeBack;
        int32_t stateWhileBack;
    };
    // Dragging off while held clears armed and pressed. Whether the pointer comes back before the
    // release or not, no action may be posted.
    const Case cases[] = {{"out and back in", true, 2}, {"out and released outside", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.heard.clear();
        PushButton* b = make<PushButton>();
        b->setActionCommand(1, 0, 0);
        sdl.move(60, 60);
        sdl.button(60, 60, true);
        sdl.move(300, 300, true);
        EXPECT_FALSE(b->isArmed());
        EXPECT_FALSE(b->isPressed());
        if (c.comeBack) {
            sdl.move(70, 60, true);
            EXPECT_EQ(b->getStateIndex(), c.stateWhileBack); // "preshov"
            sdl.button(70, 60, false);
        } else {
            sdl.button(300, 300, false);
            EXPECT_EQ(b->getStateIndex(), c.stateWhileBack);
        }
        deliver();
        EXPECT_EQ(rec.actions(), 0);
        // The pointer leaves and the button is dropped, so the next case's fresh button starts
        // with nothing over it.
        sdl.move(400, 400);
        keep.clear();
        deliver();
    }
}

TEST_F(ButtonInput, DisabledButtonIgnoresMouseAndEnter) {
    PushButton* b = make<PushButton>();
    b->setActionCommand(1, 0, 0);
    // The button is disabled and its change is then fired, so the state index moves to 6 before
    // any input arrives.
    b->storeEnabled(false);
    b->fireStateChanged();
    b->requestFocus();
    deliver();
    EXPECT_EQ(b->getStateIndex(), 6);
    sdl.click(60, 60);
    sdl.tap(SDLK_RETURN);
    deliver();
    EXPECT_EQ(rec.actions(), 0);
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(b->getStateIndex(), 6);
    // Selected and focused still follow their setters.
    b->setSelected(true);
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(b->getStateIndex(), 6);
}

// Only the release of the key that pressed the button ends the press. Each full press and release
// posts one action.
TEST_F(ButtonInput, EnterPressesTheFocusedButton) {
    PushButton* b = make<PushButton>();
    b->setActionCommand(3, 0, 0);
    b->requestFocus();
    deliver();
    EXPECT_TRUE(b->isFocused());
    EXPECT_EQ(b->getStateIndex(), 1);
    sdl.key(SDLK_RETURN, true);
    EXPECT_TRUE(b->isPressed());
    sdl.key(SDLK_SPACE, false); // the up of another key does nothing
    EXPECT_TRUE(b->isPressed());
    sdl.key(SDLK_RETURN, false);
    deliver();
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(rec.actions(), 1);
    // Down and up within one turn: the up is routed before the down is delivered.
    sdl.tapAtOnce(SDLK_RETURN);
    deliver();
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(rec.actions(), 2);
}

// Without a command, the state changes are still posted but no action is.
TEST_F(ButtonInput, WithoutACommandNoActionIsPosted) {
    make<PushButton>();
    sdl.click(60, 60);
    deliver();
    EXPECT_EQ(rec.actions(), 0);
    EXPECT_FALSE(rec.heard.empty());
}

// The toggle flips on the press and keeps its value on the release. A second click flips it back,
// and Enter on focus flips it again.
TEST_F(ButtonInput, ToggleFlipsAtThePressAndRadioSelectsAtTheRelease) {
    ToggleButton* t = make<ToggleButton>();
    sdl.move(60, 60);
    sdl.button(60, 60, true);
    EXPECT_TRUE(t->isSelected());
    sdl.button(60, 60, false);
    EXPECT_TRUE(t->isSelected());
    sdl.click(60, 60);
    EXPECT_FALSE(t->isSelected());
    t->requestFocus();
    deliver();
    sdl.tap(SDLK_RETURN);
    EXPECT_TRUE(t->isSelected());
    // The toggle is removed before the radio is made, so both buttons don't sit at the same place
    // under the pointer.
    sdl.move(400, 400);
    keep.clear();
    deliver();

    RadioButton* r = make<RadioButton>();
    sdl.move(60, 60);
    sdl.button(60, 60, true);
    EXPECT_FALSE(r->isSelected());
    sdl.button(60, 60, false);
    EXPECT_TRUE(r->isSelected());
    sdl.click(60, 60);
    EXPECT_TRUE(r->isSelected()); // never deselects itself
}

// --- Group ---

class ButtonGroupTest : public UiTest {
protected:
    // Each member is a RadioButton under the fixture root that holds one extra ref. The deleter
    // detaches it from its parent and drops that ref once the last shared_ptr holder goes.
    std::shared_ptr<AbstractButton> member() {
        auto b = makeComponent<RadioButton>(&root, "", "");
        b->addRef();
        return std::shared_ptr<AbstractButton>(b.get(), [](AbstractButton* p) {
            if (p->parent() != nullptr) {
                p->parent()->removeChild(p);
            }
            p->release();
        });
    }
    void TearDown() override {
        deliver();
        UiTest::TearDown();
    }
    Root root;
};

TEST_F(ButtonGroupTest, SelectionMovesBetweenMembersAndFollowsInsertsAndRemovals) {
    ButtonGroup group;
    Recorder rec;
    group.addChangeListener(&rec);
    // This is the code the group's change event carries, so the one expected event reads {'c',
    // &group, 5, 2}.
    group.selectedIndexCode = 5;
    std::vector<std::shared_ptr<AbstractButton>> b;
    for (int i = 0; i < 3; ++i) {
        b.push_back(member());
        group.insertButton(i, b.back());
    }
    b[0]->setSelected(true);
    deliver();
    EXPECT_EQ(group.selectedIndex, 0);
    // The events are cleared after the first selection, so only the move from 0 to 2 is counted.
    // It must post exactly one event and deselect b[0].
    rec.heard.clear();
    b[2]->setSelected(true);
    deliver();
    EXPECT_FALSE(b[0]->isSelected());
    EXPECT_EQ(group.selectedIndex, 2);
    ASSERT_EQ(rec.heard.size(), 1u);
    EXPECT_EQ(rec.heard[0], (Heard{'c', &group, 5, 2}));

    struct Step {
        const char* name;
        std::function<void()> act;
        int32_t selected;
    };
    auto extra = member();
    // Trace, starting with b[2] selected at 2. Inserting at 0 gives 3. Appending a fifth member
    // leaves it at 3. Removing index 0 gives 2. Removing index 7 changes nothing. Removing index
    // 2, which is b[2] itself, gives -1.
    const Step steps[] = {
        {"insert at 0 moves the selection up", [&] { group.insertButton(0, extra); }, 3},
        {"insert past the end appends", [&] { group.insertButton(99, member()); }, 3},
        {"removing an earlier member moves it down", [&] { group.removeButtonAt(0); }, 2},
        {"removing out of range does nothing", [&] { group.removeButtonAt(7); }, 2},
        {"removing the selected member clears it", [&] { group.removeButtonAt(2); }, -1},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(group.selectedIndex, s.selected) << s.name;
    }
    deliver();
    // A removed member's later changes are ignored.
    b[2]->setSelected(false);
    b[2]->setSelected(true);
    deliver();
    EXPECT_EQ(group.selectedIndex, -1);
}

TEST_F(ButtonGroupTest, RolloverFollowsTheMemberEnteredOrFocused) {
    ButtonGroup group;
    Recorder rec;
    group.addChangeListener(&rec);
    // While rolloverEventsOn is false, the index still follows the members but no event is posted.
    group.rolloverIndexCode = 2;
    auto a = member();
    auto b = member();
    group.insertButton(0, a);
    group.insertButton(1, b);
    b->setRollover(true);
    deliver();
    EXPECT_EQ(group.rolloverIndex, 1);
    EXPECT_TRUE(rec.heard.empty()); // rollover events are off
    group.rolloverEventsOn = true;
    a->setFocused(true);
    deliver();
    EXPECT_EQ(group.rolloverIndex, 0);
    ASSERT_EQ(rec.heard.size(), 1u);
    EXPECT_EQ(rec.heard[0], (Heard{'c', &group, 2, 0}));
    a->setFocused(false); // losing it changes nothing
    deliver();
    EXPECT_EQ(group.rolloverIndex, 0);
}

// --- Repeater ---

class RepeaterInput : public ButtonInput {
protected:
    // The clock is set to an absolute offset from start, and the due tasks run once for that
    // moment. Each call is therefore a single timer check at that millisecond.
    void advanceTo(uint64_t ms) {
        clock.set(start + ms * FakeClock::kMs);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        deliver();
    }
    FakeClock clock;
    uint64_t start = clock.now();
};

TEST_F(RepeaterInput, HeldButtonRepeatsAt0And500ThenEvery66UntilThePointerLeaves) {
    PushButton* b = make<PushButton>();
    ButtonRepeater repeater;
    repeater.actionEventsOn = true;
    repeater.command = {4, 0, 0};
    repeater.setButton(b);
    Recorder heard;
    repeater.addActionListener(&heard);
    std::vector<uint64_t> times;
    // Each action heard since the last call is stamped with the current ms.
    auto note = [&](uint64_t ms) {
        while (int32_t(times.size()) < heard.actions()) {
            times.push_back(ms);
        }
    };
    sdl.move(60, 60);
    sdl.button(60, 60, true);
    deliver();
    note(0);
    for (uint64_t ms = 1; ms <= 700; ++ms) {
        advanceTo(ms);
        note(ms);
    }
    // The first action comes at the press, at 0. Then one comes at 500, and after that one every
    // 66 ms: 566, 632, 698. The next would fall at 764.
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 500, 566, 632, 698}));
    sdl.move(400, 400, true); // leaving clears pressed
    deliver();
    // With pressed cleared by the leave, nothing more fires through 1000 ms, so the count stays at
    // 5.
    for (uint64_t ms = 701; ms <= 1000; ++ms) {
        advanceTo(ms);
    }
    EXPECT_EQ(heard.actions(), 5);
    EXPECT_EQ(heard.heard[0], (Heard{'a', &repeater, 4, 0}));
    // The mouse button is released away from the button, so no press is left held when the test
    // ends.
    sdl.button(400, 400, false);
}

} // namespace
