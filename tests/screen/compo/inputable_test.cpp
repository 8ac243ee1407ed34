/*
 * Tests input handling on inputable components: hit testing down the tree, focus requests and
 * hand-over, routing of key strokes, upkeep of listener lists, and requests that climb to the
 * root. Each test builds a small scene of NamedInput components under a parentless root, using
 * addVisible from compotest and journal-writing listeners from inputtest. Focus events are posted
 * rather than sent at once, so tests call deliverAll before reading a journal. The fixture drains
 * the queue before and after every test, so no event crosses from one test into another.
 */
#include "compotest.h"
#include "inputtest.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using compotest::addVisible;
using inputtest::deliverAll;
using inputtest::NamedInput;
using inputtest::nameOf;
using inputtest::RecordingFocusListener;
using inputtest::RecordingKeyListener;
using kelp::imagecompo::Component;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::KeyEvent;
using kelp::imagecompo::kFocusAlreadyHeld;
using kelp::imagecompo::kFocusGainedNow;
using kelp::imagecompo::kFocusRefused;
using kelp::imagecompo::kHitLeftButton;
using kelp::imagecompo::kHitPosition;
using kelp::imagecompo::MappedPoint;
using kelp::imagecompo::Point;
using kelp::imagecompo::RoutedList;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class InputTest : public ::testing::Test {
protected:
    // Draining in SetUp keeps events left by an earlier test away from this test's listeners.
    // Draining in TearDown keeps this test's events from being delivered after its scene is gone.
    void SetUp() override { deliverAll(); }
    void TearDown() override { deliverAll(); }
};

// Takes hits only on its left half.
class LeftHalf : public NamedInput {
public:
    using NamedInput::NamedInput;
    // Refuses points inside its own bounds. With width 100, x 20 is taken and x 80 is refused, so
    // the hit passes on to whatever lies behind.
    bool acceptsMouseAt(int32_t x, int32_t) override { return x < bounds().width / 2; }
};

// Its children's space cannot be reached.
class Unmappable : public NamedInput {
public:
    using NamedInput::NamedInput;
    // The false flag marks the mapping as failed, so hit testing cannot descend into this
    // component's children and stops at the component itself.
    MappedPoint mapToChildSpace(Point p) const override { return MappedPoint{p, false}; }
};

// root {0,0,100,100}; back {0,0,100,100} (z 10); front {0,0,50,50} at (10,10) with frontKid
// {0,0,10,10} at (5,5).
struct HitScene {
    NamedInput root{"root"};
    NamedInput* back;
    NamedInput* front;
    NamedInput* frontKid;
    // back has z 10 and front z 0, and children are kept back to front in descending z, so front
    // stands before back. frontKid sits at (5,5) inside front at (10,10), so it covers root
    // (15,15) to (25,25). Root point (20,20) is therefore (5,5) in frontKid.
    HitScene() {
        root.setVisible(true);
        root.setBounds(Rect{0, 0, 100, 100});
        back = addVisible<NamedInput>(root, Rect{0, 0, 100, 100}, 0, 0, 10, "back");
        front = addVisible<NamedInput>(root, Rect{0, 0, 50, 50}, 10, 10, 0, "front");
        frontKid = addVisible<NamedInput>(*front, Rect{0, 0, 10, 10}, 5, 5, 0, "frontKid");
    }
};

// point is in root coordinates, mask selects the kind of hit, hit is the expected name ("null"
// when nothing is hit), and local is the expected point in the hit component's coordinates.
struct HitCase {
    const char* name;
    std::function<void(HitScene&)> arrange;
    Point point;
    int32_t mask;
    std::string hit;
    Point local;
};

