// Filters through the image layer commands, and image layers through the saved record.

#include "layertest.h"

#include "layers/filterhooks.h"
#include "layers/imagefilter.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"

namespace layertest {
namespace {

using fx::arg;
using fx::Script;

// Serialises the whole manager into an in-memory stream and copies the written bytes into a
// string, so a record can be compared with another, cut short or patched like text.
std::string saveLayers(nov::LayerManager& layers) {
    kelp::io::ByteArrayOutputStream out;
    layers.save(out);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// The manager is reset before loading, so each load starts with only the protected layers. The
// bool result covers records the loader rejects, and the malformed test expects broken records to
// throw instead.
bool loadLayers(nov::LayerManager& layers, const std::string& bytes) {
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    layers.reset();
    return layers.load(in);
}

// Each row is found through the image's own pitch, and only its first kWidth * 3 bytes are
// compared, because a row can hold padding after its 3-byte pixels. Both images must be at least
// kWidth x kHeight.
bool sameFrame(const kelp::image::Image& a, const kelp::image::Image& b) {
    for (int32_t y = 0; y < kHeight; ++y) {
        if (std::memcmp(a.pixels + int64_t(y) * a.pitch(), b.pixels + int64_t(y) * b.pitch(),
                        size_t(kWidth) * 3) != 0) {
            return false;
        }
    }
    return true;
}

// The phases all run against the same layer 5, so each step starts from the filters the step
// before left on it.
TEST(ImageLayerFilters, CommandsAddChangeAndRemoveFilters) {
    Script s;
    s.label("blur")
        .command(384, {arg(0, num(5)), attrArg(0, rBlue10), attrArg(1, 100), attrArg(2, 100)})
        .command(394, {arg(0, num(5)), arg(4, num(2))})
        .end();
    s.label("wave")
        .command(392, {arg(0, num(5)), arg(1, num(7)), arg(4, num(3)), arg(5, num(50))})
        .command(392, {arg(0, num(5)), arg(1, num(7)), arg(2, num(-9)), arg(6, num(45))})
        .end();
    s.label("named")
        .command(388, {arg(0, num(5)), arg(3, str("COLOR_OVERLAY_FILTER")), arg(5, num(3)),
                       arg(6, num(255)), arg(5, num(0)), arg(6, num(255))})
        .command(388, {arg(0, num(5)), arg(3, str("NO_SUCH_FILTER")), arg(1, num(7)),
                       arg(5, num(2)), arg(6, num(90))})
        .end();
    s.label("clear").command(389, {arg(0, num(5)), arg(2, boolean(true))}).end();
    s.label("mask")
        .command(395, {arg(0, num(5)), arg(5, num(0))})
        .end();
    LayerScene scene(s);

    // With a 10 x 10 source, the filtered image is expected to be 4 wider but just as tall, and
    // its origin moves by 2.
    scene.run("blur");
    nov::ImageLayer* layer = scene.imageLayer(5);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->image(), nullptr);
    EXPECT_EQ(layer->image()->width, 14);
    EXPECT_EQ(layer->image()->height, 10);
    EXPECT_EQ(layer->image()->originX, layer->sourceImage()->originX + 2);
    EXPECT_EQ(nov::filterhooks::filterCount(layer->filterSequence()), 1);

    // Both wave commands name filter 7. The second one changes the existing filter rather than
    // adding one, so values set only by the first call must survive it.
    scene.run("wave");
    auto* sequence = layer->filterSequence();
    ASSERT_TRUE(sequence->hasFilter(7));
    // Filter 0 (the blur) has three parameters from 100; filter 7 follows from 103.
    EXPECT_EQ(layer->getAttribute(103), 3);  // amplitude kept from the first call
    EXPECT_EQ(layer->getAttribute(104), 50); // period kept
    EXPECT_EQ(layer->getAttribute(105), 45); // phase set by the second
    EXPECT_STREQ(layer->getAttributeInfo(103)->name, "HWAVE_AMP");
    // 100 + 3 blur parameters + 3 wave parameters = 106, one past the last filter attribute.
    EXPECT_EQ(nov::filterhooks::attributeEnd(sequence), 106);

    // The first named command adds the colour overlay, which makes three filters. The second names
    // an unknown tag but also gives filter 7 through arg 1, and its value lands on that filter's
    // phase.
    scene.run("named");
    EXPECT_EQ(nov::filterhooks::filterCount(layer->filterSequence()), 3);
    EXPECT_EQ(layer->getAttribute(105), 90); // the unknown tag added nothing, set filter 7
    auto frame = scene.paint();
    // Blue overlaid with full-opacity red turns red.
    EXPECT_LE(pixelAt(*frame, 105, 105) & 0xFF, 1u);
    EXPECT_GE((pixelAt(*frame, 105, 105) >> 16) & 0xFF, 254u);

    // Clearing drops every filter, moves the attribute end back to the first filter attribute, and
    // makes the shown image the source image again.
    scene.run("clear");
    EXPECT_EQ(nov::filterhooks::filterCount(layer->filterSequence()), 0);
    EXPECT_EQ(nov::filterhooks::attributeEnd(layer->filterSequence()), 100);
    EXPECT_EQ(layer->image(), layer->sourceImage());

    scene.run("mask");
    frame = scene.paint();
    EXPECT_EQ(pixelAt(*frame, 105, 105), kBackdrop); // a mask without image at value 0
}

TEST(ImageLayerRecord, SaveLoadRepaintsTheSameAndSavesTheSameBytes) {
    Script s;
    s.label("scene")
        .command(384, {arg(0, num(5)), attrArg(0, rMarker), attrArg(1, 40), attrArg(2, 30),
                       attrArg(3, 0), attrArg(15, 30), attrArg(10, 0.75)})
        .command(384, {arg(0, num(6)), attrArg(0, rHalf), attrArg(1, 50), attrArg(2, 40),
                       attrArg(3, 0), attrArg(17, rRed)})
        .command(394, {arg(0, num(5)), arg(4, num(1)), arg(5, num(2))})
        .command(396, {arg(0, num(6)), arg(4, num(255)), arg(7, num(128))})
        .command(385, {arg(0, num(5)), arg(1, num(-3))}) // 5 in front of 6 among equal Z
        .end();
    LayerScene scene(s);
    scene.run("scene");
    const auto before = scene.paint();
    const std::string saved = saveLayers(*scene.layers);

    // After reloading, the scene must paint pixel for pixel the same as before saving.
    ASSERT_TRUE(loadLayers(*scene.layers, saved));
    const auto after = scene.paint();
    EXPECT_TRUE(sameFrame(*before, *after));
    ASSERT_EQ(scene.graph->children().size(), 2u);
    // Layer 5 is still at index 1 among the graph's children, so the order set by the z command
    // survives the record.
    EXPECT_EQ(scene.graph->children()[1].get(), scene.imageLayer(5));
    EXPECT_EQ(scene.imageLayer(6)->hitImageIndex(), rRed);
    // Saving the reloaded scene gives the same bytes, so a record read back and written again does
    // not drift.
    EXPECT_EQ(saveLayers(*scene.layers), saved);
}

TEST(ImageLayerRecord, MalformedRecordsThrowAndLeaveNothingHalfBuilt) {
    Script s;
    s.label("scene")
        .command(384, {arg(0, num(5)), attrArg(0, rRed)})
        .command(394, {arg(0, num(5)), arg(4, num(1))})
        .end();
    LayerScene scene(s);
    scene.run("scene");
    const std::string saved = saveLayers(*scene.layers);

    // Every strict prefix of the record, including the empty one, must raise a format error, never
    // a false return or a partial load.
    for (size_t n = 0; n < saved.size(); ++n) {
        EXPECT_THROW(loadLayers(*scene.layers, saved.substr(0, n)), kelp::io::IOFormatException)
            << n;
    }
    struct Case {
        const char* name;
        std::string from;
        std::string to;
    };
    // Each case swaps a string found in the saved bytes for one of the same length. Offsets and
    // lengths stay valid, so only the name lookup can fail.
    const Case cases[] = {
        {"record tag", "ImgL", "ImgX"},
        {"resource name", "red", "rex"},
        {"filter tag", "BOX_BLUR_FILTER", "BOX_BLUR_FILTEX"},
    };
    for (const Case& c : cases) {
        std::string bytes = saved;
        const size_t at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        bytes.replace(at, c.from.size(), c.to);
        EXPECT_THROW(loadLayers(*scene.layers, bytes), kelp::io::IOFormatException) << c.name;
        // After a failed load, no unprotected layer may remain.
        EXPECT_EQ(scene.layers->countUnprotectedLayers(), 0) << c.name;
    }
}

} // namespace
} // namespace layertest
