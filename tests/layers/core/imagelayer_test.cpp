// Image layers driven by the scenario commands, checked on the painted back buffer.

#include "layertest.h"

#include "layers/imageresource.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "screen/inputablecomponent.h"

#include <array>
#include <cmath>
#include <limits>

namespace layertest {
namespace {

using fx::arg;
using fx::Script;

// Largest absolute difference among the three low bytes of two ARGB values; the alpha byte (bits
// 24-31) is ignored. Example: 0xFF102030 against 0xFF112031 gives 1.
int channelDistance(Argb a, Argb b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return d;
}

// Opaque pixels drawn through the rasterizer may lose one step per channel.
#define EXPECT_PIXEL_NEAR(frame, x, y, colour) \
    EXPECT_LE(channelDistance(pixelAt(frame, x, y), colour), 1) << "at " << x << ", " << y

// Layer 5 is created with no Z attribute and gets Z -5. Its image spans x 10..41 and y 20..51, as
// the pixels just outside that box show the backdrop.
TEST(ImageLayerCommands, CreateShowsTheImageAndModifyBlendsAndRotatesIt) {
    Script s;
    s.label("create")
        .command(384, {arg(0, num(5)), attrArg(0, rMarker), attrArg(1, 10), attrArg(2, 20)})
        .end();
    s.label("half").command(385, {arg(0, num(5)), attrArg(10, 0.5)}).end();
    s.label("turn")
        .command(385, {arg(0, num(5)), attrArg(10, 1.0), attrArg(15, 90), attrArg(13, 16),
                       attrArg(14, 16)})
        .end();
    LayerScene scene(s);

    scene.run("create");
    nov::ImageLayer* layer = scene.imageLayer(5);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->z(), -5);
    EXPECT_EQ(layer->parent(), scene.graph.get());
    EXPECT_TRUE(layer->mouseTransparent());
    EXPECT_FALSE(layer->mouseEnabled());
    auto frame = scene.paint();
    EXPECT_PIXEL_NEAR(*frame, 10, 20, kBlue);  // the marker at the top-left corner
    EXPECT_PIXEL_NEAR(*frame, 41, 51, kRed);
    EXPECT_EQ(pixelAt(*frame, 9, 20), kBackdrop);
    EXPECT_EQ(pixelAt(*frame, 42, 51), kBackdrop);
    EXPECT_EQ(pixelAt(*frame, 41, 52), kBackdrop);

    scene.run("half");
    // 0.5 of 255 is 127.5, stored as 128.
    EXPECT_EQ(layer->opacity(), 128);
    frame = scene.paint();
    // Red at weight 128 over 0x40 per channel at weight 127: red is (255·128 + 64·127)/255 = 159 =
    // 0x9F, and green and blue are 64·127/255 = 31 = 0x1F.
    const Argb blended = 0xFF000000u | uint32_t((0xFF * 128 + 0x40 * 127) / 255) << 16 |
                         uint32_t((0x40 * 127) / 255) << 8 | uint32_t((0x40 * 127) / 255);
    EXPECT_LE(channelDistance(pixelAt(*frame, 30, 40), blended), 1);

