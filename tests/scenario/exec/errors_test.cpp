// How the virtual machine reports and contains failures: every failure of an expression is
// logged once at level 2, empties the stack and leaves the reader at the expression's end.

#include "fixtures/mowriter.h"
#include "fixtures/vmevalseeds.h"
#include "platform/text/messagecatalog.h"
#include "scenario/exec/vmharness.h"
#include "scenario/formattranslation.h"
#include "scenario/vm/instructiontable.h"

#include <chrono>
#include <set>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// Every failure is logged as this untranslated format with the failure message in place of its %s.
const std::string kBecause = "Failed to evaluate expression in this scenario program.\nBecause: ";

struct ErrorCase {
    const char* message;
    Expr program;
};

// Each program fails with exactly the paired message; several have no halt, because the failure
// comes before one would be reached.
std::vector<ErrorCase> errorCases() {
    return {
        {"Invalid opecode.", Expr().pushI32(5).op(0x00).halt()},
        {"Invalid opecode.", Expr().op(0xc6)},
        {"Type mismatch.", Expr().pushI64(1).pushI32(1).addI32()},
        {"Type mismatch.", Expr().pushI32(1).pushI64(1).shlI64()},
        {"Type mismatch.", Expr().pushF64(1.0).jumpIfTo(0)},
        {"Type mismatch.", Expr().pushF32(1.0f).leaveFrame()},
        {"Short stack size.", Expr().pushI32(1).addI32()},
        {"Short stack size.", Expr().pushI32(1).jumpIfIndirect()},
        {"Short stack size.", Expr().pushZeros(2).popN(3)},
        {"Stack empty.", Expr().pop()},
        {"Out of stack index range.", Expr().loadLocal(5)},
        {"Out of stack index range.", Expr().storeLocal(0)},
        {"Local Frame Underflow.", Expr().leaveFrame()},
        {"Instruction buffer overrun.", Expr().jumpTo(0xffff)},
        {"Instruction buffer overrun.", Expr().jumpRelativeBy(-1000)},
        {"Instruction buffer overrun.", Expr().pushI32(-1).jumpIndirect()},
        {"Instruction buffer overrun.", Expr().pushConstArray(kI8, 100, "abc")},
        {"Invalid type index.", Expr().newObject(999)},
        {"Invalid type index.", Expr().pushI32(1).newArray(999)},
        {"Invalid newcount range.", Expr().pushI32(-1).newArray(kI32)},
        // Two arrays of 6 MiB cannot live at once.
        {"Out of memory.", Expr().pushI32(3 << 19).newArray(kI32).pushI32(3 << 19).newArray(kI32)},
        {"Invalid newcount range.", Expr().pushI32(0x7fffffff).newArray(kI32)},
        {"Invalid newcount range.", Expr().pushConstArray(kI8, 0xffffffff, "")},
        {"Invalid newcount range.", Expr().pushConstArray(kF64, 0x10000000, "")},
        {"Invalid newcount range.", Expr().pushString(kI8, "ab").pushI32(-1).resizeArray()},
        {"Cannot read a object reference from a instruction stream.",
         Expr().pushConstObject(kNode, i32(1) + u32(0))},
        {"Null object reference.", Expr().refPreset(3)},
        {"Null object reference.", Expr().pushNull().refObject().loadI32()},
        {"Null object reference", Expr().pushNull().pushI32(1).resizeArray()},
        {"Invalid preset object index.", Expr().pushPreset(4)},
        {"Invalid preset object index.", Expr().refPreset(200)},
        {"Not composition type.", Expr().refPreset(0).pushI32(0).refTupleMember()},
        {"Not composition type.", Expr().refPreset(0).pushI32(0).refArrayElement()},
        {"Not composition type.", Expr().presetMember(0, gA).refMember(0)},
        {"Invalid member index.", Expr().refPreset(0).pushI32(12).refRecordMember()},
        {"Invalid member index.", Expr().refPreset(0).pushI32(-1).refRecordMember()},
        {"Array index out of range.", Expr().presetMember(0, gArr).pushI32(3).refArrayElement()},
        {"Primitive type mismatch.", Expr().presetMember(0, gA).loadI8()},
        {"Primitive type mismatch.", Expr().refPreset(0).setMemberFlag(gA)},
        {"Not primitive type.", Expr().refPreset(0).loadI32()},
        {"Operand is not a array type.", Expr().pushPreset(0).pushNull().concatArrays()},
        {"Operand is not a array type.", Expr().pushPreset(0).pushI32(1).resizeArray()},
        {"Element type mismatched.",
         Expr().pushString(kI8, "a").pushString(kI16, "ab", 2).concatArrays()},
        {"Compared types mismatched.",
         Expr().pushString(kI8, "a").pushString(kI16, "ab", 2).compareArrays()},
        {"Element of array is not a primitive type.",
         Expr().pushI32(1).newArray(kNode).pushNull().compareArrays()},
        {"Uncomparable primitive type.", Expr().pushI32(1).newArray(kObj).dup().compareArrays()},
        {"Stack overflow.", Expr().label("loop").pushZeros(255).jump("loop")},
    };
}

