// The scalar results of the instruction set: each case is a small expression and the value it
// leaves on top of the stack (tag and exact bits).

#include "scenario/exec/vmharness.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// A stack tag and the value's raw bits, so that NaN, -0.0 and wrapped integers compare exactly.
struct Expected {
    std::int32_t tag;
    std::uint64_t bits;
};

// 32-bit values are zero-extended through uint32, matching bitsOf's Int32 branch.
Expected I32(std::int32_t v) {
    return {drovm::kTagInt32, static_cast<std::uint32_t>(v)};
}
Expected I64(std::int64_t v) {
    return {drovm::kTagInt64, static_cast<std::uint64_t>(v)};
}
Expected F32(float v) {
    return {drovm::kTagFloat, std::bit_cast<std::uint32_t>(v)};
}
Expected F64(double v) {
    return {drovm::kTagDouble, std::bit_cast<std::uint64_t>(v)};
}

// Reads the raw bits of a stack value in the same form the Expected helpers build; any tag other
// than the three listed reads as a double.
std::uint64_t bitsOf(const drovm::StackValue& v) {
    switch (v.tag) {
    case drovm::kTagInt32:
        return static_cast<std::uint32_t>(v.i32);
    case drovm::kTagInt64:
        return static_cast<std::uint64_t>(v.i64);
    case drovm::kTagFloat:
        return std::bit_cast<std::uint32_t>(v.f32);
    default:
        return std::bit_cast<std::uint64_t>(v.f64);
    }
}

struct Case {
    const char* name;
    Expr program;
    Expected expected;
};

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Expr i32s(std::int32_t a, std::int32_t b) {
    return Expr().pushI32(a).pushI32(b);
}
Expr i64s(std::int64_t a, std::int64_t b) {
    return Expr().pushI64(a).pushI64(b);
}
// A 64-bit value with an int32 shift count, the operand order the 64-bit shifts take.
Expr i64by(std::int64_t a, std::int32_t count) {
    return Expr().pushI64(a).pushI32(count);
}
Expr f32s(float a, float b) {
    return Expr().pushF32(a).pushF32(b);
}
Expr f64s(double a, double b) {
    return Expr().pushF64(a).pushF64(b);
}
// Stores value with store into game member m, then loads it back with load.
Expr roundTrip(std::int32_t m, Expr value, Expr& (Expr::*store)(), Expr& (Expr::*load)()) {
    // The reference to member m of preset 0 is pushed first.
    Expr e = Expr().presetMember(0, m);
    // The assembled value begins with its two-byte count, which is cut off so that only its
    // instructions are spliced in.
    e.raw(value.assemble().substr(2));
    (e.*store)();
    // A second reference to the same member is pushed for the load.
    e.presetMember(0, m);
    (e.*load)();
    return e;
}

