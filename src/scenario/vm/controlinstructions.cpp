// Jumps, calls and returns, scalar constants, stack rearrangement, local frames and halt.
// Operands are read first, then the stack is tested and popped, then the reader moves.

#include "scenario/vm/instructiontable.h"
#include "scenario/vm/machine.h"

#include <utility>

namespace drovm {

namespace {

// Pops a tag-0 value (a condition, a target or a return position).
std::int32_t popInt(Machine& m) {
    // Conditions, jump targets and return positions all pass through here, so each must carry the
    // Int32 tag.
    m.requireDepth(1);
    Machine::expectTag(m.top(), kTagInt32);
    std::int32_t value = m.top().i32;
    m.dropTop();
    return value;
}

void pushInt(Machine& m, std::int32_t value) {
    // Only i32 is written; the tag is whatever push gives the new slot. popInt later expects that
    // tag to be Int32.
    m.push().i32 = value;
}

void jump(Machine& m) {
    std::uint32_t target = m.reader().readU32();
    m.reader().seek(target);
}

void jumpRelative(Machine& m) {
    std::uint32_t d = m.reader().readU32();
    // The offset counts from the position after the 4-byte operand and wraps modulo 2^32, so a
    // large d jumps backward. At position 104, d = 0xFFFFFFF0 seeks to 88.
    m.reader().seek(m.reader().position() + d);
}

// Also `return`.
void jumpIndirect(Machine& m) {
    // This also serves return (0x11): it pops the position that call or callRelative pushed and
    // seeks there.
    std::int32_t target = popInt(m);
    m.reader().seek(static_cast<std::uint32_t>(target));
}

void jumpIf(Machine& m) {
    std::uint32_t target = m.reader().readU32();
    // The operand is read before the condition is popped, so a branch not taken still moves past
    // its 4 bytes.
    if (popInt(m) != 0) {
        m.reader().seek(target);
    }
}

void jumpIfRelative(Machine& m) {
    std::uint32_t d = m.reader().readU32();
    std::uint32_t after = m.reader().position();
    if (popInt(m) != 0) {
        m.reader().seek(after + d);
    }
}

void jumpIfIndirect(Machine& m) {
    m.requireDepth(2);
    Machine::expectTag(m.top(), kTagInt32);
    Machine::expectTag(m.under(), kTagInt32);
    // The target is on top and the condition sits under it, so a program pushes the condition
    // first, then the target. Both are popped whether or not the jump is taken.
    std::uint32_t target = static_cast<std::uint32_t>(m.top().i32);
    std::int32_t condition = m.under().i32;
    m.dropTop();
    m.dropTop();
    if (condition != 0) {
        m.reader().seek(target);
    }
}

void call(Machine& m) {
    std::uint32_t target = m.reader().readU32();
    // The return position is the one after the operand, which is where return resumes.
    pushInt(m, static_cast<std::int32_t>(m.reader().position()));
    m.reader().seek(target);
}

void callRelative(Machine& m) {
    std::uint32_t d = m.reader().readU32();
    std::uint32_t r = m.reader().position();
    pushInt(m, static_cast<std::int32_t>(r));
    m.reader().seek(r + d);
}

void callIndirect(Machine& m) {
    m.requireDepth(1);
    StackValue& top = m.top();
    Machine::expectTag(top, kTagInt32);
    std::uint32_t target = static_cast<std::uint32_t>(top.i32);
    // The slot that held the target is reused for the return position, so the depth does not
    // change.
    top.i32 = static_cast<std::int32_t>(m.reader().position());
    m.reader().seek(target);
}

void pushRelativeAddress(Machine& m) {
    std::uint32_t d = m.reader().readU32();
    pushInt(m, static_cast<std::int32_t>(m.reader().position() + d));
}

void pushI8(Machine& m) {
    // pushI8 sign-extends, so the byte 0xFF pushes -1; pushU8 zero-extends the same byte to 255.
    pushInt(m, static_cast<std::int8_t>(m.reader().readU8()));
}

void pushI16(Machine& m) {
    pushInt(m, static_cast<std::int16_t>(m.reader().readU16()));
}

// Also `pushU32`.
void pushI32(Machine& m) {
    // pushU32 shares this handler. The bits are kept, so 0xFFFFFFFF arrives as -1.
    pushInt(m, static_cast<std::int32_t>(m.reader().readU32()));
}

// Also `pushU64`.
void pushI64(Machine& m) {
    std::int64_t value = static_cast<std::int64_t>(m.reader().readU64());
    StackValue& slot = m.push();
    slot.tag = kTagInt64;
    slot.i64 = value;
}

void pushU8(Machine& m) {
    pushInt(m, m.reader().readU8());
}

void pushU16(Machine& m) {
    pushInt(m, m.reader().readU16());
}

void pushF32(Machine& m) {
    float value = m.reader().readF32();
    StackValue& slot = m.push();
    slot.tag = kTagFloat;
    slot.f32 = value;
}

void pushF64(Machine& m) {
    double value = m.reader().readF64();
    StackValue& slot = m.push();
    slot.tag = kTagDouble;
    slot.f64 = value;
}

void dup(Machine& m) {
    m.requireDepth(1);
    m.pushCopyOf(m.depth() - 1);
}

void swap(Machine& m) {
    m.requireDepth(2);
    std::swap(m.top(), m.under());
}

void pop(Machine& m) {
    m.pop();
}

void popN(Machine& m) {
    std::uint8_t n = m.reader().readU8();
    // n comes from one byte, so popN removes 0 to 255 values.
    m.popValues(n);
}

void pushZero(Machine& m) {
    m.push();
}

void pushZeros(Machine& m) {
    std::uint8_t n = m.reader().readU8();
    for (unsigned i = 0; i < n; ++i) {
        m.push();
    }
}

void enterFrame(Machine& m) {
    m.enterFrame();
}

void leaveFrame(Machine& m) {
    m.leaveFrame();
}

void loadLocal(Machine& m) {
    std::int8_t k = static_cast<std::int8_t>(m.reader().readU8());
    // k is signed, so locals lie from 128 below frameBase to 127 above it. The unsigned sum wraps,
    // so k = -2 addresses frameBase - 2.
    m.pushCopyOf(m.frameBase + static_cast<std::uint32_t>(static_cast<std::int32_t>(k)));
}

void storeLocal(Machine& m) {
    std::int8_t k = static_cast<std::int8_t>(m.reader().readU8());
    std::uint32_t topIndex = m.depth() - 1;
    m.checkIndex(topIndex);
    std::uint32_t target = m.frameBase + static_cast<std::uint32_t>(static_cast<std::int32_t>(k));
    m.checkIndex(target);
    // When the target is the top's own slot, there is nothing to copy; dropTop then discards the
    // value.
    if (target != topIndex) {
        Machine::assign(m.at(target), m.at(topIndex));
    }
    m.dropTop();
}

void halt(Machine& m) {
    // Only the stop flag is set; the reader does not move.
    m.stop = 1;
}

} // namespace

void installControlInstructions(DispatchTable& t) {
    t[0x08] = jump;
    t[0x09] = jumpRelative;
    t[0x0a] = jumpIndirect;
    t[0x0b] = jumpIf;
    t[0x0c] = jumpIfRelative;
    t[0x0d] = jumpIfIndirect;
    t[0x0e] = call;
    t[0x0f] = callRelative;
    t[0x10] = callIndirect;
    // return has its own opcode but shares jumpIndirect. 0x19 and 0x1a below share the signed push
    // handlers, since the bits are the same.
    t[0x11] = jumpIndirect; // return
    t[0x12] = pushRelativeAddress;
    t[0x13] = pushI8;
    t[0x14] = pushI16;
    t[0x15] = pushI32;
    t[0x16] = pushI64;
    t[0x17] = pushU8;
    t[0x18] = pushU16;
    t[0x19] = pushI32; // pushU32
    t[0x1a] = pushI64; // pushU64
    t[0x1b] = pushF32;
    t[0x1c] = pushF64;
    t[0x50] = dup;
    t[0x51] = swap;
    t[0x52] = pop;
    t[0x53] = popN;
    t[0x54] = pushZero;
    t[0x55] = pushZeros;
    t[0x56] = enterFrame;
    t[0x57] = leaveFrame;
    t[0x58] = loadLocal;
    t[0x59] = storeLocal;
    t[0xff] = halt;
}

} // namespace drovm
