/*
 * These tests build small component trees under a Root of a given size (or none), register style
 * rules with addRule before each component is made, and check what the components read from them:
 * sizes resolved by updateSize against the parent's size, positions from the position keywords,
 * sibling order from z-index, content insets and preferred sizes from a background shape plus
 * paddings, paint opacity, and the tool tip a component gets from its tooltip-text. Rules are read
 * when a component is constructed, so each case clears the registry and adds its rules before
 * calling makeComponent. Tool tips are attached to the tree's root rather than to the target's
 * parent, and leave it when their target is destroyed.
 */
#include "image/draw.h"
#include "imagemodel/image.h"
#include "screen/canvas.h"
#include "ui/stylesheet/layouts.h"
#include "ui/stylesheet/shapes.h"
#include "ui/uitest.h"
#include "ui/widgets/tooltip.h"

#include <climits>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace uitest;
using kelp::rux::Insets;
using kelp::rux::Panel;
using kelp::rux::Shape;

// Adds nothing to UiTest; its set-up and tear-down wrap each test.
class SizingTest : public UiTest {};

// toPixels scales a percentage by the reference length, truncating toward zero and clamping to the
// int32 range: 33% of 100 gives 33, -33% gives -33, and 300% of 1000000000 would be 3000000000, so
// it clamps to INT32_MAX. Pixels come back unchanged whatever the reference is, and automatic,
// number and none all resolve to 0.
TEST(LayoutPropertyTest, ResolvesAgainstAReferenceLength) {
    struct Case {
        LayoutProperty p;
        int32_t reference;
        int32_t expected;
    };
    const Case cases[] = {
        {LayoutProperty::percent(50), 300, 150},
        {LayoutProperty::percent(33), 100, 33},
        {LayoutProperty::percent(-33), 100, -33}, // truncated toward zero
        {LayoutProperty::percent(-1), 150, -1},
        {LayoutProperty::pixels(-7), 999, -7},
        {LayoutProperty::automatic(), 300, 0},
        {LayoutProperty::number(5), 300, 0},
        {LayoutProperty::none(), 300, 0},
        // The product does not wrap around.
        {LayoutProperty::percent(INT32_MAX), INT32_MAX, INT32_MAX},
        {LayoutProperty::percent(INT32_MIN), INT32_MAX, INT32_MIN},
        {LayoutProperty::percent(300), 1000000000, INT32_MAX},
    };
    for (const Case& c : cases) {
        // The failure message prints the kind, the raw value and the reference, so a failing row
        // can be found.
        EXPECT_EQ(c.p.toPixels(c.reference), c.expected)
            << c.p.kind << " " << c.p.value << " of " << c.reference;
    }
}

// Each case resolves against the root's width of 300: 50% gives 150; a minimum of 20% (60) lifts
// 40 to 60; a maximum of 50% (150) cuts 400 to 150; when the minimum 200 exceeds the maximum 100
// the maximum is applied last and wins; automatic and number limits impose nothing.
TEST_F(SizingTest, FixedAndPercentSizesWithLimits) {
    struct Case {
        LayoutProperty width, minWidth, maxWidth;
        int32_t expected;
    };
    const Case cases[] = {
        {LayoutProperty::percent(50), {}, {}, 150},
        {LayoutProperty::pixels(40), LayoutProperty::pixels(200), LayoutProperty::pixels(100),
         100}, // the maximum wins
        {LayoutProperty::pixels(40), LayoutProperty::percent(20), {}, 60},
        {LayoutProperty::pixels(400), {}, LayoutProperty::percent(50), 150},
        {LayoutProperty::pixels(40), LayoutProperty::automatic(), LayoutProperty::number(1), 40},
    };
    for (const Case& c : cases) {
        // Clearing the registry and building a fresh root per case keeps one case's Box rule from
        // matching the next case's component.
        StyleRuleRegistry::instance().clear();
        Root root(300, 200);
        addRule({{"Box"}}, {},
                {{"width", c.width},
                 {"min-width", c.minWidth},
                 {"max-width", c.maxWidth},
                 {"height", LayoutProperty::pixels(10)}});
        auto b = makeComponent<Box>(&root, "", "");
        b->updateSize();
        EXPECT_EQ(b->bounds().width, c.expected) << c.width.value;
        // The reference size is the parent's size, which the percentages above resolve against.
        EXPECT_EQ(b->referenceSize(), (Size{300, 200}));
    }
}

