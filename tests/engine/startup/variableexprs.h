#pragma once

// Expressions the start-up scenarios share: a real constant, and the variables most of them
// count with: the game variable "a" (member 0 of the game record) and the system variable "b"
// (member 0 of the system record, which loads and rewinds do not touch).

#include "fixtures/bytecode.h"

#include <cstdint>

namespace quaven::test::startup {

inline fixtures::Expr real(double v) {
    return fixtures::Expr().pushF64(v).halt();
}
inline fixtures::Expr setA(std::int32_t v) {
    return fixtures::Expr().presetMember(0, 0).pushI32(v).storeI32().halt();
}
inline fixtures::Expr addOneToB() {
    return fixtures::Expr()
        .presetMember(1, 0)
        .presetMember(1, 0)
        .loadI32()
        .pushI32(1)
        .addI32()
        .storeI32()
        .halt();
}
inline fixtures::Expr bAbove(std::int32_t v) {
    return fixtures::Expr().presetMember(1, 0).loadI32().pushI32(v).gtI32().halt();
}

} // namespace quaven::test::startup