TEST_F(InputTest, HitTestingFindsTheFrontmostDeepestComponent) {
    const HitCase cases[] = {
        {"deepest", [](HitScene&) {}, {20, 20}, kHitPosition, "frontKid", {5, 5}},
        {"parent around its child", [](HitScene&) {}, {12, 12}, kHitPosition, "front", {2, 2}},
        {"behind", [](HitScene&) {}, {80, 80}, kHitPosition, "back", {80, 80}},
        {"outside everything", [](HitScene&) {}, {150, 20}, kHitPosition, "null", {}},
        {"mouse disabled shields its children",
         [](HitScene& s) { s.front->setMouseEnabled(false); },
         {20, 20},
         kHitPosition,
         "front",
         {10, 10}},
        {"transparent falls through",
         [](HitScene& s) { s.front->setMouseTransparent(true); },
         {20, 20},
         kHitPosition,
         "back",
         {20, 20}},
        {"transparent for the left button",
         [](HitScene& s) { s.front->setMouseTransparentSpecs(kHitLeftButton); },
         {20, 20},
         kHitLeftButton,
         "back",
         {20, 20}},
        {"but not for the position",
         [](HitScene& s) { s.front->setMouseTransparentSpecs(kHitLeftButton); },
         {20, 20},
         kHitPosition,
         "frontKid",
         {5, 5}},
        {"hidden",
         [](HitScene& s) { s.front->setVisible(false); },
         {20, 20},
         kHitPosition,
         "back",
         {20, 20}},
        {"children hidden",
         [](HitScene& s) { s.front->setChildrenVisible(false); },
         {20, 20},
         kHitPosition,
         "front",
         {10, 10}},
        {"children hidden but taking input",
         [](HitScene& s) {
             // With children hidden, front alone takes (20,20). This flag lets the hidden kid take
             // the hit again, at local (5,5).
             s.front->setChildrenVisible(false);
             s.front->setChildrenTakeInputWhenHidden(true);
         },
         {20, 20},
         kHitPosition,
         "frontKid",
         {5, 5}},
        {"child outside a clipping parent",
         [](HitScene& s) { s.frontKid->setPosition(45, 45); },
         {62, 62},
         kHitPosition,
         "back",
         {62, 62}},
        {"child outside an unclipped parent",
         [](HitScene& s) {
             // frontKid now spans root (55,55) to (65,65), which overhangs front's (10,10) to
             // (60,60). While front clips, (62,62) reaches only back. Unclipped, the kid takes it
             // at local (7,7), since 62 - 10 - 45 = 7.
             s.frontKid->setPosition(45, 45);
             s.front->setClipChildren(false);
         },
         {62, 62},
         kHitPosition,
         "frontKid",
         {7, 7}},
        {"unclipped parent never takes hits outside its bounds",
         [](HitScene& s) {
             // (68,5) lies outside both front and its moved kid, so even without clipping the hit
             // falls through to back.
             s.frontKid->setPosition(45, 45);
             s.front->setClipChildren(false);
         },
         {68, 5},
         kHitPosition,
         "back",
         {68, 5}},
        {"plain components are passed over with their subtree",
         [](HitScene& s) {
             // A plain Component at z -1 stands frontmost over the whole root. Neither it nor the
             // inputable inside it takes the hit, which still reaches frontKid.
             Component* plain = addVisible(s.root, Rect{0, 0, 100, 100}, 0, 0, -1);
             addVisible<NamedInput>(*plain, Rect{0, 0, 100, 100}, 0, 0, 0, "hidden inside");
         },
         {20, 20},
         kHitPosition,
         "frontKid",
         {5, 5}},
        {"own test of the point",
         [](HitScene& s) {
             // z -1 puts leftHalf in front of everything. (20,90) lies in its left half, so it
             // takes the hit at an unchanged local point.
             addVisible<LeftHalf>(s.root, Rect{0, 0, 100, 100}, 0, 0, -1, "leftHalf");
         },
         {20, 90},
         kHitPosition,
         "leftHalf",
         {20, 90}},
        {"own test refusing",
         [](HitScene& s) {
             // (80,90) lies in the right half, which is refused, and no other inputable covers it
             // except back.
             addVisible<LeftHalf>(s.root, Rect{0, 0, 100, 100}, 0, 0, -1, "leftHalf");
         },
         {80, 90},
         kHitPosition,
         "back",
         {80, 90}},
        {"children that cannot be mapped to",
         [](HitScene& s) {
             // Frontmost over the whole root. Its child is unreachable because the mapping fails,
             // so the hit stops at unmappable itself.
             Unmappable* u =
                 addVisible<Unmappable>(s.root, Rect{0, 0, 100, 100}, 0, 0, -1, "unmappable");
             addVisible<NamedInput>(*u, Rect{0, 0, 100, 100}, 0, 0, 0, "unreachable");
         },
         {20, 20},
         kHitPosition,
         "unmappable",
         {20, 20}},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        HitScene scene;
        c.arrange(scene);
        // Sentinel values: when nothing is hit, the out parameters must be left untouched.
        int32_t outX = -999;
        int32_t outY = -999;
        InputableComponent* hit =
            scene.root.hitTestDeep(c.point.x, c.point.y, &outX, &outY, c.mask);
        EXPECT_EQ(nameOf(hit), c.hit);
        if (hit != nullptr) {
            EXPECT_EQ((Point{outX, outY}), c.local);
        } else {
            EXPECT_EQ(outX, -999);
        }
        // The out pointers are optional. Passing nulls must find the same component.
        EXPECT_EQ(scene.root.hitTestDeep(c.point.x, c.point.y, nullptr, nullptr, c.mask), hit);
    }
}