// One test instance per ErrorCase.
class ErrorContainment : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorContainment, LogsOnceAndSkipsToTheExpressionEnd) {
    const ErrorCase& c = GetParam();
    // A byte after the expression, so that its end is not the end of the code.
    VmHarness vm(Script().expr(c.program).raw("\x01"));
    // Objects alive before the run, to check that the failed expression leaks nothing.
    std::int64_t objectsBefore = drovm::liveObjectCount();
    std::int32_t end = -1;
    // evaluateInt returns 0 on failure and stores through its second argument the position where
    // the expression ended.
    EXPECT_EQ(vm.code().evaluateInt(0, &end), 0);
    EXPECT_EQ(vm.errors(), std::vector<std::string>{kBecause + c.message});
    // The end is the byte just before the trailing byte, so the reader skipped the expression's
    // remaining bytes after the failure rather than stopping at the failing instruction.
    EXPECT_EQ(end, static_cast<std::int32_t>(vm.code().codeLength() - 1));
    // Whatever the failed expression made is released (what its releases left as possible
    // cycle roots with the next pass).
    drovm::collectCycles();
    EXPECT_EQ(drovm::liveObjectCount(), objectsBefore);
}

INSTANTIATE_TEST_SUITE_P(Vm, ErrorContainment, testing::ValuesIn(errorCases()));

TEST(ErrorContainmentTest, InvalidOpcodeReadsAsZeroAndTheNextArgumentIsEvaluated) {
    // Opcode 0x07 fails inside the first argument, while the second argument is valid.
    VmHarness vm(Script()
                     .command(40, {arg(0, Expr().pushI32(5).op(0x07).pushI32(6).halt()),
                                   arg(1, Expr().pushI32(7).halt())})
                     .end());
    nov::CodeReader& code = vm.code();
    ASSERT_EQ(code.peekCodeUnit(), 27u);
    code.skipCodeUnit();
    EXPECT_EQ(code.readCommandId(), 40);
    EXPECT_EQ(code.readTag(), 0);
    std::int32_t start = code.position();
    EXPECT_EQ(code.evaluateInt(), 0);
    // 12 bytes = pushI32(5) 5, the opcode 1, pushI32(6) 5, halt 1; the two-byte count comes before
    // them.
    EXPECT_EQ(code.position(), start + 2 + 12); // the count and the 12 bytes of the expression
    ASSERT_EQ(vm.errors().size(), 1u);
    EXPECT_TRUE(vm.errors()[0].ends_with("Invalid opecode.")) << vm.errors()[0];
    EXPECT_EQ(code.readTag(), 1);
    EXPECT_EQ(code.evaluateInt(), 7);
    EXPECT_EQ(code.readTag(), 255);
    EXPECT_EQ(code.peekCodeUnit(), 26u);
    // The second argument added no further log line.
    EXPECT_EQ(vm.errors().size(), 1u);
}

TEST(ErrorContainmentTest, StoresMadeBeforeTheFailureRemain) {
    VmHarness vm(
        Script().expr(Expr().presetMember(0, gA).pushI32(5).storeI32().pushI32(1).op(0x45).halt()));
    EXPECT_EQ(vm.code().evaluateInt(0), 0);
    EXPECT_EQ(vm.errors().size(), 1u);
    // The failure does not undo the earlier store.
    EXPECT_EQ(drovm::loadValue<std::int32_t>(vm.member(gA).elementInt32()), 5);
}

TEST(ErrorContainmentTest, EndlessBackwardJumpEndsWithinBoundedTime) {
    // The jump goes back to the label after the push, so nothing grows and only the instruction
    // budget ends the run.
    VmHarness vm(Script().expr(Expr().pushI32(1).label("loop").jump("loop")).end());
    auto started = std::chrono::steady_clock::now();
    std::int32_t end = -1;
    EXPECT_EQ(vm.code().evaluateInt(0, &end), 0);
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_LT(elapsed, std::chrono::seconds(30));
    EXPECT_EQ(vm.errors(), std::vector<std::string>{kBecause + "Instruction limit exceeded."});
    // The end is the two-byte count, the 5-byte pushI32 and the 5-byte jump.
    EXPECT_EQ(end, 2 + 5 + 5);
}

