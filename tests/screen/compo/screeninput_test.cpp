// The root of the tree on screen: target choice with the capture stack, hover, direct and routed
// mouse events in posting order, click synthesis, keys along the focus chain and activation.

#include "compotest.h"
#include "inputtest.h"
#include "screen/screen2dinput.h"
#include "screen/screeninputcomponent.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using compotest::makeComponent;
using compotest::Ref;
using inputtest::deliverAll;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::MouseEvent;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEventArgs;
using kelp::imagecompo::ScreenInputComponent;

class FakeInput : public kelp::screen2d::Screen2DInput {
public:
    // Listeners are kept in the order added. The lifetime test expects the root to be the only
    // entry while it lives.
    void addListener(kelp::screen2d::Screen2DInputListener* l) override { listeners.push_back(l); }
    void removeListener(kelp::screen2d::Screen2DInputListener* l) override {
        // std::erase removes every copy of the pointer, so the list is empty after the root is
        // destroyed.
        std::erase(listeners, l);
    }
    void setImePosition(int32_t x, int32_t y, int32_t w, int32_t h) override {
        ime = {x, y};
        imeSize = {w, h};
    }
    kelp::screen2d::InputPoint getMousePosition() override { return {}; }
    // A key reads as down exactly when a test has put its code into keysDown.
    bool isKeyDown(int32_t vk) override { return keysDown.count(vk) != 0; }

    std::vector<kelp::screen2d::Screen2DInputListener*> listeners;
    std::set<int32_t> keysDown;
    // -1,-1 shows that setImePosition has not been called yet.
    kelp::screen2d::InputPoint ime{-1, -1};
    kelp::screen2d::InputPoint imeSize{-1, -1};
};

// A 100 by 100 recording screen whose input() hands out the embedded FakeInput, so the root built
// on it registers there.
class InputScreen : public compotest::RecordingScreen {
public:
    InputScreen() : RecordingScreen(100, 100) {}
    kelp::screen2d::Screen2DInput* input() override { return &fake; }
    FakeInput fake;
};

// Writes "<name> <what> <x>,<y> n<clickCount>" for every direct and routed event it gets.
class Recorder : public kelp::imagecompo::MouseListener,
                 public kelp::imagecompo::RoutedMouseEventListener {
public:
    Recorder(std::string name, std::vector<std::string>* journal)
        : name_(std::move(name)), journal_(journal) {}

    void mouseEntered(const MouseEvent& e) override { direct("entered", e); }
    void mouseExited(const MouseEvent& e) override { direct("exited", e); }
    void leftButtonPressed(const MouseEvent& e) override { direct("pressed", e); }
    void leftButtonReleased(const MouseEvent& e) override { direct("released", e); }
    void leftButtonClicked(const MouseEvent& e) override { direct("clicked", e); }
    void mouseMoved(const MouseEvent& e) override { direct("moved", e); }

    void onMouseEnter(RoutedMouseEventArgs& a) override { routed("enter", a); }
    void onMouseLeave(RoutedMouseEventArgs& a) override { routed("leave", a); }
    void onPreviewMouseLeftButtonDown(RoutedMouseEventArgs& a) override {
        routed("previewDown", a);
    }
    void onMouseLeftButtonDown(RoutedMouseEventArgs& a) override { routed("down", a); }
    void onPreviewMouseLeftButtonUp(RoutedMouseEventArgs& a) override { routed("previewUp", a); }
    void onMouseLeftButtonUp(RoutedMouseEventArgs& a) override { routed("up", a); }

    // Subscribes to direct events and to all six routed lists, so one journal shows both kinds in
    // the order they are posted.
    void listenTo(InputableComponent& c) {
        c.addMouseListener(this);
        for (RoutedList list : {RoutedList::MouseEnter, RoutedList::MouseLeave,
                                RoutedList::PreviewLeftButtonDown, RoutedList::LeftButtonDown,
                                RoutedList::PreviewLeftButtonUp, RoutedList::LeftButtonUp}) {
            c.addRoutedListener(list, this);
        }
    }

    // When set, only the routed preview of a press is marked handled.
    bool handleOnPreviewDown = false;

private:
    // Direct lines carry the point in the target's own coordinates and the click count, but no
    // modifiers.
    void direct(const char* what, const MouseEvent& e) {
        journal_->push_back(name_ + " " + what + " " + std::to_string(e.x) + "," +
                            std::to_string(e.y) + " n" + std::to_string(e.clickCount));
    }
    // Routed lines add " m" and the modifiers, so key state at the time of the event shows up in
    // the journal.
    void routed(const std::string& what, RoutedMouseEventArgs& a) {
        journal_->push_back(name_ + " " + what + " " + std::to_string(a.event.x) + "," +
                            std::to_string(a.event.y) + " n" + std::to_string(a.event.clickCount) +
                            " m" + std::to_string(a.event.modifiers));
        if (what == "previewDown" && handleOnPreviewDown) {
            a.handled = true;
        }
    }
    std::string name_;
    std::vector<std::string>* journal_;
};

