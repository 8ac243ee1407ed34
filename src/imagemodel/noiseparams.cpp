#include "imagemodel/noiseparams.h"

namespace kelp::image {

namespace {

// The colour byte a fixed code names, or -1 for codes that name none.
int colourByte(Argb colour, int32_t code) {
    switch (code) {
    case 32:
        return argbBlue(colour);
    case 40:
        return argbGreen(colour);
    case 48:
        return argbRed(colour);
    case 56:
        return argbAlpha(colour);
    default:
        return -1;
    }
}

} // namespace

bool isPixelTransparent(Argb colour, int32_t code) {
    if ((code & 32) == 0) {
        return false;
    }
    const int byte = colourByte(colour, code);
    return byte < 0 || byte == 0;
}

bool noiseChannelIsFull(Argb colour, int32_t code) {
    return colourByte(colour, code) == 255;
}

} // namespace kelp::image
