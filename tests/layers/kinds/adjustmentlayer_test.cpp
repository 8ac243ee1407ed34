// The adjustment layer: the five modes over what lies beneath, its record and commands 480-481.

#include "enginecore/commands/enginetest.h"
#include "layers/adjustmentlayer.h"
#include "layers/colorlayer.h"
#include "layers/kinds/layerscene.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::AdjustmentLayer;
using nov::ColorLayer;
namespace attr = nov::attr;
using Values = std::map<std::int32_t, double>;

// The scene and both layers share this 24 by 16 size, so the adjustment covers every pixel of the
// colour beneath it and any sampled point shows the adjusted colour.
constexpr std::int32_t kW = 24;
constexpr std::int32_t kH = 16;

// Sets visible, full opacity and the shared size first, then the caller's values. A caller entry
// for the same id therefore overrides the base, as the opacity 0 case does. The single
// applyAttributes call then commits every pending value at once.
template <class T>
std::shared_ptr<T> makeRect(const Values& values) {
    auto layer = nov::makeComponentLayer<T>();
    const Values base = {{attr::kVisible, 1},
                         {attr::kOpacity, 1},
                         {nov::RectLayerBase::kWidth, kW},
                         {nov::RectLayerBase::kHeight, kH}};
    for (const auto& [id, value] : base) {
        layer->setAttribute(id, value);
    }
    for (const auto& [id, value] : values) {
        layer->setAttribute(id, value);
    }
    layer->applyAttributes();
    return layer;
}

// A colour (200, 100, 50) under an adjustment layer of the given values; the painted buffer.
struct Adjusted {
    // Splits the ARGB value into channels for the colour layer. The default 0xFFC86432 gives red
    // 0xC8 = 200, green 0x64 = 100 and blue 0x32 = 50. The colour layer is added first and given z
    // 1, and the adjustment layer is added after it with no z set, so it paints over the colour.
    explicit Adjusted(const Values& values, kelp::image::Argb below = 0xFFC86432u) : scene(kW, kH) {
        under = makeRect<ColorLayer>({{ColorLayer::kRed, (below >> 16) & 0xFF},
                                      {ColorLayer::kGreen, (below >> 8) & 0xFF},
                                      {ColorLayer::kBlue, below & 0xFF},
                                      {attr::kZ, 1}});
        over = makeRect<AdjustmentLayer>(values);
        scene.root->addChild(under.get());
        scene.root->addChild(over.get());
        scene.paint();
    }
    // Collects pixels row by row, with y outer and x inner, so two buffers from the same size
    // compare position for position.
    std::vector<kelp::image::Argb> pixels() const {
        std::vector<kelp::image::Argb> out;
        for (std::int32_t y = 0; y < kH; ++y) {
            for (std::int32_t x = 0; x < kW; ++x) {
                out.push_back(scene.at(x, y));
            }
        }
        return out;
    }
    LayerScene scene;
    std::shared_ptr<ColorLayer> under;
    std::shared_ptr<AdjustmentLayer> over;
};

TEST(AdjustmentLayerTest, ModesRewriteWhatLiesBeneath) {
    struct Case {
        const char* name;
        Values values;
        kelp::image::Argb expected;
    };
    const kelp::image::Argb original = 0xFFC86432u;
    // The rows pin down several rules. Mode 0 and noise with colour A 0 leave the colour
    // unchanged, and so does opacity 0. Colorize with default hue and saturation gives grey 0x7D.
    // Shift with saturation 256 is an identity. Opacity 0.5 still gives the full colorize result,
    // so a partial opacity does not weaken the effect.
    const std::vector<Case> cases = {
        {"mode 0", {}, original},
        {"colorize grey", {{AdjustmentLayer::kMode, 1}}, 0xFF7D7D7Du},
        {"shift identity",
         {{AdjustmentLayer::kMode, 2}, {AdjustmentLayer::kSaturation, 256}},
         original},
        {"opacity 0", {{AdjustmentLayer::kMode, 1}, {attr::kOpacity, 0}}, original},
        {"half opacity at full strength",
         {{AdjustmentLayer::kMode, 1}, {attr::kOpacity, 0.5}},
         0xFF7D7D7Du},
        {"noise without amount",
         {{AdjustmentLayer::kMode, 3}, {AdjustmentLayer::kColorA, 0}},
         original},
    };
    for (const Case& c : cases) {
        Adjusted a(c.values);
        // Only the pixel at (3, 3) is compared, because the adjustment covers the whole scene
        // evenly.
        EXPECT_EQ(a.scene.at(3, 3), c.expected) << c.name;
    }
}

TEST(AdjustmentLayerTest, HueWrapsAndModeIsClamped) {
    struct Case {
        double given;
        double equivalent;
    };
    // Hue wraps modulo 1536: -1 lands on 1535, 1536 on 0, and 3172 on 100. Saturation 200 is set
    // so that a hue change would show in the colorized pixels.
    for (const Case& c : std::vector<Case>{{-1, 1535}, {1536, 0}, {3072 + 100, 100}}) {
        const Values base = {{AdjustmentLayer::kMode, 1}, {AdjustmentLayer::kSaturation, 200}};
        Values given = base;
        given[AdjustmentLayer::kHue] = c.given;
        Values equivalent = base;
        equivalent[AdjustmentLayer::kHue] = c.equivalent;
        // Each whole painted buffer is compared, not a single pixel.
        EXPECT_EQ(Adjusted(given).pixels(), Adjusted(equivalent).pixels()) << c.given;
    }
    // Mode is truncated and clamped to 0..4 when stored: 7 becomes 4, -2 becomes 0, and 2.9
    // becomes 2.
    for (const auto& [given, stored] :
         std::vector<std::pair<double, int>>{{7, 4}, {-2, 0}, {2.9, 2}}) {
        auto layer = makeRect<AdjustmentLayer>({{AdjustmentLayer::kMode, given}});
        EXPECT_EQ(layer->parameter(AdjustmentLayer::kMode), stored) << given;
    }
}

