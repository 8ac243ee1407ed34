/*
 * Decodes one LZ stream into a caller-supplied buffer. decompressLz builds an LzStream over input
 * and output, lets run() decode until the end token or the first failed check, and then reports
 * how far each cursor got. decompressLzExact also requires that the output be filled exactly.
 * run() is a single forward pass, so a stream that stops early still leaves the prefix it wrote in
 * the output.
 */
#include "image/lzdecoder.h"

#include <cstring>

namespace kelp::image {

namespace {

// The decoder: input and output cursors and the flag register, all kept in locals of run()
// (stores through the byte output pointer could otherwise alias members and force reloads).
// Every read and write is checked against its buffer; a failed check makes the stream
// malformed.
class LzStream {
public:
    LzStream(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
        : inStart_(in), inEnd_(in + inSize), outStart_(out), outEnd_(out + outSize), in_(in),
          out_(out) {}

    // Decodes until the end token (true) or a malformed token (false).
    bool run();

    // These are valid after run() returns, whether it succeeded or not. consumed counts flag words
    // as well as data bytes.
    size_t written() const { return size_t(out_ - outStart_); }
    size_t consumed() const { return size_t(in_ - inStart_); }

private:
    const uint8_t* const inStart_;
    const uint8_t* const inEnd_;
    uint8_t* const outStart_;
    uint8_t* const outEnd_;
    const uint8_t* in_;
    uint8_t* out_;
};

// Each token starts with flag bits: 1 is a literal, 0 0 is a short match of length 2, and 0 1 is a
// long match. Every exit goes through done, and only the end token sets ok.
bool LzStream::run() {
    const uint8_t* in = in_;
    uint8_t* out = out_;
    const uint8_t* const inEnd = inEnd_;
    uint8_t* const outStart = outStart_;
    uint8_t* const outEnd = outEnd_;
    // flags holds the current word shifted right, with the 0xFFFF0000 marker above it. Fifteen
    // shifts after a load still leave at least 0x1FFFE; the sixteenth leaves 0xFFFF and forces a
    // reload. Starting at 0 makes the first LZ_BIT read a word.
    uint32_t flags = 0;
    bool ok = false;

    // One flag bit into b; a new 16-bit word is read when the previous one is used up.
#define LZ_BIT(b)                                                                                  \
    do {                                                                                           \
        flags >>= 1;                                                                               \
        if (flags <= 0xFFFF) {                                                                     \
            if (inEnd - in < 2) {                                                                  \
                goto done;                                                                         \
            }                                                                                      \
            flags = 0xFFFF0000u | uint32_t(in[0]) | uint32_t(in[1]) << 8;                          \
            in += 2;                                                                               \
        }                                                                                          \
        (b) = flags & 1;                                                                           \
    } while (0)
    // One data byte into x.
#define LZ_BYTE(x)                                                                                 \
    do {                                                                                           \
        if (in == inEnd) {                                                                         \
            goto done;                                                                             \
        }                                                                                          \
        (x) = *in++;                                                                               \
    } while (0)

    for (;;) {
        unsigned b;
        LZ_BIT(b);
        if (b) {
            // Literal.
            if (in == inEnd || out == outEnd) {
                goto done;
            }
            *out++ = *in++;
            continue;
        }
        LZ_BIT(b);
        size_t distance;
        size_t length;
        if (b == 0) {
            // Short match of length 2, or the end token.
            unsigned x;
            LZ_BIT(b);
            if (b == 0) {
                LZ_BYTE(x);
                if (x == 0xFF) {
                    ok = true;
                    goto done;
                }
                // The distance is 1 to 255 (x = 4 means 5 bytes back). x = 0xFF, which would mean
                // 256, is the end token instead.
                distance = x + 1;
            } else {
                unsigned d10, d9, d8;
                // Three flag bits extend the byte above 256: bits 1, 0, 1 with x = 16 give 256 +
                // 1024 + 256 + 16 = 1552. The range is 256 to 2303.
                LZ_BIT(d10);
                LZ_BIT(d9);
                LZ_BIT(d8);
                LZ_BYTE(x);
                distance = 256 + d10 * 1024 + d9 * 512 + d8 * 256 + x;
            }
            length = 2;
        } else {
            // Long match. Distance: five classes covering 1 to 8192.
            unsigned h, stop;
            LZ_BIT(h);
            LZ_BIT(stop);
            size_t base;
            size_t high = h;
            // Each 0 stop bit moves up one class, and from the third class on it adds a high bit.
            // The classes start at 1, 513, 1025, 2049 and 4097 with 1, 1, 2, 3 and 4 high bits.
            // For example, h = 1, stop = 1 and x = 10 give 1 + 256 + 10 = 267.
            if (stop) {
                base = 1;
            } else {
                LZ_BIT(stop);
                if (stop) {
                    base = 513;
                } else {
                    unsigned g;
                    LZ_BIT(g);
                    high = high << 1 | g;
                    LZ_BIT(stop);
                    if (stop) {
                        base = 1025;
                    } else {
                        LZ_BIT(g);
                        high = high << 1 | g;
                        LZ_BIT(stop);
                        if (stop) {
                            base = 2049;
                        } else {
                            LZ_BIT(g);
                            high = high << 1 | g;
                            base = 4097;
                        }
                    }
                }
            }
            unsigned x;
            LZ_BYTE(x);
            distance = base + high * 256 + x;

            // Length: 3 to 272.
            length = 0;
            // The first 1 among up to four bits gives 3 to 6 (0 0 1 gives 5). After four 0 bits: 1
            // b gives 7 + b; 0 1 gives 17 plus a byte (17 to 272); 0 0 gives 9 plus three bits,
            // most significant first.
            for (size_t n = 3; n <= 6; ++n) {
                LZ_BIT(b);
                if (b) {
                    length = n;
                    break;
                }
            }
            if (length == 0) {
                LZ_BIT(b);
                if (b) {
                    LZ_BIT(b);
                    length = 7 + b;
                } else {
                    LZ_BIT(b);
                    if (b) {
                        unsigned y;
                        LZ_BYTE(y);
                        length = 17 + y;
                    } else {
                        unsigned v = 0;
                        for (int i = 0; i < 3; ++i) {
                            LZ_BIT(b);
                            v = v << 1 | b;
                        }
                        length = 9 + v;
                    }
                }
            }
        }
        // Copy from distance bytes back, front to back, so that a distance shorter than the
        // length repeats the bytes just written.
        if (distance > size_t(out - outStart) || length > size_t(outEnd - out)) {
            // The distance may reach the first byte written, so distance 1 right after the first
            // literal is valid.
            goto done;
        }
        const uint8_t* from = out - distance;
        // With overlap, the byte loop reads what it has just written: after "a", distance 1 and
        // length 5 give "aaaaa". memcpy does not allow such overlapping ranges.
        if (distance >= length) {
            std::memcpy(out, from, length);
            out += length;
        } else {
            for (size_t i = 0; i < length; ++i) {
                *out++ = *from++;
            }
        }
    }
#undef LZ_BIT
#undef LZ_BYTE

done:
    in_ = in;
    out_ = out;
    return ok;
}

} // namespace

bool decompressLz(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                  size_t* written, size_t* consumed) {
    LzStream s(input, inputSize, output, outputSize);
    const bool ok = s.run();
    if (written != nullptr) {
        *written = s.written();
    }
    if (consumed != nullptr) {
        *consumed = s.consumed();
    }
    return ok;
}

// Writing past outputSize already fails inside run(). The size check here rejects a stream that
// ends short of outputSize.
bool decompressLzExact(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize) {
    size_t written = 0;
    return decompressLz(input, inputSize, output, outputSize, &written, nullptr) &&
           written == outputSize;
}

} // namespace kelp::image
