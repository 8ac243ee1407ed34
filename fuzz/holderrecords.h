#pragma once

// Fuzz input as the save record of a saved-state holder, read as a game load reads it.
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/contextholder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quaven::fuzz {

// Resets the holder (a refused reset is a fault), then loads the bytes as its record; false
// when the record is refused or malformed.
inline bool loadHolderRecord(nov::ContextHolder& holder, const std::uint8_t* data,
                             std::size_t size) {
    if (!holder.reset()) {
        std::abort();
    }
    kelp::io::MemoryInputStream in(data, size);
    try {
        return holder.load(in) && holder.afterLoad();
    } catch (const kelp::io::IOException&) {
        return false;
    }
}

// Saves the holder's state; that record must load back.
inline void saveAndLoadBack(nov::ContextHolder& holder) {
    kelp::io::ByteArrayOutputStream out;
    holder.save(out);
    if (!loadHolderRecord(holder, out.data(), out.size())) {
        std::abort();
    }
}

} // namespace quaven::fuzz