TEST(AdjustmentLayerTest, ShiftLeavesGreyUntintedAndNoiseFollowsThePhase) {
    const Values turn = {{AdjustmentLayer::kMode, 2},
                         {AdjustmentLayer::kSaturation, 256},
                         {AdjustmentLayer::kHue, 512}};
    // Shift with hue 512 and saturation 256 leaves a pure grey 0x808080 unchanged, yet it moves
    // the (200, 100, 50) colour away from itself.
    EXPECT_EQ(Adjusted(turn, 0xFF808080u).scene.at(2, 2), 0xFF808080u);
    EXPECT_NE(Adjusted(turn).scene.at(2, 2), 0xFFC86432u);

    const Values noise = {{AdjustmentLayer::kMode, 3}, {AdjustmentLayer::kPhase, 5}};
    // Noise is deterministic for a given phase. Two separate scenes with phase 5 match, while
    // phase 6 differs.
    const auto first = Adjusted(noise).pixels();
    EXPECT_EQ(Adjusted(noise).pixels(), first);
    Values other = noise;
    other[AdjustmentLayer::kPhase] = 6;
    EXPECT_NE(Adjusted(other).pixels(), first);
    // Default sources: grey noise, opaque.
    for (kelp::image::Argb pixel : first) {
        EXPECT_EQ((pixel >> 16) & 0xFF, pixel & 0xFF);
        EXPECT_EQ((pixel >> 8) & 0xFF, pixel & 0xFF);
    }
}

TEST(AdjustmentLayerTest, RecordRoundTrip) {
    auto layer = makeRect<AdjustmentLayer>(
        {{AdjustmentLayer::kMode, 3}, {AdjustmentLayer::kHue, -7}, {AdjustmentLayer::kNoiseA, 6}});
    kelp::io::ByteArrayOutputStream out;
    layer->save(out);
    const std::string bytes(reinterpret_cast<const char*>(out.data()), out.size());
    // The record is eight header bytes followed by 39 eight-byte values. With the sizes set by
    // makeRect this comes to 320 bytes.
    ASSERT_EQ(bytes.size(), 8u + 39u * 8u);
    nov::AdjustmentLayerType type;
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    auto loaded = type.createLayerFromRecord(in);
    ASSERT_TRUE(loaded);
    kelp::io::ByteArrayOutputStream again;
    loaded->save(again);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), again.size()), bytes);
    // A record one byte short throws IOFormatException. A changed first tag byte instead yields no
    // layer and does not throw.
    kelp::io::MemoryInputStream shortIn(bytes.data(), bytes.size() - 1);
    EXPECT_THROW(type.createLayerFromRecord(shortIn), kelp::io::IOFormatException);
    std::string foreign = bytes;
    foreign[0] = 'X';
    kelp::io::MemoryInputStream foreignIn(foreign.data(), foreign.size());
    EXPECT_FALSE(type.createLayerFromRecord(foreignIn));
}

TEST(AdjustmentLayerTest, CommandsCreateAndMoveBackUnderTheGraphArea) {
    Script script;
    // Command 480 creates adjustment layer 5, and arguments tagged 16 plus an attribute id set
    // that attribute. Command 400 then creates colour layer 6. The three 481 commands give layer 5
    // tag 1 = 6, set layer 5's hue, and try the same hue on colour layer 6.
    script.command(
        480, {arg(0, num(5)), arg(16 + AdjustmentLayer::kMode, realValue(1)), arg(2, num(123))});
    script.command(400, {arg(0, num(6))});
    script.command(481, {arg(0, num(5)), arg(1, num(6))});
    script.command(481, {arg(0, num(5)), arg(16 + AdjustmentLayer::kHue, realValue(3))});
    script.command(481, {arg(0, num(6)), arg(16 + AdjustmentLayer::kHue, realValue(3))});
    EngineHarness h(script.end());
    nov::LayerManager layers;
    auto area = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
    area->setBounds(Rect{0, 0, 64, 48});
    layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(area.get()), true, -3);
    nov::AdjustmentLayerCmdExecutor adjust(&layers);
    nov::ColorLayerCmdExecutor colour(&layers);
    h.decoder->registerExecutor(adjust);
    h.decoder->registerExecutor(colour);
    ASSERT_GT(h.runToEnd(), 0);
    auto* five = dynamic_cast<AdjustmentLayer*>(layers.findLayer(5).get());
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->width(), 64);
    EXPECT_EQ(five->height(), 48);
    EXPECT_EQ(five->parameter(AdjustmentLayer::kMode), 1);
    EXPECT_EQ(five->parameter(AdjustmentLayer::kHue), 3);
    // Colour A 255 and noise A 7 were never given by the script, so these are the values the layer
    // is created with.
    EXPECT_EQ(five->parameter(AdjustmentLayer::kColorA), 255);
    EXPECT_EQ(five->parameter(AdjustmentLayer::kNoiseA), 7);
    // Tag 1 naming colour layer 6 does not leave layer 5 under that colour layer; it ends up under
    // the graph area.
    EXPECT_EQ(five->parent(), area.get()) << "moved back under the graph area";
    auto* six = dynamic_cast<ColorLayer*>(layers.findLayer(6).get());
    ASSERT_NE(six, nullptr);
    // Command 481 addressed to colour layer 6 leaves that layer's hue attribute at 0.
    EXPECT_EQ(six->getAttribute(AdjustmentLayer::kHue), 0.0) << "481 on a colour layer";
}

} // namespace
