// Arithmetic, bit operations, shifts, comparisons, tests and conversions on the scalar tags,
// and identity tests of object and element references. Every instruction names the tag of its
// operands; nothing converts implicitly.
//
// Integer arithmetic wraps around. Division and remainder never trap: a zero divisor gives 0,
// and the most negative value divided by -1 wraps to itself with remainder 0. Floats convert to
// integers by truncation, saturating at the target's limits (a NaN gives 0).

#include "scenario/vm/instructiontable.h"
#include "scenario/vm/machine.h"
#include "scenario/vm/numeric.h"

#include <limits>
#include <type_traits>

namespace drovm {

namespace {

using I32 = std::int32_t;
using U32 = std::uint32_t;
using I64 = std::int64_t;
using U64 = std::uint64_t;

// ---- access to a slot by tag

template <std::int32_t Tag>
struct TagType;
// TagType maps each scalar tag to its C++ type and to the StackValue field that holds it. binary
// and unary call get only after expectTag has checked the slot, so get never reads a field that
// the slot's tag does not name.
template <>
struct TagType<kTagInt32> {
    using T = I32;
    static T get(const StackValue& v) { return v.i32; }
};
template <>
struct TagType<kTagInt64> {
    using T = I64;
    static T get(const StackValue& v) { return v.i64; }
};
template <>
struct TagType<kTagFloat> {
    using T = float;
    static T get(const StackValue& v) { return v.f32; }
};
template <>
struct TagType<kTagDouble> {
    using T = double;
    static T get(const StackValue& v) { return v.f64; }
};

// Writes a scalar result into a slot that holds a scalar (nothing to release).
void put(StackValue& slot, I32 value) {
    // The tag comes from the C++ type of the result, not from the operands, so a handler can
    // change a slot's tag. For example, eqF64 returns bool, which lands here as an Int32.
    slot.tag = kTagInt32;
    slot.i32 = value;
}
// Comparisons and zero tests store their bool as an Int32 1 or 0. That is the tag popInt and the
// conditional jumps expect.
void put(StackValue& slot, bool value) {
    put(slot, static_cast<I32>(value));
}
void put(StackValue& slot, I64 value) {
    slot.tag = kTagInt64;
    slot.i64 = value;
}
void put(StackValue& slot, float value) {
    slot.tag = kTagFloat;
    slot.f32 = value;
}
void put(StackValue& slot, double value) {
    slot.tag = kTagDouble;
    slot.f64 = value;
}

// left op right: right (the top), then left must have the tag; the result replaces left and
// right is popped. Both hold scalars, so nothing is released.
template <std::int32_t Tag, class F>
inline void binary(Machine& m, F op) {
    // requireDepth comes first so that top and under both refer to live slots. The top's tag is
    // checked before the one under it.
    m.requireDepth(2);
    StackValue& right = m.top();
    Machine::expectTag(right, Tag);
    StackValue& left = m.under();
    Machine::expectTag(left, Tag);
    // The result overwrites left in place, and dropTop then removes right. So a is the deeper
    // value: pushing 7, then 2, then running subI32 leaves 5.
    put(left, op(TagType<Tag>::get(left), TagType<Tag>::get(right)));
    m.dropTop();
}

// unary rewrites the top slot in place with the same tag rules as binary. f64ToI32 turns a Double
// slot into an Int32 slot at the same depth.
template <std::int32_t Tag, class F>
inline void unary(Machine& m, F op) {
    m.requireDepth(1);
    StackValue& top = m.top();
    Machine::expectTag(top, Tag);
    put(top, op(TagType<Tag>::get(top)));
}

// ---- integer helpers

I32 wrapAdd(I32 a, I32 b) {
    // The sum is computed in unsigned arithmetic, where overflow wraps modulo 2^32. INT32_MAX + 1
    // comes back as INT32_MIN, with no signed overflow.
    return static_cast<I32>(static_cast<U32>(a) + static_cast<U32>(b));
}
I64 wrapAdd(I64 a, I64 b) {
    return static_cast<I64>(static_cast<U64>(a) + static_cast<U64>(b));
}
I32 wrapSub(I32 a, I32 b) {
    return static_cast<I32>(static_cast<U32>(a) - static_cast<U32>(b));
}
I64 wrapSub(I64 a, I64 b) {
    return static_cast<I64>(static_cast<U64>(a) - static_cast<U64>(b));
}
I32 wrapMul(I32 a, I32 b) {
    return static_cast<I32>(static_cast<U32>(a) * static_cast<U32>(b));
}
I64 wrapMul(I64 a, I64 b) {
    return static_cast<I64>(static_cast<U64>(a) * static_cast<U64>(b));
}

// Negation that wraps (the most negative value stays itself).
template <class S>
S wrapNeg(S a) {
    using U = std::make_unsigned_t<S>;
    // The subtraction from zero happens in unsigned arithmetic. For INT32_MIN, 0u - 0x80000000u is
    // 0x80000000u, which converts back to INT32_MIN.
    return static_cast<S>(U{0} - static_cast<U>(a));
}

template <class S>
S signedDiv(S a, S b) {
    // A zero divisor yields 0 instead of dividing.
    if (b == 0) {
        return 0;
    }
    // MIN / -1 overflows in C++, so dividing by -1 is done as a wrapping negation instead. 7 / -1
    // gives -7, and INT32_MIN / -1 gives INT32_MIN.
    if (b == -1) {
        return wrapNeg(a);
    }
    // C++ division truncates toward zero: -7 / 2 gives -3.
    return a / b;
}

template <class S>
S signedRem(S a, S b) {
    // Any value modulo -1 is 0, and MIN % -1 is undefined in C++. Both cases therefore return 0
    // without dividing.
    if (b == 0 || b == -1) {
        return 0;
    }
    // The remainder takes the dividend's sign: -7 % 2 gives -1, and 7 % -2 gives 1.
    return a % b;
}

template <class S>
S unsignedDiv(S a, S b) {
    using U = std::make_unsigned_t<S>;
    // Both operands are read as unsigned bit patterns. divU32 of -1 (0xFFFFFFFF) by 2 gives
    // 2147483647, not 0.
    return b == 0 ? S{0} : static_cast<S>(static_cast<U>(a) / static_cast<U>(b));
}

template <class S>
S unsignedRem(S a, S b) {
    using U = std::make_unsigned_t<S>;
    // remU32 of -1 (0xFFFFFFFF) by 10 gives 5, where remI32 would give -1.
    return b == 0 ? S{0} : static_cast<S>(static_cast<U>(a) % static_cast<U>(b));
}

// ---- the instructions

#define BINARY(name, tag, expr)                                                                    \
    void name(Machine& m) {                                                                        \
        binary<tag>(m, [](TagType<tag>::T a, TagType<tag>::T b) { return expr; });                 \
    }
// Each UNARY line defines a handler whose result type picks the new tag. The isZero and isNonZero
// tests give an Int32 0 or 1, and the conversions give their target tag.
#define UNARY(name, tag, expr)                                                                     \
    void name(Machine& m) {                                                                        \
        unary<tag>(m, [](TagType<tag>::T a) { return expr; });                                     \
    }

// The integer add, sub and mul handlers go through the wrap helpers; the float ones use the plain
// operators. The 32-bit shifts mask the count to 0..31, so a shift by 33 acts as a shift by 1.
BINARY(addI32, kTagInt32, wrapAdd(a, b))
BINARY(addI64, kTagInt64, wrapAdd(a, b))
BINARY(addF32, kTagFloat, a + b)
BINARY(addF64, kTagDouble, a + b)
BINARY(subI32, kTagInt32, wrapSub(a, b))
BINARY(subI64, kTagInt64, wrapSub(a, b))
BINARY(subF32, kTagFloat, a - b)
BINARY(subF64, kTagDouble, a - b)
BINARY(mulI32, kTagInt32, wrapMul(a, b))
BINARY(mulI64, kTagInt64, wrapMul(a, b))
BINARY(mulF32, kTagFloat, a* b)
BINARY(mulF64, kTagDouble, a* b)
// With the guards above, `div` and `divOrZero` (and `rem` and `remOrZero`) agree.
BINARY(divI32, kTagInt32, signedDiv(a, b))
BINARY(divI64, kTagInt64, signedDiv(a, b))
BINARY(divF32, kTagFloat, a / b)
BINARY(divF64, kTagDouble, a / b)
BINARY(divU32, kTagInt32, unsignedDiv(a, b))
BINARY(divU64, kTagInt64, unsignedDiv(a, b))
BINARY(remI32, kTagInt32, signedRem(a, b))
BINARY(remI64, kTagInt64, signedRem(a, b))
BINARY(remU32, kTagInt32, unsignedRem(a, b))
BINARY(remU64, kTagInt64, unsignedRem(a, b))
BINARY(andI32, kTagInt32, a& b)
BINARY(andI64, kTagInt64, a& b)
BINARY(orI32, kTagInt32, a | b)
BINARY(orI64, kTagInt64, a | b)
BINARY(xorI32, kTagInt32, a ^ b)
BINARY(xorI64, kTagInt64, a ^ b)
BINARY(shlI32, kTagInt32, static_cast<I32>(static_cast<U32>(a) << (b & 31)))
BINARY(sarI32, kTagInt32, static_cast<I32>(a >> (b & 31)))
BINARY(shrI32, kTagInt32, static_cast<I32>(static_cast<U32>(a) >> (b & 31)))

BINARY(eqI32, kTagInt32, a == b)
BINARY(eqI64, kTagInt64, a == b)
BINARY(eqF32, kTagFloat, a == b)
BINARY(eqF64, kTagDouble, a == b)
BINARY(neI32, kTagInt32, a != b)
BINARY(neI64, kTagInt64, a != b)
BINARY(neF32, kTagFloat, a != b)
BINARY(neF64, kTagDouble, a != b)
BINARY(ltI32, kTagInt32, a < b)
BINARY(ltI64, kTagInt64, a < b)
BINARY(ltF32, kTagFloat, a < b)
BINARY(ltF64, kTagDouble, a < b)
BINARY(gtI32, kTagInt32, a > b)
BINARY(gtI64, kTagInt64, a > b)
BINARY(gtF32, kTagFloat, a > b)
BINARY(gtF64, kTagDouble, a > b)
BINARY(leI32, kTagInt32, a <= b)
BINARY(leI64, kTagInt64, a <= b)
BINARY(leF32, kTagFloat, a <= b)
BINARY(leF64, kTagDouble, a <= b)
BINARY(geI32, kTagInt32, a >= b)
BINARY(geI64, kTagInt64, a >= b)
BINARY(geF32, kTagFloat, a >= b)
BINARY(geF64, kTagDouble, a >= b)

UNARY(negI32, kTagInt32, wrapNeg(a))
UNARY(negI64, kTagInt64, wrapNeg(a))
UNARY(negF32, kTagFloat, -a)
UNARY(negF64, kTagDouble, -a)
UNARY(notI32, kTagInt32, ~a)
UNARY(notI64, kTagInt64, ~a)
UNARY(isZeroI32, kTagInt32, a == 0)
UNARY(isZeroI64, kTagInt64, a == 0)
UNARY(isZeroF32, kTagFloat, a == 0.0f)
UNARY(isZeroF64, kTagDouble, a == 0.0)
UNARY(isNonZeroI32, kTagInt32, a != 0)
UNARY(isNonZeroI64, kTagInt64, a != 0)
UNARY(isNonZeroF32, kTagFloat, !(a == 0.0f))
UNARY(isNonZeroF64, kTagDouble, !(a == 0.0))

UNARY(i64ToI32, kTagInt64, static_cast<I32>(a))
UNARY(f32ToI32, kTagFloat, saturatingTruncate<I32>(a))
UNARY(f64ToI32, kTagDouble, saturatingTruncate<I32>(a))
UNARY(i32ToI64, kTagInt32, static_cast<I64>(a))
UNARY(f32ToI64, kTagFloat, saturatingTruncate<I64>(a))
UNARY(f64ToI64, kTagDouble, saturatingTruncate<I64>(a))
UNARY(i32ToF32, kTagInt32, static_cast<float>(a))
UNARY(i64ToF32, kTagInt64, static_cast<float>(a))
UNARY(f64ToF32, kTagDouble, static_cast<float>(a))
UNARY(i32ToF64, kTagInt32, static_cast<double>(a))
UNARY(i64ToF64, kTagInt64, static_cast<double>(a))
UNARY(f32ToF64, kTagFloat, static_cast<double>(a))

#undef BINARY
#undef UNARY

// 64-bit shifts: an int64 left and an int32 count; only the count's low 8 bits count.
template <class F>
void shift64(Machine& m, F op) {
    // Unlike binary, the operands carry different tags: the count is an Int32, and the value under
    // it is an Int64.
    m.requireDepth(2);
    StackValue& right = m.top();
    Machine::expectTag(right, kTagInt32);
    StackValue& left = m.under();
    Machine::expectTag(left, kTagInt64);
    // The mask keeps 0..255 rather than 0..63, so counts from 64 up reach the c >= 64 branches
    // below. A count of 300 becomes 44 and shifts normally; a count of 100 takes the wide branch.
    unsigned count = static_cast<U32>(right.i32) & 0xff;
    // Only the value is rewritten; left keeps its Int64 tag.
    left.i64 = op(left.i64, count);
    m.dropTop();
}

void shlI64(Machine& m) {
    shift64(m, [](I64 a, unsigned c) {
        // Shifting by the type's width or more is undefined in C++, so such counts give 0. The
        // shift runs on the unsigned pattern, so bits that move into the sign position are well
        // defined.
        return c >= 64 ? I64{0} : static_cast<I64>(static_cast<U64>(a) << c);
    });
}

void sarI64(Machine& m) {
    // For counts of 64 or more, the result is what shifting in sign bits forever gives: -5 becomes
    // -1, and 5 becomes 0.
    shift64(m, [](I64 a, unsigned c) { return c >= 64 ? (a < 0 ? I64{-1} : I64{0}) : a >> c; });
}

void shrI64(Machine& m) {
    shift64(m, [](I64 a, unsigned c) {
        // The logical shift runs on the unsigned pattern and fills with zeros: -1 shifted right by
        // 60 gives 15.
        return c >= 64 ? I64{0} : static_cast<I64>(static_cast<U64>(a) >> c);
    });
}

// ---- references

template <bool Equal>
void compareObjects(Machine& m) {
    m.requireDepth(2);
    Machine::expectTag(m.top(), kTagObject);
    Machine::expectTag(m.under(), kTagObject);
    // Object identity is pointer equality alone; the contents are not compared.
    bool same = m.under().object == m.top().object;
    // Equal=true serves eq (0xae) and Equal=false serves ne (0xb4). With ne, two distinct objects
    // give 1.
    Machine::setInt32(m.under(), same == Equal);
    m.dropTop();
}

template <bool Equal>
void compareRefs(Machine& m) {
    m.requireDepth(2);
    const StackValue& right = m.top();
    Machine::expectTag(right, kTagRef);
    const StackValue& left = m.under();
    Machine::expectTag(left, kTagRef);
    // Two refs match when they name the same object and either that object is null, in which case
    // offset and type are not looked at, or their offsets match and both types are non-null and
    // equal by equals. A ref whose type is null never equals even itself.
    bool same =
        left.object == right.object &&
        (left.object == nullptr || (left.offset == right.offset && left.type != nullptr &&
                                    right.type != nullptr && left.type->equals(right.type)));
    Machine::setInt32(m.under(), same == Equal);
    m.dropTop();
}

template <std::int32_t Tag, bool Zero>
void testNull(Machine& m) {
    m.requireDepth(1);
    StackValue& top = m.top();
    Machine::expectTag(top, Tag);
    bool isNull = top.object == nullptr;
    // With Zero=true (0xd2, 0xd3) a null reference gives 1, mirroring isZero. With Zero=false
    // (0xd8, 0xd9) a non-null one gives 1, mirroring isNonZero.
    Machine::setInt32(top, isNull == Zero);
}

} // namespace

// Fills opcodes 0x80 to 0xe5. This function does not set 0xc6 or 0xc7.
void installArithmeticInstructions(DispatchTable& t) {
    t[0x80] = addI32;
    t[0x81] = addI64;
    t[0x82] = addF32;
    t[0x83] = addF64;
    t[0x84] = subI32;
    t[0x85] = subI64;
    t[0x86] = subF32;
    t[0x87] = subF64;
    t[0x88] = mulI32;
    t[0x89] = mulI64;
    t[0x8a] = mulF32;
    t[0x8b] = mulF64;
    t[0x8c] = divI32;
    t[0x8d] = divI64;
    t[0x8e] = divF32;
    t[0x8f] = divF64;
    t[0x90] = divU32;
    t[0x91] = divU64;
    t[0x92] = remI32;
    t[0x93] = remI64;
    t[0x94] = remU32;
    t[0x95] = remU64;
    // The OrZero opcodes share the plain division and remainder handlers, because signedDiv,
    // signedRem, unsignedDiv and unsignedRem already return 0 where a trap could occur.
    t[0x96] = divI32; // divOrZeroI32
    t[0x97] = divI64; // divOrZeroI64
    t[0x98] = divU32; // divOrZeroU32
    t[0x99] = divU64; // divOrZeroU64
    t[0x9a] = remI32; // remOrZeroI32
    t[0x9b] = remI64; // remOrZeroI64
    t[0x9c] = remU32; // remOrZeroU32
    t[0x9d] = remU64; // remOrZeroU64
    t[0x9e] = andI32;
    t[0x9f] = andI64;
    t[0xa0] = orI32;
    t[0xa1] = orI64;
    t[0xa2] = xorI32;
    t[0xa3] = xorI64;
    t[0xa4] = shlI32;
    t[0xa5] = shlI64;
    t[0xa6] = sarI32;
    t[0xa7] = sarI64;
    t[0xa8] = shrI32;
    t[0xa9] = shrI64;
    t[0xaa] = eqI32;
    t[0xab] = eqI64;
    t[0xac] = eqF32;
    t[0xad] = eqF64;
    // Object and element-ref equality sit in the eq row after the float forms; the ne row follows
    // the same order at 0xb4 and 0xb5.
    t[0xae] = compareObjects<true>;
    t[0xaf] = compareRefs<true>;
    t[0xb0] = neI32;
    t[0xb1] = neI64;
    t[0xb2] = neF32;
    t[0xb3] = neF64;
    t[0xb4] = compareObjects<false>;
    t[0xb5] = compareRefs<false>;
    t[0xb6] = ltI32;
    t[0xb7] = ltI64;
    t[0xb8] = ltF32;
    t[0xb9] = ltF64;
    t[0xba] = gtI32;
    t[0xbb] = gtI64;
    t[0xbc] = gtF32;
    t[0xbd] = gtF64;
    t[0xbe] = leI32;
    t[0xbf] = leI64;
    t[0xc0] = leF32;
    t[0xc1] = leF64;
    t[0xc2] = geI32;
    t[0xc3] = geI64;
    t[0xc4] = geF32;
    t[0xc5] = geF64;
    t[0xc8] = negI32;
    t[0xc9] = negI64;
    t[0xca] = negF32;
    t[0xcb] = negF64;
    t[0xcc] = notI32;
    t[0xcd] = notI64;
    t[0xce] = isZeroI32;
    t[0xcf] = isZeroI64;
    t[0xd0] = isZeroF32;
    t[0xd1] = isZeroF64;
    t[0xd2] = testNull<kTagObject, true>;
    t[0xd3] = testNull<kTagRef, true>;
    t[0xd4] = isNonZeroI32;
    t[0xd5] = isNonZeroI64;
    t[0xd6] = isNonZeroF32;
    t[0xd7] = isNonZeroF64;
    t[0xd8] = testNull<kTagObject, false>;
    t[0xd9] = testNull<kTagRef, false>;
    // The cast keeps the low 32 bits: 0x100000005 becomes 5, and 0xFFFFFFFF becomes -1.
    t[0xda] = i64ToI32;
    t[0xdb] = f32ToI32;
    t[0xdc] = f64ToI32;
    // The value is sign-extended, so -1 stays -1.
    t[0xdd] = i32ToI64;
    t[0xde] = f32ToI64;
    t[0xdf] = f64ToI64;
    t[0xe0] = i32ToF32;
    // Large magnitudes round to the nearest float: 16777217 becomes 16777216.
    t[0xe1] = i64ToF32;
    t[0xe2] = f64ToF32;
    t[0xe3] = i32ToF64;
    t[0xe4] = i64ToF64;
    t[0xe5] = f32ToF64;
}

} // namespace drovm
