// Evaluation of small command arguments in the virtual machine: one million evaluations per
// run, with the heap allocations made per evaluation counted; runaway arguments; and what
// leaving an auto-variable frame costs.
#include "fixtures/bytecode.h"
#include "fixtures/qel5writer.h"
#include "fixtures/ringnearbudget.h"
#include "fixtures/scratchdir.h"
#include "platform/text/logsink.h"
#include "scenario/codereader.h"
#include "scenario/expressionevaluator.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/typemanager.h"

#include <algorithm>
#include <atomic>
#include <ctime>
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

using Types = std::vector<std::pair<std::string, TypeDesc>>;

TypeDesc p(std::uint8_t id) {
    return TypeDesc::primitive(id);
}

// A scenario with the given types (by default a game record {a i32, s objref, d double}) and
// code.
class Scenario {
public:
    explicit Scenario(const Script& script,
                      const Types& types = {
                          {"I8", p(0)},
                          {"I32", p(2)},
                          {"Game", TypeDesc::record({{"a", p(2)}, {"s", p(6)}, {"d", p(5)}})},
                          {"Sys", TypeDesc::record({{"count", p(2)}})}}) {
        path_ = dir_.file("vm.qel5");
        Qel5Writer()
            .charChunk(932, 932, 932)
            .dtde(types)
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
    nov::VariableManager& variables() { return *variables_; }

private:
    ScratchDir dir_{"bench-vm"};
    std::string path_;
    std::shared_ptr<nov::QelReader> reader_;
    std::unique_ptr<nov::VariableManager> variables_;
    std::unique_ptr<nov::CodeReader> code_;
};

// A counter of the nanoseconds each of count things took (the run's time shared among them).
benchmark::Counter nsEach(std::int64_t count) {
    return benchmark::Counter(static_cast<double>(count),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                              benchmark::Counter::kIs1000);
}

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
    state.counters["ns/evaluation"] = nsEach(total);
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

// An argument that pushes a value on every turn of its loop until the stack is full, as the
// fuzzer found them: what it costs, from a fresh stack, before the stack error ends it.
void BM_RunawayArgumentPush(benchmark::State& state) {
    // The failure's report is the player's business, not the evaluation's.
    const kelp::core::MessageBoxSink boxes =
        kelp::core::setMessageBoxSink([](const std::string&) {});
    const kelp::core::DebugStringSink debug =
        kelp::core::setDebugStringSink([](const std::string&) {});
    Scenario scenario(Script().expr(Expr().label("loop").pushI32(1).jump("loop")));
    const std::vector<std::uint8_t>& code = scenario.code().code();
    std::size_t peak = 0;
    for (auto _ : state) {
        nov::ExpressionEvaluator evaluator(scenario.variables(), code.data(),
                                           static_cast<std::uint32_t>(code.size()), 0);
        evaluator.run();
        benchmark::DoNotOptimize(evaluator.integerResult());
        peak = evaluator.machine().peakStackBytes();
    }
    state.counters["peak stack MiB"] = static_cast<double>(peak) / (1 << 20);
    kelp::core::setMessageBoxSink(boxes);
    kelp::core::setDebugStringSink(debug);
}
BENCHMARK(BM_RunawayArgumentPush)->Unit(benchmark::kMillisecond);

// ---- leaving frames
//
// A subroutine with a reference parameter: the calculation commands push a frame whose member
// refers to a game variable, run the subroutine's code, and pop the frame. Types: Game {a i32,
// head objref, names objref}, Node {next objref, v i32}, Frame {param elemref}, Plain {x i32,
// y i32}. LocalFrame {param elemref, node objref} is a subroutine's frame with a local,
// ArrayFrame {param elemref, names objref} one that keeps the game's array of names.
enum FrameBenchType : std::uint32_t {
    kFbGame = 2,
    kFbNode = 4,
    kFbFrame = 5,
    kFbPlain = 6,
    kFbLocalFrame = 7,
    kFbArrayFrame = 8
};

Types frameBenchTypes() {
    return {{"I8", p(0)},
            {"I32", p(2)},
            {"Game", TypeDesc::record({{"a", p(2)}, {"head", p(6)}, {"names", p(6)}})},
            {"Sys", TypeDesc::record({{"count", p(2)}})},
            {"Node", TypeDesc::record({{"next", p(6)}, {"v", p(2)}})},
            {"Frame", TypeDesc::record({{"param", p(7)}})},
            {"Plain", TypeDesc::record({{"x", p(2)}, {"y", p(2)}})},
            {"LocalFrame", TypeDesc::record({{"param", p(7)}, {"node", p(6)}})},
            {"ArrayFrame", TypeDesc::record({{"param", p(7)}, {"names", p(6)}})}};
}

const drovm::RecordType& recordOf(const drovm::Object* object) {
    return static_cast<const drovm::RecordType&>(*object->type());
}

// Puts count nodes in front of the game's list.
void prependNodes(nov::VariableManager& variables, std::int64_t count) {
    drovm::Object* game = variables.gameRoot();
    std::uint8_t* head = game->data() + recordOf(game).memberOffset(1);
    const drovm::TypePtr& node = variables.typeManager()->typeAt(kFbNode);
    for (std::int64_t i = 0; i < count; ++i) {
        drovm::ObjectPtr next = drovm::newObject(node);
        drovm::assignObjectSlot(next->data(), drovm::loadObjectPointer(head));
        drovm::assignObjectSlot(head, next.get());
    }
}

// Frames entered and left one after the other, each time with a reference to the game variable
// "a" in its parameter (withReference) or with a plain frame that holds no references, its pop a
// plain release. The game root reaches the given number of objects (a list of nodes).
void popFrames(benchmark::State& state, bool withReference) {
    Scenario scenario(Script().end(), frameBenchTypes());
    nov::VariableManager& variables = scenario.variables();
    prependNodes(variables, state.range(0));
    drovm::Object* game = variables.gameRoot();
    const drovm::RecordType& gameType = recordOf(game);
    const drovm::RefValue a{game, static_cast<std::int32_t>(gameType.memberOffset(0)),
                            gameType.memberType(0).get()};
    for (auto _ : state) {
        if (withReference) {
            variables.pushAutoFrame(kFbFrame);
            drovm::assignRefSlot(variables.topFrame()->data(), a);
        } else {
            variables.pushAutoFrame(kFbPlain);
            drovm::storeValue<std::int32_t>(variables.topFrame()->data(), 1);
        }
        variables.popAutoFrame();
    }
    if (drovm::liveObjectCount() < state.range(0)) {
        state.SkipWithError("the game's objects went");
    }
    state.counters["objects"] = static_cast<double>(state.range(0));
}

// A frame whose reference parameter points into the game variables, left with this many objects
// reachable from the game root: the time per push and pop should not depend on them.
void BM_FramePopIntoGame(benchmark::State& state) {
    popFrames(state, true);
}
BENCHMARK(BM_FramePopIntoGame)->Arg(10)->Arg(100000);

// The same frames without references: their pop is a plain release.
void BM_FramePopWithoutReferences(benchmark::State& state) {
    popFrames(state, false);
}
BENCHMARK(BM_FramePopWithoutReferences)->Arg(10)->Arg(100000);

// A list of this many entries built through a subroutine with a reference parameter, as a
// scenario's loop would: per entry a frame is pushed, the call stores a reference to the game
// variable "head" into the frame's parameter, the subroutine puts a new node in front of the list
// through that reference, and the frame is popped. The time per list should grow linearly with
// its length. With a local, the subroutine keeps the new node in its frame as well, so that the
// popped frame reaches the whole list.
void buildListThroughReferenceCall(benchmark::State& state, bool local) {
    Script script;
    // The call: param = ref game.head.
    script.label("call").expr(Expr().presetMember(2, 0).presetMember(0, 1).storeRef().halt());
    // The subroutine: node = new Node; node.next = *param; *param = node.
    if (local) {
        Expr body;
        body.presetMember(2, 1).newObject(kFbNode).storeObject();
        body.presetMember(2, 1).loadObject().refObject().pushI32(0).refRecordMember();
        body.presetMember(2, 0).loadRef().loadObject().storeObject();
        body.presetMember(2, 0).loadRef().presetMember(2, 1).loadObject().storeObject().halt();
        script.label("body").expr(body);
    } else {
        script.label("body").expr(Expr()
                                      .presetMember(2, 0)
                                      .loadRef()
                                      .newObject(kFbNode)
                                      .dup()
                                      .refObject()
                                      .pushI32(0)
                                      .refRecordMember()
                                      .loadLocal(0)
                                      .loadObject()
                                      .storeObject()
                                      .storeObject()
                                      .halt());
    }
    const std::uint32_t frameType = local ? kFbLocalFrame : kFbFrame;
    Scenario scenario(script, frameBenchTypes());
    const auto call = static_cast<std::int32_t>(script.positionOf("call"));
    const auto body = static_cast<std::int32_t>(script.positionOf("body"));
    nov::VariableManager& variables = scenario.variables();
    nov::CodeReader& code = scenario.code();
    const std::int64_t entries = state.range(0);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < entries; ++i) {
            variables.pushAutoFrame(frameType);
            code.evaluateVoid(call);
            code.evaluateVoid(body);
            variables.popAutoFrame();
        }
        state.PauseTiming();
        std::int64_t length = 0;
        drovm::Object* game = variables.gameRoot();
        for (drovm::Object* node =
                 drovm::loadObjectPointer(game->data() + recordOf(game).memberOffset(1));
             node != nullptr; node = drovm::loadObjectPointer(node->data())) {
            ++length;
        }
        if (length != entries) {
            state.SkipWithError("the list is not as long as the loop");
            break;
        }
        variables.resetGameVariables();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["ns/entry"] = nsEach(state.iterations() * entries);
}

