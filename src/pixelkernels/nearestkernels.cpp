/*
 * Binds each exported blit and stretch to one of the two templates from the header, choosing the
 * source and destination byte sizes and a per-pixel functor from pixelrules. Every opacity member
 * hands its functor only the opacity's low byte. The two pass macros repeat the parameter names of
 * KELP_BLIT_ARGS and KELP_NEAREST_ARGS in the same order, so they only compile inside functions
 * declared with those macros.
 */
#include "pixelkernels/nearestkernels.h"

#include "pixelkernels/pixelrules.h"

namespace kelp::image {

namespace {

using namespace normal;

// Forwards the blit parameters unchanged, in the order the blitOpacityRows template expects them.
#define KELP_BLIT_PASS dst, dstPitch, width, height, src, srcPitch
#define KELP_NEAREST_PASS                                                                          \
    dst, dstPitch, scaledWidth, scaledHeight, src, srcPitch, srcWidth, srcHeight, left, top,       \
        right, bottom

} // namespace

// opacity & 0xFF keeps only the low byte, so 255 arrives as 255 but 256 arrives as 0; the
// documented range is 1..254.
void blitOpacityRgbFromGray8(KELP_BLIT_ARGS, int32_t opacity) {
    blitOpacityRows<1, 3>(KELP_BLIT_PASS, GreyToRgbOpacity{opacity & 0xFF});
}
void blitOpacityArgbFromGray8(KELP_BLIT_ARGS, int32_t opacity) {
    blitOpacityRows<1, 4>(KELP_BLIT_PASS, GreyOverArgbOpacity{opacity & 0xFF});
}
void blitOpacityArgbFromRgb(KELP_BLIT_ARGS, int32_t opacity) {
    blitOpacityRows<3, 4>(KELP_BLIT_PASS, RgbOverArgbOpacity{opacity & 0xFF});
}
// This has no opacity argument but walks through the same row template, four bytes per pixel on
// both sides.
void blitArgbFromArgb(KELP_BLIT_ARGS) {
    blitOpacityRows<4, 4>(KELP_BLIT_PASS, ArgbOverArgb{});
}
void blitOpacityArgbFromArgb(KELP_BLIT_ARGS, int32_t opacity) {
    blitOpacityRows<4, 4>(KELP_BLIT_PASS, ArgbOverArgbOpacity{opacity & 0xFF});
}

// The stretches pass the scaled size, the source size and the four clip margins straight through
// to stretchNearest.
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
    stretchNearest<3, 4>(KELP_NEAREST_PASS, RgbOverArgbOpacity{opacity & 0xFF});
}
void stretchNearestArgbFromArgb(KELP_NEAREST_ARGS) {
    stretchNearest<4, 4>(KELP_NEAREST_PASS, ArgbOverArgb{});
}
void stretchNearestArgbFromArgbOpacity(KELP_NEAREST_ARGS, int32_t opacity) {
    stretchNearest<4, 4>(KELP_NEAREST_PASS, ArgbOverArgbOpacity{opacity & 0xFF});
}
void stretchNearestArgbFromGray8(KELP_NEAREST_ARGS) {
    stretchNearest<1, 4>(KELP_NEAREST_PASS, GreyToArgb{});
}
void stretchNearestArgbFromGray8Opacity(KELP_NEAREST_ARGS, int32_t opacity) {
    stretchNearest<1, 4>(KELP_NEAREST_PASS, GreyOverArgbOpacity{opacity & 0xFF});
}

} // namespace kelp::image