    // Attribute 10 back at 1.0 makes the layer opaque again; the 90° turn uses 16, 16, the middle
    // of the 32-pixel image.
    scene.run("turn");
    frame = scene.paint();
    // A quarter turn about the centre keeps the box; the marker moves to the top-right corner.
    EXPECT_PIXEL_NEAR(*frame, 41, 20, kBlue);
    EXPECT_PIXEL_NEAR(*frame, 10, 20, kRed);
    EXPECT_EQ(pixelAt(*frame, 9, 20), kBackdrop);
    EXPECT_EQ(pixelAt(*frame, 42, 51), kBackdrop);
}

TEST(ImageLayerCommands, AttributeFormsErasingAndProtectedIds) {
    Script s;
    // Negative id -2 makes a global layer, which is protected: only 5 and 6 are counted as
    // unprotected.
    s.label("setup")
        .command(384, {arg(0, num(5)), attrArg(0, rRed)})
        .command(384, {arg(0, num(6)), attrArg(0, rRed)})
        .command(384, {arg(0, num(-2)), attrArg(0, rRed)})
        .command(385, {arg(0, num(5)), attrArg(11, 1.5)})
        .end();
    s.label("intOpacity")
        .command(370, {arg(0, num(5)), arg(2, num(10)), arg(3, num(255))})
        .command(371, {arg(0, num(5)), arg(2, num(10)), arg(5, varRef(vD)), arg(2, num(11)),
                       arg(3, varRef(vA))})
        .end();
    s.label("realOpacity")
        .command(370, {arg(0, num(5)), arg(2, num(10)), arg(4, realValue(255))})
        .command(371, {arg(0, num(5)), arg(2, num(10)), arg(5, varRef(vD))})
        .end();
    s.label("applyFlags")
        .command(370, {arg(0, num(6)), arg(2, num(1)), arg(2, num(2)), arg(3, num(10)),
                       arg(3, num(20)), arg(5, boolean(false))})
        .end();
    s.label("missing")
        .command(371, {arg(0, num(99)), arg(1, varRef(vFlag)), arg(2, num(10)), arg(3, varRef(vB))})
        .end();
    s.label("erase")
        .command(368, {arg(0, str("ImageLayer")), arg(1, num(7)), arg(2, num(-3))})
        .command(369, {arg(1, num(5)), arg(0, str("ImageLayer")), arg(1, num(6)),
                       arg(0, str("OtherLayer")), arg(1, num(7)), arg(3, num(9))})
        .end();
    LayerScene scene(s);

    scene.run("setup");
    EXPECT_EQ(scene.layers->findLayer(-2)->getTypeName(), std::string("ManagedGlobalLayer"));
    EXPECT_EQ(scene.layers->countUnprotectedLayers(), 2);

    scene.run("intOpacity");
    EXPECT_DOUBLE_EQ(scene.harness.realVar(vD), 1.0);
    EXPECT_EQ(scene.harness.intVar(vA), 3072); // SX 1.5 in the integer form

    scene.run("realOpacity");
    EXPECT_DOUBLE_EQ(scene.harness.realVar(vD), 255.0);

    scene.run("applyFlags");
    EXPECT_EQ(scene.imageLayer(6)->x(), 0);
    EXPECT_EQ(scene.imageLayer(6)->y(), 20);

    scene.harness.member(vFlag).setBool(true);
    scene.harness.member(vB).setInt(-7);
    scene.run("missing");
    EXPECT_FALSE(scene.harness.flagVar(vFlag));
    EXPECT_EQ(scene.harness.intVar(vB), -7);

    scene.run("erase");
    EXPECT_EQ(scene.layers->findLayer(5), nullptr);
    EXPECT_EQ(scene.layers->findLayer(6), nullptr);
    ASSERT_NE(scene.layers->findLayer(7), nullptr); // the filter did not match; tag 3 had no start
    EXPECT_TRUE(scene.imageLayer(7) != nullptr && !scene.imageLayer(7)->isVisible());
}

TEST(ImageLayerCommands, CreateOnAnImageLayerReplacesItAndModifyMovesUnderAParent) {
    Script s;
    // 5 gets Z 10 here. The later create on 5 makes a new layer object without it, back at the
    // default -5.
    s.label("a")
        .command(384, {arg(0, num(5)), attrArg(0, rRed), attrArg(3, 10)})
        .command(384, {arg(0, num(8)), attrArg(0, rRed), attrArg(3, 0)})
        .command(384, {arg(0, num(9)), attrArg(0, rRed), attrArg(3, 0)})
        .end();
    s.label("b")
        .command(384, {arg(0, num(5)), attrArg(0, rBlue10)})
        .command(385, {arg(0, num(8)), arg(1, num(-3))})
        .end();
    LayerScene scene(s);
    scene.run("a");
    nov::ImageLayer* first = scene.imageLayer(5);
    EXPECT_EQ(first->z(), 10);
    const auto& kids = scene.graph->children();
    ASSERT_EQ(kids.size(), 3u);
    // 8 and 9 share Z 0 and 9 was attached after 8, so it is last among the children.
    EXPECT_EQ(kids[2].get(), scene.imageLayer(9)); // attached last, in front among equal z
    scene.run("b");
    EXPECT_NE(scene.imageLayer(5), first);
    EXPECT_EQ(scene.imageLayer(5)->imageIndex(), rBlue10);
    EXPECT_EQ(scene.imageLayer(5)->z(), -5);
    // Replaced 5 (Z -5) goes to the front; moved 8 goes in front of 9, its equal-Z sibling.
    ASSERT_EQ(scene.graph->children().size(), 3u);
    EXPECT_EQ(scene.graph->children()[0].get(), scene.imageLayer(9));
    EXPECT_EQ(scene.graph->children()[1].get(), scene.imageLayer(8));
    EXPECT_EQ(scene.graph->children()[2].get(), scene.imageLayer(5));
}

TEST(ImageLayerCommands, MapPointAndTransformModes) {
    Script s;
    s.label("a")
        .command(384, {arg(0, num(5)), attrArg(0, rRed)})
        .command(387, {arg(0, num(5)), arg(2, realValue(3)), arg(3, realValue(4)),
                       arg(8, varRef(vD))})
        .end();
    s.label("scaled")
        .command(385, {arg(0, num(5)), attrArg(11, 2), attrArg(12, 3), attrArg(34, 5)})
        .command(387, {arg(0, num(5)), arg(2, realValue(3)), arg(3, realValue(4)),
                       arg(5, varRef(vD))})
        .end();
    LayerScene scene(s);
    scene.run("a");
    EXPECT_DOUBLE_EQ(scene.harness.realVar(vD), 3.0);
    scene.run("scaled");
    // TFORM 5 draws through the affine matrix while the transform matrix of mode 5 is the
    // identity.
    EXPECT_DOUBLE_EQ(scene.harness.realVar(vD), 6.0);
    nov::ImageLayer* layer = scene.imageLayer(5);
    EXPECT_FLOAT_EQ(layer->getTransformMatrix().at(0, 0), 1.0f);
    EXPECT_DOUBLE_EQ(layer->matrixScaleAtCentre(), 3.0);
    auto frame = scene.paint();
    // Red reaches x 63 and y 95 but not x 64: a 64 × 96 box, 2 and 3 times 32 pixels from the
    // origin.
    EXPECT_PIXEL_NEAR(*frame, 63, 95, kRed);
    EXPECT_EQ(pixelAt(*frame, 64, 95), kBackdrop);
}

// The point to map is a scenario real narrowed to float: one beyond the float range maps as the
// largest float of its sign (a plain narrowing is undefined there, and its infinity would turn
// the other coordinates into NaN through the matrix).
TEST(ImageLayerCommands, MapPointNarrowsRealsToTheFloatRange) {
    constexpr double kMax = std::numeric_limits<float>::max();
    struct Case {
        std::array<double, 3> point;
        std::uint8_t resultTag; // 5 to 7: drawn x, y, z; 8 to 10: transformed x, y, z
        double mapped;
    };
    // Each row checks one coordinate. An out-of-range input becomes ±kMax, while the other
    // coordinates of the same point keep their plain values (4.0, 3.0), showing no NaN spreads.
    // 1e40 is already beyond the float range.
    const Case cases[] = {
        {{3, 4, 0}, 8, 3.0},         {{1e300, 4, 0}, 8, kMax}, {{1e300, 4, 0}, 9, 4.0},
        {{-1e300, 4, 0}, 5, -kMax},  {{-1e300, 4, 0}, 6, 4.0}, {{3, 1e40, 0}, 9, kMax},
        {{3, 4, -1e300}, 10, -kMax}, {{3, 4, -1e300}, 8, 3.0},
    };
    Script s;
    s.label("create").command(384, {arg(0, num(5)), attrArg(0, rRed)}).end();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // One label per row, so each run maps just that point into vD.
        s.label("row" + std::to_string(i))
            .command(387,
                     {arg(0, num(5)), arg(2, realValue(c.point[0])), arg(3, realValue(c.point[1])),
                      arg(4, realValue(c.point[2])), arg(c.resultTag, varRef(vD))})
            .end();
    }
    LayerScene scene(s);
    scene.run("create");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        scene.run("row" + std::to_string(i));
        EXPECT_EQ(scene.harness.realVar(vD), c.mapped)
            << "(" << c.point[0] << ", " << c.point[1] << ", " << c.point[2] << "), result tag "
            << int(c.resultTag);
    }
}

