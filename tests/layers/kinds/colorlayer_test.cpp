// The colour layer: its attributes, what it paints, its record and commands 400-401.

#include "enginecore/commands/enginetest.h"
#include "layers/colorlayer.h"
#include "layers/kinds/layerscene.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::ColorLayer;
namespace attr = nov::attr;

// Serializes a layer into a string so records can be compared byte for byte and cut to any length.
std::string saved(nov::ManagedLayer& layer) {
    kelp::io::ByteArrayOutputStream out;
    layer.save(out);
    return {reinterpret_cast<const char*>(out.data()), out.size()};
}

// Every test layer is 20 by 10 at (5, 5), so it spans x 5..24 and y 5..14 in the scene. The
// caller's values are applied after the base and override it.
std::shared_ptr<ColorLayer> makeLayer(const std::map<std::int32_t, double>& values) {
    auto layer = nov::makeComponentLayer<ColorLayer>();
    const std::map<std::int32_t, double> base = {
        {attr::kVisible, 1},       {attr::kOpacity, 1}, {ColorLayer::kWidth, 20},
        {ColorLayer::kHeight, 10}, {attr::kX, 5},       {attr::kY, 5}};
    for (const auto& [id, value] : base) {
        layer->setAttribute(id, value);
    }
    for (const auto& [id, value] : values) {
        layer->setAttribute(id, value);
    }
    layer->applyAttributes();
    return layer;
}

TEST(ColorLayerTest, PaintsItsColourClampedWhileValuesReadBackAsGiven) {
    struct Case {
        const char* name;
        std::map<std::int32_t, double> values;
        kelp::image::Argb inside;
        bool opaque;
    };
    // Channels are clamped to 0..255 only when painting: red 300 paints as 255 and red -1 paints
    // as 0. Opacity 2 paints fully opaque. A hidden layer paints nothing but still reports opaque.
    // Blend mode 20 with white counts as opaque and with red does not, and for these two rows the
    // inside pixel is not checked.
    const std::vector<Case> cases = {
        {"red", {{ColorLayer::kRed, 255}}, 0xFFFF0000u, true},
        {"red 300", {{ColorLayer::kRed, 300}, {ColorLayer::kBlue, 7}}, 0xFFFF0007u, true},
        {"red -1", {{ColorLayer::kRed, -1}, {ColorLayer::kGreen, 255}}, 0xFF00FF00u, true},
        {"opacity 0",
         {{ColorLayer::kRed, 255}, {attr::kOpacity, 0}},
         LayerScene::kBackground,
         false},
        {"opacity -1",
         {{ColorLayer::kRed, 255}, {attr::kOpacity, -1}},
         LayerScene::kBackground,
         false},
        {"opacity 2", {{ColorLayer::kRed, 255}, {attr::kOpacity, 2}}, 0xFFFF0000u, true},
        {"hidden", {{ColorLayer::kRed, 255}, {attr::kVisible, 0}}, LayerScene::kBackground, true},
        {"blend 20 white",
         {{attr::kBlendMode, 20},
          {ColorLayer::kRed, 255},
          {ColorLayer::kGreen, 255},
          {ColorLayer::kBlue, 255}},
         0,
         true},
        {"blend 20 red", {{attr::kBlendMode, 20}, {ColorLayer::kRed, 255}}, 0, false},
    };
    for (const Case& c : cases) {
        LayerScene scene(40, 30);
        auto layer = makeLayer(c.values);
        scene.root->addChild(layer.get());
        scene.paint();
        // An expected value of 0 marks rows whose inside pixel is not checked.
        if (c.inside != 0) {
            EXPECT_EQ(scene.at(10, 10), c.inside) << c.name;
        }
        // (2, 2) lies above and left of the layer's corner at (5, 5). (25, 10) lies just past its
        // right edge at 5 + 20.
        EXPECT_EQ(scene.at(2, 2), LayerScene::kBackground) << c.name;
        EXPECT_EQ(scene.at(25, 10), LayerScene::kBackground) << c.name << ": 20 wide from x 5";
        EXPECT_EQ(layer->isOpaque(), c.opaque) << c.name;
        for (const auto& [id, value] : c.values) {
            // Every value reads back exactly as given, including the out-of-range ones.
            EXPECT_EQ(layer->getAttribute(id), value) << c.name << " id " << id;
        }
    }
}

TEST(ColorLayerTest, HalfOpacityBlendsWithWhatLiesBeneath) {
    LayerScene scene(40, 30);
    auto layer = makeLayer({{ColorLayer::kRed, 255}, {attr::kOpacity, 0.5}});
    scene.root->addChild(layer.get());
    scene.paint();
    const kelp::image::Argb pixel = scene.at(10, 10);
    // Half opacity mixes about half of the layer's red 255 with the background's red 0x10, and
    // half of the background's blue 0x30, within 2 levels.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), (255 + 0x10) / 2, 2);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0x30 / 2, 2);
    // Opacity is kept in 8 bits, so 0.5 reads back as 128/255.
    EXPECT_DOUBLE_EQ(layer->getAttribute(attr::kOpacity), 128 / 255.0);
}

