// The wiring of the layer kinds: every command id reaches its executor and every type is known
// to the layer manager; a scenario then drives them end to end.

#include "engine/layerkindwiring.h"
#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "layers/colorlayer.h"
#include "layers/dynamiclayercontroller.h"
#include "layers/grapharea.h"
#include "layers/graphcmdexecutor.h"
#include "layers/imageeffector.h"
#include "layers/layermanager.h"
#include "layers/textlayer.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

struct Wired {
    // Wraps a harness with a graph area on a 64x48 effector, registered as protected layer -3, and
    // then wires the layer kinds into the decoder and the layer manager.
    explicit Wired(const Script& script) : h(script), effectorOwner(std::make_shared<nov::ImageEffector>(64, 48)), effector(*effectorOwner) {
        speed = std::make_shared<nov::ExecSpeed>(std::make_shared<nov::BitSet>(4));
        area = kelp::imagecompo::makeComponent<nov::GraphArea>(h.reader.get(), effectorOwner);
        area->setSizeAndPosition(64, 48, 0, 0);
        area->setVisible(true);
        // The aliasing shared_ptr has no owner, so the manager only points at the area, which
        // `area` still owns.
        layers.addLayer(std::shared_ptr<nov::ManagedLayer>(std::shared_ptr<void>(), area.get()),
                        true, -3);
        nov::wireLayerKinds(kinds, &layers, area.get(), h.reader.get(), nullptr, nullptr,
                            h.decoder.get(), speed);
    }
    // The decoder is reset before the area is detached and the layers are erased, so no command
    // reaches a half-torn-down area.
    ~Wired() {
        h.decoder.reset();
        area->detachFromEffector();
        layers.eraseAllLayers();
    }
    EngineHarness h;
    std::shared_ptr<nov::ImageEffector> effectorOwner;
    nov::ImageEffector& effector;
    std::shared_ptr<nov::ExecSpeed> speed;
    kelp::imagecompo::Ref<nov::GraphArea> area;
    nov::LayerManager layers;
    nov::LayerKindComponents kinds;
};

TEST(LayerKindWiringTest, EveryCommandAndTypeIsRegistered) {
    Wired w(Script().end());
    // The ranges are inclusive at both ends.
    const std::pair<int, int> ranges[] = {{160, 168}, {224, 231}, {288, 292},
                                          {304, 305}, {400, 401}, {480, 481}};
    for (const auto& [first, last] : ranges) {
        for (int id = first; id <= last; ++id) {
            EXPECT_NE(w.h.decoder->findExecutor(id), nullptr) << id;
        }
    }
    for (const char* type : {"ColorLayer", "AdjustmentLayer", "TextLayer", "CompositeLayer"}) {
        EXPECT_TRUE(w.layers.findLayerType(type)) << type;
    }
}

TEST(LayerKindWiringTest, AScenarioAnimatesAColourLayerAndWaits) {
    Script script;
    script.command(400, {arg(0, num(1)), arg(2, num(0x336699))});
    // Animation 10 drives layer 1's kX attribute from 0.0 to 100.0, with tag 3 set to 200; 226 and
    // 228 then act on the same animation.
    script.command(224, {arg(0, num(10)), arg(1, num(1)), arg(7, num(nov::attr::kX)),
                         arg(14, realValue(0)), arg(15, realValue(100)), arg(3, num(200))});
    script.command(226, {arg(0, num(10))});
    script.command(228, {arg(0, num(10))});
    script.command(288, {arg(0, num(2)), arg(2, str("done"))});
    Wired w(script.end());
    w.h.decoder->start();
    for (int i = 0; i < 6; ++i) {
        TickingClock::turn();
    }
    EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kInCommand) << "waits for the animation";
    auto* colour = dynamic_cast<nov::ColorLayer*>(w.layers.findLayer(1).get());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->parent(), w.area.get());
    // Time is moved in 10 ms steps, at most 300 ms in all, until the wait lets the decoder leave
    // the command.
    for (int ms = 0; ms < 300 && w.h.decoder->state() == nov::Decoder::kInCommand; ms += 10) {
        w.h.clock.advanceMs(10);
        TickingClock::turn();
    }
    EXPECT_EQ(colour->x(), 100);
    ASSERT_GT(w.h.runToEnd(), 0);
    // 288 has created layer 2 as a text layer.
    EXPECT_NE(dynamic_cast<nov::TextLayer*>(w.layers.findLayer(2).get()), nullptr);
}

} // namespace
