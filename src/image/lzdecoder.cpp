#include "image/lzdecoder.h"

#include <cstring>

namespace kelp::image {

namespace {

// The decoder state: input and output cursors and the flag register. Every read and write is
// checked against its buffer; a failed check makes the stream malformed.
class LzStream {
public:
    LzStream(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
        : in_(in), inEnd_(in + inSize), inStart_(in), out_(out), outStart_(out),
          outEnd_(out + outSize) {}

    // One flag bit; false when a new flag word is needed and fewer than 2 input bytes remain.
    bool bit(unsigned& b) {
        flags_ >>= 1;
        if (flags_ <= 0xFFFF) {
            if (inEnd_ - in_ < 2) {
                return false;
            }
            flags_ = 0xFFFF0000u | uint32_t(in_[0]) | uint32_t(in_[1]) << 8;
            in_ += 2;
        }
        b = flags_ & 1;
        return true;
    }

    bool byte(unsigned& x) {
        if (in_ == inEnd_) {
            return false;
        }
        x = *in_++;
        return true;
    }

    bool literal() {
        if (in_ == inEnd_ || out_ == outEnd_) {
            return false;
        }
        *out_++ = *in_++;
        return true;
    }

    // Copies length bytes starting distance bytes back; overlapping copies repeat what was
    // just written.
    bool copy(size_t distance, size_t length) {
        if (distance > size_t(out_ - outStart_) || length > size_t(outEnd_ - out_)) {
            return false;
        }
        const uint8_t* from = out_ - distance;
        if (distance >= length) {
            std::memcpy(out_, from, length);
            out_ += length;
        } else {
            for (size_t i = 0; i < length; ++i) {
                *out_++ = *from++;
            }
        }
        return true;
    }

    size_t written() const { return size_t(out_ - outStart_); }
    size_t consumed() const { return size_t(in_ - inStart_); }

private:
    const uint8_t* in_;
    const uint8_t* inEnd_;
    const uint8_t* inStart_;
    uint8_t* out_;
    uint8_t* outStart_;
    uint8_t* outEnd_;
    uint32_t flags_ = 0;
};

// The length of a long match, read after its distance byte: 3 to 272.
bool longLength(LzStream& s, size_t& length) {
    unsigned b = 0;
    for (size_t n = 3; n <= 6; ++n) {
        if (!s.bit(b)) {
            return false;
        }
        if (b) {
            length = n;
            return true;
        }
    }
    // Four zero bits so far.
    if (!s.bit(b)) {
        return false;
    }
    if (b) {
        if (!s.bit(b)) {
            return false;
        }
        length = 7 + b;
        return true;
    }
    if (!s.bit(b)) {
        return false;
    }
    if (b) {
        unsigned y = 0;
        if (!s.byte(y)) {
            return false;
        }
        length = 17 + y;
        return true;
    }
    unsigned v = 0;
    for (int i = 0; i < 3; ++i) {
        if (!s.bit(b)) {
            return false;
        }
        v = v << 1 | b;
    }
    length = 9 + v;
    return true;
}

// The distance of a long match: five classes covering 1 to 8192.
bool longDistance(LzStream& s, size_t& distance) {
    unsigned h = 0, b = 0;
    if (!s.bit(h) || !s.bit(b)) {
        return false;
    }
    size_t base = 0;
    size_t high = h;
    if (b) {
        base = 1;
    } else {
        if (!s.bit(b)) {
            return false;
        }
        if (b) {
            base = 513;
        } else {
            // Up to three more high bits, each followed by a class stop bit except the last.
            static constexpr size_t kBases[3] = {1025, 2049, 4097};
            for (int i = 0; i < 3; ++i) {
                if (!s.bit(b)) {
                    return false;
                }
                high = high << 1 | b;
                if (i == 2) {
                    base = kBases[2];
                    break;
                }
                if (!s.bit(b)) {
                    return false;
                }
                if (b) {
                    base = kBases[i];
                    break;
                }
            }
        }
    }
    unsigned x = 0;
    if (!s.byte(x)) {
        return false;
    }
    distance = base + high * 256 + x;
    return true;
}

} // namespace

bool decompressLz(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                  size_t* written, size_t* consumed) {
    LzStream s(input, inputSize, output, outputSize);
    bool ok = false;
    for (;;) {
        unsigned b = 0;
        if (!s.bit(b)) {
            break;
        }
        if (b) {
            if (!s.literal()) {
                break;
            }
            continue;
        }
        if (!s.bit(b)) {
            break;
        }
        if (b == 0) {
            // Short match of length 2, or the end token.
            if (!s.bit(b)) {
                break;
            }
            size_t distance = 0;
            unsigned x = 0;
            if (b == 0) {
                if (!s.byte(x)) {
                    break;
                }
                if (x == 0xFF) {
                    ok = true;
                    break;
                }
                distance = x + 1;
            } else {
                unsigned d10 = 0, d9 = 0, d8 = 0;
                if (!s.bit(d10) || !s.bit(d9) || !s.bit(d8) || !s.byte(x)) {
                    break;
                }
                distance = 256 + d10 * 1024 + d9 * 512 + d8 * 256 + x;
            }
            if (!s.copy(distance, 2)) {
                break;
            }
            continue;
        }
        size_t distance = 0, length = 0;
        if (!longDistance(s, distance) || !longLength(s, length) || !s.copy(distance, length)) {
            break;
        }
    }
    if (written != nullptr) {
        *written = s.written();
    }
    if (consumed != nullptr) {
        *consumed = s.consumed();
    }
    return ok;
}

bool decompressLzExact(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize) {
    size_t written = 0;
    return decompressLz(input, inputSize, output, outputSize, &written, nullptr) &&
           written == outputSize;
}

} // namespace kelp::image
