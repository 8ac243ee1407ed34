#pragma once

#include <array>
#include <cstdint>

// The instruction set of the virtual machine: one handler per opcode byte, looked up in a
// table of 256 entries. The codes that are not instructions raise "Invalid opecode.".
namespace drovm {

class Machine;

using InstructionHandler = void (*)(Machine&);
using DispatchTable = std::array<InstructionHandler, 256>;

const DispatchTable& dispatchTable();

// The handler of every code that is not an instruction.
void invalidOpcode(Machine& machine);

// The families, each filling in its own codes.
void installControlInstructions(DispatchTable& table);
void installObjectInstructions(DispatchTable& table);
void installArithmeticInstructions(DispatchTable& table);

} // namespace drovm
