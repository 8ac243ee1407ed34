#pragma once

#include <cstdint>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

class QelReader;

// Saved code positions: a position in the scenario code is saved relative to the nearest code
// label before it, with a window of the code bytes around it, so that it can be found again
// after the scenario was recompiled with changes.
//
// Record: label name (u32 length and bytes, empty without a label), i32 offset from the
// label's region start, u32 back, u32 fore, then back + fore bytes of code around the position.
//
// The scenario option map "CodePointer" sets the window ("ContextLenBack", "ContextLenFore",
// default 256 each) and how many bytes must match for a position to be taken without
// searching ("CompletelyMatchingLenBack" 2, "CompletelyMatchingLenFore" 4); each operation
// reads its two options once per process, at its first use.
void writeCodePointer(kelp::io::OutputStream& out, const QelReader& reader, std::int32_t position);

// The saved position in the current code. kelp::io::IOFormatException when the record is short
// or malformed or the position cannot be placed (including when finding it would take more
// work than a saved position may cost).
std::int32_t readCodePointer(kelp::io::InputStream& in, const QelReader& reader);

// Forgets the cached options, so that the next use reads them again (for tests).
void resetCodePointerOptions();

} // namespace nov