TEST(ErrorContainmentTest, BudgetCountsInstructions) {
    // The program is four instructions: two pushes, the add and halt.
    VmHarness vm(Script().expr(Expr().pushI32(1).pushI32(2).addI32().halt()));
    const auto& code = vm.code().code();
    for (std::uint64_t budget : {3u, 4u}) {
        // A fresh evaluator over the raw code bytes from position 0, so that its budget can be set
        // before run.
        nov::ExpressionEvaluator evaluator(vm.variables(), code.data(),
                                           static_cast<std::uint32_t>(code.size()), 0);
        evaluator.setInstructionBudget(budget);
        evaluator.run();
        // A budget of 3 stops before halt and the result is 0; a budget of 4 finishes with 1 + 2 =
        // 3.
        EXPECT_EQ(evaluator.integerResult(), budget == 4 ? 3 : 0) << budget;
    }
    // Only the run with budget 3 logged a failure.
    EXPECT_EQ(vm.errors().size(), 1u);
}

// An argument that pushes until the stack is full, as the fuzzer found them (a seed of the
// evaluator's corpus). The stack is as deep as an argument can need and no deeper, so the stack
// error comes after some 33 thousand instructions (milliseconds in a release build: bench_vm's
// BM_RunawayArgumentPush, and the corpus replay's list of slow inputs), long before the
// instruction budget, and the stack never holds 8 MiB. The next argument evaluates as usual.
TEST(ErrorContainmentTest, ArgumentThatFillsTheStackFailsEarlyAndSmall) {
    VmHarness vm(quaven::fixtures::vmEvalSeeds().at("push-loop.bin"));
    nov::CodeReader& code = vm.code();
    // Step over the escape unit to the command id and the first tag.
    code.skipCodeUnit();
    ASSERT_EQ(code.readCommandId(), 12);
    ASSERT_EQ(code.readTag(), 0);
    const auto& bytes = code.code();
    // Evaluated directly from the first argument's position so that the budget and the peak stack
    // size can be checked.
    nov::ExpressionEvaluator evaluator(vm.variables(), bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size()),
                                       static_cast<std::uint32_t>(code.position()));
    // Two instructions a value: a stack of a million values would need twenty times this.
    evaluator.setInstructionBudget(100'000);
    evaluator.run();
    EXPECT_EQ(vm.errors(), std::vector<std::string>{kBecause + "Stack overflow."});
    EXPECT_EQ(evaluator.integerResult(), 0);
    EXPECT_LT(evaluator.machine().peakStackBytes(), std::size_t{8} << 20);
    // The evaluator's position after the failure is the argument's end, so the reader resumes at
    // the next tag.
    code.setPosition(static_cast<std::int32_t>(evaluator.position()));
    EXPECT_EQ(code.readTag(), 1);
    EXPECT_EQ(code.evaluateInt(), 7);
    EXPECT_EQ(vm.errors().size(), 1u);
}

TEST(ErrorContainmentTest, CountThatIsNotThereIsContained) {
    // The code is a single byte, where an expression needs a two-byte count.
    VmHarness vm(std::string("\x05", 1));
    std::int32_t end = -1;
    EXPECT_EQ(vm.code().evaluateInt(0, &end), 0);
    // The end is clamped to the code's length, 1.
    EXPECT_EQ(end, 1);
    EXPECT_EQ(vm.errors(), std::vector<std::string>{kBecause + "Instruction buffer overrun."});
    // A negative start is beyond the code as well.
    EXPECT_EQ(vm.code().evaluateInt(-3, &end), 0);
    EXPECT_EQ(end, 1);
}

TEST(ErrorContainmentTest, RunningOffTheCodeEndsAtTheClampedEnd) {
    // The count claims more bytes than the code has.
    VmHarness vm(Script().expr(Expr().pushI32(1).length(40)));
    std::int32_t end = -1;
    EXPECT_EQ(vm.code().evaluateInt(0, &end), 0);
    // The end is clamped to the code's length: 2 count bytes plus the 5-byte push, 7.
    EXPECT_EQ(end, 7);
    EXPECT_EQ(vm.errors(), std::vector<std::string>{kBecause + "Instruction buffer overrun."});
}

TEST(ErrorContainmentTest, HaltAloneLeavesNothing) {
    VmHarness vm(Script().expr(Expr().halt()).raw("\x01\x02"));
    std::int32_t end = -1;
    EXPECT_EQ(vm.code().evaluateInt(0, &end), 0);
    // 2 count bytes plus the halt give an end of 3; the two trailing bytes are never read.
    EXPECT_EQ(end, 3);
    // An empty stack at halt gives 0 without logging anything.
    EXPECT_TRUE(vm.errors().empty());
}