// A container whose layout reports the available size it was asked with.
class RecordingLayout : public kelp::rux::Layout {
public:
    // Records the available size it is asked with and answers half of that width and a height of
    // 7, so the test can check both the question and how the answer is used.
    Size getPreferredSize(kelp::rux::UIComponent&, Size available) override {
        asked = available;
        return Size{available.width / 2, 7};
    }
    void layoutContainer(kelp::rux::UIComponent&) override { ++layouts; }
    void getFlowDirection(int32_t*, int32_t*) override {}
    Size asked;
    int layouts = 0;
};

// With a fixed width of 120, the layout is asked at 120 - 4 = 116 wide and 200 - 3 = 197 high. The
// resulting height is the layout's 7 plus the top padding of 3, because no bottom padding is set.
TEST_F(SizingTest, AutoHeightIsMeasuredAtTheFixedWidth) {
    Root root(300, 200);
    auto layout = std::make_shared<RecordingLayout>();
    addRule({{"Box"}}, {},
            {{"width", LayoutProperty::pixels(120)},
             {"layout", std::shared_ptr<kelp::rux::Layout>(layout)},
             {"padding-left", LayoutProperty::pixels(4)},
             {"padding-top", LayoutProperty::pixels(3)}});
    auto b = makeComponent<Box>(&root, "", "");
    // The child makes b a container, so its size comes from the layout rather than from its own
    // preferred size.
    makeComponent<Box>(b.get(), "child", "");
    b->updateSize();
    // Available: the fixed width and the parent's height, less the paddings.
    EXPECT_EQ(layout->asked, (Size{116, 197}));
    EXPECT_EQ(b->bounds().width, 120);
    EXPECT_EQ(b->bounds().height, 7 + 3);
    // Sizing runs the layout exactly once.
    EXPECT_EQ(layout->layouts, 1);
}

// A leaf with no layout takes its own preferred size as its bounds.
TEST_F(SizingTest, PreferredSizeWithoutChildrenAndWithoutLayout) {
    Root root;
    auto leaf = makeComponent<Box>(&root, "", "");
    leaf->own = Size{33, 44};
    leaf->updateSize();
    EXPECT_EQ(leaf->bounds(), (Rect{0, 0, 33, 44}));

    // A container without a layout keeps the larger of its preferred and its current size.
    auto container = makeComponent<Box>(&root, "", "");
    makeComponent<Box>(container.get(), "", "");
    container->setBounds(Rect{0, 0, 50, 10});
    container->own = Size{20, 30};
    container->updateSize();
    // The container keeps its current width of 50 because it exceeds the preferred 20, and takes
    // the preferred height of 30 because it exceeds the current 10.
    EXPECT_EQ(container->bounds(), (Rect{0, 0, 50, 30}));
}

// Without a parent, percentages resolve against 640 by 480, so 50% gives 320 by 240; centring a
// parentless component puts it at 0,0 whatever its location was.
TEST_F(SizingTest, ParentlessComponentSizesAgainst640By480) {
    addRule({{"Box"}}, {},
            {{"width", LayoutProperty::percent(50)}, {"height", LayoutProperty::percent(50)}});
    auto b = makeComponent<Box>(nullptr, "", "");
    b->updateSize();
    EXPECT_EQ(b->bounds(), (Rect{0, 0, 320, 240}));
    b->setLocation(5, 5);
    b->centerInParent();
    EXPECT_EQ(b->x(), 0);
    EXPECT_EQ(b->y(), 0);
}

// With absolute position, left 10 and top 10% of 300 (30) replace the location and the margins
// count as empty. Without a position keyword, left 10 is added to the location (100 + 10 = 110), y
// is unchanged, and margin-left stays 7. With position none, left is ignored.
TEST_F(SizingTest, PositionKeywordsPlaceTheComponent) {
    Root root(400, 300);
    addRule({{"", "abs", ""}}, {},
            {{"position", LayoutProperty::position(LayoutProperty::kAbsolute)},
             {"left", LayoutProperty::pixels(10)},
             {"top", LayoutProperty::percent(10)},
             {"margin-left", LayoutProperty::pixels(7)}});
    addRule({{"", "rel", ""}}, {},
            {{"left", LayoutProperty::pixels(10)}, {"margin-left", LayoutProperty::pixels(7)}});
    addRule({{"", "plain", ""}}, {},
            {{"position", LayoutProperty::none()}, {"left", LayoutProperty::pixels(10)}});
    auto abs = makeComponent<Box>(&root, "abs", "");
    auto rel = makeComponent<Box>(&root, "rel", "");
    auto plain = makeComponent<Box>(&root, "plain", "");
    abs->setLocation(100, 100);
    rel->setLocation(100, 100);
    plain->setLocation(100, 100);
    EXPECT_EQ((std::pair{abs->x(), abs->y()}), (std::pair{10, 30}));
    EXPECT_EQ((std::pair{rel->x(), rel->y()}), (std::pair{110, 100}));
    EXPECT_EQ((std::pair{plain->x(), plain->y()}), (std::pair{100, 100}));
    EXPECT_EQ(abs->getMargins(Size{400, 300}), (Insets{}));
    EXPECT_EQ(rel->getMargins(Size{400, 300}).left, 7);
}

