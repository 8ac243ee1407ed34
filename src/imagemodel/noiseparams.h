#pragma once

// Parameters of the noise fills: where each channel of a noise colour comes from, and the
// hash that makes the random values.
//
// A channel code (int32) names the source of red, green, blue or the amount (the noise
// colour's alpha):
//   bit 5 (32) clear: 8 bits of the pixel's random value starting at bit (code & 31), taken
//                     with an arithmetic shift (so code 28 gives bits 28-31 and copies of bit 31);
//   32, 40, 48, 56:   a fixed byte of the job's colour: blue, green, red, alpha;
//   any other code with bit 5 set: a fixed 0.

#include "imagemodel/pixeltypes.h"

#include <cstdint>

namespace kelp::image {

// Thomas Wang's 32-bit integer hash.
inline uint32_t noiseHash(uint32_t x) {
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 0x27D4EB2Du;
    x ^= x >> 15;
    return x;
}

// True when the code names a fixed colour byte that is 0 (a fill whose amount is such a code
// draws nothing), or any other fixed-0 code; false for random codes (bit 5 clear).
bool isPixelTransparent(Argb colour, int32_t code);

// True for code 32, 40, 48 or 56 when that byte of the colour is 255.
bool noiseChannelIsFull(Argb colour, int32_t code);

// One channel's source: shift below 32 takes bits of the random value, 32 the fixed byte.
struct NoiseChannel {
    int32_t shift = 32;
    uint8_t fixed = 0;

    uint8_t value(uint32_t random) const {
        return shift < 32 ? uint8_t(int32_t(random) >> shift) : fixed;
    }
};

// The per-call parameters of a noise kernel. Op is the kernel's per-pixel operator object,
// copied from the caller (it carries no data).
template <typename Op>
struct NoiseParams {
    [[no_unique_address]] Op op{};
    NoiseChannel red, green, blue, amount;
    int32_t period = 0;
    uint32_t seedHash = 0;
    uint32_t state = 0;
    int32_t counter = 0;
    int32_t line = 0;

    // Code 56 gives 255 (initRgb) or the colour's alpha (initArgb).
    void initRgb(Argb colour, Op op, int32_t redCode, int32_t greenCode, int32_t blueCode,
                 int32_t amountCode, int32_t counterStart, int32_t lineStart, int32_t period,
                 uint32_t seed) {
        init(colour, op, redCode, greenCode, blueCode, amountCode, counterStart, lineStart, period,
             seed, 255);
    }
    void initArgb(Argb colour, Op op, int32_t redCode, int32_t greenCode, int32_t blueCode,
                  int32_t amountCode, int32_t counterStart, int32_t lineStart, int32_t period,
                  uint32_t seed) {
        init(colour, op, redCode, greenCode, blueCode, amountCode, counterStart, lineStart, period,
             seed, argbAlpha(colour));
    }

    // The random value of the current pixel.
    uint32_t randomValue() const { return noiseHash(state + uint32_t(counter)); }
    // Moves to the next pixel: at the end of a period the line advances and the state follows.
    void advance() {
        if (++counter >= period) {
            counter = 0;
            ++line;
            state = noiseHash(seedHash + uint32_t(line));
        }
    }

private:
    static NoiseChannel channel(Argb colour, int32_t code, uint8_t alphaByte) {
        NoiseChannel c;
        if ((code & 32) == 0) {
            c.shift = code & 31;
            return c;
        }
        c.shift = 32;
        switch (code) {
        case 32:
            c.fixed = argbBlue(colour);
            break;
        case 40:
            c.fixed = argbGreen(colour);
            break;
        case 48:
            c.fixed = argbRed(colour);
            break;
        case 56:
            c.fixed = alphaByte;
            break;
        default:
            c.fixed = 0;
            break;
        }
        return c;
    }

    void init(Argb colour, Op o, int32_t redCode, int32_t greenCode, int32_t blueCode,
              int32_t amountCode, int32_t counterStart, int32_t lineStart, int32_t p, uint32_t seed,
              uint8_t alphaByte) {
        op = o;
        red = channel(colour, redCode, alphaByte);
        green = channel(colour, greenCode, alphaByte);
        blue = channel(colour, blueCode, alphaByte);
        amount = channel(colour, amountCode, alphaByte);
        period = p;
        seedHash = noiseHash(seed);
        state = noiseHash(uint32_t(lineStart) + seedHash);
        counter = counterStart;
        line = lineStart;
    }
};

} // namespace kelp::image