// root (100 x 100) > P at (10, 10), 50 x 50 > A at (5, 5), 20 x 20 and B at (30, 5), 10 x 10.
struct ScreenInputTest : ::testing::Test {
    void SetUp() override {
        // Flushes anything still queued before the tree is built, so the recorders start with an
        // empty journal.
        deliverAll();
        root = makeComponent<ScreenInputComponent>(screen);
        root->setVisible(true);
        root->setKeyEnabled(true);
        // P covers root 10..59 on both axes, A covers root 15..34, and B covers root x 40..49, y
        // 15..24. Root point (16,17) is P's (6,7) and A's (1,2).
        p = addInput(*root, Rect{0, 0, 50, 50}, 10, 10);
        a = addInput(*p, Rect{0, 0, 20, 20}, 5, 5);
        b = addInput(*p, Rect{0, 0, 10, 10}, 30, 5);
        rootRec.listenTo(*root);
        pRec.listenTo(*p);
        aRec.listenTo(*a);
        bRec.listenTo(*b);
    }
    // The root goes first and deliveries are flushed while the recorders, which are members, still
    // exist.
    void TearDown() override {
        root.reset();
        deliverAll();
    }
    // The local Ref dies on return, so the pointer stays usable only while the parent holds the
    // child. Tests that remove a child take their own Ref first.
    static InputableComponent* addInput(InputableComponent& parent, Rect bounds, int x, int y) {
        auto c = makeComponent<InputableComponent>();
        c->setBounds(bounds);
        c->setPosition(x, y);
        c->setVisible(true);
        parent.addChild(c.get());
        return c.get();
    }
    // Events are posted rather than sent, so they are delivered before the journal is read and
    // then emptied.
    std::vector<std::string> take() {
        deliverAll();
        return std::exchange(journal, {});
    }

    std::shared_ptr<InputScreen> screen = std::make_shared<InputScreen>();
    Ref<ScreenInputComponent> root;
    InputableComponent* p = nullptr;
    InputableComponent* a = nullptr;
    InputableComponent* b = nullptr;
    std::vector<std::string> journal;
    Recorder rootRec{"root", &journal};
    Recorder pRec{"P", &journal};
    Recorder aRec{"A", &journal};
    Recorder bRec{"B", &journal};
};

using Journal = std::vector<std::string>;

TEST_F(ScreenInputTest, RegistersWithTheInputObjectForItsLifetime) {
    EXPECT_EQ(screen->fake.listeners,
              (std::vector<kelp::screen2d::Screen2DInputListener*>{root.get()}));
    root->setImePosition(7, 8, 3, 16);
    EXPECT_EQ(screen->fake.ime, (kelp::screen2d::InputPoint{7, 8}));
    EXPECT_EQ(screen->fake.imeSize, (kelp::screen2d::InputPoint{3, 16}));
    root.reset();
    EXPECT_TRUE(screen->fake.listeners.empty());
}

TEST_F(ScreenInputTest, PressAndReleaseOverOneComponentPostInRoutingOrder) {
    // A at root (16, 17) is A's (1, 2).
    root->leftButtonDown(16, 17, 1, false);
    // The direct press reaches the target first. Then the preview tunnels from root to A, and the
    // press bubbles from A back to root, each carrying A's own coordinates.
    EXPECT_EQ(take(), (Journal{"A pressed 1,2 n1", "root previewDown 1,2 n1 m0",
                               "P previewDown 1,2 n1 m0", "A previewDown 1,2 n1 m0",
                               "A down 1,2 n1 m0", "P down 1,2 n1 m0", "root down 1,2 n1 m0"}));
    screen->fake.keysDown = {16, 17}; // Shift and Control
    root->leftButtonUp(16, 17, 0);
    // The direct released and clicked events carry the click count passed in (0), while the routed
    // release reports 1. m5 comes from the two keys reported as down.
    EXPECT_EQ(take(), (Journal{"A released 1,2 n0", "A clicked 1,2 n0", "root previewUp 1,2 n1 m5",
                               "P previewUp 1,2 n1 m5", "A previewUp 1,2 n1 m5", "A up 1,2 n1 m5",
                               "P up 1,2 n1 m5", "root up 1,2 n1 m5"}));
}