// Centring uses the parent's free space halved: (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125.
TEST_F(SizingTest, CentresInTheParent) {
    Root root(400, 300);
    addRule({{"Box"}}, {},
            {{"width", LayoutProperty::pixels(100)}, {"height", LayoutProperty::pixels(50)}});
    auto b = makeComponent<Box>(&root, "", "");
    b->updateSize();
    b->centerInParent();
    EXPECT_EQ((std::pair{b->x(), b->y()}), (std::pair{150, 125}));
}

// The component with z-index number 2 moves behind its later siblings to be painted last. A
// z-index given in pixels sorts as though no z-index were set, so pixels keeps its creation place
// after second.
TEST_F(SizingTest, ZIndexOrdersSiblings) {
    Root root;
    addRule({{"", "front", ""}}, {}, {{"z-index", LayoutProperty::number(2)}});
    addRule({{"", "pixels", ""}}, {}, {{"z-index", LayoutProperty::pixels(5)}});
    auto front = makeComponent<Box>(&root, "front", "");
    auto second = makeComponent<Box>(&root, "second", "");
    auto pixels = makeComponent<Box>(&root, "pixels", "");
    // Child order is paint order: the greater z-index comes last (in front).
    ASSERT_EQ(root.children().size(), 3u);
    EXPECT_EQ(root.children()[0].get(), second.get());
    EXPECT_EQ(root.children()[1].get(), pixels.get());
    EXPECT_EQ(root.children()[2].get(), front.get());
}

// A shape with fixed insets and preferred size that records its users.
class CountingShape : public Shape {
public:
    // Counts acquire minus release in uses, and records the rectangle and opacity of the last
    // paint call.
    CountingShape(Insets insets, Size preferred) : insets_(insets), preferred_(preferred) {}
    void acquire() override { ++uses; }
    void release() override { --uses; }
    void paint(kelp::image::ImageBitmap&, const Rect& r, int32_t opacity) override {
        painted = r;
        paintedOpacity = opacity;
    }
    bool hitTest(int32_t, int32_t, const Rect&) override { return false; }
    int32_t getPreferredWidth() override { return preferred_.width; }
    int32_t getPreferredHeight() override { return preferred_.height; }
    int32_t getMaximumWidth() override { return kelp::rux::kNoLimit; }
    int32_t getMaximumHeight() override { return kelp::rux::kNoLimit; }
    Insets getInsets() override { return insets_; }
    int uses = 0;
    Rect painted;
    int32_t paintedOpacity = -1;

private:
    Insets insets_;
    Size preferred_;
};

// Insets are left, top, right, bottom. Content insets are the shape's insets with padding-left 5
// added on the left (1 + 5 = 6), and sizeWithInsets adds them to 10 by 10: 10 + 6 + 3 = 19 wide,
// 10 + 2 + 4 = 16 high. A left inset of 1000000 is dropped from the content insets and the size
// falls back to the shape's 8 by 9, while 999999 still counts: 999999 + 5 = 1000004 and 10 +
// 1000004 = 1000014.
TEST_F(SizingTest, ShapeInsetsAndPaddingsMakeTheContentInsets) {
    Root root;
    struct Case {
        Insets shape;
        Insets content;
        Size preferred; // sizeWithInsets(10, 10)
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {6, 2, 3, 4}, {19, 16}},
        {{1000000, 2, 3, 4}, {5, 2, 3, 4}, {8, 9}}, // no limit: just the shape's size
        {{999999, 0, 0, 0}, {1000004, 0, 0, 0}, {1000014, 10}},
    };
    for (const Case& c : cases) {
        StyleRuleRegistry::instance().clear();
        auto shape = std::make_shared<CountingShape>(c.shape, Size{8, 9});
        addRule({{"Box"}}, {},
                {{"background-shape", std::shared_ptr<Shape>(shape)},
                 {"padding-left", LayoutProperty::pixels(5)}});
        {
            auto b = makeComponent<Box>(&root, "", "");
            // Building the component acquires its background shape once; removing it and dropping
            // the last reference at the end of the block releases it.
            EXPECT_EQ(shape->uses, 1);
            EXPECT_EQ(b->getContentInsets(Size{100, 100}), c.content);
            EXPECT_EQ(b->sizeWithInsets(10, 10), c.preferred);
            root.removeChild(b.get());
        }
        EXPECT_EQ(shape->uses, 0); // released with the widget
    }
}