// A key-enabled root (which has the focus by being parentless) with children A (and A's child
// A1) and B, each with a focus listener writing into one journal.
struct FocusScene {
    std::vector<std::string> journal;
    RecordingFocusListener listener{&journal};
    NamedInput root{"root"};
    NamedInput* a;
    NamedInput* a1;
    NamedInput* b;
    // The root holds the focus by being parentless. All four components share one listener, so the
    // journal shows the order of events across them.
    FocusScene() {
        root.setVisible(true);
        root.setKeyEnabled(true);
        root.addFocusListener(&listener);
        a = addVisible<NamedInput>(root, Rect{0, 0, 10, 10}, 0, 0, 0, "A");
        a1 = addVisible<NamedInput>(*a, Rect{0, 0, 10, 10}, 0, 0, 0, "A1");
        b = addVisible<NamedInput>(root, Rect{0, 0, 10, 10}, 0, 0, 0, "B");
        for (NamedInput* c : {a, a1, b}) {
            c->setKeyEnabled(true);
            c->addFocusListener(&listener);
        }
    }
    // Detaches the shared listener from each component before the members are destroyed.
    ~FocusScene() {
        for (NamedInput* c : {&root, a, a1, b}) {
            c->removeFocusListener(&listener);
        }
    }
};

TEST_F(InputTest, RequestingFocusPostsOneGainedEventToTheRequesterOnly) {
    FocusScene s;
    EXPECT_TRUE(s.root.hasFocus());
    // The first request gains the focus now. A repeat reports kFocusAlreadyHeld and posts no
    // second event, so the journal holds one line.
    EXPECT_EQ(s.a->requestFocus(), kFocusGainedNow);
    EXPECT_EQ(s.a->requestFocus(), kFocusAlreadyHeld);
    EXPECT_TRUE(s.a->hasFocus());
    EXPECT_FALSE(s.b->hasFocus());
    deliverAll();
    EXPECT_THAT(s.journal, ElementsAre("A gained"));

    // A1 takes the focus inside A: only A1 hears of it.
    s.journal.clear();
    // A keeps its focus as the parent of the new holder, so only A1 hears of the change.
    EXPECT_EQ(s.a1->requestFocus(), kFocusGainedNow);
    deliverAll();
    EXPECT_THAT(s.journal, ElementsAre("A1 gained"));

    // Moving to B: the whole chain under A loses it, then B alone gains it.
    s.journal.clear();
    EXPECT_EQ(s.b->requestFocus(), kFocusGainedNow);
    deliverAll();
    // Losses come parent first and then child, all before the gain.
    EXPECT_THAT(s.journal, ElementsAre("A lost", "A1 lost", "B gained"));
    EXPECT_FALSE(s.a1->hasFocus());
    EXPECT_EQ(s.root.focusedChild(), s.b);
}