TEST_F(ScreenInputTest, ClicksNeedThePressAndReleaseOnTheSameComponent) {
    root->leftButtonDown(16, 17, 1, false); // A
    take();
    // Root (42,17) is B's (42-10-30, 17-10-5) = (2,2).
    root->leftButtonUp(42, 17, 0); // B at (2, 2)
    const Journal j = take();
    EXPECT_EQ(j.front(), "B released 2,2 n0");
    EXPECT_EQ(std::count_if(j.begin(), j.end(),
                            [](const std::string& s) { return s.find("clicked") != s.npos; }),
              0);
    // A later release over the component of the last press still counts.
    root->leftButtonUp(16, 17, 0);
    // Entry 0 is "A released", so the click is the second line.
    EXPECT_EQ(take()[1], "A clicked 1,2 n0");
}

TEST_F(ScreenInputTest, DoubleClickCountsTwoOnThePressOnly) {
    // The last argument marks a double click, which gives the press a count of 2 on both the
    // direct and routed paths.
    root->leftButtonDown(16, 17, 1, true);
    Journal j = take();
    EXPECT_EQ(j[0], "A pressed 1,2 n2");
    EXPECT_EQ(j[1], "root previewDown 1,2 n2 m0");
    root->leftButtonUp(16, 17, 0);
    j = take();
    EXPECT_EQ(j[0], "A released 1,2 n0");
    EXPECT_EQ(j[2], "root previewUp 1,2 n1 m0");
}

TEST_F(ScreenInputTest, AHandledPreviewOnTheRootSilencesTheRest) {
    rootRec.handleOnPreviewDown = true;
    root->leftButtonDown(16, 17, 1, false);
    // After the root marks its preview handled, no preview reaches P or A and no bubbling press is
    // posted, though the direct press already went to A.
    EXPECT_EQ(take(), (Journal{"A pressed 1,2 n1", "root previewDown 1,2 n1 m0"}));
}

TEST_F(ScreenInputTest, CapturesChooseTheTarget) {
    struct Case {
        const char* name;
        bool capture;
        bool exclusive;
        int x, y;
        std::string first; // the first journal line of the press
    };
    const Case cases[] = {
        {"no capture, over A", false, false, 16, 17, "A pressed 1,2 n1"},
        {"no capture, root only", false, false, 80, 80, "root pressed 80,80 n1"},
        {"non-exclusive, over a descendant", true, false, 16, 17, "A pressed 1,2 n1"},
        {"non-exclusive, over P itself", true, false, 12, 40, "P pressed 2,30 n1"},
        {"non-exclusive, outside P", true, false, 80, 80, "P pressed 70,70 n1"},
        {"non-exclusive, left of P", true, false, 2, 3, "P pressed -8,-7 n1"},
        {"exclusive, over a descendant", true, true, 16, 17, "P pressed 6,7 n1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.capture) {
            EXPECT_TRUE(root->captureMouse(p, c.exclusive));
        }
        take();
        root->leftButtonDown(c.x, c.y, 1, false);
        const Journal j = take();
        ASSERT_FALSE(j.empty());
        EXPECT_EQ(j.front(), c.first);
        if (c.capture) {
            root->releaseMouseCapture(p);
        }
        // Each case must leave the capture stack empty so the next one starts without capture.
        EXPECT_EQ(root->captured(), nullptr);
    }
}

TEST_F(ScreenInputTest, CaptureStackCountsEntriesAndDropsDeadOnes) {
    // Capturing nothing is refused.
    EXPECT_FALSE(root->captureMouse(nullptr, false));
    root->captureMouse(a, true);
    root->captureMouse(a, true);
    // Two captures of A need two releases; after one, A still captures.
    root->releaseMouseCapture(a);
    EXPECT_EQ(root->captured(), a);
    // Releasing a component that is not on the stack leaves the depth at 1.
    root->releaseMouseCapture(b); // not captured: nothing
    EXPECT_EQ(root->captureDepth(), 1u);
    root->releaseMouseCapture(a);
    EXPECT_EQ(root->captured(), nullptr);

    // A captured component that leaves the tree stops capturing once it is on top.
    root->captureMouse(b, true);
    root->captureMouse(a, true);
    Ref<InputableComponent> keep(a);
    p->removeChild(a);
    take();
    root->leftButtonDown(16, 17, 1, false); // A is gone: B, lower on the stack, takes it
    // Root (16,17) is B's (16-40, 17-15) = (-24,2). A is dropped from the stack, which leaves only
    // B.
    EXPECT_EQ(take().front(), "B pressed -24,2 n1");
    EXPECT_EQ(root->captureDepth(), 1u);
}

