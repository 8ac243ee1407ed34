// Commands 160-168: the picture layers in the graph area changed through transitions.

#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "image/draw.h"
#include "layers/colorlayer.h"
#include "layers/grapharea.h"
#include "layers/graphcmdexecutor.h"
#include "layers/imageeffector.h"
#include "layers/imagelayer.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "screen/canvas.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::ColorLayer;
using nov::Decoder;
using nov::GraphCmdExecutor;
using nov::ImageEffector;

// Screen size for every test; the graph area, back buffer and effector all use it.
constexpr std::int32_t kW = 64;
constexpr std::int32_t kH = 48;

// Counts what the effector goes through.
class EffectJournal : public ImageEffector::Listener {
public:
    void onTargetSet() override { ++targets; }
    void onBeforeCaptureOld() override { ++oldCaptures; }
    void onBeforeCaptureNew() override { ++newCaptures; }
    void onTargetReleased() override { ++releases; }
    int targets = 0;
    int oldCaptures = 0;
    int newCaptures = 0;
    int releases = 0;
};

// The graph area (layer -3) of a 64 x 48 screen, its effector and the graph executor.
struct Graph {
    // effectorOwner is declared before effector, so it is built first and the reference binds to a
    // live object.
    explicit Graph(const Script& script) : h(script), effectorOwner(std::make_shared<nov::ImageEffector>(kW, kH)), effector(*effectorOwner) {
        readSet = std::make_shared<nov::BitSet>(4);
        speed = std::make_shared<nov::ExecSpeed>(readSet);
        root = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        root->setBounds(Rect{0, 0, kW, kH});
        root->setVisible(true);
        area = kelp::imagecompo::makeComponent<nov::GraphArea>(h.reader.get(), effectorOwner);
        area->setVisible(true);
        area->setSizeAndPosition(kW, kH, 0, 0);
        root->addChild(area.get());
        layers.registerLayerType(std::make_shared<nov::ImageLayerType>(h.reader.get(), nullptr));
        // The aliasing constructor with an empty owner gives a shared_ptr that points at the area
        // without owning it; the Ref member keeps the area alive.
        layers.addLayer(std::shared_ptr<nov::ManagedLayer>(std::shared_ptr<void>(), area.get()),
                        true, -3);
        journal = std::make_shared<EffectJournal>();
        // The journal is attached before the executor exists, so every transition the script
        // starts is counted.
        effector.addListener(journal);
        executor = std::make_unique<GraphCmdExecutor>(area.get(), speed, h.reader.get(), &layers);
        h.decoder->registerExecutor(*executor);
        backBuffer = kelp::image::newImageBRGB(kW, kH, 4, false);
    }
    ~Graph() {
        // The decoder is reset before the executor it was handed, then the area lets go of the
        // effector before the effector is finished and the layers erased.
        h.decoder.reset();
        executor.reset();
        area->detachFromEffector();
        effector.finish();
        layers.eraseAllLayers();
    }
    // True while the decoder is still working on a command, for example while waiting for a
    // transition.
    bool inCommand() const { return h.decoder->state() == Decoder::kInCommand; }
    void start(int turns) {
        // start begins the script and then runs the given number of clock turns.
        h.decoder->start();
        for (int i = 0; i < turns; ++i) {
            TickingClock::turn();
        }
    }
    // Milliseconds of 1 ms steps until the decoder leaves its command (-1 beyond the limit).
    int msUntilCommandEnds(int limit = 5000) {
        for (int ms = 0; ms <= limit; ++ms) {
            if (!inCommand()) {
                return ms;
            }
            h.clock.advanceMs(1);
            TickingClock::turn();
        }
        return -1;
    }
    kelp::image::Argb paintAt(std::int32_t x, std::int32_t y) {
        backBuffer->setClipRect(Rect{0, 0, kW, kH});
        // The buffer is cleared to a marker colour first, so a pixel no layer paints still reads
        // as that colour.
        kelp::image::clearRect(backBuffer.get(), 0, 0, kW, kH, 0xFF123456u);
        kelp::screen2d::Canvas canvas(backBuffer, nullptr);
        root->paintVisible(canvas);
        // Alpha is forced to full, so comparisons depend only on the colour channels.
        return kelp::image::readPixelArgb(backBuffer.get(), x, y) | 0xFF000000u;
    }
    // Returns null when no layer has the id or the layer is not a ColorLayer.
    ColorLayer* colour(std::int32_t id) {
        return dynamic_cast<ColorLayer*>(layers.findLayer(id).get());
    }