TEST_F(InputTest, ARefusedRequestIsRememberedUntilTheParentGetsTheFocus) {
    FocusScene s;
    s.a->setKeyEnabled(false); // A cannot hold the focus
    // The request is refused, yet A still records A1 as its focused child. When A later gains the
    // focus, A1 has it too.
    EXPECT_EQ(s.a1->requestFocus(), kFocusRefused);
    EXPECT_EQ(s.a->focusedChild(), s.a1);
    EXPECT_FALSE(s.a1->hasFocus());
    s.a->setKeyEnabled(true);
    EXPECT_EQ(s.a->requestFocus(), kFocusGainedNow);
    EXPECT_TRUE(s.a1->hasFocus()); // without an event of its own
    deliverAll();
    EXPECT_THAT(s.journal, ElementsAre("A gained"));

    // Hidden or key-disabled components never hold the focus.
    s.a1->setVisible(false);
    // Hiding A1 removes its focus at once, and a hidden component's request is refused.
    EXPECT_FALSE(s.a1->hasFocus());
    EXPECT_EQ(s.a1->requestFocus(), kFocusRefused);
    // A component under a plain parent cannot get it.
    Component plain;
    // The parent is a plain Component, so the focus chain has no inputable parent to go through.
    NamedInput* orphan = addVisible<NamedInput>(plain, Rect{0, 0, 1, 1}, 0, 0, 0, "orphan");
    orphan->setKeyEnabled(true);
    EXPECT_EQ(orphan->requestFocus(), kFocusRefused);
}

TEST_F(InputTest, ReleasingFocusHandsItToTheFrontmostEligibleSibling) {
    FocusScene s;
    // At z 5, C stands behind A and B, both at z 0. B, added after A at equal z, stands in front
    // of A, so B is the first eligible sibling.
    NamedInput* c = addVisible<NamedInput>(s.root, Rect{0, 0, 10, 10}, 0, 0, 5, "C"); // behind
    c->setKeyEnabled(true);
    c->addFocusListener(&s.listener);
    s.a1->requestFocus();
    deliverAll();
    s.journal.clear();

    s.a->releaseFocus(); // B is frontmost, then C; A is skipped
    deliverAll();
    EXPECT_THAT(s.journal, ElementsAre("A lost", "A1 lost", "B gained"));
    EXPECT_EQ(s.root.focusedChild(), s.b);

    s.journal.clear();
    s.a->releaseFocus(); // A does not hold it: nothing
    deliverAll();
    EXPECT_THAT(s.journal, IsEmpty());
    EXPECT_EQ(s.root.focusedChild(), s.b);

    // No eligible sibling left: the parent keeps no focused child.
    s.a->setKeyEnabled(false);
    // With A key-disabled and C hidden, B has no eligible sibling to hand the focus to.
    c->setVisible(false);
    s.b->releaseFocus();
    deliverAll();
    EXPECT_THAT(s.journal, ElementsAre("B lost"));
    EXPECT_EQ(s.root.focusedChild(), nullptr);

    // Without any focused child, the replacement still gets the parent's focus.
    s.journal.clear();
    s.a->releaseFocus();
    deliverAll();
    EXPECT_THAT(s.journal, ElementsAre("B gained"));
    EXPECT_EQ(s.root.focusedChild(), s.b);
    c->removeFocusListener(&s.listener);
}

TEST_F(InputTest, RemovingTheFocusedChildForgetsItSilentlyWhileRestackingKeepsIt) {
    FocusScene s;
    s.a->requestFocus();
    s.a->setZ(7); // restacked behind B without notifications
    EXPECT_EQ(s.root.focusedChild(), s.a);
    // Bringing to front detaches and re-attaches, which clears root's focused child just as a
    // removal would. Restacking through setZ does not.
    s.root.bringChildToFront(s.a); // detached and attached again
    EXPECT_EQ(s.root.focusedChild(), nullptr);

    s.a->requestFocus();
    deliverAll();
    s.journal.clear();
    // Keeps A alive after its removal so it can be added back at the end.
    kelp::imagecompo::Ref<Component> keep(s.a);
    s.root.removeChild(s.a);
    EXPECT_EQ(s.root.focusedChild(), nullptr);
    deliverAll();
    EXPECT_THAT(s.journal, IsEmpty());
    s.root.addChild(s.a); // back under the scene, which cleans up
}

// root, A (focused in root) and A1 (focused in A), each with a key listener.
struct KeyScene {
    std::vector<std::string> journal;
    NamedInput root{"root"};
    NamedInput* a;
    NamedInput* a1;
    RecordingKeyListener rootKeys{"root", &journal};
    RecordingKeyListener aKeys{"A", &journal};
    RecordingKeyListener a1Keys{"A1", &journal};
    KeyScene() {
        root.setVisible(true);
        a = addVisible<NamedInput>(root, Rect{0, 0, 10, 10}, 0, 0, 0, "A");
        a1 = addVisible<NamedInput>(*a, Rect{0, 0, 10, 10}, 0, 0, 0, "A1");
        for (NamedInput* c : {&root, a, a1}) {
            c->setKeyEnabled(true);
        }
        root.addKeyListener(&rootKeys);
        a->addKeyListener(&aKeys);
        a1->addKeyListener(&a1Keys);
        // Requested after setup, so the focus chain runs root, A, A1, the path key strokes follow.
        a1->requestFocus();
    }
};

