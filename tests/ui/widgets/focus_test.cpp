/*
 * Checks keyboard focus navigation among widgets under a 400 x 300 root: arrow, joystick, Tab,
 * Home and End keys move the focus between buttons and panels built inside one focusable frame.
 * SetUp installs the default key bindings, because navigation keys are recognised through those
 * maps, which UiTest clears before each test. Tests build widgets with button and panel, focus one
 * and send a key-down event through after, then read back the deepest focused component by walking
 * focusedChild down from the root. The keep vector holds the references that keep each created
 * widget alive behind the raw pointers the helpers return.
 */
#include "ui/uitest.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace uitest;
using kelp::imagecompo::KeyEvent;
using kelp::rux::UIComponent;

class FocusTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Must follow UiTest::SetUp, which resets the key-command maps; without these bindings no
        // key would count as a navigation key.
        kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
        // The frame is the container the Tab cases wrap within.
        frame = makeComponent<Box>(&root, "f", "", "Frame");
        frame->setBounds(Rect{0, 0, 400, 300});
        frame->setKeyEnabled(true);
    }

    // A button of the given geometry in parent.
    Button* button(UIComponent* parent, const std::string& id, Rect r) {
        auto b = makeComponent<Button>(parent, id);
        // Bounds carry only the size here; setPosition then places the widget at r.x, r.y in its
        // parent.
        b->setBounds(Rect{0, 0, r.width, r.height});
        b->setPosition(r.x, r.y);
        // The Ref in keep holds the widget for the whole test; the returned raw pointer is only
        // good while it is there.
        keep.push_back(b);
        return b.get();
    }
    Box* panel(UIComponent* parent, const std::string& id, Rect r, bool focusable = true) {
        auto p = makeComponent<Box>(parent, id, "", "Panel");
        p->setBounds(Rect{0, 0, r.width, r.height});
        p->setPosition(r.x, r.y);
        // A panel that is not key-enabled closes its whole subtree to navigation, as
        // HiddenDisabledAndUnfocusableWidgetsAreNoTargets checks.
        p->setKeyEnabled(focusable);
        keep.push_back(p);
        return p.get();
    }
    // The 3 x 3 grid: grid[row][column].
    void makeGrid() {
        // Buttons are 30 x 20 with 10-pixel gaps: grid[r][c] sits at x = 10 + 40c, y = 10 + 30r,
        // so grid[1][2] is at (90, 40).
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                grid[r][c] = button(frame.get(), "b" + std::to_string(r) + std::to_string(c),
                                    Rect{10 + c * 40, 10 + r * 30, 30, 20});
            }
        }
    }
    static KeyEvent key(int32_t code, int32_t modifiers = 0) {
        KeyEvent e;
        e.kind = kelp::imagecompo::kKeyDown;
        e.code = code;
        e.modifiers = modifiers;
        return e;
    }
    // Focuses from, sends the key, and answers who holds the focus then.
    UIComponent* after(UIComponent* from, KeyEvent event) {
        // The focus must be on from first, since a widget that does not hold the focus moves
        // nothing (see OnlyTheFocusedWidgetMovesTheFocus); the EXPECT catches a from that cannot
        // take the focus.
        from->requestFocus();
        EXPECT_TRUE(from->hasFocus());
        from->navigateByKey(event);
        return focused();
    }
    UIComponent* focused() {
        // Walks the chain of focused children from the root to the innermost holder; the cast
        // gives null when the walk ends at a component that is not a UIComponent, such as the root
        // itself.
        kelp::imagecompo::InputableComponent* c = &root;
        while (c->focusedChild() != nullptr) {
            c = c->focusedChild();
        }
        return dynamic_cast<UIComponent*>(c);
    }

    // Declared before frame and keep, so destroyed after them: the root outlives every widget
    // built on it.
    Root root{400, 300};
    Ref<Box> frame;
    std::vector<Ref<UIComponent>> keep;
    Button* grid[3][3] = {};
};

