// Message text and the text area commands on a running decoder.

#include "text/commands/textworld.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "screen/canvas.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::textarealayer::TextAreaLayer;

std::string itemsText(const TextAreaLayer& layer) {
    std::string out;
    for (const auto& item : layer.items()) {
        out += static_cast<char>(item->code & 0xFF);
    }
    return out;
}

// The reveal advances one character per 15 ms: index 1 right after start, 2 after 15 ms and 3
// after 30 ms. The decoder stays in the text command until the reveal's end event is handled, and
// once it has ended no layer is still waited on.
TEST(TextCommandsTest, MessageTextBlocksUntilTheRevealEnds) {
    TextWorld w(Script().text("ABC").command(504).end());
    w.start();
    EXPECT_TRUE(w.inCommand());
    EXPECT_EQ(w.defaultLayer->revealIndex(), 1);
    w.advanceMs(15);
    EXPECT_EQ(w.defaultLayer->revealIndex(), 2);
    w.advanceMs(15);
    EXPECT_EQ(w.defaultLayer->revealIndex(), 3);
    // The end event comes through the queue; the command 504 then runs and the code ends.
    w.advanceMs(2);
    EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
    // The three revealed characters are followed by one more item that reads as a newline.
    EXPECT_EQ(itemsText(*w.defaultLayer), "ABC\n");
    EXPECT_EQ(w.executor->waitedCount(), 0u);
}

TEST(TextCommandsTest, SkipFastForwardAndManualUpdate) {
    {
        SCOPED_TRACE("a skip shows everything and ends the command once");
        TextWorld w(Script().text("ABCDEF").end());
        w.start();
        ASSERT_TRUE(w.inCommand());
        // A skip completes the reveal at once rather than stepping it, so nothing is left
        // revealing when the clock moves on.
        w.h.decoder->skipCommand();
        EXPECT_TRUE(w.defaultLayer->isRevealComplete());
        EXPECT_FALSE(w.defaultLayer->isRevealing());
        w.advanceMs(100);
        EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
        // A single end code shows the skip did not end the script a second time when the reveal
        // would have finished.
        EXPECT_EQ(w.h.ends.codes.size(), 1u);
    }
    {
        SCOPED_TRACE("under fast forward nothing blocks");
        TextWorld w(Script().text("ABCDEF").end());
        // Fast forward is switched on before start so that the first text command already sees it
        // and does not hold the decoder.
        w.startFastForward();
        w.start();
        w.advanceMs(1);
        EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
        EXPECT_TRUE(w.defaultLayer->isRevealComplete());
    }
    {
        SCOPED_TRACE("with auto update off the text waits for 531");
        // The test's trace says 533 with tag 1 true switches auto update off. The two characters
        // are already in the layer after 1 ms, yet the decoder sits in 531 until 20 more
        // milliseconds have passed.
        TextWorld w(Script()
                        .command(533, {arg(1, boolean(true))})
                        .text("AB")
                        .command(532)
                        .command(531)
                        .end());
        w.start();
        w.advanceMs(1);
        EXPECT_TRUE(w.inCommand());
        EXPECT_EQ(w.defaultLayer->itemCount(), 2);
        EXPECT_EQ(w.h.decoder->currentCommandId(), 531);
        w.advanceMs(20);
        EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
    }
}

// Each case runs command 502 under fast forward, so only the items it leaves in the default layer
// are compared. Tag 3 sets a width, tag 1 writes an integer, tag 2 a string, tag 4 switches output
// and tag 5 writes a real.
TEST(TextCommandsTest, FormattedTextAndRuby) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        std::string text;
    };
    // Worked cases: width 4 and 7 give "0007". Width 3 and -5 give "-05", because the sign uses
    // one of the three places. Width 5 and 3.5 give "003.5". Once tag 4 is false, the later 2 is
    // not written.
    std::vector<Case> cases = {
        {"zero padded", {arg(3, num(4)), arg(1, num(7))}, "0007"},
        {"sign counts in the width", {arg(3, num(3)), arg(1, num(-5))}, "-05"},
        {"text padded in bytes", {arg(3, num(3)), arg(2, str("\x82\xa0"))}, "\xa0 "},
        {"switched off", {arg(1, num(1)), arg(4, boolean(false)), arg(1, num(2))}, "1"},
        {"real", {arg(3, num(5)), arg(5, realValue(3.5))}, "003.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextWorld w(Script().command(502, c.args).end());
        w.startFastForward();
        w.start();
        w.advanceMs(1);
        std::string got;
        for (const auto& item : w.defaultLayer->items()) {
            // Only the low byte of each item's code is compared, the same way as in itemsText.
            got += static_cast<char>(item->code & 0xFF);
        }
        EXPECT_EQ(got, c.text);
    }
    // A requested width of 70000 still yields a string of at most 65535 bytes.
    EXPECT_EQ(nov::TextAreaLayerCmdExecutor::formatReal(3.5, 70000).size(), 65535u);

    // In 505, tag 1 gives base text and each tag 2 gives ruby text for the base before it, so "b"
    // carries two ruby strings. Only two items result, and both share one non-null ruby group.
    TextWorld ruby(Script()
                       .command(505, {arg(1, str("a")), arg(2, str("x")), arg(1, str("b")),
                                      arg(2, str("y")), arg(2, str("z"))})
                       .command(505, {arg(1, str("c"))})
                       .end());
    ruby.startFastForward();
    ruby.start();
    ruby.advanceMs(1);
    const auto& items = ruby.defaultLayer->items();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items[0]->ruby && items[1]->ruby);
    EXPECT_EQ(items[0]->ruby->group, items[1]->ruby->group);
    EXPECT_TRUE(items[0]->ruby->group);
}

