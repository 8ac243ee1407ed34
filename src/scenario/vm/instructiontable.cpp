/*
 * Builds the opcode table: every entry starts as the invalid-opcode handler, then each family
 * overwrites its own codes.
 */
#include "scenario/vm/instructiontable.h"

#include "scenario/vm/vmexception.h"

namespace drovm {

void invalidOpcode(Machine& /*machine*/) {
    throw VMException("Invalid opecode.");
}

namespace {

DispatchTable buildTable() {
    DispatchTable table;
    table.fill(invalidOpcode);
    installControlInstructions(table);
    installObjectInstructions(table);
    installArithmeticInstructions(table);
    return table;
}

} // namespace

const DispatchTable& dispatchTable() {
    // Built once, on the first call, and shared by every later call.
    static const DispatchTable table = buildTable();
    return table;
}

} // namespace drovm
