// The composite layer: a group of layers rendered into one cached image.

#include "enginecore/commands/enginetest.h"
#include "layers/colorlayer.h"
#include "layers/compositelayer.h"
#include "layers/kinds/layerscene.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "support/fakeclock.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::ColorLayer;
using nov::CompositeLayer;
namespace attr = nov::attr;

// A 20 by 20 opaque box at (x, y) with depth z, in the given RGB colour.
std::shared_ptr<ColorLayer> box(std::int32_t x, std::int32_t y, std::uint32_t rgb, double z) {
    auto layer = nov::makeComponentLayer<ColorLayer>();
    const std::map<std::int32_t, double> values = {{attr::kVisible, 1},
                                                   {attr::kOpacity, 1},
                                                   {attr::kX, x},
                                                   {attr::kY, y},
                                                   {attr::kZ, z},
                                                   {ColorLayer::kWidth, 20},
                                                   {ColorLayer::kHeight, 20},
                                                   {ColorLayer::kRed, (rgb >> 16) & 0xFF},
                                                   {ColorLayer::kGreen, (rgb >> 8) & 0xFF},
                                                   {ColorLayer::kBlue, rgb & 0xFF}};
    for (const auto& [id, value] : values) {
        layer->setAttribute(id, value);
    }
    layer->applyAttributes();
    return layer;
}

struct Group {
    Group() : scene(60, 40) {
        group = nov::makeComponentLayer<CompositeLayer>(nullptr, nullptr);
        group->setAttribute(attr::kVisible, 1);
        // The group is made visible and committed before it joins the scene. Its children are
        // added later in each test.
        group->applyAttributes();
        scene.root->addChild(group.get());
    }
    // Runs the due timer tasks (the recomposition).
    void turn() { kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now()); }

    // The clock's now() decides which timer tasks are due when turn() runs.
    FakeClock clock;
    LayerScene scene;
    std::shared_ptr<CompositeLayer> group;
};

TEST(CompositeLayerTest, EmptyGroupShowsNothing) {
    Group g;
    // Even an empty group is given its recomposition turn before painting.
    g.turn();
    g.scene.paint();
    EXPECT_EQ(g.scene.at(10, 10), LayerScene::kBackground);
}

TEST(CompositeLayerTest, HalfOpacityFadesTheGroupAsOnePicture) {
    Group g;
    auto back = box(0, 0, 0xFF0000, 1);
    auto front = box(10, 10, 0x0000FF, 0);
    g.group->addChild(back.get());
    g.group->addChild(front.get());
    // Recomposition runs only from the timer, so without this turn the group would have no cached
    // source image to paint.
    g.turn();
    ASSERT_TRUE(g.group->sourceImage());
    g.scene.paint();
    // Drawing the cached image through the layer's matrix may be off by one level.
    auto near = [](kelp::image::Argb a, kelp::image::Argb b) {
        for (int shift : {0, 8, 16}) {
            const int d =
                static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (d < -1 || d > 1) {
                return false;
            }
        }
        return true;
    };
    EXPECT_PRED2(near, g.scene.at(5, 5), 0xFFFF0000u);
    // At the overlap the front box (z 0) shows over the back box (z 1).
    EXPECT_PRED2(near, g.scene.at(15, 15), 0xFF0000FFu);
    // (45, 5) lies outside both boxes, which span x 0..19 and 10..29.
    EXPECT_EQ(g.scene.at(45, 5), LayerScene::kBackground);

    // Only the group's opacity changes here, and the scene is repainted without another turn.
    g.group->setAttribute(attr::kOpacity, 0.5);
    g.group->applyAttributes();
    g.scene.paint();
    const kelp::image::Argb frontOnly = g.scene.at(25, 25);
    const kelp::image::Argb overlap = g.scene.at(15, 15);
    EXPECT_NE(frontOnly, 0xFF0000FFu);
    // Blue at the overlap matches blue where only the front box lies, so the cached group picture
    // is faded as a whole.
    EXPECT_EQ(overlap, frontOnly) << "the back child does not show through the front one";
}

