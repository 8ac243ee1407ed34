#pragma once

#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"

#include <cstdint>
#include <string_view>

// Little-endian field writers of the scenario side's records, through one block write each.
namespace nov {

inline void writeU8(kelp::io::OutputStream& out, std::uint8_t value) {
    out.write(&value, 1);
}

inline void writeU32(kelp::io::OutputStream& out, std::uint32_t value) {
    std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    out.write(bytes, 4);
}

inline void writeI32(kelp::io::OutputStream& out, std::int32_t value) {
    writeU32(out, static_cast<std::uint32_t>(value));
}

inline void writeBytes(kelp::io::OutputStream& out, std::string_view bytes) {
    if (!bytes.empty()) {
        out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
}

// A u32 length and the bytes.
inline void writeSizedString(kelp::io::OutputStream& out, std::string_view text) {
    writeU32(out, static_cast<std::uint32_t>(text.size()));
    writeBytes(out, text);
}

} // namespace nov
