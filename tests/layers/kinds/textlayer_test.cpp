// The text layer: a label in a box over an optional background, its font table, record and
// commands 288-292.

#include "enginecore/commands/enginetest.h"
#include "enginecore/virtualfontnametable.h"
#include "layers/imagelayer.h"
#include "layers/layermanager.h"
#include "layers/textlayer.h"
#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::TextLayer;
namespace attr = nov::attr;

// Sets a user face in the table and delivers the change events the table queued.
void changeFace(nov::VirtualFontNameTable& fonts, const std::string& name,
                const std::string& face) {
    fonts.setUserFace(name, face);
    kelp::core::MessagePump::instance().deliverAll();
}

struct TextCommands {
    explicit TextCommands(const Script& script) : h(script), executor(&layers) {
        fonts = std::make_shared<nov::VirtualFontNameTable>();
        layers.registerLayerType(std::make_shared<nov::TextLayerType>(nullptr, nullptr, fonts));
        layers.registerLayerType(std::make_shared<nov::ImageLayerType>(nullptr, nullptr));
        h.decoder->registerExecutor(executor);
    }
    TextLayer* layer(std::int32_t id) {
        return dynamic_cast<TextLayer*>(layers.findLayer(id).get());
    }
    EngineHarness h;
    std::shared_ptr<nov::VirtualFontNameTable> fonts;
    nov::LayerManager layers;
    nov::TextLayerCmdExecutor executor;
};

std::string record(nov::ManagedLayer& layer) {
    kelp::io::ByteArrayOutputStream out;
    layer.save(out);
    return {reinterpret_cast<const char*>(out.data()), out.size()};
}

TEST(TextLayerTest, CreateStyleAndAlign) {
    Script script;
    // Commands run one per TickingClock::turn after start, so each block below sees exactly one
    // more command: this 288 makes layer 2, then come three 291s and a 292. The assertions show
    // argument 3 as the box width (80) and argument 5 as its x (4).
    script.command(288, {arg(0, num(2)), arg(2, str("Hello")), arg(3, num(80)), arg(4, num(20)),
                         arg(5, num(4))});
    script.command(291, {arg(0, num(2)), arg(12, num(0x112233))});
    script.command(291, {arg(0, num(2)), arg(8, boolean(true))});
    script.command(291, {arg(0, num(2)), arg(10, boolean(true)), arg(11, boolean(true))});
    script.command(292, {arg(0, num(2)), arg(3, num(7)), arg(2, num(5)), arg(4, num(6))});
    TextCommands t(script.end());
    t.h.decoder->start();
    TickingClock::turn();
    TextLayer* layer = t.layer(2);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->text(), "Hello");
    EXPECT_EQ(layer->box().x, 4);
    EXPECT_EQ(layer->box().width, 80);
    EXPECT_EQ(layer->z(), -2);
    ASSERT_TRUE(layer->sourceImage()) << "a box with text gives an image";
    // Kept so the colour-only command can be shown to leave the weight and size alone.
    const kelp::image::FontSpec before = layer->fontSpec();

    TickingClock::turn(); // colour only
    // 0x112233 comes back with 0xFF in the top byte, so a colour given without alpha is drawn
    // opaque.
    EXPECT_EQ(static_cast<std::uint32_t>(layer->mainPass().colour), 0xFF112233u);
    EXPECT_EQ(layer->fontSpec().weight, before.weight);
    EXPECT_EQ(layer->fontSpec().size, before.size);

    TickingClock::turn(); // bold only
    EXPECT_EQ(layer->fontSpec().weight, 700);
    EXPECT_FALSE(layer->fontSpec().fixedPitch());

    // Both flags come in one command. Expansion 2 with offset 0 and an opaque alpha is the outline
    // form of the shadow pass, not an offset drop shadow.
    TickingClock::turn(); // shadow, then outline: the outline wins
    EXPECT_EQ(layer->shadowPass().expansionX, 2);
    EXPECT_EQ(layer->shadowPass().offsetX, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(layer->shadowPass().colour) >> 24, 255u);

    TickingClock::turn();
    // Only the line spacing comes back as its raw argument (6). The alignments read back as 3 and
    // 0 from the arguments 7 and 5.
    EXPECT_EQ(layer->horizontalAlignment(), 3);
    EXPECT_EQ(layer->verticalAlignment(), 0);
    EXPECT_EQ(layer->lineSpacing(), 6);
}

// Turning the outline off after turning it on clears the shadow pass too: its alpha drops to 0 and
// its strength to 1.
TEST(TextLayerTest, OutlineOffHidesTheShadowToo) {
    Script script;
    script.command(288, {arg(0, num(1)), arg(2, str("x"))});
    script.command(291, {arg(0, num(1)), arg(10, boolean(true))});
    script.command(291, {arg(0, num(1)), arg(11, boolean(false))});
    TextCommands t(script.end());
    ASSERT_GT(t.h.runToEnd(), 0);
    TextLayer* layer = t.layer(1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(layer->shadowPass().colour) >> 24, 0u);
    EXPECT_EQ(layer->shadowPass().strength, 1);
    // Layer 1 got text but no box size, so nothing is rendered into an image.
    EXPECT_FALSE(layer->sourceImage()) << "no box: only a background would show";
}

