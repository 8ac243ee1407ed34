// Evaluation of small command arguments in the virtual machine: one million evaluations per
// run, with the heap allocations made per evaluation counted.
#include "fixtures/bytecode.h"
#include "fixtures/qel5writer.h"
#include "fixtures/scratchdir.h"
#include "scenario/codereader.h"
#include "scenario/expressionevaluator.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> allocations{0};

} // namespace

// Counts every allocation of the process, so that a benchmark can report how many one
// evaluation makes. (GCC takes the malloc and free below for a mismatch with new and delete
// once they are inlined into each other.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace quaven::fixtures;

constexpr std::int64_t kEvaluations = 1'000'000;

// A scenario with a game record {a i32, s objref, d double} and the given code.
class Scenario {
public:
    explicit Scenario(const Script& script) {
        path_ = dir_.file("vm.qel5");
        auto p = [](std::uint8_t id) { return TypeDesc::primitive(id); };
        Qel5Writer()
            .charChunk(932, 932, 932)
            .dtde({{"I8", p(0)},
                   {"I32", p(2)},
                   {"Game", TypeDesc::record({{"a", p(2)}, {"s", p(6)}, {"d", p(5)}})},
                   {"Sys", TypeDesc::record({{"count", p(2)}})}})
            .vari(2, 3)
            .code(script.build())
            .ends()
            .writeFile(path_);
        reader_ = std::make_shared<nov::QelReader>();
        if (!reader_->read(path_)) {
            std::abort();
        }
        variables_ = std::make_unique<nov::VariableManager>(reader_);
        code_ = std::make_unique<nov::CodeReader>(*reader_, *variables_);
    }
    ~Scenario() {
        code_.reset();
        variables_.reset();
    }
    nov::CodeReader& code() { return *code_; }

private:
    ScratchDir dir_{"bench-vm"};
    std::string path_;
    std::shared_ptr<nov::QelReader> reader_;
    std::unique_ptr<nov::VariableManager> variables_;
    std::unique_ptr<nov::CodeReader> code_;
};

template <class Evaluate>
void evaluateMillion(benchmark::State& state, Scenario& scenario, Evaluate evaluate) {
    std::uint64_t made = 0;
    for (auto _ : state) {
        std::uint64_t before = allocations.load(std::memory_order_relaxed);
        for (std::int64_t i = 0; i < kEvaluations; ++i) {
            evaluate(scenario.code());
        }
        made += allocations.load(std::memory_order_relaxed) - before;
    }
    std::int64_t total = state.iterations() * kEvaluations;
    state.counters["ns/evaluation"] = benchmark::Counter(
        static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    state.counters["allocations/evaluation"] =
        static_cast<double>(made) / static_cast<double>(total);
}

// A constant: the smallest argument there is.
void BM_EvaluateConstant(benchmark::State& state) {
    Scenario scenario(Script().expr(Expr().pushI32(7).halt()));
    evaluateMillion(state, scenario,
                    [](nov::CodeReader& code) { benchmark::DoNotOptimize(code.evaluateInt(0)); });
}
BENCHMARK(BM_EvaluateConstant)->Unit(benchmark::kMillisecond);

// A comparison on a game variable: game.a + 1 < 10.
void BM_EvaluateVariableComparison(benchmark::State& state) {
    Scenario scenario(Script().expr(Expr()
                                        .refPreset(0)
                                        .pushI32(0)
                                        .refRecordMember()
                                        .loadI32()
                                        .pushI32(1)
                                        .addI32()
                                        .pushI32(10)
                                        .ltI32()
                                        .halt()));
    evaluateMillion(state, scenario,
                    [](nov::CodeReader& code) { benchmark::DoNotOptimize(code.evaluateBool(0)); });
}
BENCHMARK(BM_EvaluateVariableComparison)->Unit(benchmark::kMillisecond);

// A variable reference, as store commands take it: a tracked reference per evaluation.
void BM_EvaluateReference(benchmark::State& state) {
    Scenario scenario(Script().expr(Expr().refPreset(0).pushI32(2).refRecordMember().halt()));
    evaluateMillion(state, scenario, [](nov::CodeReader& code) {
        drovm::ElementRef ref = code.evaluateReference(0);
        benchmark::DoNotOptimize(ref.object());
    });
}
BENCHMARK(BM_EvaluateReference)->Unit(benchmark::kMillisecond);

// A whole argument list of three entries read by tag, as a command handler reads it.
void BM_ReadArgumentList(benchmark::State& state) {
    Scenario scenario(Script().command(
        100, {arg(0, Expr().pushI32(640).halt()), arg(1, Expr().pushF64(0.5).halt()),
              arg(2, Expr().refPreset(0).pushI32(0).refRecordMember().loadI32().halt())}));
    evaluateMillion(state, scenario, [](nov::CodeReader& code) {
        code.setPosition(0);
        code.skipCodeUnit();
        code.readCommandId();
        std::int32_t sum = 0;
        for (std::uint8_t tag = code.readTag(); tag != 255; tag = code.readTag()) {
            sum += tag == 1 ? static_cast<std::int32_t>(code.evaluateReal()) : code.evaluateInt();
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_ReadArgumentList)->Unit(benchmark::kMillisecond);

// A runaway argument: an endless loop inside one expression, evaluated until the instruction
// budget stops it. Once with the cheapest instruction (a jump to itself) and once with a loop
// that reads, adds and stores a game variable, the dearest per instruction a scenario's argument
// is likely to run. The time per evaluation is what one runaway argument costs the player.
void runaway(benchmark::State& state, const Expr& loop) {
    Scenario scenario(Script().expr(loop));
    for (auto _ : state) {
        std::int32_t end = -1;
        benchmark::DoNotOptimize(scenario.code().evaluateInt(0, &end));
    }
    state.counters["instructions"] =
        static_cast<double>(nov::ExpressionEvaluator::kDefaultInstructionBudget);
}

void BM_RunawayArgumentJump(benchmark::State& state) {
    runaway(state, Expr().pushI32(1).label("loop").jump("loop"));
}
BENCHMARK(BM_RunawayArgumentJump)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RunawayArgumentWork(benchmark::State& state) {
    runaway(state, Expr()
                       .label("loop")
                       .refPreset(0)
                       .pushI32(0)
                       .refRecordMember()
                       .refPreset(0)
                       .pushI32(0)
                       .refRecordMember()
                       .loadI32()
                       .pushI32(1)
                       .addI32()
                       .storeI32()
                       .jump("loop"));
}
BENCHMARK(BM_RunawayArgumentWork)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
