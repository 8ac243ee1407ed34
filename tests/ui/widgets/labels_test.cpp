/*
 * Tests the image label, text placement and rendering helpers, and tool tips. LabelsTest installs
 * a loader that answers only id 5, with a 200 x 100 image filled with 0xFFFF0000, and each label
 * takes its image, width, padding and opacity from style rules added per case. The text tests use
 * a fake glyph rasterizer with the shared glyph cache cleared around each test, and the tool-tip
 * tests check its placement arithmetic and that it shows only when run follows a mouse move.
 */
#include "image/draw.h"
#include "image/glyphcache.h"
#include "image/text/fakeglyphrasterizer.h"
#include "platform/text/acpoverride.h"
#include "screen/canvas.h"
#include "ui/stylesheet/shapes.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/uitest.h"
#include "ui/widgets/imagelabel.h"
#include "ui/widgets/tooltip.h"
#include "ui/widgets/uiimages.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace uitest;
using kelp::imagecompo::Point;
using kelp::rux::ImageLabel;
using kelp::rux::TextRenderer;
using kelp::rux::ToolTip;

class OneImageLoader : public kelp::rux::ImageLoader {
public:
    // Any id other than 5 gives null, which the sizing cases use for a missing image.
    std::shared_ptr<kelp::image::Image> load(int32_t id) override {
        return id == 5 ? image : nullptr;
    }
    std::shared_ptr<kelp::image::Image> image;
};

class LabelsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        loader = std::make_shared<OneImageLoader>();
        std::shared_ptr<kelp::image::ImageBitmap> image = kelp::image::newImageBARGB(200, 100, true);
        kelp::image::clearRect(image.get(), 0, 0, 200, 100, 0xFFFF0000u);
        loader->image = image;
        kelp::rux::setImageLoader(loader);
    }
    // The loader is global; resetting it before UiTest's teardown keeps later tests from loading
    // this fixture's image.
    void TearDown() override {
        kelp::rux::setImageLoader(nullptr);
        UiTest::TearDown();
    }
    std::shared_ptr<OneImageLoader> loader;
    Root root;
};

TEST_F(LabelsTest, ImageLabelSizesFromTheImage) {
    struct Case {
        LayoutProperty width;
        int32_t imageId;
        Size preferred;
    };
    // Width is a percent of the image's 200 or the pixels given, plus padding-left 3; height is
    // the image's 100 only when an image loads. So 50% gives 100 + 3 = 103; ids -1 and 6 load
    // nothing, making a percent width 0 and the height 0; a plain number adds no width, leaving
    // the padding's 3.
    const Case cases[] = {
        {LayoutProperty::percent(50), 5, {100 + 3, 100}},
        {LayoutProperty::pixels(64), 5, {64 + 3, 100}},
        {LayoutProperty::pixels(64), -1, {64 + 3, 0}},
        {LayoutProperty::percent(50), 6, {3, 0}}, // unknown id: no image
        {LayoutProperty::number(50), 5, {3, 100}},
    };
    for (const Case& c : cases) {
        // Cleared per case so each label sees only that case's rule.
        StyleRuleRegistry::instance().clear();
        addRule({{"ImageLabel"}}, {},
                {{"image-src", c.imageId},
                 {"image-width", c.width},
                 {"padding-left", LayoutProperty::pixels(3)}});
        auto label = makeComponent<ImageLabel>(&root, "", "");
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->getPreferredSize(), c.preferred) << c.width.value;
        // An image label handles no key strokes.
        EXPECT_FALSE(label->handleKeyStroke(kelp::imagecompo::KeyEvent{}));
    }
}

TEST_F(LabelsTest, ImageOpacityFromNumberOrPercent) {
    struct Case {
        LayoutProperty opacity;
        int32_t expected;
    };
    // A percent scales 255: 50% gives 127.5, cut to 127; a plain number is used as it stands; a
    // pixel value gives full opacity 255.
    const Case cases[] = {
        {LayoutProperty::percent(50), 127},
        {LayoutProperty::number(128), 128},
        {LayoutProperty::pixels(10), 255},
        {LayoutProperty::percent(100), 255},
    };
    for (const Case& c : cases) {
        StyleRuleRegistry::instance().clear();
        addRule({{"ImageLabel"}}, {}, {{"image-opacity", c.opacity}});
        auto label = makeComponent<ImageLabel>(&root, "", "");
        EXPECT_EQ(label->imageOpacity(), c.expected);
    }
}