TEST(ColorLayerTest, BoundsScaleAboutTheOrigin) {
    struct Case {
        std::map<std::int32_t, double> values;
        Rect bounds;
    };
    const std::vector<Case> cases = {
        {{{ColorLayer::kWidth, 200}, {attr::kSx, 0.5}, {attr::kSox, 100}}, Rect{50, 0, 100, 10}},
        {{{ColorLayer::kWidth, -5}}, Rect{0, 0, 0, 10}},
        {{{attr::kSx, 1e300}, {attr::kSy, -2}}, Rect{0, 0, INT32_MAX, 0}},
        {{{attr::kSy, std::nan("")}}, Rect{0, 0, 20, 0}},
    };
    for (const Case& c : cases) {
        auto layer = makeLayer(c.values);
        EXPECT_EQ(layer->bounds().x, c.bounds.x);
        EXPECT_EQ(layer->bounds().y, c.bounds.y);
        EXPECT_EQ(layer->bounds().width, c.bounds.width);
        EXPECT_EQ(layer->bounds().height, c.bounds.height);
    }
}

TEST(ColorLayerTest, RecordRoundTripAndMalformedRecords) {
    auto layer = makeLayer({{ColorLayer::kRed, -1}, {attr::kSx, 0.25}, {attr::kZ, -4}});
    // Green 9 is set but never applied, yet the round trip below still expects the same bytes.
    layer->setAttribute(ColorLayer::kGreen, 9); // pending values are saved as they read
    const std::string bytes = saved(*layer);
    // A four-byte tag, a four-byte version and 29 eight-byte values: 240 bytes.
    ASSERT_EQ(bytes.size(), 4u + 4u + 29u * 8u);
    EXPECT_EQ(bytes.substr(0, 4), "ClrL");
    nov::ColorLayerType type;
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    auto loaded = type.createLayerFromRecord(in);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(saved(*loaded), bytes);
    // Lengths 0, 7, 14 and so on up to 238 cover cuts inside the header and inside the values.
    // Each one throws.
    for (std::size_t length = 0; length < bytes.size(); length += 7) {
        kelp::io::MemoryInputStream shortIn(bytes.data(), length);
        EXPECT_THROW(type.createLayerFromRecord(shortIn), kelp::io::IOFormatException) << length;
    }
    std::string version1 = bytes;
    // An unknown version returns no layer rather than throwing.
    version1[4] = 1;
    kelp::io::MemoryInputStream v1(version1.data(), version1.size());
    EXPECT_FALSE(type.createLayerFromRecord(v1));
}

struct ColorCommands {
    explicit ColorCommands(const Script& script) : h(script), executor(&layers) {
        h.decoder->registerExecutor(executor);
    }
    ColorLayer* layer(std::int32_t id) {
        return dynamic_cast<ColorLayer*>(layers.findLayer(id).get());
    }
    EngineHarness h;
    nov::LayerManager layers;
    nov::ColorLayerCmdExecutor executor;
};

TEST(ColorLayerTest, CreateAndModifyCommands) {
    Script script;
    script.command(400, {arg(2, num(0x112233))}); // no id: nothing
    // The colour 0x112233 under tag 2 splits into red 0x11, green 0x22 and blue 0x33. Red is
    // replaced later by 401.
    script.command(400, {arg(0, num(3)), arg(2, num(0x112233)), arg(16 + attr::kX, realValue(7))});
    // Tag 1 names the parent, which is layer 3 created by the command just before.
    script.command(400, {arg(0, num(4)), arg(1, num(3))}); // under layer 3
    script.command(401, {arg(0, num(3)), arg(16 + ColorLayer::kRed, realValue(300)),
                         arg(16 + ColorLayer::kWidth, realValue(30))});
    script.command(401, {arg(0, num(99)), arg(2, num(0xFFFFFF))}); // unknown: nothing
    ColorCommands c(script.end());
    ASSERT_GT(c.h.runToEnd(), 0);
    EXPECT_EQ(c.layers.countUnprotectedLayers(), 2);
    ColorLayer* three = c.layer(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->width(), 30);
    // Layer 3 never had its height given and reads 100 high. Its width 30 comes from the 401
    // command.
    EXPECT_EQ(three->height(), 100);
    // Red keeps the given 300 unclamped.
    EXPECT_EQ(three->red(), 300);
    EXPECT_EQ(three->green(), 0x22);
    EXPECT_EQ(three->blue(), 0x33);
    EXPECT_EQ(three->x(), 7);
    // The new layer's depth is minus its id, so id 3 gives -3.
    EXPECT_EQ(three->z(), -3);
    EXPECT_TRUE(three->isVisible());
    ColorLayer* four = c.layer(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->parent(), three);
    EXPECT_EQ(four->width(), 100) << "the parent's size when it was created";
}

} // namespace
