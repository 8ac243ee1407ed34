#pragma once

// Additive (weighted add) draws at native size and stretched by nearest neighbour, for every
// destination (24-bit, 32-bit) and source (24-bit, 32-bit, 8-bit grey) pair: the source is
// added onto the destination with saturation. Every product is divided by 255 on its own
// (floor), sums are clamped to 255 after the addition; on 32-bit destinations the destination
// colour is first weighted by its own alpha and the result is opaque.
//
//   pair      opaque                                 opacity o (1..254)
//   24 <- 24  min(255, d + s)                        min(255, d + ((s * o) >> 8))
//   24 <- 32  min(255, d + s * sa / 255)             e = sa * o / 255; min(255, d + s * e / 255)
//   24 <- 8   min(255, d + g)                        min(255, d + g * o / 255)
//   32 <- 24  min(255, d * da / 255 + s), a 255      blendAddWeightedAlt
//   32 <- 32  blendAddWeighted                       blendAddWeightedOpacity
//   32 <- 8   min(255, d * da / 255 + g), a 255      blendAddOpacity
//
// Native kernels take the arguments of the blits of nearestkernels.h, stretched kernels those
// of its stretches (the same DDA, so they read the same source pixels). There is no stretched
// 24 <- 24 kernel here: that cell is dispatchScaledAddRgb24.
//
// The choosers read the images and the clipped geometry from the job: opacity above 254 runs
// the opaque kernel, below 1 nothing, otherwise the opacity kernel. A job without both images
// does nothing.

#include "imagemodel/blendop.h"
#include "pixelkernels/jobrecords.h"
#include "pixelkernels/nearestkernels.h"

#include <cstdint>

namespace kelp::image {

#define KELP_ADDITIVE_PAIR(pair)                                                                   \
    void add##pair(KELP_BLIT_ARGS);                                                                \
    void add##pair##Opacity(KELP_BLIT_ARGS, int32_t opacity);                                      \
    void addCell##pair(const BlitJob& job)
#define KELP_ADDITIVE_STRETCH_PAIR(pair)                                                           \
    void stretchAdd##pair(KELP_NEAREST_ARGS);                                                      \
    void stretchAdd##pair##Opacity(KELP_NEAREST_ARGS, int32_t opacity);                            \
    void stretchAddCell##pair(const StretchJob& job)

KELP_ADDITIVE_PAIR(RgbFromRgb);
KELP_ADDITIVE_PAIR(RgbFromArgb);
KELP_ADDITIVE_PAIR(RgbFromGray8);
KELP_ADDITIVE_PAIR(ArgbFromRgb);
KELP_ADDITIVE_PAIR(ArgbFromArgb);
KELP_ADDITIVE_PAIR(ArgbFromGray8);

KELP_ADDITIVE_STRETCH_PAIR(RgbFromArgb);
KELP_ADDITIVE_STRETCH_PAIR(RgbFromGray8);
KELP_ADDITIVE_STRETCH_PAIR(ArgbFromRgb);
KELP_ADDITIVE_STRETCH_PAIR(ArgbFromArgb);
KELP_ADDITIVE_STRETCH_PAIR(ArgbFromGray8);

#undef KELP_ADDITIVE_PAIR
#undef KELP_ADDITIVE_STRETCH_PAIR

// The per-pixel rules, shared with the additive matrix draw. Opaque rules take (d, s); the
// opacity rules carry the opacity.
namespace additive {

inline uint8_t sat(int32_t v) {
    return uint8_t(v > 255 ? 255 : v);
}

struct RgbFromRgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] + s[c]);
        }
    }
};
// Native size: the opacity multiplies with a shift.
struct RgbFromRgbOpacityShift {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] + ((s[c] * o) >> 8));
        }
    }
};
// The matrix draw: the opacity divides by 255.
struct RgbFromRgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] + s[c] * o / 255);
        }
    }
};
struct RgbFromArgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int32_t sa = s[3];
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] + s[c] * sa / 255);
        }
    }
};
struct RgbFromArgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int32_t e = s[3] * o / 255;
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] + s[c] * e / 255);
        }
    }
};
struct RgbFromGray8 {
    void operator()(uint8_t* d, const uint8_t* s) const {
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] + s[0]);
        }
    }
};
struct RgbFromGray8Opacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int32_t e = s[0] * o / 255;
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] + e);
        }
    }
};
struct ArgbFromRgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int32_t da = d[3];
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] * da / 255 + s[c]);
        }
        d[3] = 255;
    }
};
struct ArgbFromRgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const { blendAddWeightedAlt(d, s, uint8_t(o)); }
};
struct ArgbFromArgb {
    void operator()(uint8_t* d, const uint8_t* s) const { blendAddWeighted(d, s); }
};
struct ArgbFromArgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        blendAddWeightedOpacity(d, s, uint8_t(o));
    }
};
struct ArgbFromGray8 {
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int32_t da = d[3];
        for (int c = 0; c < 3; ++c) {
            d[c] = sat(d[c] * da / 255 + s[0]);
        }
        d[3] = 255;
    }
};
struct ArgbFromGray8Opacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const { blendAddOpacity(d, s[0], uint8_t(o)); }
};

} // namespace additive

} // namespace kelp::image