void BM_ListThroughReferenceCall(benchmark::State& state) {
    buildListThroughReferenceCall(state, false);
}
BENCHMARK(BM_ListThroughReferenceCall)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ListThroughReferenceCallWithLocal(benchmark::State& state) {
    buildListThroughReferenceCall(state, true);
}
BENCHMARK(BM_ListThroughReferenceCallWithLocal)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// ---- frames and the game's arrays
//
// The game variable "names" holds an array of count strings; returns it.
drovm::Object* makeNames(nov::VariableManager& variables, std::int64_t count) {
    const drovm::TypePtr element = std::make_shared<drovm::PrimitiveType>(drovm::kObjectRef);
    drovm::ObjectPtr names =
        drovm::newObject(drovm::makeArrayType(element, static_cast<std::int32_t>(count)));
    const drovm::StringContext& strings = variables.stringContext();
    for (std::int64_t i = 0; i < count; ++i) {
        drovm::ObjectPtr name = drovm::makeStringObject("name", strings);
        drovm::assignObjectSlot(names->data() + i * 8, name.get());
    }
    drovm::Object* game = variables.gameRoot();
    drovm::assignObjectSlot(game->data() + recordOf(game).memberOffset(2), names.get());
    return names.get();
}

// A reference to element index of the array of names.
drovm::RefValue nameAt(drovm::Object* names, std::int64_t index) {
    const auto& type = static_cast<const drovm::ArrayType&>(*names->type());
    return {names, static_cast<std::int32_t>(index * 8), type.elementType().get()};
}

