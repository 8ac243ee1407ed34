/*
 * Builds a text-area test world around an EngineHarness. Its services, a layer manager with the
 * text area layer type, a default layer registered as -2, a selector, an exec speed over a 16-bit
 * set, a snapshot counter and an executor registered with the decoder are all wired together.
 * Tests construct it with a script, optionally call startFastForward before start, and then drive
 * time with advanceMs, which turns the clock one millisecond at a time. The destructor releases
 * the executor, default layer and layer manager first, ahead of the implicit member destruction.
 */
#pragma once

#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "layers/layermanager.h"
#include "text/history/messagehistorybuffer.h"
#include "text/textarea/textareacmdexecutor.h"
#include "text/textarea/textarealayer.h"
#include "text/textarea/textservices.h"

#include <memory>

namespace quaven::test {

// Counts snapshot requests instead of taking them. Each call appends its pushHistory flag and
// reports success.
class CountingSnapshots : public nov::SnapshotTaker {
public:
    bool takeSnapshot(bool pushHistory) override {
        taken.push_back(pushHistory);
        return true;
    }
    // A page clear's snapshot is a save point.
    bool takePageSnapshot() override { return takeSnapshot(true); }
    // One entry per snapshot, in request order.
    std::vector<bool> taken;
};

// A scenario run with the layer manager, the default text area as layer -2, the selector and
// the text area executor as the default executor.
struct TextWorld {
    explicit TextWorld(const fixtures::Script& script,
                       std::optional<fixtures::ResourceTableBuilder> resources = std::nullopt)
        : h(script, std::nullopt, std::move(resources)) {
        services.speed = std::make_shared<nov::UserMessageSpeed>();
        services.history = std::make_shared<nov::MessageHistoryBuffer>();
        services.fontMap = std::make_shared<nov::VirtualFontNameTable>();
        services.resources = h.reader;
        layers = std::make_shared<nov::LayerManager>();
        // The layer type is built from the harness's reader and the services, so services must be
        // filled in before this point.
        type = std::make_shared<nov::textarealayer::TextAreaLayerType>(h.reader.get(), nullptr,
                                                                        services);
        layers->registerLayerType(type);
        defaultLayer = type->create();
        // The default layer is created by the same type and registered under id -2.
        layers->addLayer(defaultLayer, true, -2);
        selector = std::make_shared<nov::TextAreaLayerSelector>(layers);
        // The selector is reset only after layer -2 exists in the manager.
        selector->reset();
        execSpeed = std::make_shared<nov::ExecSpeed>(std::make_shared<nov::BitSet>(16));
        snapshots = std::make_shared<CountingSnapshots>();
        executor = std::make_shared<nov::TextAreaLayerCmdExecutor>(layers, selector, execSpeed,
                                                                   snapshots);
        // The decoder is only given a reference to the executor; the executor member stays alive
        // through this object.
        h.decoder->registerExecutor(*executor);
        h.decoder->setKeepRunning(true);
    }
    // These three are released before the remaining members, so the layer manager goes ahead of
    // the selector, type and services instead of after them.
    ~TextWorld() {
        executor.reset();
        defaultLayer.reset();
        layers.reset();
    }

    void startFastForward() {
        // Fast forward is enabled and started from 0; tests call this before start.
        execSpeed->setAlways(true);
        execSpeed->startFastForward(0);
    }
    // Starts the decoder and runs one turn.
    void start() {
        h.decoder->start();
        TickingClock::turn();
    }
    // Moves the clock by ms one millisecond at a time, a turn after each.
    void advanceMs(int ms) {
        // Each millisecond gets its own turn, so events due at intermediate times run in order:
        // advanceMs(15) makes 15 turns.
        for (int i = 0; i < ms; ++i) {
            h.clock.advanceMs(1);
            TickingClock::turn();
        }
    }
    bool inCommand() const { return h.decoder->state() == nov::Decoder::kInCommand; }

    EngineHarness h;
    nov::textarealayer::TextAreaServices services;
    std::shared_ptr<nov::LayerManager> layers;
    std::shared_ptr<nov::textarealayer::TextAreaLayerType> type;
    std::shared_ptr<nov::textarealayer::TextAreaLayer> defaultLayer;
    std::shared_ptr<nov::TextAreaLayerSelector> selector;
    std::shared_ptr<nov::ExecSpeed> execSpeed;
    std::shared_ptr<CountingSnapshots> snapshots;
    std::shared_ptr<nov::TextAreaLayerCmdExecutor> executor;
};

} // namespace quaven::test
