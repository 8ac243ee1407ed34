#pragma once

// The per-pixel rules of the plain (normal) scaled and matrix draws, shared by their portable
// kernels. Each is called with the destination pixel and the source pixel (a grey byte for
// Gray8 sources) and writes the destination in place; o is the opacity (1..254).

#include "imagemodel/blendop.h"
#include "pixelkernels/lanemath.h"

#include <cstdint>

namespace kelp::image::normal {

struct CopyRgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
};
// Each channel d + ((s - d) * o >> 8), floored.
struct RgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        for (int c = 0; c < 3; ++c) {
            d[c] = lanes::lerp(d[c], s[c], o);
        }
    }
};
struct ArgbOverRgb {
    void operator()(uint8_t* d, const uint8_t* s) const { kelp::gl::blendColorOverRgb24(d, s); }
};
// k = sa * o / 255, then each channel d + ((s - d) * k >> 8), floored.
struct ArgbOverRgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int32_t k = s[3] * o / 255;
        for (int c = 0; c < 3; ++c) {
            d[c] = lanes::lerp(d[c], s[c], k);
        }
    }
};
struct GreyToRgb {
    void operator()(uint8_t* d, const uint8_t* s) const { d[0] = d[1] = d[2] = s[0]; }
};
struct GreyToRgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        for (int c = 0; c < 3; ++c) {
            d[c] = lanes::lerp(d[c], s[0], o);
        }
    }
};
struct RgbToArgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
};
struct RgbOverArgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        compositeRgbOverArgbOpacity(d, s, uint8_t(o));
    }
};
struct ArgbOverArgb {
    void operator()(uint8_t* d, const uint8_t* s) const { compositeArgbOverArgb(d, s); }
};
struct ArgbOverArgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        compositeArgbOverArgbOpacity(d, s, uint8_t(o));
    }
};
struct GreyToArgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        d[0] = d[1] = d[2] = s[0];
        d[3] = 255;
    }
};
struct GreyOverArgbOpacity {
    int32_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        compositeGreyOverArgbOpacity(d, s[0], uint8_t(o));
    }
};

} // namespace kelp::image::normal