TEST(ImageResources, SharedWhileHeldReloadedAfterwardsAndEmptyForOtherKinds) {
    Script s;
    s.label("two")
        .command(384, {arg(0, num(5)), attrArg(0, rRed2)})
        .command(384, {arg(0, num(6)), attrArg(0, rRed2)})
        .end();
    // Tag 4 true erases every unprotected layer, dropping all holders of rRed2.
    s.label("erase").command(369, {arg(4, boolean(true))}).end();
    LayerScene scene(s);
    const auto loads = nov::imageResourceLoadCount();
    scene.run("two");
    // Two layers on the same resource load it once and share the image pointer.
    EXPECT_EQ(nov::imageResourceLoadCount(), loads + 1);
    ASSERT_NE(scene.imageLayer(5)->resourceImage(), nullptr);
    EXPECT_EQ(scene.imageLayer(5)->resourceImage(), scene.imageLayer(6)->resourceImage());
    scene.run("erase");
    EXPECT_EQ(scene.layers->countUnprotectedLayers(), 0);
    EXPECT_NE(nov::getImageResource(scene.harness.reader.get(), rRed2), nullptr);
    // With no layer holding it, fetching rRed2 loads it again, a second load.
    EXPECT_EQ(nov::imageResourceLoadCount(), loads + 2);

    const auto before = nov::imageResourceLoadCount();
    EXPECT_EQ(nov::getImageResource(scene.harness.reader.get(), -1), nullptr);
    EXPECT_EQ(nov::imageResourceLoadCount(), before); // -1 never reaches the cache
    EXPECT_EQ(nov::getImageResource(scene.harness.reader.get(), rSound), nullptr);
    EXPECT_EQ(nov::getImageResource(scene.harness.reader.get(), rNoIndex), nullptr);
    EXPECT_EQ(nov::getImageResource(scene.harness.reader.get(), 1000), nullptr);
    // Resources that are not images, that have no index, that are out of range, or a null reader
    // all give null.
    EXPECT_EQ(nov::getImageResource(nullptr, rRed), nullptr);
}