// Frames entered and left one after the other, each keeping the game's array of this many
// strings and a reference to one of them in its members: ten thousand pops a run, with the
// passes over the possible cycle roots that they bring. The time per pop should not depend on
// the array's length.
void BM_FramePopIntoGameArray(benchmark::State& state) {
    constexpr std::int64_t kPops = 10000;
    Scenario scenario(Script().end(), frameBenchTypes());
    nov::VariableManager& variables = scenario.variables();
    drovm::Object* names = makeNames(variables, state.range(0));
    for (auto _ : state) {
        for (std::int64_t i = 0; i < kPops; ++i) {
            variables.pushAutoFrame(kFbArrayFrame);
            drovm::Object* frame = variables.topFrame();
            const drovm::RecordType& type = recordOf(frame);
            drovm::assignObjectSlot(frame->data() + type.memberOffset(1), names);
            drovm::assignRefSlot(frame->data() + type.memberOffset(0),
                                 nameAt(names, i % state.range(0)));
            variables.popAutoFrame();
        }
    }
    if (names->refCount() < 1 || drovm::liveObjectCount() < state.range(0)) {
        state.SkipWithError("the game's objects went");
    }
    state.counters["ns/pop"] = nsEach(state.iterations() * kPops);
}
BENCHMARK(BM_FramePopIntoGameArray)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);