// Each case runs its commands without fast forward, expects the script to end within 1 ms, and
// checks the default layer's current attributes.
TEST(TextCommandsTest, AttributeCommands) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::vector<Arg>>> commands;
        std::function<void(const nov::textarealayer::CharAtr&)> check;
    };
    std::vector<Case> cases = {
        {"size up stops at 1024",
         {{512, {arg(2, num(15))}}, {514, {}}},
         [](const auto& a) { EXPECT_EQ(a.scale, 1024); }},
        {"size down stops at 64",
         {{512, {arg(2, num(0))}}, {515, {}}},
         [](const auto& a) { EXPECT_EQ(a.scale, 64); }},
        {"huge scale step is held",
         {{512, {arg(2, num(2000000000))}}},
         [](const auto& a) { EXPECT_EQ(a.scale, nov::textarealayer::CharAtr::kMaxScale); }},
        {"colour and alpha",
         {{512, {arg(5, num(0x123456)), arg(17, num(0x80))}}},
         [](const auto& a) { EXPECT_EQ(a.colour, 0x80123456u); }},
        {"shadow keeps the second colour",
         {{512, {arg(32, num(0x00FF00))}}, {524, {}}},
         [](const auto& a) {
             // The shadow command keeps the colour set earlier as the second colour, raises its
             // alpha to 0xFF and offsets it 2 in x.
             EXPECT_EQ(a.secondColour, 0xFF00FF00u);
             EXPECT_EQ(a.secondOffsetX, 2);
         }},
        {"outline then none",
         {{526, {}}, {525, {}}},
         [](const auto& a) {
             // After 525, the second colour has alpha 0 and no expansion, so the outline from 526
             // is gone.
             EXPECT_EQ(a.secondColour >> 24, 0u);
             EXPECT_EQ(a.secondExpansionX, 0);
         }},
        {"bold, italic, pop",
         {{518, {}}, {516, {}}, {512, {arg(4, num(30))}}, {513, {}}},
         [](const auto& a) {
             // 513 takes the size back to 16 from the 30 set by the last 512, while the weight and
             // italic set earlier stay as they were.
             EXPECT_EQ(a.weight, 700);
             EXPECT_TRUE(a.italic);
             EXPECT_EQ(a.size, 16);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        for (const auto& [id, args] : c.commands) {
            s.command(id, args);
        }
        TextWorld w(s.end());
        w.start();
        w.advanceMs(1);
        ASSERT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
        c.check(w.defaultLayer->textAttributes());
    }
}

// Four clears, with and without tags 1 and 2, yield exactly two snapshots, and both are recorded
// with pushHistory true.
TEST(TextCommandsTest, ClearPagesAndSnapshots) {
    TextWorld w(Script()
                    .command(538, {arg(1, boolean(false))})
                    .command(538)
                    .command(538, {arg(2, boolean(true))})
                    .command(538, {arg(1, boolean(true))})
                    .end());
    w.start();
    w.advanceMs(1);
    EXPECT_EQ(w.snapshots->taken, (std::vector<bool>{true, true}));
    // The executor reports snapshot-on-clear as on after this sequence.
    EXPECT_TRUE(w.executor->snapshotOnClear());
}

TEST(TextCommandsTest, CreatingALayerWritesNoHistory) {
    TextWorld w(Script().end());
    // History is cleared first, so any record found afterwards comes from create alone.
    w.services.history->clear();
    auto layer = w.type->create();
    ASSERT_TRUE(layer);
    EXPECT_TRUE(w.services.history->isEmpty());
    // The new layer records what it shows.
    auto area = std::dynamic_pointer_cast<TextAreaLayer>(layer);
    ASSERT_TRUE(area);
    area->appendText("a");
    EXPECT_FALSE(w.services.history->isEmpty());
}

// 496 creates layer 5 from the tags given; 530 with 5 makes the following text "xy" go to that
// layer. 531 names 5 twice and -2 once, yet the script still ends within 40 ms.
TEST(TextCommandsTest, CreateSelectAndWaitOnLayers) {
    TextWorld w(Script()
                    .command(496, {arg(0, num(5)), arg(4, num(300)), arg(8, boolean(true)),
                                   arg(7, num(1))})
                    .command(496, {arg(0, num(-2))})
                    .command(530, {arg(0, num(5))})
                    .text("xy")
                    .command(531, {arg(0, num(5)), arg(0, num(5)), arg(0, num(-2))})
                    .end());
    w.start();
    w.advanceMs(40);
    auto layer = std::dynamic_pointer_cast<TextAreaLayer>(w.layers->findLayer(5));
    ASSERT_TRUE(layer);
    // Layer 5 is left with an area width of -1 and a centred vertical anchor.
    EXPECT_EQ(layer->areaWidth(), -1);
    EXPECT_EQ(layer->anchorY(), TextAreaLayer::kAnchorCentre);
    // 496 on -2 reaches the default layer that TextWorld registered, without replacing it.
    EXPECT_EQ(w.layers->findLayer(-2), w.defaultLayer);
    EXPECT_EQ(itemsText(*layer), "xy");
    EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
    EXPECT_EQ(w.selector->selectedLayerId(), (std::pair<std::int32_t, bool>{5, true}));

    // The selection lets go of an erased layer; its record is then the single byte 0.
    w.layers->eraseLayer(5);
    // The test drops its own pointer, so only references held by the code under test can keep the
    // erased layer alive.
    layer.reset();
    EXPECT_EQ(w.selector->selectedLayerId(), (std::pair<std::int32_t, bool>{-2, false}));
    kelp::io::ByteArrayOutputStream out;
    w.selector->save(out);
    EXPECT_EQ(std::string(out.view()), std::string(1, '\0'));
}

// The wait on a running reveal is saved as 8 bytes, which the failing cases below read as a 4-byte
// count followed by a 4-byte layer id.
TEST(TextCommandsTest, SaveWhileWaitingAndRestart) {
    TextWorld w(Script().text("ABCDEFGH").end());
    w.start();
    ASSERT_TRUE(w.inCommand());
    kelp::io::ByteArrayOutputStream state;
    w.executor->saveCommandState(state);
    EXPECT_EQ(std::string(state.view()), std::string("\x01\0\0\0\xfe\xff\xff\xff", 8));

    // A fresh executor picks the wait up again; paused, the reveal stands still.
    auto second = std::make_shared<nov::TextAreaLayerCmdExecutor>(w.layers, w.selector,
                                                                  w.execSpeed, nullptr);
    // The first executor is aborted before the second takes over the same wait from the saved
    // bytes.
    w.executor->abortCommand();
    kelp::io::MemoryInputStream in(state.data(), state.size());
    // With paused true, the restored wait counts one layer but leaves the reveal stopped until
    // resumeCommand.
    second->restartCommand(in, -1, w.h.decoder->codeReader(), *w.h.decoder, true);
    EXPECT_EQ(second->waitedCount(), 1u);
    EXPECT_FALSE(w.defaultLayer->isRevealing());
    second->resumeCommand();
    EXPECT_TRUE(w.defaultLayer->isRevealing());

    // Saved while paused (the reveal stopped), loaded while not paused: the reveal goes on and
    // its end ends the wait.
    second->abortCommand();
    // The reveal is stopped by hand to stand for a save made while paused; restarting with paused
    // false starts it again.
    w.defaultLayer->stopReveal();
    auto unpaused = std::make_shared<nov::TextAreaLayerCmdExecutor>(w.layers, w.selector,
                                                                    w.execSpeed, nullptr);
    kelp::io::MemoryInputStream again(state.data(), state.size());
    unpaused->restartCommand(again, -1, w.h.decoder->codeReader(), *w.h.decoder, false);
    EXPECT_TRUE(w.defaultLayer->isRevealing());
    // 400 ms is well past eight characters at 15 ms each, so the reveal ends and its end releases
    // the wait.
    w.advanceMs(400);
    EXPECT_TRUE(w.defaultLayer->isRevealComplete());
    EXPECT_EQ(unpaused->waitedCount(), 0u);

    struct Bad {
        const char* name;
        std::string bytes;
        bool formatError;
    };
    // A record cut short is a format error. A count of 0 or a layer id with no layer behind it
    // still raises IOException. In every case nothing is left waited on.
    for (const Bad& b : {Bad{"short", std::string("\x01\0", 2), true},
                         Bad{"count 0", std::string(4, '\0'), false},
                         Bad{"unknown layer", std::string("\x01\0\0\0\x07\0\0\0", 8), false}}) {
        SCOPED_TRACE(b.name);
        auto third = std::make_shared<nov::TextAreaLayerCmdExecutor>(w.layers, w.selector,
                                                                     w.execSpeed, nullptr);
        kelp::io::MemoryInputStream bad(b.bytes.data(), b.bytes.size());
        if (b.formatError) {
            EXPECT_THROW(third->restartCommand(bad, -1, w.h.decoder->codeReader(), *w.h.decoder,
                                               false),
                         kelp::io::IOFormatException);
        } else {
            EXPECT_THROW(third->restartCommand(bad, -1, w.h.decoder->codeReader(), *w.h.decoder,
                                               false),
                         kelp::io::IOException);
        }
        EXPECT_EQ(third->waitedCount(), 0u);
    }
    // Nothing waited: no state to save.
    auto idle = std::make_shared<nov::TextAreaLayerCmdExecutor>(w.layers, w.selector,
                                                                w.execSpeed, nullptr);
    kelp::io::ByteArrayOutputStream none;
    // Saving with no wait in progress throws instead of writing an empty state.
    EXPECT_THROW(idle->saveCommandState(none), kelp::io::IOException);
    second->abortCommand();
}

// After 16 ms the reveal of "AB\nC" is one step in, so the saved record carries a partly revealed
// state.
TEST(TextCommandsTest, LayerRecordRoundTripsThroughTheType) {
    TextWorld w(Script().text("AB\nC").end());
    w.start();
    w.advanceMs(16);
    // The layer draws the text area's own image.
    ASSERT_TRUE(w.defaultLayer->textImage());
    EXPECT_EQ(w.defaultLayer->image().get(), w.defaultLayer->textImage().get());
    kelp::io::ByteArrayOutputStream out;
    w.defaultLayer->save(out);
    const std::string record(out.view());
    // A record begins with the four bytes "TxAL"; the type checks them before it builds a layer.
    ASSERT_EQ(record.substr(0, 4), "TxAL");
    kelp::io::MemoryInputStream in(record.data(), record.size());
    auto copy = std::dynamic_pointer_cast<TextAreaLayer>(w.type->createLayerFromRecord(in));
    ASSERT_TRUE(copy);
    kelp::io::ByteArrayOutputStream again;
    copy->save(again);
    // Saving the rebuilt layer gives the same bytes again, so every saved field is read back.
    EXPECT_EQ(std::string(again.view()), record);
    EXPECT_EQ(copy->revealIndex(), w.defaultLayer->revealIndex());
    std::string foreign = record;
    foreign[0] = 'X';
    kelp::io::MemoryInputStream bad(foreign.data(), foreign.size());
    EXPECT_THROW(w.type->createLayerFromRecord(bad), kelp::io::IOFormatException);
    // The reveal is still running, so the pending text command is skipped to end it.
    w.h.decoder->skipCommand();
}

} // namespace

