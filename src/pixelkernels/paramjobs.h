#pragma once

// Records of the native-size draws that carry their own parameters after the first eight
// fields of a BlitJob (destination, source, dx, dy, sx, sy, w, h; clipped, origins added).

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"

#include <cstdint>

namespace kelp::image {

// drawImageColorize: the colour whose channels scale the source's grey.
struct ColorizeJob {
    ColorizeJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t sx,
                int32_t sy, int32_t w, int32_t h, Argb colour)
        : destination(destination), source(source), dx(dx), dy(dy), sx(sx), sy(sy), w(w), h(h),
          colour(colour) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, sx, sy, w, h;
    Argb colour;
};

// drawImageColorizeHsl and drawImageAdjustHsl: hue, saturation and brightness (normalised by
// the operation).
struct HslJob {
    HslJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t sx,
           int32_t sy, int32_t w, int32_t h, int32_t hue, int32_t saturation, int32_t brightness)
        : destination(destination), source(source), dx(dx), dy(dy), sx(sx), sy(sy), w(w), h(h),
          hue(hue), saturation(saturation), brightness(brightness) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, sx, sy, w, h;
    int32_t hue, saturation, brightness;
};

// drawImagePattern: the 4 x 8 bit pattern anchored to the destination's pixel grid.
struct PatternJob {
    PatternJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t sx,
               int32_t sy, int32_t w, int32_t h, uint32_t pattern)
        : destination(destination), source(source), dx(dx), dy(dy), sx(sx), sy(sy), w(w), h(h),
          pattern(pattern) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, sx, sy, w, h;
    uint32_t pattern;
};

// drawImageByteTable: the ramp of the byte table (low, high, ramp start, ramp end).
struct ByteTableJob {
    ByteTableJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t sx,
                 int32_t sy, int32_t w, int32_t h, int32_t low, int32_t high, int32_t start,
                 int32_t end)
        : destination(destination), source(source), dx(dx), dy(dy), sx(sx), sy(sy), w(w), h(h),
          low(low), high(high), start(start), end(end) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, sx, sy, w, h;
    int32_t low, high, start, end;
};

} // namespace kelp::image