TEST_F(ScreenInputTest, HoverReportsTheInnermostComponentOnly) {
    root->mouseMove(16, 17, 0);
    // Only A, the innermost component under the pointer, gets events; P and the root get none.
    EXPECT_EQ(take(), (Journal{"A entered 1,2 n0", "A enter 1,2 n0 m0", "A moved 1,2 n0"}));
    root->mouseMove(12, 40, 0); // P only
    // The direct exit reports 0,0, while the routed leave carries the new point in the new hovered
    // component's coordinates, here P's (2,30).
    EXPECT_EQ(take(), (Journal{"A exited 0,0 n0", "A leave 2,30 n0 m0", "P entered 2,30 n0",
                               "P enter 2,30 n0 m0", "P moved 2,30 n0"}));
    EXPECT_EQ(root->hovered(), p);
    root->mouseLeave();
    EXPECT_EQ(take(), (Journal{"P exited 0,0 n0", "P leave 0,0 n0 m0"}));
    EXPECT_EQ(root->hovered(), nullptr);
}

TEST_F(ScreenInputTest, RemovedHoveredComponentGetsNoLeaveAndDisabledOnesNoEvents) {
    root->mouseMove(16, 17, 0);
    take();
    Ref<InputableComponent> keep(a);
    p->removeChild(a);
    // Removal clears the hover at once, and the removed A gets no exit or leave.
    EXPECT_EQ(root->hovered(), nullptr);
    // The next refresh (a frame being painted) reports what is under the pointer now.
    root->paintDirtyRects();
    // The refresh finds P under the last pointer position, root (16,17), which is P's (6,7).
    EXPECT_EQ(take(), (Journal{"P entered 6,7 n0", "P enter 6,7 n0 m0"}));

    // A component that takes no mouse input gets nothing, but still blocks and is hovered.
    b->setMouseEnabled(false);
    root->mouseMove(42, 17, 0);
    // As before, the leave carries the point in the new hovered component's coordinates, B's
    // (2,2). B itself gets no enter.
    EXPECT_EQ(take(), (Journal{"P exited 0,0 n0", "P leave 2,2 n0 m0"}));
    EXPECT_EQ(root->hovered(), b);
    root->leftButtonDown(42, 17, 1, false);
    root->leftButtonUp(42, 17, 0);
    // Neither the press nor the release over B reaches any recorder, not even the root.
    EXPECT_TRUE(take().empty());
}

TEST_F(ScreenInputTest, KeysGoDownTheFocusChain) {
    a->setKeyEnabled(true);
    p->setKeyEnabled(true);
    // Focus needs A and its parent P to take keys; the root already does from SetUp.
    EXPECT_EQ(a->requestFocus(), kelp::imagecompo::kFocusGainedNow);
    take();
    std::vector<std::string> keys;
    inputtest::RecordingKeyListener aKeys("A", &keys);
    a->addKeyListener(&aKeys);

    bool handled = false;
    root->keyEvent(handled, 0x41, true, false);
    // handled is only ever set to true, so it stays false when no listener consumes the stroke.
    EXPECT_FALSE(handled) << "nobody consumed it";

    aKeys.consumeHandle = true;
    // Once the listener consumes strokes, handled is true as soon as the call returns.
    root->keyEvent(handled, 0x41, true, false);
    EXPECT_TRUE(handled);
    handled = false;
    root->charEvent(handled, 'a', false);
    EXPECT_TRUE(handled);
    deliverAll();
    // The strokes are asked about at once; the events arrive queued.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"A preview", "A handle", "A preview", "A handle",
                                        "A preview", "A handle", "A keyDown 65", "A keyChar 97"}));
    a->removeKeyListener(&aKeys);
}

TEST_F(ScreenInputTest, ActivationIsAnnouncedAlongTheFocusChain) {
    std::vector<std::string> focus;
    inputtest::RecordingFocusListener rootFocus(&focus);
    root->addFocusListener(&rootFocus);
    // Each of these two calls adds one focus notification while the root takes keys.
    root->activated();
    root->deactivated();
    deliverAll();
    EXPECT_EQ(focus.size(), 2u);
    root->setKeyEnabled(false);
    root->activated();
    deliverAll();
    EXPECT_EQ(focus.size(), 2u) << "a root that takes no keys announces nothing";
    root->removeFocusListener(&rootFocus);
}

} // namespace