// The component opacity 128 scales the background opacity 128 down to 64, and that is the opacity
// handed to the shape's paint.
TEST_F(SizingTest, BackgroundOpacityIsScaledByTheComponentOpacity) {
    Root root;
    auto shape = std::make_shared<CountingShape>(Insets{}, Size{});
    addRule({{"Box"}}, {},
            {{"background-shape", std::shared_ptr<Shape>(shape)},
             {"opacity", LayoutProperty::number(128)},
             {"background-shape-opacity", LayoutProperty::number(128)}});
    auto b = makeComponent<Box>(&root, "", "");
    b->setBounds(Rect{0, 0, 4, 4});
    EXPECT_EQ(b->effectiveBackgroundOpacity(), 64);
    // paintSelf paints the shape over the component's whole 4 by 4 bounds on a canvas backed by an
    // image of that size.
    std::shared_ptr<kelp::image::Image> image = kelp::image::newImageBARGB(4, 4, true);
    kelp::screen2d::Canvas canvas(image, nullptr);
    b->paintSelf(canvas);
    EXPECT_EQ(shape->paintedOpacity, 64);
    EXPECT_EQ(shape->painted, (Rect{0, 0, 4, 4}));
}

// An empty tooltip-text makes no tool tip, so root keeps only the one component. For a non-empty
// text the tool tip becomes a child of the root even though its target sits in a panel, takes the
// target's id and class with "_ToolTipText" appended, starts hidden, lets the mouse pass through,
// and is registered on the target's routed mouse-move list.
TEST_F(SizingTest, ToolTipIsMadeOnlyForANonEmptyText) {
    Root root;
    addRule({{"", "tip", ""}}, {}, {{"tooltip-text", std::string("Hello")}});
    addRule({{"", "none", ""}}, {}, {{"tooltip-text", std::string()}});
    auto none = makeComponent<Box>(&root, "none", "c");
    EXPECT_EQ(none->toolTip(), nullptr);
    EXPECT_EQ(root.children().size(), 1u);

    auto panel = makeComponent<Panel>(&root, "p", "");
    auto tip = makeComponent<Box>(panel.get(), "tip", "c");
    kelp::rux::ToolTip* t = tip->toolTip();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->parent(), &root); // a child of the tree's root
    EXPECT_EQ(t->id(), "tip_ToolTipText");
    EXPECT_EQ(t->className(), "c_ToolTipText");
    EXPECT_EQ(t->text(), "Hello");
    EXPECT_EQ(t->target(), tip.get());
    EXPECT_FALSE(t->isVisible());
    EXPECT_TRUE(t->mouseTransparent());
    // The target lists the tool tip for moves and leaves.
    EXPECT_EQ(tip->routedListeners(kelp::imagecompo::RoutedList::MouseMove).size(), 1u);

    // Destroying the target takes its tool tip out of the tree.
    panel->removeChild(tip.get());
    tip.reset();
    for (const auto& c : root.children()) {
        EXPECT_EQ(dynamic_cast<kelp::rux::ToolTip*>(c.get()), nullptr);
    }
}

// The empty step matches every component, the tool tip included, yet the tool tip gets no tool tip
// of its own, so the root holds just a and its tip.
TEST_F(SizingTest, ARuleForEveryComponentGivesToolTipsNoToolTips) {
    Root root;
    addRule({{""}}, {}, {{"tooltip-text", std::string("all")}});
    auto a = makeComponent<Box>(&root, "a", "");
    ASSERT_NE(a->toolTip(), nullptr);
    EXPECT_EQ(a->toolTip()->toolTip(), nullptr);
    EXPECT_EQ(root.children().size(), 2u);
}

// A panel is visible and key-enabled by default but handles no key stroke itself.
TEST_F(SizingTest, PanelIsVisibleFocusableAndTakesNoKeys) {
    Root root;
    auto p = makeComponent<Panel>(&root, "", "");
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(p->keyEnabled());
    EXPECT_EQ(p->typeName(), "Panel");
    EXPECT_FALSE(p->handleKeyStroke(kelp::imagecompo::KeyEvent{}));
    // Without a shape a panel is hit inside its bounds only.
    p->setBounds(Rect{0, 0, 10, 10});
    EXPECT_TRUE(p->acceptsMouseAt(9, 9));
    // Hits are tested against bounds whose right edge is exclusive: a 10-wide panel covers x 0 to
    // 9.
    EXPECT_FALSE(p->acceptsMouseAt(10, 9));
}

} // namespace