TEST_F(LabelsTest, ImageIsStretchedIntoTheContentArea) {
    addRule({{"ImageLabel"}}, {},
            {{"image-src", int32_t(5)}, {"padding-left", LayoutProperty::pixels(2)}});
    auto label = makeComponent<ImageLabel>(&root, "", "");
    // With padding-left 2 the content area is x 2 to 9 and y 0 to 5; the 200 x 100 image is scaled
    // into those 8 x 6 pixels, so column 1, column 10 and row 6 stay clear on the 12 x 8 canvas.
    label->setBounds(Rect{0, 0, 10, 6});
    std::shared_ptr<kelp::image::Image> target = kelp::image::newImageBARGB(12, 8, true);
    kelp::screen2d::Canvas canvas(target, nullptr);
    label->paintSelf(canvas);
    auto* bitmap = static_cast<kelp::image::ImageBitmap*>(target.get());
    EXPECT_EQ(kelp::image::readPixelArgb(bitmap, 1, 3), 0u);
    EXPECT_EQ(kelp::image::readPixelArgb(bitmap, 2, 0), 0xFFFF0000u);
    EXPECT_EQ(kelp::image::readPixelArgb(bitmap, 9, 5), 0xFFFF0000u);
    EXPECT_EQ(kelp::image::readPixelArgb(bitmap, 10, 5), 0u);
    EXPECT_EQ(kelp::image::readPixelArgb(bitmap, 9, 6), 0u);
}

TEST(TextPlacementTest, AlignmentsAreClampedAndHalved) {
    struct Case {
        int32_t alignH, alignV;
        Point expected;
    };
    // A 30 x 10 text in a 100 x 40 rectangle at (5, 7), offset (1, 2).
    const Case cases[] = {
        {0, 0, {6, 9}},  {1, 1, {6 + 35, 9 + 15}}, {2, 2, {6 + 70, 9 + 30}},
        {5, 9, {76, 39}}, {-1, -4, {6, 9}},
    };
    // Origin is corner plus offset plus the spare room times alignment over 2: the spare room is
    // 70 x 30, so alignment 1 adds 35 and 15 and alignment 2 adds 70 and 30; values above 2 act as
    // 2 and below 0 as 0.
    for (const Case& c : cases) {
        const auto o = kelp::rux::alignedTextOrigin(Rect{5, 7, 100, 40}, {30, 10}, c.alignH,
                                                    c.alignV, 1, 2);
        EXPECT_EQ((Point{o.x, o.y}), c.expected) << c.alignH << "," << c.alignV;
    }
}

class TextRendererTest : public ::testing::Test {
protected:
    TextRendererTest()
        : renderer(std::unique_ptr<texttest::FakeGlyphRasterizer>(
              new texttest::FakeGlyphRasterizer())) {
        // The glyph cache is global, so clearing it here and in the destructor keeps glyphs from
        // other tests out of these and these out of later tests.
        kelp::image::glyphCache().clear();
        renderer.setFont("fake", 16, 0, 400, 0, 0, 0);
        renderer.setColor(0xFFFFFFFFu);
    }
    ~TextRendererTest() override { kelp::image::glyphCache().clear(); }
    // Declared before renderer, so this scope begins before the renderer is built and ends only
    // after it is destroyed.
    kelp::ScopedAcpForTesting acp{932};
    TextRenderer renderer;
};

TEST_F(TextRendererTest, CharMetricsAddUpToTheAdvance) {
    int32_t lead = 0, extent = 0, trail = 0;
    kelp::rux::getCharMetrics(renderer, 'A', lead, extent, trail);
    // The leading part, extent and trailing part together make up the full advance of the
    // character.
    EXPECT_EQ(lead + extent + trail, renderer.getCharAdvanceX('A'));
    EXPECT_GT(extent, 0);
}

TEST_F(TextRendererTest, FaceChangesKeepAWorkingFont) {
    kelp::rux::setFaceName(renderer, "fake");
    EXPECT_EQ(renderer.getFontSpec().face, "fake");
    kelp::rux::setFaceName(renderer, "missing"); // cannot be made: the old font stays
    EXPECT_EQ(renderer.getFontSpec().face, "fake");
    EXPECT_GT(renderer.getCharAdvanceX('A'), 0);
    // A face that can be made replaces the old one.
    kelp::rux::setFaceName(renderer, "other");
    EXPECT_EQ(renderer.getFontSpec().face, "other");
}