    EngineHarness h;
    std::shared_ptr<nov::ImageEffector> effectorOwner;
    nov::ImageEffector& effector;
    std::shared_ptr<nov::BitSet> readSet;
    std::shared_ptr<nov::ExecSpeed> speed;
    kelp::imagecompo::Ref<kelp::imagecompo::Component> root;
    kelp::imagecompo::Ref<nov::GraphArea> area;
    nov::LayerManager layers;
    std::shared_ptr<EffectJournal> journal;
    std::unique_ptr<GraphCmdExecutor> executor;
    std::shared_ptr<kelp::image::ImageBRGB> backBuffer;
};

Arg colourArg(std::uint32_t rgb) {
    // Argument 17 carries the colour; every colour passed here fits in 24 bits, so the cast to a
    // signed value keeps it.
    return arg(17, num(static_cast<std::int32_t>(rgb)));
}

TEST(GraphCmdTest, TransitionTimesFollowTheSpeed) {
    struct Case {
        const char* name;
        std::vector<Arg> area;
        std::uint16_t command;
        std::vector<Arg> args;
        int ms;
    };
    // The expected times fit T x 10 ms x speed / 100: T 100 at speed 50 gives 500, T 30 at 100
    // gives 300, 20 at 200 gives 400, while argument 5 of 166 gives milliseconds directly.
    const std::vector<Case> cases = {
        {"speed 50, T 100", {arg(4, num(50))}, 161, {arg(1, num(25)), colourArg(0xFF0000)}, 500},
        {"speed 100, T 30", {}, 161, {arg(1, num(25)), arg(6, num(30)), colourArg(0xFF0000)}, 300},
        {"166 in ms", {arg(4, num(50))}, 166, {arg(0, num(25)), arg(5, num(700))}, 700},
        {"166 scaled", {arg(4, num(200))}, 166, {arg(0, num(25)), arg(1, num(20))}, 400},
        {"huge speed is capped",
         {arg(4, num(2'000'000'000))},
         166,
         {arg(0, num(25)), arg(1, num(0))},
         0},
    };
    for (const Case& c : cases) {
        Graph g(Script().command(160, c.area).command(c.command, c.args).end());
        g.start(2);
        // A zero time means the command ends within the start turns, so there is nothing to time.
        if (c.ms == 0) {
            EXPECT_FALSE(g.inCommand()) << c.name;
            continue;
        }
        ASSERT_TRUE(g.inCommand()) << c.name;
        const int took = g.msUntilCommandEnds();
        // A lower margin of 2 ms and an upper margin of 20 ms allow for the turns the command
        // spends starting and ending.
        EXPECT_GE(took, c.ms - 2) << c.name;
        EXPECT_LE(took, c.ms + 20) << c.name;
        EXPECT_EQ(g.journal->newCaptures, 1) << c.name;
    }
}

TEST(GraphCmdTest, ClearTransitionTypes) {
    struct Case {
        std::vector<Arg> args;
        std::int32_t type;
        bool deferred;
    };
    // Without arguments the type is 100, argument 0 adds to it (2 gives 102, 3 gives 103), and -1
    // defers the change.
    const std::vector<Case> cases = {
        {{}, 100, false},
        {{arg(0, num(2))}, 102, false},
        {{arg(0, num(-1))}, 0, true},
        {{arg(0, num(3)), arg(2, boolean(true))}, 103, false},
    };
    for (const Case& c : cases) {
        Graph g(Script().command(163, {colourArg(0x00FF00)}).command(162, c.args).end());
        g.start(2);
        EXPECT_EQ(g.layers.countUnprotectedLayers(), 0);
        // Every case captures the old look once, since each has a non-zero type or is deferred.
        EXPECT_EQ(g.journal->oldCaptures, c.type != 0 || c.deferred ? 1 : 0);
        if (c.deferred) {
            EXPECT_EQ(g.effector.getTarget(), g.area.get()) << "a captured look stays in place";
            EXPECT_EQ(g.journal->newCaptures, 0);
        } else {
            // Type 100 has no steps: it ends inside start.
            if (c.type != 100) {
                EXPECT_EQ(g.effector.getType(), c.type);
            }
            EXPECT_EQ(g.journal->newCaptures, 1);
        }
    }
}

TEST(GraphCmdTest, DeferredChangesShowThroughOneTransition) {
    Graph g(Script()
                .command(161, {colourArg(0x0000FF), arg(1, num(0))})
                .command(163, {colourArg(0xFF0000), arg(1, num(-1)), arg(5, num(1))})
                .command(161, {colourArg(0x00FF00), arg(1, num(25)), arg(2, boolean(true))})
                .end());
    // The first turn runs the immediate effect-0 change only.
    g.start(1);
    EXPECT_EQ(g.paintAt(5, 5), 0xFF0000FFu) << "effect 0 shows at once";
    EXPECT_EQ(g.journal->oldCaptures, 0);
    // The deferred 163 captures the old look but keeps it on screen.
    TickingClock::turn();
    EXPECT_EQ(g.journal->oldCaptures, 1);
    EXPECT_EQ(g.paintAt(5, 5), 0xFF0000FFu) << "the deferred look stays";
    // The 161 with argument 2 then starts the one transition from the blue look without the
    // decoder waiting.
    TickingClock::turn();
    EXPECT_EQ(g.journal->oldCaptures, 1) << "one transition from the first look";
    EXPECT_EQ(g.journal->newCaptures, 1);
    EXPECT_FALSE(g.inCommand()) << "do not wait";
    // finish completes the transition at once, so the final green look can be painted.
    g.effector.finish();
    EXPECT_EQ(g.paintAt(5, 5), 0xFF00FF00u);
    // Only layer 0 is left unprotected after the changes.
    EXPECT_EQ(g.layers.countUnprotectedLayers(), 1);
    ColorLayer* layer = g.colour(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->width(), kW);
    EXPECT_EQ(layer->z(), 0);
    EXPECT_EQ(layer->parent(), g.area.get());
}

TEST(GraphCmdTest, VisualEffectSettingAndFastForward) {
    struct Case {
        std::int32_t setting;
        bool fastForward;
        bool waits;
    };
    for (const Case& c : std::vector<Case>{{0, false, false},
                                           {1, false, true},
                                           {1, true, false},
                                           {2, true, true},
                                           {7, false, true}}) {
        Graph g(Script().command(900).command(161, {colourArg(0xFF), arg(1, num(25))}).end());
        g.executor->setVisualEffect(c.setting);
        // A setting of 7 reads back as 1; the cases expect 0 never to wait, 1 to wait unless
        // fast-forwarding, and 2 to wait even when fast-forwarding.
        EXPECT_EQ(g.executor->getVisualEffect(), c.setting == 7 ? 1 : c.setting);
        if (c.fastForward) {
            g.speed->setAlways(true);
            g.speed->startFastForward(-1);
        }
        g.start(2);
        EXPECT_EQ(g.inCommand(), c.waits) << c.setting << " " << c.fastForward;
        // Without a wait the change is applied directly, with no target on the effector and the
        // blue layer already painted.
        if (!c.waits) {
            EXPECT_EQ(g.effector.getTarget(), nullptr);
            EXPECT_EQ(g.paintAt(5, 5), 0xFF0000FFu);
        }
    }
}

TEST(GraphCmdTest, ChangesAddsAndErases) {
    Script script;
    script.command(163, {colourArg(0x112233), arg(3, num(4))}); // layer 0
    script.command(165, {arg(5, num(0)), colourArg(0x112233), arg(3, num(4)),
                         arg(1, num(25))}); // same: nothing
    script.command(165, {arg(5, num(0)), arg(3, num(9)), arg(128 + 3, boolean(true)),
                         arg(1, num(25))});                                // forgotten: nothing
    script.command(165, {arg(5, num(0)), arg(3, num(6)), arg(1, num(0))}); // moves
    script.command(163, {colourArg(0x445566), arg(5, num(99))});           // layer 99
    script.command(163, {colourArg(0x445566)});                            // 100: nothing
    script.command(164, {});                                               // erases 99
    script.command(165, {arg(5, num(0)), arg(18, boolean(true)), arg(1, num(25)),
                         arg(2, boolean(true))}); // forced
    Graph g(script.end());
    // Four turns bring the script through its first four commands, of which only the move changes
    // anything.
    g.start(4);
    EXPECT_EQ(g.journal->newCaptures, 0) << "unchanged values make no transition";
    EXPECT_EQ(g.colour(0)->x(), 6);
    // Two more turns add layer 99; the 163 that names no layer id adds nothing, leaving two
    // layers.
    TickingClock::turn();
    TickingClock::turn();
    EXPECT_EQ(g.layers.countUnprotectedLayers(), 2);
    EXPECT_NE(g.colour(99), nullptr);
    // The next turn runs 164, which removes layer 99.
    TickingClock::turn();
    EXPECT_EQ(g.colour(99), nullptr);
    // The forced 165 starts a transition even though its values are unchanged.
    TickingClock::turn();
    EXPECT_EQ(g.journal->newCaptures, 1) << "force";
}

TEST(GraphCmdTest, WaitSkipAndSavedState) {
    Graph g(Script()
                .command(161, {colourArg(0xFF), arg(1, num(25)), arg(2, boolean(true))})
                .command(167, {})
                .command(167, {})
                .end());
    g.start(2);
    // The first 167 waits on the transition the 161 started without waiting.
    ASSERT_TRUE(g.inCommand()) << "167 waits for the running transition";
    kelp::io::ByteArrayOutputStream state;
    g.executor->saveCommandState(state);
    // While waiting, the command state is written as zero bytes.
    EXPECT_EQ(state.size(), 0u);
    // Skipping ends the wait, so the second 167 finds nothing running and ends at once.
    g.h.decoder->skipCommand();
    EXPECT_FALSE(g.executor->isWaiting());
    TickingClock::turn();
    EXPECT_FALSE(g.inCommand()) << "167 with nothing running ends at once";
    kelp::io::ByteArrayOutputStream idle;
    // With no command running, saving the command state throws instead of writing.
    EXPECT_THROW(g.executor->saveCommandState(idle), kelp::io::IOException);

    // The speed is the executor's record.
    nov::GraphCmdExecutor other(g.area.get(), g.speed, g.h.reader.get(), &g.layers);
    kelp::io::ByteArrayOutputStream out;
    g.executor->save(out);
    // The executor's record is 4 bytes, which load reads back as the speed of 100.
    ASSERT_EQ(out.size(), 4u);
    kelp::io::MemoryInputStream in(out.data(), out.size());
    EXPECT_TRUE(other.load(in));
    EXPECT_EQ(other.speedPercent(), 100);
    // Three of the four bytes are too few, and load reports that as a format error.
    kelp::io::MemoryInputStream shortIn(out.data(), 3);
    EXPECT_THROW(other.load(shortIn), kelp::io::IOFormatException);
}

} // namespace
