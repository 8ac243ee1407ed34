#include "pixelkernels/nearestkernels.h"

#include "image/blendop.h"

namespace kelp::image {

namespace {

#define KELP_BLIT_PASS dst, dstPitch, width, height, src, srcPitch
#define KELP_NEAREST_PASS                                                                          \
    dst, dstPitch, scaledWidth, scaledHeight, src, srcPitch, srcWidth, srcHeight, left, top,       \
        right, bottom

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
struct GreyToArgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        d[0] = d[1] = d[2] = s[0];
        d[3] = 255;
    }
};
struct GreyOverArgbOpacity {
    uint8_t o;
    void operator()(uint8_t* d, const uint8_t* s) const {
        compositeGreyOverArgbOpacity(d, s[0], o);
    }
};
struct CopyRgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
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
    uint8_t o;
    void operator()(uint8_t* d, const uint8_t* s) const { compositeRgbOverArgbOpacity(d, s, o); }
};
struct ArgbOverArgb {
    void operator()(uint8_t* d, const uint8_t* s) const { compositeArgbOverArgb(d, s); }
};
struct ArgbOverArgbOpacity {
    uint8_t o;
    void operator()(uint8_t* d, const uint8_t* s) const { compositeArgbOverArgbOpacity(d, s, o); }
};

} // namespace

void blitOpacityRgbFromGray8(KELP_BLIT_ARGS, int32_t opacity) {
    blitOpacityRows<1, 3>(KELP_BLIT_PASS, GreyToRgbOpacity{opacity & 0xFF});
}
void blitOpacityArgbFromGray8(KELP_BLIT_ARGS, int32_t opacity) {
    blitOpacityRows<1, 4>(KELP_BLIT_PASS, GreyOverArgbOpacity{uint8_t(opacity)});
}
void blitOpacityArgbFromRgb(KELP_BLIT_ARGS, int32_t opacity) {
    blitOpacityRows<3, 4>(KELP_BLIT_PASS, RgbOverArgbOpacity{uint8_t(opacity)});
}
void blitArgbFromArgb(KELP_BLIT_ARGS) {
    blitOpacityRows<4, 4>(KELP_BLIT_PASS, ArgbOverArgb{});
}
void blitOpacityArgbFromArgb(KELP_BLIT_ARGS, int32_t opacity) {
    blitOpacityRows<4, 4>(KELP_BLIT_PASS, ArgbOverArgbOpacity{uint8_t(opacity)});
}

void stretchNearestRgbFromRgb(KELP_NEAREST_ARGS) {
    stretchNearest<3, 3>(KELP_NEAREST_PASS, CopyRgb{});
}
void stretchNearestRgbFromGray8(KELP_NEAREST_ARGS) {
    stretchNearest<1, 3>(KELP_NEAREST_PASS, GreyToRgb{});
}
void stretchNearestRgbFromGray8Opacity(KELP_NEAREST_ARGS, int32_t opacity) {
    stretchNearest<1, 3>(KELP_NEAREST_PASS, GreyToRgbOpacity{opacity & 0xFF});
}
void stretchNearestArgbFromRgb(KELP_NEAREST_ARGS) {
    stretchNearest<3, 4>(KELP_NEAREST_PASS, RgbToArgb{});
}
void stretchNearestArgbFromRgbOpacity(KELP_NEAREST_ARGS, int32_t opacity) {
    stretchNearest<3, 4>(KELP_NEAREST_PASS, RgbOverArgbOpacity{uint8_t(opacity)});
}
void stretchNearestArgbFromArgb(KELP_NEAREST_ARGS) {
    stretchNearest<4, 4>(KELP_NEAREST_PASS, ArgbOverArgb{});
}
void stretchNearestArgbFromArgbOpacity(KELP_NEAREST_ARGS, int32_t opacity) {
    stretchNearest<4, 4>(KELP_NEAREST_PASS, ArgbOverArgbOpacity{uint8_t(opacity)});
}
void stretchNearestArgbFromGray8(KELP_NEAREST_ARGS) {
    stretchNearest<1, 4>(KELP_NEAREST_PASS, GreyToArgb{});
}
void stretchNearestArgbFromGray8Opacity(KELP_NEAREST_ARGS, int32_t opacity) {
    stretchNearest<1, 4>(KELP_NEAREST_PASS, GreyOverArgbOpacity{uint8_t(opacity)});
}

} // namespace kelp::image
