// Save data: a full game context of the player on the demo scenario at 1280 x 720 (every holder,
// the summaries with the covered thumbnail) saved to a file and loaded from it, and the snapshot
// taken at a save point.

#include "engine/appbase.h"
#include "engine/componentholder.h"
#include "enginecore/decoder.h"
#include "fixtures/savefileseeds.h"
#include "fixtures/scratchdir.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/text/logsink.h"
#include "services/contextmanager.h"
#include "services/coveredthumbnail.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct Player {
    Player() {
        kelp::core::setMessageBoxSink([](const std::string&) {});
        player = quaven::fixtures::SavePlayer::start(folder, 1280, 720);
        if (player) {
            // The scenario's first steps: its picture layers, music and text.
            nov::Decoder& decoder = *player->app().holder().decoder;
            for (int i = 0; i < 40 && decoder.state() == nov::Decoder::kRunning; ++i) {
                decoder.setKeepRunning(false);
                decoder.run();
            }
            player->manager().takeSnapshot(false);
        }
    }
    // The player is left running when the program ends: its shutdown saves its settings
    // through code page tables that are gone by the time static objects are destroyed. Its
    // folder goes.
    ~Player() { static_cast<void>(player.release()); }
    quaven::fixtures::ScratchDir dir{"bench-save"};
    std::string folder = dir.str();
    std::unique_ptr<quaven::fixtures::SavePlayer> player;
};

Player& player() {
    static Player p;
    return p;
}

void saveGameFile(benchmark::State& state) {
    Player& p = player();
    if (!p.player) {
        state.SkipWithError("the player did not start");
        return;
    }
    nov::ContextManager& manager = p.player->manager();
    const std::string path = p.folder + "/bench.sdt";
    for (auto _ : state) {
        if (!manager.saveFile(path)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["snapshot"] = manager.currentSnapshot()->size();
}
BENCHMARK(saveGameFile)->Unit(benchmark::kMillisecond);

void loadGameFile(benchmark::State& state) {
    Player& p = player();
    if (!p.player) {
        state.SkipWithError("the player did not start");
        return;
    }
    nov::ContextManager& manager = p.player->manager();
    const std::string path = p.folder + "/bench-load.sdt";
    if (!manager.saveFile(path)) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        if (!manager.loadFile(path)) {
            state.SkipWithError("load failed");
            return;
        }
    }
}
BENCHMARK(loadGameFile)->Unit(benchmark::kMillisecond);

// The thumbnail alone: the 1280 x 720 screen painted, stretched to 104 x 78 and covered.
void thumbnailData(benchmark::State& state) {
    Player& p = player();
    if (!p.player) {
        state.SkipWithError("the player did not start");
        return;
    }
    auto* thumbnail = dynamic_cast<nov::ContextSummarizerCoveredThumbnail*>(
        p.player->manager().findSummarizer("thumbnail"));
    for (auto _ : state) {
        kelp::io::ByteArrayOutputStream out;
        thumbnail->writeData(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(thumbnailData)->Unit(benchmark::kMillisecond);

// Command 71: the previous snapshot to the history, a new one of every game holder.
void snapshotAtSavePoint(benchmark::State& state) {
    Player& p = player();
    if (!p.player) {
        state.SkipWithError("the player did not start");
        return;
    }
    nov::ContextManager& manager = p.player->manager();
    manager.setHistoryLimit(10);
    for (auto _ : state) {
        manager.takeSnapshot(true);
    }
    state.counters["snapshot"] = manager.currentSnapshot()->size();
}
BENCHMARK(snapshotAtSavePoint)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