TEST(CompositeLayerTest, ManyChangesRecomposeOnceAndTheFormatFollowsCoverage) {
    Group g;
    auto a = box(0, 0, 0x00FF00, 1);
    auto b = box(20, 0, 0x00FF00, 0);
    g.group->addChild(a.get());
    g.group->addChild(b.get());
    g.turn();
    // The count is read after the first composition, so only recompositions caused by the loop
    // below are counted.
    const std::int32_t before = g.group->recomposeCount();
    // A hundred applied changes alternate b's y between 0 and 1. Each change only marks a
    // recomposition as scheduled.
    for (int i = 0; i < 100; ++i) {
        b->setAttribute(attr::kY, i % 2);
        b->applyAttributes();
    }
    EXPECT_TRUE(g.group->isRecomposeScheduled());
    g.turn();
    // All hundred changes are merged into a single recomposition.
    EXPECT_EQ(g.group->recomposeCount(), before + 1);
    EXPECT_FALSE(g.group->isRecomposeScheduled());

    // One opaque child fills the extent: the group is cached without alpha until it turns
    // translucent.
    g.group->removeChild(a.get());
    g.turn();
    ASSERT_TRUE(g.group->sourceImage());
    EXPECT_EQ(g.group->sourceImage()->pixelFormat(), kelp::image::PixelFormatBRGB);
    b->setAttribute(attr::kOpacity, 0.5);
    b->applyAttributes();
    g.turn();
    // Once b turns translucent, the next recomposition caches the group in a format with alpha.
    EXPECT_EQ(g.group->sourceImage()->pixelFormat(), kelp::image::PixelFormatBARGB);
}

TEST(CompositeLayerTest, RecordRoundTripAndCommands) {
    nov::CompositeLayerType type(nullptr, nullptr);
    // The layer comes from the type's createLayer and is cast back to a composite to set its
    // attributes.
    auto layer = std::dynamic_pointer_cast<CompositeLayer>(type.createLayer());
    ASSERT_TRUE(layer);
    layer->setAttribute(attr::kX, 12);
    layer->setAttribute(attr::kOpacity, 0.25);
    layer->applyAttributes();
    kelp::io::ByteArrayOutputStream out;
    layer->save(out);
    const std::string bytes(reinterpret_cast<const char*>(out.data()), out.size());
    EXPECT_EQ(bytes.substr(0, 4), "ComL");
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    auto loaded = type.createLayerFromRecord(in);
    ASSERT_TRUE(loaded);
    kelp::io::ByteArrayOutputStream again;
    loaded->save(again);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), again.size()), bytes);
    std::string version1 = bytes;
    version1[4] = 1;
    kelp::io::MemoryInputStream v1(version1.data(), version1.size());
    // Unlike the colour and audio records, an unknown composite version throws instead of
    // returning no layer.
    EXPECT_THROW(type.createLayerFromRecord(v1), kelp::io::IOFormatException);
    kelp::io::MemoryInputStream shortIn(bytes.data(), bytes.size() - 1);
    EXPECT_THROW(type.createLayerFromRecord(shortIn), kelp::io::IOFormatException);

    Script script;
    // Command 304 creates composite 8 at half opacity. Command 400 puts colour layer 9 under it.
    // Command 305 then moves 8 to x 3 and is also tried on colour layer 9.
    script.command(304, {arg(0, num(8)), arg(16 + attr::kOpacity, realValue(0.5))});
    script.command(400, {arg(0, num(9)), arg(1, num(8))});
    script.command(305, {arg(0, num(8)), arg(16 + attr::kX, realValue(3))});
    script.command(305, {arg(0, num(9)), arg(16 + attr::kX, realValue(3))});
    EngineHarness h(script.end());
    nov::LayerManager layers;
    layers.registerLayerType(std::make_shared<nov::CompositeLayerType>(nullptr, nullptr));
    nov::CompositeLayerCmdExecutor composite(&layers);
    nov::ColorLayerCmdExecutor colour(&layers);
    h.decoder->registerExecutor(composite);
    h.decoder->registerExecutor(colour);
    ASSERT_GT(h.runToEnd(), 0);
    auto* group = dynamic_cast<CompositeLayer*>(layers.findLayer(8).get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->x(), 3);
    // Depth follows the minus-id rule, so id 8 gives -8.
    EXPECT_EQ(group->z(), -8);
    auto* child = dynamic_cast<ColorLayer*>(layers.findLayer(9).get());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent(), group);
    EXPECT_EQ(child->x(), 0) << "305 on a colour layer changes nothing";
}

// The new layer's depth is minus its id; the lowest id has no negation and takes the highest
// depth instead of overflowing.
TEST(CompositeLayerTest, CreateWithTheLowestIdSaturatesTheDepth) {
    Script script;
    script.command(304, {arg(0, num(INT32_MIN))});
    EngineHarness h(script.end());
    nov::LayerManager layers;
    layers.registerLayerType(std::make_shared<nov::CompositeLayerType>(nullptr, nullptr));
    nov::CompositeLayerCmdExecutor composite(&layers);
    h.decoder->registerExecutor(composite);
    ASSERT_GT(h.runToEnd(), 0);
    // The layer is still found under INT32_MIN, so only its depth is saturated and not its id.
    auto* group = dynamic_cast<CompositeLayer*>(layers.findLayer(INT32_MIN).get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->z(), INT32_MAX);
}

} // namespace