TEST(DispatchTableTest, HasTheValidCodesAndNoOthers) {
    // The opcodes that must map to invalidOpcode; every other one must have a real handler.
    std::set<int> invalid;
    auto range = [&](int from, int to) {
        for (int c = from; c <= to; ++c) {
            invalid.insert(c);
        }
    };
    range(0x00, 0x07);
    range(0x1f, 0x1f);
    range(0x22, 0x22);
    range(0x27, 0x27);
    range(0x2b, 0x2f);
    range(0x45, 0x4f);
    range(0x5e, 0x77);
    range(0x7c, 0x7f);
    range(0xc6, 0xc7);
    range(0xe6, 0xfe);
    const drovm::DispatchTable& table = drovm::dispatchTable();
    int valid = 0;
    for (int c = 0; c < 256; ++c) {
        bool isInvalid = table[c] == &drovm::invalidOpcode;
        EXPECT_EQ(isInvalid, invalid.count(c) == 1) << std::hex << c;
        valid += isInvalid ? 0 : 1;
    }
    // The ranges add up to 8+1+1+1+5+11+26+4+2+25 = 84 invalid codes, and 256 - 84 = 172; 0xff is
    // among the valid codes.
    EXPECT_EQ(valid, 172);
    // The shared handlers.
    for (auto [a, b] :
         {std::pair{0x0a, 0x11}, {0x15, 0x19}, {0x16, 0x1a}, {0x32, 0x36}, {0x33, 0x37}}) {
        // Each pair of opcodes is dispatched to the same handler function.
        EXPECT_EQ(table[a], table[b]) << std::hex << a;
    }
}

// ---- the translated failure format

TEST(FormatTranslationTest, ComparesTheArgumentsConsumed) {
    struct Pair {
        const char* a;
        const char* b;
        bool same;
    };
    // The expected results: flags, width and precision (%5.2f against %f) and %i against %d count
    // as the same, and %% consumes nothing. A length modifier, a star width, %n, a lone % or an
    // unknown conversion makes the two formats differ.
    for (const Pair& p : std::vector<Pair>{
             {"%s", "%s", true},
             {"Because: %s", "Weil: %s.", true},
             {"%d%%", "%%%d", true},
             {"%5.2f", "%f", true},
             {"%i", "%d", true},
             {"no conversion", "keine", true},
             {"%s", "%d", false},
             {"%s", "%s %s", false},
             {"%s %s", "%s", false},
             {"%ld", "%d", false},
             {"%*d", "%d", false},
             {"%s", "%n", false},
             {"%s", "%", false},
             {"%s", "%y", false},
         }) {
        EXPECT_EQ(nov::sameConversions(p.a, p.b), p.same) << p.a << " / " << p.b;
    }
}

class TranslatedFailureTest : public testing::Test {
protected:
    // Resets the process-wide catalogue so that later tests log the untranslated text again.
    void TearDown() override { kelp::MessageCatalog::resetForTesting(); }

    void useCatalogue(const std::string& formatTranslation) {
        // An in-memory catalogue translating the failure format with the given text and the
        // invalid opcode message as "Bad code.".
        std::vector<std::uint8_t> bytes =
            MoWriter()
                .charset("UTF-8")
                .add("Failed to evaluate expression in this scenario program.\nBecause: %s",
                     formatTranslation)
                .add("Invalid opecode.", "Bad code.")
                .build();
        ASSERT_TRUE(kelp::MessageCatalog::loadDomainFromMemory("vmtest", std::move(bytes)));
        kelp::MessageCatalog::selectDomain("vmtest");
    }
    std::vector<std::string> failInvalidOpcode() {
        // The program fails on opcode 0x00, which logs one line through the catalogue.
        VmHarness vm(Script().expr(Expr().op(0x00)));
        vm.code().evaluateVoid(0);
        return vm.errors();
    }
};

TEST_F(TranslatedFailureTest, MatchingTranslationIsTheFormat) {
    useCatalogue("Expression failed: %s");
    // The translated format consumes one %s like the original, so it is used, with the translated
    // message in it.
    EXPECT_EQ(failInvalidOpcode(), std::vector<std::string>{"Expression failed: Bad code."});
}

TEST_F(TranslatedFailureTest, TranslationWithOtherConversionsIsNotUsed) {
    useCatalogue("Expression failed: %d %s");
    // The translation consumes %d before %s, so the original format is kept, yet the message
    // itself is still translated.
    EXPECT_EQ(failInvalidOpcode(), std::vector<std::string>{kBecause + "Bad code."});
}

} // namespace
