#pragma once

#include "enginecore/codecmdexecutor.h"
#include "enginecore/decoder.h"
#include "fixtures/bytecode.h"
#include "fixtures/enginefuzzseeds.h"
#include "fixtures/qel5writer.h"
#include "platform/text/acpoverride.h"
#include "platform/frame/messagepump.h"
#include "platform/frame/nanoclock.h"
#include "platform/frame/timertask.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/object.h"
#include "support/fakeclock.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quaven::test {

// Scenario types by index.
enum EngineType : std::uint32_t {
    tI8 = 0,
    tI16 = 1,
    tI32 = 2,
    tI64 = 3,
    tF32 = 4,
    tF64 = 5,
    tObj = 6,
    tRef = 7,
    tGame = 8,    // record, members below
    tSys = 9,     // record {count i32}
    tFrameA = 10, // record {x i32}
    tFrameB = 11, // record {y i32}
};

// Members of the game-variable record.
enum GameVar : std::int32_t {
    vA = 0,     // i32
    vB = 1,     // i32
    vC = 2,     // i32
    vFlag = 3,  // i8
    vD = 4,     // f64
    vS = 5,     // objref (string)
    vFlag2 = 6, // i8
};

// A reference to a game variable, as an argument expression.
inline fixtures::Expr varRef(std::int32_t member) {
    return fixtures::Expr().presetMember(0, static_cast<std::uint8_t>(member)).halt();
}
// An argument expression that adds one to a game variable (a visible side effect) and leaves
// nothing.
inline fixtures::Expr increment(std::int32_t member) {
    auto m = static_cast<std::uint8_t>(member);
    return fixtures::Expr()
        .presetMember(0, m)
        .presetMember(0, m)
        .loadI32()
        .pushI32(1)
        .addI32()
        .storeI32()
        .halt();
}
inline fixtures::Expr num(std::int32_t value) {
    return fixtures::Expr().pushI32(value).halt();
}
inline fixtures::Expr boolean(bool value) {
    return fixtures::Expr().pushI32(value ? 1 : 0).halt();
}
inline fixtures::Expr realValue(double value) {
    return fixtures::Expr().pushF64(value).halt();
}
inline fixtures::Expr str(const std::string& bytes) {
    return fixtures::Expr().pushString(tI8, bytes).halt();
}
inline fixtures::Expr address(const std::string& label) {
    return fixtures::Expr().pushAddress(label).halt();
}

// The process clock for a test: every reading moves it on by one nanosecond, so that work
// scheduled "at once" during a pass of the timer tasks runs in the next pass, as with the
// real clock; advanceMs moves it on by whole milliseconds.
class TickingClock : public FakeClock {
public:
    TickingClock() : FakeClock(1'000'000 * kMs, Reads::Tick) {}

    // One turn of the main loop: the due timer tasks, then the queued messages.
    static void turn() {
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(kelp::core::getNanoTime());
        kelp::core::MessagePump::instance().deliverAll();
    }
};

// Records how the scenario ended.
class EndRecorder : public nov::DecoderListener {
public:
    void onDecoderEnd(nov::Decoder& /*decoder*/, std::int32_t code) override {
        codes.push_back(code);
    }
    std::vector<std::int32_t> codes;
};

// The default executor of the tests: records each message text and ends at once.
class RecordingTextExecutor : public nov::CodeCmdExecutor {
public:
    std::int32_t commandId(std::int32_t index) override { return index == 0 ? -1 : 0; }
    void execute(std::int32_t /*id*/, nov::CodeReader& reader, nov::Decoder& decoder) override {
        texts.push_back(reader.readText());
        decoder.endCommand(true);
    }
    void pauseCommand() override {}
    void resumeCommand() override {}
    void skipCommand() override {}
    void abortCommand() override {}
    void saveCommandState(kelp::io::OutputStream&) override { throw kelp::io::IOException(); }
    void restartCommand(kelp::io::InputStream&, std::int32_t, nov::CodeReader&, nov::Decoder&,
                        bool) override {
        throw kelp::io::IOException();
    }
    std::vector<std::string> texts;
};

// A loaded scenario whose code is a script, with its variables and a decoder (nothing
// registered yet). The clock ticks by itself (TickingClock).
class EngineHarness {
public:
    explicit EngineHarness(const fixtures::Script& script,
                           std::optional<fixtures::OptionNode> options = std::nullopt,
                           std::optional<fixtures::ResourceTableBuilder> resources = std::nullopt) {
        fixtures::Qel5Writer writer;
        writer.charChunk(932, static_cast<std::uint32_t>(script.codePage()), 932);
        if (options) {
            writer.optn(*options);
        }
        writer.dtde(fixtures::engineScenarioTypes()).vari(tGame, tSys).code(script.build());
        if (resources) {
            writer.res2(*resources);
        }
        std::string path = writer.ends().writeFile(dir.file("engine.qel5"));
        reader = std::make_shared<nov::QelReader>();
        EXPECT_TRUE(reader->read(path));
        variables = std::make_shared<nov::VariableManager>(reader);
        decoder = std::make_unique<nov::Decoder>(reader, variables);
        decoder->addListener(&ends);
    }
    ~EngineHarness() {
        decoder.reset();
        kelp::core::MessagePump::instance().deliverAll();
    }

    drovm::ElementRef member(std::int32_t i) {
        drovm::Object* game = variables->gameRoot();
        const auto& type = static_cast<const drovm::RecordType&>(*game->type());
        drovm::ElementRef ref;
        ref.reset(game, static_cast<std::int32_t>(type.memberOffset(i)), type.memberType(i).get());
        return ref;
    }
    std::int32_t intVar(std::int32_t i) {
        return drovm::loadValue<std::int32_t>(member(i).elementInt32());
    }
    bool flagVar(std::int32_t i) {
        return drovm::loadValue<std::int8_t>(member(i).elementInt8()) != 0;
    }
    double realVar(std::int32_t i) { return drovm::loadValue<double>(member(i).elementDouble()); }
    std::string stringVar(std::int32_t i) {
        const drovm::Object* object = drovm::loadObjectPointer(member(i).elementObjectSlot());
        return object ? nov::VariableManager::objectToAcpString(object, 932) : std::string();
    }

    // Starts the decoder and runs turns until it ends; the number of turns, or -1 when it did
    // not end within the limit.
    int runToEnd(int limit = 10000) {
        if (decoder->state() == nov::Decoder::kEnded) {
            decoder->start();
        }
        for (int turns = 1; turns <= limit; ++turns) {
            TickingClock::turn();
            if (decoder->state() == nov::Decoder::kEnded) {
                return turns;
            }
        }
        return -1;
    }

    TickingClock clock;
    LogCapture log;
    kelp::ScopedAcpForTesting acp{932};
    ScratchDir dir;
    std::shared_ptr<nov::QelReader> reader;
    std::shared_ptr<nov::VariableManager> variables;
    EndRecorder ends;
    std::unique_ptr<nov::Decoder> decoder;
};

} // namespace quaven::test