TEST_F(InputTest, KeyStrokesArePreviewedDownTheFocusChainAndHandledBackUp) {
    struct Case {
        const char* name;
        std::function<void(KeyScene&)> arrange;
        std::string consumer;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"nobody takes it",
         [](KeyScene&) {},
         "null",
         {"root preview", "A preview", "A1 preview", "A1 handle", "A handle", "root handle"}},
        {"the deepest handles it",
         [](KeyScene& k) { k.a1Keys.consumeHandle = true; },
         "A1",
         {"root preview", "A preview", "A1 preview", "A1 handle"}},
        {"the root previews it",
         [](KeyScene& k) { k.rootKeys.consumePreview = true; },
         "root",
         {"root preview"}},
        {"a middle handler",
         [](KeyScene& k) { k.aKeys.consumeHandle = true; },
         "A",
         {"root preview", "A preview", "A1 preview", "A1 handle", "A handle"}},
        {"a focused child that takes no keys",
         [](KeyScene& k) { k.a1->setKeyEnabled(false); },
         "null",
         {"root preview", "A preview", "A handle", "root handle"}},
        {"a hidden root", [](KeyScene& k) { k.root.setVisible(false); }, "null", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyScene k;
        c.arrange(k);
        KeyEvent stroke;
        stroke.code = 13;
        // routeKeyStroke returns the component that consumed the stroke, or null. Previews are
        // asked from the root down the focus chain, then handlers from the deepest back up. A
        // consumer stops the walk. A key-disabled A1 is skipped both ways, and a hidden root asks
        // no one.
        EXPECT_EQ(nameOf(k.root.routeKeyStroke(stroke)), c.consumer);
        EXPECT_THAT(k.journal, ::testing::ElementsAreArray(c.asked));
    }
}

TEST_F(InputTest, KeyListenersMayRemoveListenersWhileTheyAreAsked) {
    std::vector<std::string> journal;
    InputableComponent c;
    RecordingKeyListener first("first", &journal);
    RecordingKeyListener second("second", &journal);
    RecordingKeyListener third("third", &journal);
    c.addKeyListener(&first);
    c.addKeyListener(&second);
    c.addKeyListener(&third);
    // Removes the two later listeners while the list is being walked. They must not be asked
    // afterwards, and because first does not consume, previewKeyStroke returns false.
    first.onAsk = [&] {
        c.removeKeyListener(&second);
        c.removeKeyListener(&third);
    };
    EXPECT_FALSE(c.previewKeyStroke(KeyEvent{}));
    EXPECT_THAT(journal, ElementsAre("first preview"));
    EXPECT_THAT(c.keyListeners(), ElementsAre(&first));
}

