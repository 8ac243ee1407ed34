/*
 * Reference blend arithmetic written from the formulas. refChannel gives the per-channel result of
 * modes 1 to 12, and kFamilies lists the eight destination/source/opacity combinations.
 * refComposite mixes a mode's result with the plain source and destination by their coverage to
 * give the expected pixel.
 */
#pragma once

// Reference arithmetic of the blend modes for the tests, written straight from the formulas
// and independent of the library's templates.

#include <cmath>
#include <cstdint>

namespace blendreference {

// Goes through float at each step and truncates the result. For example, refPow(200, 510) is
// (200/255)^2*255 = 156.9, which gives 156.
inline int refPow(int a, int e) {
    const float base = static_cast<float>(a / 255.0);
    const float exponent = static_cast<float>(e / 255.0);
    const float p = static_cast<float>(std::pow(static_cast<double>(base), double(exponent)));
    return static_cast<int>(p * 255.0) & 255;
}

inline int refChannel(int mode, int d, int s) {
    switch (mode) {
    case 1:
        return d + s > 255 ? 255 : d + s;
    case 2:
        return d * s / 255;
    case 3:
        return 255 - (255 - d) * (255 - s) / 255;
    case 4:
        // At d=128 the low branch would give 256*s/255, which reaches 256 at s=255, so 128 returns
        // s exactly. Mode 6 does the same with s and d swapped.
        return d < 128 ? (2 * d) * s / 255 : d == 128 ? s : 255 - (2 * (255 - d)) * (255 - s) / 255;
    case 5:
        return s < 128 ? refPow(d, 2 * (255 - s)) : s == 128 ? d : refPow(d, 32640 / s);
    case 6:
        return s < 128 ? (2 * s) * d / 255 : s == 128 ? d : 255 - (2 * (255 - s)) * (255 - d) / 255;
    case 7:
        // s=255 here and s=0 in mode 8 are taken first, because the general form would divide by
        // zero.
        if (s == 255) {
            return d > 0 ? 255 : 0;
        }
        return d >= 255 - s ? 255 : 255 * d / (255 - s);
    case 8:
        if (s == 0) {
            return d == 255 ? 255 : 0;
        }
        return 255 - d >= s ? 0 : 255 - (255 - d) * 255 / s;
    case 9:
        return d < s ? d : s;
    case 10:
        return d > s ? d : s;
    case 11:
        return d > s ? d - s : s - d;
    case 12:
        return (255 - s) * d / 255 + (255 - d) * s / 255;
    }
    return -1;
}

struct Family {
    const char* name;
    bool dst32, src32, opacity;
};
inline const Family kFamilies[] = {
    {"RgbFromRgb", false, false, false},       {"RgbFromArgb", false, true, false},
    {"ArgbFromRgb", true, false, false},       {"ArgbFromArgb", true, true, false},
    {"RgbFromRgbOpacity", false, false, true}, {"RgbFromArgbOpacity", false, true, true},
    {"ArgbFromRgbOpacity", true, false, true}, {"ArgbFromArgbOpacity", true, true, true},
};

// The general compositing rule of modes 1 to 12.
inline void refComposite(int mode, const Family& f, uint8_t* d, const uint8_t* s, int opacity) {
    // l is the overlap where the mode applies, h is source over uncovered destination, b is
    // destination showing through, and ao = a + b is the new alpha. A 24-bit destination has
    // da=255, so ao is always 255 and only 32-bit destinations reach the cleared case.
    int a = f.src32 ? s[3] : 255;
    if (f.opacity) {
        a = a * opacity / 255;
    }
    const int da = f.dst32 ? d[3] : 255;
    const int b = (255 - a) * da / 255;
    const int h = (255 - da) * a / 255;
    const int l = a * da / 255;
    const int ao = a + b;
    if (ao == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        d[c] = uint8_t((refChannel(mode, d[c], s[c]) * l + s[c] * h + d[c] * b) / ao);
    }
    if (f.dst32) {
        d[3] = uint8_t(ao);
    }
}

} // namespace blendreference
