// Runs arbitrary bytes as scenario code through the decoder and the core command executors, as
// the player wires them: one item per step for a bounded number of steps, skipping commands
// that wait. Half way the game is saved, reset, loaded and run on from there.
#include "enginecore/decoder.h"
#include "everysafepoint.h"
#include "fixtures/enginefuzzseeds.h"
#include "fixtures/scratchdir.h"
#include "leaks.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "platform/frame/nanoclock.h"
#include "platform/frame/timertask.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/vm/vmexception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSteps = 400;
// Every reading of the clock moves it on by this much, so that a run that keeps running ends
// after a few items however long its budget.
constexpr std::uint64_t kClockStepNs = 100'000'000;

void saveAndLoad(quaven::fixtures::EngineFuzzWorld& world) {
    const auto holders = world.gameHolders();
    kelp::io::ByteArrayOutputStream out;
    try {
        for (nov::ContextHolder* holder : holders) {
            holder->save(out);
        }
    } catch (const kelp::io::IOException&) {
        return;
    }
    for (nov::ContextHolder* holder : holders) {
        if (!holder->reset()) {
            std::abort(); // a fresh game can always be had
        }
    }
    kelp::io::MemoryInputStream in(out.data(), out.size());
    try {
        for (nov::ContextHolder* holder : holders) {
            if (!holder->load(in)) {
                std::abort(); // the player's own record
            }
        }
        for (nov::ContextHolder* holder : holders) {
            holder->afterLoad();
        }
    } catch (const kelp::io::IOException&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::passAtEverySafePoint();
    static const bool setUp = [] {
        kelp::core::setMessageBoxSink([](const std::string&) {});
        kelp::core::setDebugStringSink([](const std::string&) {});
        static std::uint64_t now = 0;
        kelp::core::setNanoClockSourceForTesting([] { return now += kClockStepNs; });
        return true;
    }();
    (void)setUp;
    kelp::ScopedAcpForTesting acp(932);
    // A fresh folder for each input: the system file that one run leaves beside its scenario
    // must not carry into the next.
    const quaven::fixtures::ScratchDir folder("fuzz-decoder");
    auto world = quaven::fixtures::EngineFuzzWorld::make(
        std::string(reinterpret_cast<const char*>(data), size), folder.str());
    if (!world) {
        return 0;
    }
    nov::Decoder& decoder = *world->components().decoder;
    try {
        decoder.start();
        for (int step = 0; step < kSteps && decoder.state() != nov::Decoder::kEnded; ++step) {
            if (step == kSteps / 2) {
                saveAndLoad(*world);
            }
            if (decoder.state() == nov::Decoder::kInCommand) {
                decoder.skipCommand();
            }
            decoder.setKeepRunning(false);
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(kelp::core::getNanoTime());
        }
    } catch (const kelp::io::IOException&) {
        std::abort(); // the decoder contains the failures of the code it runs
    } catch (const drovm::VMException&) {
        std::abort();
    }
    return 0;
}
