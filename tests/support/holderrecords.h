#pragma once

#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"

#include <string>

namespace quaven::test {

// A saved-state holder's record as bytes.
template <class Holder>
std::string saveRecord(Holder& holder) {
    kelp::io::ByteArrayOutputStream out;
    holder.save(out);
    return std::string(out.view());
}

// Loads the bytes as the holder's record; what load answers.
template <class Holder>
bool loadRecord(Holder& holder, const std::string& record) {
    kelp::io::MemoryInputStream in(record.data(), record.size());
    return holder.load(in);
}

} // namespace quaven::test