TEST(ImageResourceCommands, CheckCountsAndBranchesAndQueryGivesSizeAndOrigin) {
    Script s;
    s.label("allFound")
        .command(52, {arg(0, num(rRed)), arg(0, num(rBlue10)), arg(1, varRef(vA)),
                      arg(2, varRef(vB)), arg(3, address("yes")), arg(4, address("no"))})
        .end();
    s.label("someMissing")
        .command(52, {arg(1, varRef(vC)), arg(1, varRef(vA)), arg(0, num(rRed)),
                      arg(0, num(rSound)), arg(0, num(-1)), arg(2, varRef(vB)),
                      arg(3, address("yes")), arg(4, address("no"))})
        .end();
    // With no id given, the found count is 0 and the check still takes the "yes" branch.
    s.label("none").command(52, {arg(1, varRef(vA)), arg(3, address("yes"))}).end();
    s.label("yes").text("Y").end();
    s.label("no").text("N").end();
    s.label("query")
        .command(53, {arg(0, num(rBlue10)), arg(1, varRef(vFlag)), arg(2, varRef(vA)),
                      arg(3, varRef(vB)), arg(4, varRef(vC))})
        .end();
    s.label("queryNone")
        .command(53, {arg(1, varRef(vFlag)), arg(2, varRef(vA)), arg(5, varRef(vB))})
        .end();
    LayerScene scene(s);
    // Recording the branch texts shows which address each check jumped to.
    RecordingTextExecutor text;
    scene.harness.decoder->registerExecutor(text);

    scene.run("allFound");
    EXPECT_EQ(scene.harness.intVar(vA), 2);
    EXPECT_EQ(scene.harness.intVar(vB), 0);
    ASSERT_EQ(text.texts.size(), 1u);
    EXPECT_EQ(text.texts.back(), "Y");

    scene.harness.member(vC).setInt(-5);
    scene.run("someMissing");
    EXPECT_EQ(scene.harness.intVar(vA), 1);
    EXPECT_EQ(scene.harness.intVar(vB), 2);
    EXPECT_EQ(scene.harness.intVar(vC), -5); // replaced by the later tag 1
    EXPECT_EQ(text.texts.back(), "N");

    scene.run("none");
    EXPECT_EQ(scene.harness.intVar(vA), 0);
    EXPECT_EQ(text.texts.back(), "Y");

    scene.run("query");
    EXPECT_TRUE(scene.harness.flagVar(vFlag));
    EXPECT_EQ(scene.harness.intVar(vA), 10);
    EXPECT_EQ(scene.harness.intVar(vB), 10);
    EXPECT_EQ(scene.harness.intVar(vC), 0);

    scene.run("queryNone");
    EXPECT_FALSE(scene.harness.flagVar(vFlag));
    EXPECT_EQ(scene.harness.intVar(vA), 0);
    EXPECT_EQ(scene.harness.intVar(vB), 0);
}

} // namespace
} // namespace layertest