TEST(TextLayerTest, FontTableChangesAndRecords) {
    // The font table is shared between the test and the layer type. A name resolves through it
    // when a command sets it, changes to that name reach the layer, and the record keeps the
    // requested name, not the resolved face.
    TextCommands t(
        Script()
            .command(288, {arg(0, num(3)), arg(2, str("abc")), arg(3, num(40)), arg(4, num(20))})
            .command(291, {arg(0, num(3)), arg(3, str("Story"))})
            .end());
    // Set before the script runs, so command 291 already finds "serif" for "Story".
    t.fonts->setMapping("Story", "", 0, "serif");
    ASSERT_GT(t.h.runToEnd(), 0);
    TextLayer* layer = t.layer(3);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->requestedFace(), "Story");
    EXPECT_EQ(layer->fontSpec().face, "serif");
    changeFace(*t.fonts, "Story", "monospace");
    EXPECT_EQ(layer->fontSpec().face, "monospace");
    // A change to a name the layer does not use must leave its face as it is.
    t.fonts->setMapping("Other", "", 0, "serif");
    changeFace(*t.fonts, "Other", "sans-serif");
    EXPECT_EQ(layer->fontSpec().face, "monospace") << "another name's change keeps the face";

    const std::string bytes = record(*layer);
    EXPECT_EQ(bytes.substr(0, 4), "TxLy");
    auto other = std::make_shared<nov::VirtualFontNameTable>();
    other->setMapping("Story", "", 0, "sans-serif");
    nov::TextLayerType type(nullptr, nullptr, other);
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    // Loaded through a type with another table, the same requested name resolves to that table's
    // face. This shows the face is looked up again on load rather than read from the record.
    auto loaded = std::dynamic_pointer_cast<TextLayer>(type.createLayerFromRecord(in));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->requestedFace(), "Story");
    EXPECT_EQ(loaded->fontSpec().face, "sans-serif");
    EXPECT_EQ(loaded->text(), "abc");

    nov::TextLayerType same(nullptr, nullptr, t.fonts);
    kelp::io::MemoryInputStream again(bytes.data(), bytes.size());
    auto reloaded = same.createLayerFromRecord(again);
    ASSERT_TRUE(reloaded);
    // Saving a freshly loaded layer gives the record back byte for byte, so load and save cover
    // the same fields.
    EXPECT_EQ(record(*reloaded), bytes);

    // Every prefix taken in steps of 11 bytes, the empty one included, must throw a format error
    // rather than yield a partial layer.
    for (std::size_t length = 0; length < bytes.size(); length += 11) {
        kelp::io::MemoryInputStream shortIn(bytes.data(), length);
        EXPECT_THROW(same.createLayerFromRecord(shortIn), kelp::io::IOFormatException) << length;
    }
    std::string version = bytes;
    version[5] = 0; // 256 becomes 0
    kelp::io::MemoryInputStream wrong(version.data(), version.size());
    // The rest of the record is intact, so only the version check can reject it.
    EXPECT_THROW(same.createLayerFromRecord(wrong), kelp::io::IOFormatException);
}

// Alignments out of range are kept as given (a saved record may hold any value) and reach the
// text box without overflowing, in vertical writing too, where the horizontal one counts from
// the other side.
TEST(TextLayerTest, ExtremeAlignmentsDrawAndRoundTrip) {
    // No font table: layers made directly by the type, outside the command path.
    nov::TextLayerType type(nullptr, nullptr, nullptr);
    for (bool vertical : {false, true}) {
        for (std::int32_t h : {INT32_MIN, INT32_MIN + 2, -1, 3, INT32_MAX}) {
            SCOPED_TRACE(testing::Message() << "vertical " << vertical << ", horizontal " << h);
            auto layer = std::dynamic_pointer_cast<TextLayer>(type.createLayer());
            ASSERT_TRUE(layer);
            layer->setText("ab\ncd");
            layer->setBox(0, 0, 40, 40);
            layer->setFont("sans-serif", 12, 0, 400, false, false, vertical);
            layer->setAlignment(h, INT32_MIN);
            // Drawing has to complete with these values. The getter then shows the value was
            // stored, not clamped.
            layer->refreshImage();
            EXPECT_EQ(layer->horizontalAlignment(), h);

            const std::string bytes = record(*layer);
            kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
            auto loaded = std::dynamic_pointer_cast<TextLayer>(type.createLayerFromRecord(in));
            ASSERT_TRUE(loaded);
            loaded->refreshImage();
            EXPECT_EQ(loaded->horizontalAlignment(), h);
            // An identical record means the vertical INT32_MIN also survived the round trip.
            EXPECT_EQ(record(*loaded), bytes);
        }
    }
}

TEST(TextLayerTest, EraseAnyTypeAndOversizedBoxes) {
    Script script;
    // A width and height of two million are treated as no box: the width reads back 0 and no image
    // is made.
    script.command(
        288, {arg(0, num(1)), arg(2, str("big")), arg(3, num(2'000'000)), arg(4, num(2'000'000))});
    script.command(288, {arg(0, num(2)), arg(2, str("t"))});
    script.command(289, {arg(0, num(5)), arg(1, boolean(true))});
    TextCommands t(script.end());
    auto image = t.layers.createLayer("ImageLayer");
    ASSERT_TRUE(image);
    // Added under id 5 before the decoder starts, so command 289 finds it.
    nov::addManagedLayer(t.layers, image, 5);
    t.h.decoder->start();
    TickingClock::turn();
    TextLayer* big = t.layer(1);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->box().width, 0) << "an oversized box is no box";
    EXPECT_FALSE(big->sourceImage());
    ASSERT_GT(t.h.runToEnd(), 0);
    // Command 289 took id 5 and a true flag. The count shows that it removed the image layer at 5
    // and also both text layers.
    EXPECT_EQ(t.layers.countUnprotectedLayers(), 0)
        << "289 erased the image layer and every text layer";
}

} // namespace