// A subroutine with a reference parameter called for every element of the game's array of this
// many strings, as "f(ref names[i])" in a loop: the call stores the reference, the subroutine
// stores the string it finds back through it. The time per call should not depend on the
// array's length.
void BM_ReferenceWalkThroughArray(benchmark::State& state) {
    Script script;
    script.label("body").expr(Expr()
                                  .presetMember(2, 0)
                                  .loadRef()
                                  .presetMember(2, 0)
                                  .loadRef()
                                  .loadObject()
                                  .storeObject()
                                  .halt());
    Scenario scenario(script, frameBenchTypes());
    const auto body = static_cast<std::int32_t>(script.positionOf("body"));
    nov::VariableManager& variables = scenario.variables();
    nov::CodeReader& code = scenario.code();
    const std::int64_t count = state.range(0);
    drovm::Object* names = makeNames(variables, count);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < count; ++i) {
            variables.pushAutoFrame(kFbFrame);
            drovm::assignRefSlot(variables.topFrame()->data(), nameAt(names, i));
            code.evaluateVoid(body);
            variables.popAutoFrame();
        }
    }
    if (drovm::loadObjectPointer(names->data() + (count - 1) * 8) == nullptr) {
        state.SkipWithError("the names went");
    }
    state.counters["ns/call"] = nsEach(state.iterations() * count);
}
BENCHMARK(BM_ReferenceWalkThroughArray)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The processor time this thread has used, in milliseconds (time the thread waited for a
// processor does not count).
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Calls of a subroutine that builds a list of nodes nodes of its own (in its local) and returns,
// a hundred thousand of them; with names, each call also reads the game's array of that many
// strings once. The counters: the peak of the live objects' bytes above the start, and the
// longest call (in the thread's processor time).
void callFramesWithOwnList(benchmark::State& state, std::int64_t nodes, std::int64_t names) {
    constexpr std::int64_t kCalls = 100000;
    Script script;
    script.label("body").expr(Expr()
                                  .presetMember(2, 1)
                                  .newObject(kFbNode)
                                  .dup()
                                  .refObject()
                                  .pushI32(0)
                                  .refRecordMember()
                                  .loadLocal(0)
                                  .loadObject()
                                  .storeObject()
                                  .storeObject()
                                  .halt());
    script.label("read").expr(Expr().presetMember(0, 2).loadObject().halt());
    Scenario scenario(script, frameBenchTypes());
    const auto body = static_cast<std::int32_t>(script.positionOf("body"));
    const auto read = static_cast<std::int32_t>(script.positionOf("read"));
    nov::VariableManager& variables = scenario.variables();
    nov::CodeReader& code = scenario.code();
    if (names > 0) {
        makeNames(variables, names);
        drovm::collectCycles();
    }
    const std::int64_t start = drovm::liveObjectBytes();
    std::int64_t peak = 0;
    double longest = 0;
    for (auto _ : state) {
        for (std::int64_t call = 0; call < kCalls; ++call) {
            const double begin = threadCpuMs();
            variables.pushAutoFrame(kFbLocalFrame);
            for (std::int64_t i = 0; i < nodes; ++i) {
                code.evaluateVoid(body);
                peak = std::max(peak, drovm::liveObjectBytes() - start);
            }
            if (names > 0) {
                code.evaluateVoid(read);
            }
            variables.popAutoFrame();
            longest = std::max(longest, threadCpuMs() - begin);
        }
    }
    state.counters["peak_live_bytes"] = static_cast<double>(peak);
    state.counters["longest_call_ms"] = longest;
    state.counters["ns/call"] = nsEach(state.iterations() * kCalls);
}

// A list of this many nodes a call: the peak should stay a few frames' worth above the start.
void BM_FrameWithOwnList(benchmark::State& state) {
    callFramesWithOwnList(state, state.range(0), 0);
}
BENCHMARK(BM_FrameWithOwnList)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same with a hundred nodes a call beside a read of the game's array of this many strings:
// the read makes the array a possible cycle root whose pass walks every string, while the lists
// go at each pop. The peak and the longest call should be those of BM_FrameWithOwnList, whatever
// the array's length.
void BM_FrameWithOwnListBesideWideArray(benchmark::State& state) {
    callFramesWithOwnList(state, 100, state.range(0));
}
BENCHMARK(BM_FrameWithOwnListBesideWideArray)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A game array of this many null object references read once a step, and a ring of two objects
// dropped each step: the passes that the rings bring walk the array's slots, null or not, and the
// bound counts them all, so that the time per step does not depend on the array's length.
void BM_TouchedNullArray(benchmark::State& state) {
    constexpr std::int64_t kSteps = 1000000;
    Script script;
    script.label("read").expr(Expr().presetMember(0, 2).loadObject().halt());
    Scenario scenario(script, frameBenchTypes());
    const auto read = static_cast<std::int32_t>(script.positionOf("read"));
    nov::VariableManager& variables = scenario.variables();
    nov::CodeReader& code = scenario.code();
    {
        const drovm::TypePtr element = std::make_shared<drovm::PrimitiveType>(drovm::kObjectRef);
        drovm::ObjectPtr nulls = drovm::newObject(
            drovm::makeArrayType(element, static_cast<std::int32_t>(state.range(0))));
        drovm::Object* game = variables.gameRoot();
        drovm::assignObjectSlot(game->data() + recordOf(game).memberOffset(2), nulls.get());
    }
    const drovm::TypePtr& node = variables.typeManager()->typeAt(kFbNode);
    const std::int64_t start = drovm::liveObjectBytes();
    for (auto _ : state) {
        for (std::int64_t step = 0; step < kSteps; ++step) {
            {
                drovm::ObjectPtr a = drovm::newObject(node);
                drovm::ObjectPtr b = drovm::newObject(node);
                drovm::assignObjectSlot(a->data(), b.get());
                drovm::assignObjectSlot(b->data(), a.get());
            }
            // The evaluation's end is a safe point.
            code.evaluateVoid(read);
        }
    }
    drovm::collectCycles();
    if (drovm::liveObjectBytes() != start) {
        state.SkipWithError("rings were left after the last pass");
    }
    state.counters["ns/step"] = nsEach(state.iterations() * kSteps);
}
BENCHMARK(BM_TouchedNullArray)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A call near the memory budget that cannot allocate: it reads the game's array of names (half
// a million strings, which the last pass walked) and asks for 2 MiB of bytes, with this many
// bytes of room. Refused ("Out of memory.") at once, without a pass over everything live for
// the one possible root that came since: the call costs the same with 300 bytes of room as with
// 1 MiB.
void BM_CallNearTheBudget(benchmark::State& state) {
    const kelp::core::MessageBoxSink boxes =
        kelp::core::setMessageBoxSink([](const std::string&) {});
    const kelp::core::DebugStringSink debug =
        kelp::core::setDebugStringSink([](const std::string&) {});
    Script script;
    script.label("call").expr(
        Expr().presetMember(0, 2).loadObject().pushI32(2 << 20).newArray(0).halt());
    {
        Scenario scenario(script, frameBenchTypes());
        const auto call = static_cast<std::int32_t>(script.positionOf("call"));
        nov::VariableManager& variables = scenario.variables();
        nov::CodeReader& code = scenario.code();
        makeNames(variables, 500000);
        // The rest of the budget but the room, in one array of bytes.
        const std::int64_t fill = drovm::kMaxLiveObjectBytes - drovm::liveObjectBytes() -
                                  state.range(0) - 64;
        drovm::ObjectPtr bytes = drovm::newObject(drovm::makeArrayType(
            std::make_shared<drovm::PrimitiveType>(drovm::kInt8), static_cast<std::int32_t>(fill)));
        drovm::Object* game = variables.gameRoot();
        drovm::assignObjectSlot(game->data() + recordOf(game).memberOffset(1), bytes.get());
        bytes.reset();
        drovm::collectCycles();
        for (auto _ : state) {
            code.evaluateVoid(call);
        }
        state.counters["room"] = static_cast<double>(state.range(0));
    }
    kelp::core::setMessageBoxSink(boxes);
    kelp::core::setDebugStringSink(debug);
}
BENCHMARK(BM_CallNearTheBudget)->Arg(1 << 20)->Arg(300);

// The game state filled to within 4 bytes of the budget beside a live list of this many nodes
// (which the last pass walked), a ring of this many nodes cut loose, then evaluations of code
// that makes one node and drops it until one succeeds. Refused ("Out of memory.") until a pass
// at a refusal frees the ring: the counter is the most refusals any cut cost, at most 64, and
// the time is that of the evaluations from the cut to the first that succeeds.
void BM_AllocationAfterARingIsCutNearTheBudget(benchmark::State& state) {
    namespace nb = quaven::fixtures::nearbudget;
    const kelp::core::MessageBoxSink boxes =
        kelp::core::setMessageBoxSink([](const std::string&) {});
    const kelp::core::DebugStringSink debug =
        kelp::core::setDebugStringSink([](const std::string&) {});
    Script script;
    script.label("allocate").expr(nb::allocateNode());
    {
        Scenario scenario(script, nb::types());
        const auto allocate = static_cast<std::int32_t>(script.positionOf("allocate"));
        nov::VariableManager& variables = scenario.variables();
        nov::CodeReader& code = scenario.code();
        nb::Shape shape;
        shape.ringNodes = static_cast<std::int32_t>(state.range(0));
        shape.listNodes = static_cast<std::int32_t>(state.range(1));
        drovm::Object* game = variables.gameRoot();
        std::uint8_t* made = game->data() + recordOf(game).memberOffset(nb::kMade);
        std::int64_t most = 0;
        for (auto _ : state) {
            state.PauseTiming();
            nb::fillAndCut(variables, shape);
            const std::int64_t withRing = drovm::liveObjectCount();
            const std::int32_t before = drovm::loadValue<std::int32_t>(made);
            state.ResumeTiming();
            std::int64_t refusals = 0;
            while (drovm::loadValue<std::int32_t>(made) == before && refusals <= 100000) {
                code.evaluateVoid(allocate);
                refusals += drovm::loadValue<std::int32_t>(made) == before ? 1 : 0;
            }
            state.PauseTiming();
            most = std::max(most, refusals);
            if (drovm::liveObjectCount() > withRing - shape.ringNodes) {
                state.SkipWithError("the ring was not freed");
                break;
            }
            nb::dropFill(variables);
            state.ResumeTiming();
        }
        state.counters["refusals_before_success"] = static_cast<double>(most);
    }
    kelp::core::setMessageBoxSink(boxes);
    kelp::core::setDebugStringSink(debug);
}
BENCHMARK(BM_AllocationAfterARingIsCutNearTheBudget)
    ->ArgNames({"ring", "list"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100, 100000})
    ->Args({1000, 100000})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
