/*
 * The reader's out-of-line parts: the overrun error and the bulk copy, which checks the length
 * before moving the cursor.
 */
#include "scenario/vm/instructionreader.h"

#include "scenario/vm/vmexception.h"

namespace drovm {

void InstructionReader::overrun() {
    throw VMException("Instruction buffer overrun.");
}

void InstructionReader::readBytes(std::uint8_t* target, std::uint32_t count) {
    need(count);
    // A default reader's cursor is null, and memcpy with a null pointer is undefined even for zero
    // bytes.
    if (count > 0) {
        std::memcpy(target, current_, count);
    }
    advance(count);
}

} // namespace drovm