TEST_F(FocusTest, KeysMoveThroughTheGrid) {
    makeGrid();
    struct Case {
        const char* what;
        int from[2];
        KeyEvent event;
        int to[2];
    };
    // Key codes are named by each case's text; modifier 1 is Shift and 4 is Ctrl, as the shift+tab
    // and ctrl+tab cases show. Tab from the end of a row goes to the start of the next, and from
    // the last button wraps to grid[0][0].
    const Case cases[] = {
        {"right", {0, 0}, key(39), {0, 1}},
        {"down", {0, 0}, key(40), {1, 0}},
        {"left at the edge stays", {0, 0}, key(37), {0, 0}},
        {"up from the middle", {1, 1}, key(38), {0, 1}},
        {"joystick left", {2, 2}, key(272), {2, 1}},
        {"tab", {0, 2}, key(9), {1, 0}},
        {"tab wraps inside the frame", {2, 2}, key(9), {0, 0}},
        {"shift+tab wraps back", {0, 0}, key(9, 1), {2, 2}},
        {"home", {1, 1}, key(36), {0, 0}},
        {"end", {1, 1}, key(35), {2, 2}},
        {"ctrl+tab is no navigation key", {1, 1}, key(9, 4), {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(after(grid[c.from[0]][c.from[1]], c.event), grid[c.to[0]][c.to[1]]) << c.what;
    }
    // Shift+Tab maps to the previous-focus direction, while 13, bound to Basic.Enter in the
    // default map, is no navigation key.
    EXPECT_EQ(grid[0][0]->keyToFocusDirection(key(9, 1)), kelp::rux::kFocusPrev);
    EXPECT_FALSE(grid[0][0]->isFocusNavigationKey(key(13)));
}

TEST_F(FocusTest, TabLeavesAContainerForItsNextSibling) {
    // Tab order is depth-first: through the panel's buttons, then to the frame's next child, then
    // back round to the first button inside the panel; Shift+Tab walks the same cycle backwards.
    Box* p = panel(frame.get(), "p", Rect{0, 0, 100, 100});
    Button* inner1 = button(p, "i1", Rect{0, 0, 10, 10});
    Button* inner2 = button(p, "i2", Rect{20, 0, 10, 10});
    Button* outside = button(frame.get(), "o", Rect{200, 0, 10, 10});
    EXPECT_EQ(after(inner1, key(9)), inner2);
    EXPECT_EQ(after(inner2, key(9)), outside);
    EXPECT_EQ(after(outside, key(9)), inner1);
    EXPECT_EQ(after(inner1, key(9, 1)), outside);
}

TEST_F(FocusTest, HomeLooksAmongTheSiblingsOnly) {
    // Home from last lands on first, the first focusable inside last's parent p even though it
    // sits one level deeper in sub; x, outside p, is never a candidate.
    button(frame.get(), "x", Rect{0, 0, 10, 10});
    Box* p = panel(frame.get(), "p", Rect{0, 50, 200, 100});
    Box* sub = panel(p, "sub", Rect{0, 0, 50, 50});
    Button* first = button(sub, "first", Rect{0, 0, 10, 10});
    Button* last = button(p, "last", Rect{100, 0, 10, 10});
    EXPECT_EQ(after(last, key(36)), first);
    EXPECT_EQ(after(first, key(35)), first); // the end of its own parent
}

TEST_F(FocusTest, HiddenDisabledAndUnfocusableWidgetsAreNoTargets) {
    // The four widgets between start and end each fail one condition, so Tab, Right and Left all
    // pass over them.
    Button* start = button(frame.get(), "start", Rect{0, 0, 10, 10});
    button(frame.get(), "hidden", Rect{20, 0, 10, 10})->setVisible(false);
    button(frame.get(), "disabled", Rect{40, 0, 10, 10})->enabled = false;
    button(frame.get(), "unfocusable", Rect{60, 0, 10, 10})->setKeyEnabled(false);
    Box* closed = panel(frame.get(), "closed", Rect{80, 0, 30, 30}, false);
    button(closed, "insideClosed", Rect{0, 0, 10, 10});
    Button* end = button(frame.get(), "end", Rect{120, 0, 10, 10});
    EXPECT_EQ(after(start, key(9)), end);
    EXPECT_EQ(after(start, key(39)), end);
    EXPECT_EQ(after(end, key(37)), start);
    EXPECT_FALSE(UIComponent::isFocusTarget(closed));
}

TEST_F(FocusTest, ScoresFavourDistanceAlongTheDirection) {
    // From a 20 x 20 widget centred on (10, 10): one candidate 40 along and 30 off the axis,
    // one 100 along and level.
    Button* from = button(frame.get(), "from", Rect{0, 100, 20, 20});
    Button* near = button(frame.get(), "near", Rect{40, 70, 20, 20});
    Button* far = button(frame.get(), "far", Rect{100, 100, 20, 20});
    const Rect fromRect{0, 100, 20, 20};
    // The vector (1, 0) asks for candidates right of fromRect; the lowest score wins, so near's
    // 4050 beats far, and with near hidden far is chosen at 10100.
    const auto r = UIComponent::searchFocusIn(frame.get(), fromRect, 1, 0);
    EXPECT_EQ(r.best, near);
    EXPECT_DOUBLE_EQ(r.score, 4050);
    near->setVisible(false);
    const auto r2 = UIComponent::searchFocusIn(frame.get(), fromRect, 1, 0);
    EXPECT_EQ(r2.best, far);
    EXPECT_DOUBLE_EQ(r2.score, 10100);
    (void)from;
}

TEST_F(FocusTest, TargetInsideAContainerRanksBehindAnEqualTarget) {
    Button* from = button(frame.get(), "from", Rect{0, 0, 20, 20});
    // A focusable container right of it and a button at the same place: the button wins even
    // though the container's own child sits at the same distance.
    Box* p = panel(frame.get(), "p", Rect{60, 0, 20, 20});
    button(p, "inner", Rect{0, 0, 20, 20});
    Button* level = button(frame.get(), "level", Rect{60, 0, 20, 20});
    EXPECT_EQ(after(from, key(39)), level);
}

TEST_F(FocusTest, OverlappingWidgetIsNotToTheRight) {
    Button* from = button(frame.get(), "from", Rect{0, 0, 40, 20});
    // from spans x 0 to 40 and overlap begins at 30, so neither lies wholly on the other's side
    // and the focus stays put.
    Button* overlap = button(frame.get(), "overlap", Rect{30, 0, 40, 20});
    EXPECT_EQ(after(from, key(39)), from);
    EXPECT_EQ(after(overlap, key(37)), overlap);
    overlap->setPosition(40, 0); // touching the right edge counts
    EXPECT_EQ(after(from, key(39)), overlap);
}

TEST_F(FocusTest, SearchClimbsToOuterContainers) {
    Box* p = panel(frame.get(), "p", Rect{0, 0, 50, 50});
    // Nothing lies right of inside within p, so the search goes on in frame, p's parent, and finds
    // outer.
    Button* inside = button(p, "inside", Rect{0, 0, 20, 20});
    Button* outer = button(frame.get(), "outer", Rect{100, 0, 20, 20});
    EXPECT_EQ(after(inside, key(39)), outer);
}

TEST_F(FocusTest, OnlyTheFocusedWidgetMovesTheFocus) {
    makeGrid();
    grid[1][1]->requestFocus();
    // grid[0][0] does not hold the focus, so its call changes nothing; kFocusNone and 42 also
    // leave the focus on grid[1][1].
    grid[0][0]->moveFocus(kelp::rux::kFocusRight);
    EXPECT_EQ(focused(), grid[1][1]);
    grid[1][1]->moveFocus(kelp::rux::kFocusNone);
    grid[1][1]->moveFocus(42);
    EXPECT_EQ(focused(), grid[1][1]);
}

} // namespace