TEST_F(InputTest, ListenerListsIgnoreNullAndDuplicatesAndKeepTheirOrder) {
    std::vector<std::string> journal;
    InputableComponent c;
    RecordingKeyListener k1("1", &journal);
    RecordingKeyListener k2("2", &journal);
    RecordingKeyListener k3("3", &journal);
    // The duplicate add and the null add are ignored, so the list becomes k1, k2, k3 in insertion
    // order.
    c.addKeyListener(&k1);
    c.addKeyListener(&k1);
    c.addKeyListener(nullptr);
    c.addKeyListener(&k2);
    c.addKeyListener(&k3);
    // Removing a listener twice, or removing null, leaves the rest unchanged.
    c.removeKeyListener(&k2);
    c.removeKeyListener(&k2);
    c.removeKeyListener(nullptr);
    EXPECT_THAT(c.keyListeners(), ElementsAre(&k1, &k3));

    RecordingFocusListener f(&journal);
    c.addFocusListener(&f);
    c.addFocusListener(&f);
    EXPECT_EQ(c.focusListeners().size(), 1u);
    c.removeFocusListener(&f);
    EXPECT_THAT(c.focusListeners(), IsEmpty());

    // Each routed list is separate. Adding r1 twice keeps one entry, r2 sits in two lists, and
    // removing r1 from the preview list leaves MouseMove untouched.
    kelp::imagecompo::RoutedMouseEventListener r1;
    kelp::imagecompo::RoutedMouseEventListener r2;
    c.addRoutedListener(RoutedList::PreviewMouseMove, &r1);
    c.addRoutedListener(RoutedList::PreviewMouseMove, &r1);
    c.addRoutedListener(RoutedList::PreviewMouseMove, &r2);
    c.addRoutedListener(RoutedList::MouseMove, &r2);
    c.removeRoutedListener(RoutedList::PreviewMouseMove, &r1);
    EXPECT_THAT(c.routedListeners(RoutedList::PreviewMouseMove), ElementsAre(&r2));
    EXPECT_THAT(c.routedListeners(RoutedList::MouseMove), ElementsAre(&r2));
    EXPECT_THAT(c.routedListeners(RoutedList::MouseWheel), IsEmpty());
    // Routed listeners do not appear in the plain mouse listener list.
    EXPECT_THAT(c.mouseListeners(), IsEmpty());
}

// A root that records what reaches it from below.
class RecordingInputRoot : public NamedInput {
public:
    RecordingInputRoot() : NamedInput("root") { setVisible(true); }
    // Returns true, so a capture request that climbs this far succeeds. Under a plain parent the
    // request returns false instead.
    bool captureMouse(InputableComponent* c, bool exclusive) override {
        journal.push_back("capture " + nameOf(c) + (exclusive ? " exclusive" : ""));
        return true;
    }
    void releaseMouseCapture(InputableComponent* c) override {
        journal.push_back("release " + nameOf(c));
    }
    void setImePosition(int32_t x, int32_t y, int32_t w, int32_t h) override {
        journal.push_back("ime " + std::to_string(x) + "," + std::to_string(y) + " " +
                          std::to_string(w) + "x" + std::to_string(h));
    }
    std::vector<std::string> journal;
};

// Its children's space is twice as large as its own; mapping out of it fails for negative points.
class Halving : public NamedInput {
public:
    using NamedInput::NamedInput;
    // Halves each coordinate on the way out. The flag reports failure for negative points, so
    // setImePosition(-10, ...) stops inside mid.
    MappedPoint mapFromChildSpace(Point p) const override {
        return MappedPoint{Point{p.x / 2, p.y / 2}, p.x >= 0 && p.y >= 0};
    }
};

TEST_F(InputTest, CaptureRequestsAndTheImePositionClimbToTheRoot) {
    RecordingInputRoot root;
    Halving* mid = addVisible<Halving>(root, Rect{0, 0, 100, 100}, 10, 20, 0, "mid");
    NamedInput* leaf = addVisible<NamedInput>(*mid, Rect{0, 0, 10, 10}, 4, 6, 0, "leaf");
    // A component may request capture for itself or for another. Both requests reach the root
    // naming leaf, with the exclusive flag kept.
    EXPECT_TRUE(leaf->captureMouse(leaf, true));
    EXPECT_TRUE(mid->captureMouse(leaf, false));
    leaf->releaseMouseCapture(leaf);
    // (2, 2) in the leaf is (6, 8) in mid's children's space, (3, 4) in mid, (13, 24) in root;
    // the caret's 4 x 16 there is 2 x 8 in mid.
    leaf->setImePosition(2, 2, 4, 16);
    leaf->setImePosition(-10, 0, 4, 16); // fails inside mid
    EXPECT_THAT(root.journal, ElementsAre("capture leaf exclusive", "capture leaf", "release leaf",
                                          "ime 13,24 2x8"));

    Component plain;
    NamedInput* orphan = addVisible<NamedInput>(plain, Rect{0, 0, 1, 1}, 0, 0, 0, "orphan");
    // With a plain parent there is no inputable root above, so capture returns false. The release
    // and IME calls that follow have no root to reach.
    EXPECT_FALSE(orphan->captureMouse(orphan, true));
    orphan->releaseMouseCapture(orphan);
    orphan->setImePosition(1, 1, 1, 1);
}

} // namespace