TEST_F(TextRendererTest, DrawingPlacesTheTopOfTheLineAndRestoresSpacing) {
    renderer.setLineSpacing(9);
    auto image = kelp::image::newImageBARGB(80, 60, true);
    // Spacing 2 applies to this call only; the renderer's own spacing 9 must be back afterwards.
    kelp::rux::drawText(renderer, *image, 10, 20, "A\nA", 2);
    EXPECT_EQ(renderer.getLineSpacing(), 9);
    // Nothing above the given top; something within the first line.
    bool above = false;
    bool inLine = false;
    for (int x = 0; x < 80; ++x) {
        for (int y = 0; y < 20; ++y) {
            above |= kelp::image::readPixelArgb(image.get(), x, y) != 0;
        }
        for (int y = 20; y < 20 + renderer.getFontHeight(); ++y) {
            inLine |= kelp::image::readPixelArgb(image.get(), x, y) != 0;
        }
    }
    EXPECT_FALSE(above);
    EXPECT_TRUE(inLine);
    const auto e = kelp::rux::measureText(renderer, "A\nA", 2);
    // Two lines measure two font heights plus one gap of 2; empty text still measures one line.
    EXPECT_EQ(e.height, 2 * renderer.getFontHeight() + 2);
    EXPECT_EQ(kelp::rux::measureText(renderer, "", 2).height, renderer.getFontHeight());
}

TEST(ToolTipPlacementTest, CentredBelowAndKeptInsideTheParent) {
    struct Case {
        const char* what;
        Point pointer;
        Point expected;
    };
    // A 40 x 20 tool tip in a parent of 200 x 100.
    const Case cases[] = {
        {"centred 24 below", {100, 30}, {80, 54}},
        {"above near the bottom", {100, 70}, {80, 46}},
        {"left edge", {5, 30}, {0, 54}},
        {"right edge", {195, 30}, {160, 54}},
    };
    // The tip is centred on the pointer 24 below it: (100, 30) gives 100 - 20 = 80 and 30 + 24 =
    // 54. When it would pass the bottom (70 + 24 + 20 > 100) its top goes to 70 - 24 = 46; x is
    // clamped to 0 through 200 - 40 = 160.
    for (const Case& c : cases) {
        const Point p = ToolTip::placeAtPointer(c.pointer, Size{40, 20}, Rect{0, 0, 40, 20},
                                                Rect{0, 0, 200, 100});
        EXPECT_EQ(p, c.expected) << c.what;
    }
}

TEST_F(LabelsTest, ToolTipWaitsForThePointerToRest) {
    // Insets 2, 3, 4 and 5 add up to 6 across and 8 down, the preferred size checked below.
    auto shape = std::make_shared<kelp::rux::FilledRectShape>(kelp::rux::BorderColors{},
                                                              kelp::rux::Insets{2, 3, 4, 5},
                                                              kelp::rux::Insets{});
    addRule({{"ToolTip"}}, {}, {{"background-shape", std::shared_ptr<kelp::rux::Shape>(shape)}});
    addRule({{"", "t", ""}}, {}, {{"tooltip-text", std::string("tip")}});
    // The id t matches the second rule, which gives this box its tooltip text.
    auto target = makeComponent<Box>(&root, "t", "");
    ToolTip* tip = target->toolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->textColor(), 0xFF000000u);
    EXPECT_EQ(tip->getPreferredSize(), (Size{6, 8})); // no renderer: the insets only

    auto args = kelp::imagecompo::RoutedMouseEventArgs::create({});
    // A mouse move only schedules the tip; leaving cancels the schedule and the tip stays hidden.
    tip->onMouseMove(*args);
    EXPECT_TRUE(tip->isScheduled());
    tip->onMouseLeave(*args);
    EXPECT_FALSE(tip->isScheduled());
    EXPECT_FALSE(tip->isVisible());

    tip->onMouseMove(*args);
    // run shows the scheduled tip with bounds of its preferred 6 x 8 size; leaving hides it again.
    tip->run();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->bounds(), (Rect{0, 0, 6, 8}));
    tip->onMouseLeave(*args);
    EXPECT_FALSE(tip->isVisible());
}

} // namespace
