/*
 * Turns stream reads into little-endian integers, zero-terminated and length-prefixed strings, and
 * byte arrays, raising IOFormatException whenever the stream delivers fewer bytes than the field
 * needs. The integer readers share one template that assembles the bytes from the last to the
 * first. The string and array readers share readExactly, which checks the stream's reported
 * remaining size and the container's max_size before allocating. It also turns allocation failures
 * into the same format exception, so a corrupt count never escapes as a different error type.
 */
#include "platform/io/streamreaders.h"

#include "platform/io/ioexception.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace kelp::io {

namespace {

template <typename T>
T readLittleEndian(InputStream& in) {
    std::uint8_t bytes[sizeof(T)];
    if (in.read(bytes, sizeof(T)) != sizeof(T)) {
        throw IOFormatException();
    }
    T value = 0;
    // Walks from the highest byte down, so bytes[0] lands in the lowest bits: the bytes 34 12 give
    // 0x1234.
    for (std::size_t i = sizeof(T); i-- > 0;) {
        value = static_cast<T>((value << 8) | bytes[i]);
    }
    return value;
}

// Reads exactly count bytes into out (a byte container), allocating room only for what the
// stream can deliver. When the stream knows no bound, large counts are read in growing chunks
// so that a false count costs no more memory than the data that is really there.
template <typename Bytes>
void readExactly(InputStream& in, std::uint64_t count, Bytes& out) {
    // With no known bound, a count of 5 MiB is read in targets of 1, 2 and 4 MiB, then capped at 5
    // MiB. A short read stops the loop, so a false count allocates at most about twice the data
    // really present.
    constexpr std::uint64_t kFirstChunk = std::uint64_t{1} << 20;
    // Each read call asks for at most this many bytes so that the request fits the 32-bit count
    // passed to read.
    constexpr std::uint32_t kMaxRead = 0x40000000;
    out.clear();
    if (count == 0) {
        return;
    }
    auto remaining = in.remainingSize();
    // A stream that knows its remaining size fails here, before any allocation, when the count
    // exceeds it.
    if (remaining && *remaining < count) {
        throw IOFormatException();
    }
    if (count > out.max_size()) {
        throw IOFormatException();
    }
    try {
        std::uint64_t target = (remaining || count <= kFirstChunk) ? count : kFirstChunk;
        std::uint64_t done = 0;
        while (done < count) {
            // Growing the container keeps the bytes already read; reading resumes at done.
            out.resize(static_cast<std::size_t>(target));
            while (done < target) {
                auto ask =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(target - done, kMaxRead));
                std::uint32_t got = in.read(reinterpret_cast<std::uint8_t*>(&out[0]) + done, ask);
                if (got != ask) {
                    throw IOFormatException();
                }
                done += got;
            }
            target = std::min(count, target * 2);
        }
    } catch (const std::bad_alloc&) {
        throw IOFormatException();
    } catch (const std::length_error&) {
        throw IOFormatException();
    }
}

} // namespace

std::uint8_t readU8(InputStream& in) {
    // read() gives a negative value when no byte is left.
    int c = in.read();
    if (c < 0) {
        throw IOFormatException();
    }
    return static_cast<std::uint8_t>(c);
}

std::uint16_t readU16(InputStream& in) {
    return readLittleEndian<std::uint16_t>(in);
}
std::uint32_t readU32(InputStream& in) {
    return readLittleEndian<std::uint32_t>(in);
}
std::uint64_t readU64(InputStream& in) {
    return readLittleEndian<std::uint64_t>(in);
}

void skipExactly(InputStream& in, std::uint64_t count) {
    // skip reports how many bytes it passed over; any shortfall is a format error.
    if (in.skip(count) != count) {
        throw IOFormatException();
    }
}

std::string readCString(InputStream& in) {
    std::string text;
    for (;;) {
        char c;
        if (in.read(&c, 1) != 1) {
            throw IOFormatException();
        }
        if (c == 0) {
            return text;
        }
        text.push_back(c);
    }
}

std::string readCStringByByte(InputStream& in) {
    std::string text;
    for (;;) {
        int c = in.read();
        if (c < 0) {
            throw IOFormatException();
        }
        if (c == 0) {
            return text;
        }
        text.push_back(static_cast<char>(c));
    }
}

std::string readFixedString(InputStream& in, std::uint32_t count) {
    std::string text;
    readExactly(in, count, text);
    return text;
}

std::string readSizedString(InputStream& in, std::uint32_t maximum) {
    std::uint32_t length = readU32(in);
    // The limit is checked before any byte of the string is read or allocated.
    if (length > maximum) {
        throw IOFormatException();
    }
    return readFixedString(in, length);
}

std::vector<std::uint8_t> readBytes(InputStream& in, std::uint64_t count) {
    std::vector<std::uint8_t> bytes;
    readExactly(in, count, bytes);
    return bytes;
}

void writeU64(OutputStream& out, std::uint64_t value) {
    std::uint8_t bytes[8];
    // Least significant byte first.
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    out.write(bytes, 8);
}

} // namespace kelp::io
