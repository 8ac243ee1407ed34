#pragma once

#include "platform/io/inputstream.h"
#include "platform/io/outputstream.h"

#include <cstdint>
#include <string>
#include <vector>

// Readers of little-endian fields. Each turns a short read into IOFormatException, so parsers
// read fields without checking counts.
namespace kelp::io {

std::uint8_t readU8(InputStream& in);
std::uint16_t readU16(InputStream& in);
std::uint32_t readU32(InputStream& in);
std::uint64_t readU64(InputStream& in);

// Skips exactly count bytes.
void skipExactly(InputStream& in, std::uint64_t count);

// Bytes up to a zero byte, which is consumed and not stored: readCString through block reads
// of one byte, readCStringByByte through the byte read.
std::string readCString(InputStream& in);
std::string readCStringByByte(InputStream& in);

// Exactly count bytes, zero bytes included. A count larger than what the stream says it can
// still deliver fails before anything is allocated.
std::string readFixedString(InputStream& in, std::uint32_t count);

// A u32 length, then that many bytes; a length above maximum fails before any byte of the
// string is read.
std::string readSizedString(InputStream& in, std::uint32_t maximum);

// Exactly count bytes into a new array, with the same checks as readFixedString.
std::vector<std::uint8_t> readBytes(InputStream& in, std::uint64_t count);

// Writes value as 8 little-endian bytes through one block write.
void writeU64(OutputStream& out, std::uint64_t value);

} // namespace kelp::io