namespace {

TEST(TextCommandsTest, TheLayerShowsItsTextThroughTheComponentTree) {
    // 497 on the default layer places it with tag 2 as x = 30 and tag 3 as y = 40, the same
    // offsets that the pixel checks add below.
    TextWorld w(Script().command(497, {arg(0, num(-2)), arg(2, num(30)), arg(3, num(40))})
                    .text("\xe2\x96\xa0\xe2\x96\xa0") // two full-width black squares
                    .end());
    w.startFastForward();
    w.start();
    w.advanceMs(2);
    ASSERT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
    // A 640x480 image whose pixels keep alpha at byte 3, which the alpha lambda reads.
    std::shared_ptr<kelp::image::Image> target = kelp::image::newImageBARGB(640, 480, true);
    kelp::screen2d::Canvas canvas(target, nullptr);
    w.defaultLayer->paintTree(canvas, nullptr);
    // Ink inside the first character's cell, none left of the text rectangle.
    ASSERT_EQ(w.defaultLayer->itemCount(), 2);
    EXPECT_EQ(w.defaultLayer->items()[0]->code, 0x81a1);
    const auto& first = *w.defaultLayer->items()[0];
    auto alpha = [&](int x, int y) { return target->pixelAddress(x, y)[3]; };
    int inked = 0;
    // The first character's cell spans first.y - ascent for height rows and first.x for advance
    // columns, shifted by the layer's offset of (30, 40).
    for (int y = 40 + first.y - first.ascent; y < 40 + first.y - first.ascent + first.height; ++y) {
        for (int x = 30 + first.x; x < 30 + first.x + first.advance; ++x) {
            inked += alpha(x, y) != 0 ? 1 : 0;
        }
    }
    // More than a third of the cell's pixels must carry ink.
    EXPECT_GT(inked, first.advance * first.height / 3);
    // No pixel in the 30 columns left of the layer's x may have been drawn.
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(alpha(x, y), 0) << x << "," << y;
        }
    }
}

} // namespace
