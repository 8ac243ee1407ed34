/*
 * Adapts a kelp::io::InputStream into the byte source that the object graph reader pulls from.
 * Fixed-size values and sized strings are forwarded to the kelp::io stream readers. Raw byte
 * blocks are read in chunks, and a short read raises IOFormatException.
 */
#pragma once

#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/vm/objectreader.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace nov {

// The graph reader's byte source over a kelp::io::InputStream.
class ObjectReaderKelpIOStreamBase : public drovm::ObjectReaderBinaryStream {
public:
    explicit ObjectReaderKelpIOStreamBase(kelp::io::InputStream& in) : in_(in) {}

    std::uint8_t readU8() override { return kelp::io::readU8(in_); }
    std::uint32_t readU32() override { return kelp::io::readU32(in_); }
    std::uint64_t readU64() override { return kelp::io::readU64(in_); }
    void readBytes(void* buffer, std::uint64_t count) override {
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (count > 0) {
            // Each chunk is at most 1 GiB, so its count fits the u32 that is passed to read.
            auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 1u << 30));
            if (in_.read(out, chunk) != chunk) {
                throw kelp::io::IOFormatException();
            }
            out += chunk;
            count -= chunk;
        }
    }
    std::string readString(std::uint32_t maximum) override {
        return kelp::io::readSizedString(in_, maximum);
    }

    // The stream's own remaining size is passed through unchanged.
    std::optional<std::uint64_t> bytesLeft() const override { return in_.remainingSize(); }

private:
    kelp::io::InputStream& in_;
};

} // namespace nov