// Each case names the behaviour it checks; the name also becomes the test's name.
std::vector<Case> cases() {
    return {
        // Wrap-around.
        {"addI32 wraps", i32s(kMax32, 1).addI32(), I32(kMin32)},
        {"subI32 wraps", i32s(kMin32, 1).subI32(), I32(kMax32)},
        {"mulI32 wraps", i32s(0x10000, 0x10000).mulI32(), I32(0)},
        {"addI64 wraps", i64s(kMax64, 1).addI64(), I64(kMin64)},
        {"mulI64 wraps", i64s(kMax64, 2).mulI64(), I64(-2)},
        {"negI32 of the minimum", Expr().pushI32(kMin32).negI32(), I32(kMin32)},
        {"negI64 of the minimum", Expr().pushI64(kMin64).negI64(), I64(kMin64)},
        {"notI32", Expr().pushI32(5).notI32(), I32(-6)},
        // Division and remainder.
        {"divI32 truncates", i32s(-7, 2).divI32(), I32(-3)},
        {"remI32 has the left sign", i32s(-7, 2).remI32(), I32(-1)},
        {"divU32 unsigned", i32s(-7, 2).divU32(), I32(2147483644)},
        {"remU32 unsigned", i32s(-7, 2).remU32(), I32(1)},
        {"divI64", i64s(-7, 2).divI64(), I64(-3)},
        {"divU64", i64s(-1, 2).divU64(), I64(kMax64)},
        {"divI32 by zero", i32s(5, 0).divI32(), I32(0)},
        {"remI32 by zero", i32s(5, 0).remI32(), I32(0)},
        {"divU64 by zero", i64s(5, 0).divU64(), I64(0)},
        {"remI64 by zero", i64s(5, 0).remI64(), I64(0)},
        {"divI32 minimum by -1", i32s(kMin32, -1).divI32(), I32(kMin32)},
        {"remI32 minimum by -1", i32s(kMin32, -1).remI32(), I32(0)},
        {"divI64 minimum by -1", i64s(kMin64, -1).divI64(), I64(kMin64)},
        {"remI64 minimum by -1", i64s(kMin64, -1).remI64(), I64(0)},
        {"divOrZeroI32 by zero", i32s(9, 0).divOrZeroI32(), I32(0)},
        {"divOrZeroI32", i32s(9, 2).divOrZeroI32(), I32(4)},
        {"remOrZeroU64 by zero", i64s(9, 0).remOrZeroU64(), I64(0)},
        {"remOrZeroU32", i32s(-1, 10).remOrZeroU32(), I32(5)},
        {"divF64 by zero", f64s(1.0, 0.0).divF64(), F64(kInf)},
        {"divF32 rounds to single", f32s(1.0f, 3.0f).divF32(), F32(1.0f / 3.0f)},
        // Bits and shifts wider than the value.
        {"andI64", i64s(0xff00, 0x0ff0).andI64(), I64(0x0f00)},
        {"xorI32", i32s(0x0f, 0xff).xorI32(), I32(0xf0)},
        {"shlI32 by 33", i32s(1, 33).shlI32(), I32(2)},
        {"shlI32 by 32", i32s(1, 32).shlI32(), I32(1)},
        {"sarI32", i32s(-8, 1).sarI32(), I32(-4)},
        {"shrI32", i32s(-1, 28).shrI32(), I32(15)},
        {"shlI64 by 64", i64by(1, 64).shlI64(), I64(0)},
        {"shlI64 by 256", i64by(1, 256).shlI64(), I64(1)},
        {"sarI64 by 200", i64by(-8, 200).sarI64(), I64(-1)},
        {"sarI64 positive by 200", i64by(8, 200).sarI64(), I64(0)},
        {"shrI64 by 63", i64by(-1, 63).shrI64(), I64(1)},
        {"shrI64 by 64", i64by(-1, 64).shrI64(), I64(0)},
        // Comparisons, NaN included.
        {"ltI64 signed", i64s(-1, 0).ltI64(), I32(1)},
        {"ltI32 signed", i32s(-1, 0).ltI32(), I32(1)},
        {"geI32", i32s(3, 3).geI32(), I32(1)},
        {"gtF64 with NaN", f64s(kNaN, 1.0).gtF64(), I32(0)},
        {"leF64 with NaN", f64s(1.0, kNaN).leF64(), I32(0)},
        {"eqF64 NaN with itself", f64s(kNaN, kNaN).eqF64(), I32(0)},
        {"neF32 NaN with itself", f32s(kNaNf, kNaNf).neF32(), I32(1)},
        {"eqF32 of the zeros", f32s(0.0f, -0.0f).eqF32(), I32(1)},
        {"isZeroF64 of -0.0", Expr().pushF64(-0.0).isZeroF64(), I32(1)},
        {"isZeroF64 of NaN", Expr().pushF64(kNaN).isZeroF64(), I32(0)},
        {"isNonZeroF32 of NaN", Expr().pushF32(kNaNf).isNonZeroF32(), I32(1)},
        {"isZeroI64", Expr().pushI64(0).isZeroI64(), I32(1)},
        {"negF64 of 0.0", Expr().pushF64(0.0).negF64(), F64(-0.0)},
        // Conversions.
        {"f64ToI32 truncates", Expr().pushF64(-2.7).f64ToI32(), I32(-2)},
        {"f32ToI32 truncates", Expr().pushF32(2.9f).f32ToI32(), I32(2)},
        {"f64ToI32 of NaN", Expr().pushF64(kNaN).f64ToI32(), I32(0)},
        {"f64ToI32 of 1e20", Expr().pushF64(1e20).f64ToI32(), I32(kMax32)},
        {"f64ToI32 of -1e20", Expr().pushF64(-1e20).f64ToI32(), I32(kMin32)},
        {"f64ToI32 of 2^31", Expr().pushF64(2147483648.0).f64ToI32(), I32(kMax32)},
        {"f64ToI32 just below 2^31", Expr().pushF64(2147483647.9).f64ToI32(), I32(kMax32)},
        {"f32ToI64 of NaN", Expr().pushF32(kNaNf).f32ToI64(), I64(0)},
        {"f64ToI64 of 1e30", Expr().pushF64(1e30).f64ToI64(), I64(kMax64)},
        {"f64ToI64 of -inf", Expr().pushF64(-kInf).f64ToI64(), I64(kMin64)},
        {"i64ToF32 rounds to even", Expr().pushI64(16777217).i64ToF32(), F32(16777216.0f)},
        {"i64ToF64 rounds", Expr().pushI64((std::int64_t{1} << 53) + 1).i64ToF64(),
         F64(9007199254740992.0)},
        {"f64ToF32 rounds", Expr().pushF64(0.1).f64ToF32(), F32(0.1f)},
        {"i64ToI32 keeps the low bits", Expr().pushI64(0x1'2345'6789).i64ToI32(), I32(0x23456789)},
        {"i32ToI64 sign-extends", Expr().pushI32(-1).i32ToI64(), I64(-1)},
        {"i32ToF64", Expr().pushI32(kMin32).i32ToF64(), F64(-2147483648.0)},
        {"f32ToF64 exact", Expr().pushF32(0.1f).f32ToF64(), F64(static_cast<double>(0.1f))},
        // Control flow and the stack.
        {"jumpIf with 0 falls through",
         Expr().pushI32(0).jumpIf("t").pushI32(1).halt().label("t").pushI32(2), I32(1)},
        {"jumpIf with 2 jumps",
         Expr().pushI32(2).jumpIf("t").pushI32(1).halt().label("t").pushI32(2), I32(2)},
        {"jumpIfRelative with 0 falls through",
         Expr().pushI32(0).jumpIfRelative("t").pushI32(1).halt().label("t").pushI32(2), I32(1)},
        {"jumpIfIndirect pops the target first",
         Expr().pushI32(1).pushAddress("t").jumpIfIndirect().pushI32(1).halt().label("t").pushI32(
             2),
         I32(2)},
        // Body from position 2: jump +6 to 13, push 111 at 7, halt at 12, jump -11 back to 7.
        {"jumpRelative backward by displacement",
         Expr().jumpRelativeBy(6).pushI32(111).halt().jumpRelativeBy(-11), I32(111)},
        {"pushRelativeAddress is after plus d", Expr().pushRelativeAddressBy(-7), I32(0)},
        {"pushRelativeAddress not clamped", Expr().pushRelativeAddressBy(1000), I32(1007)},
        {"callIndirect pushes the position after its opcode",
         Expr()
             .pushAddress("f")
             .callIndirect()
             .label("back")
             .pushI32(0)
             .halt()
             .label("f")
             .pushAddress("back")
             .eqI32(),
         I32(1)},
        {"callRelative pushes the position after its operand",
         Expr()
             .callRelative("f")
             .label("back")
             .pushI32(0)
             .halt()
             .label("f")
             .pushAddress("back")
             .eqI32(),
         I32(1)},
        // f(3, 4) = 7 with a frame: the arguments at -3 and -2, the result stored over the first.
        {"call, frame, locals and return",
         Expr()
             .pushI32(3)
             .pushI32(4)
             .call("f")
             .pop()
             .halt()
             .label("f")
             .enterFrame()
             .loadLocal(-3)
             .loadLocal(-2)
             .addI32()
             .storeLocal(-3)
             .leaveFrame()
             .ret(),
         I32(7)},
        {"loadLocal before any frame copies the bottom", Expr().pushI32(9).pushI32(8).loadLocal(0),
         I32(9)},
        {"loadLocal 0 is the saved frame base",
         Expr().pushI32(9).enterFrame().pushI32(5).enterFrame().loadLocal(0), I32(1)},
        {"loadLocal -1 is the value below the frame", Expr().pushI32(9).enterFrame().loadLocal(-1),
         I32(9)},
        {"leaveFrame restores the base",
         Expr().pushI32(9).enterFrame().pushZeros(3).leaveFrame().loadLocal(0), I32(9)},
        {"storeLocal into itself pops", Expr().pushI32(4).pushI32(5).storeLocal(1), I32(4)},
        {"pushZeros 255 and popN", Expr().pushI32(6).pushZeros(255).popN(255), I32(6)},
        {"popN 0 does nothing", Expr().pushI32(6).popN(0), I32(6)},
        {"swap", Expr().pushI32(1).pushI64(2).swap().pop(), I64(2)},
        {"dup", Expr().pushI32(21).dup().addI32(), I32(42)},
        // Constants.
        {"pushI8 sign-extends", Expr().pushI8(-128), I32(-128)},
        {"pushU8 zero-extends", Expr().pushU8(0x80), I32(128)},
        {"pushI16 of ffff", Expr().pushI16(-1), I32(-1)},
        {"pushU16 of ffff", Expr().pushU16(0xffff), I32(65535)},
        {"pushU32", Expr().pushU32(0xffffffff), I32(-1)},
        {"pushU64", Expr().pushU64(~std::uint64_t{0}), I64(-1)},
        // Stores and loads through element references.
        {"storeI8 of 300 stores 44",
         roundTrip(gB, Expr().pushI32(300), &Expr::storeI8, &Expr::loadI8), I32(44)},
        {"loadI8 of 0xff", roundTrip(gB, Expr().pushI32(255), &Expr::storeI8, &Expr::loadI8),
         I32(-1)},
        {"loadU8 of 0xff", roundTrip(gB, Expr().pushI32(255), &Expr::storeI8, &Expr::loadU8),
         I32(255)},
        {"storeI16 keeps the low 16 bits",
         roundTrip(gH, Expr().pushI32(0x18000), &Expr::storeI16, &Expr::loadI16), I32(-32768)},
        {"loadU16", roundTrip(gH, Expr().pushI32(-1), &Expr::storeI16, &Expr::loadU16), I32(65535)},
        {"storeI64", roundTrip(gL, Expr().pushI64(kMin64), &Expr::storeI64, &Expr::loadU64),
         I64(kMin64)},
        {"storeF32", roundTrip(gF, Expr().pushF32(1.5f), &Expr::storeF32, &Expr::loadF32),
         F32(1.5f)},
        {"storeF64", roundTrip(gD, Expr().pushF64(-0.0), &Expr::storeF64, &Expr::loadF64),
         F64(-0.0)},
        // Array comparison: strings are int8 arrays, compared by signed bytes.
        {"compareArrays ab < abc",
         Expr().pushString(kI8, "ab").pushString(kI8, "abc").compareArrays(), I32(-1)},
        {"compareArrays abc > ab",
         Expr().pushString(kI8, "abc").pushString(kI8, "ab").compareArrays(), I32(1)},
        {"compareArrays equal", Expr().pushString(kI8, "ab").pushString(kI8, "ab").compareArrays(),
         I32(0)},
        {"compareArrays byte 0x80 sorts first",
         Expr().pushString(kI8, "\x80").pushString(kI8, "a").compareArrays(), I32(-1)},
        {"compareArrays of two nulls", Expr().pushNull().pushNull().compareArrays(), I32(0)},
        {"compareArrays null before a", Expr().pushNull().pushString(kI8, "a").compareArrays(),
         I32(-1)},
        {"compareArrays NaN counts as equal",
         Expr().pushString(kF64, f64(kNaN), 8).pushString(kF64, f64(1.0), 8).compareArrays(),
         I32(0)},
        {"compareArrays int32 signed",
         Expr().pushString(kI32, i32(-1), 4).pushString(kI32, i32(1), 4).compareArrays(), I32(-1)},
    };
}

// One test instance per Case.
class InstructionResults : public testing::TestWithParam<Case> {};

TEST_P(InstructionResults, LeaveTheExpectedValue) {
    const Case& c = GetParam();
    // The case is const, so its program is copied before halt is appended.
    VmHarness vm(Script().expr(Expr(c.program).halt()));
    const auto& code = vm.code().code();
    // Runs an evaluator directly so that its machine's stack can be inspected after halt.
    nov::ExpressionEvaluator evaluator(vm.variables(), code.data(),
                                       static_cast<std::uint32_t>(code.size()), 0);
    evaluator.run();
    EXPECT_EQ(vm.errors(), std::vector<std::string>{});
    ASSERT_GE(evaluator.machine().depth(), 1u);
    const drovm::StackValue& top = evaluator.machine().top();
    EXPECT_EQ(top.tag, c.expected.tag);
    EXPECT_EQ(bitsOf(top), c.expected.bits) << std::hex << bitsOf(top);
}

// GoogleTest needs parameter names made of letters, digits and underscores, so every other
// character of a case name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Vm, InstructionResults, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (char ch : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

} // namespace
