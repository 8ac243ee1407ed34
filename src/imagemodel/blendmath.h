#pragma once

// The per-channel arithmetic of the blend modes and the compositing rules, as inline templates
// so that the operators, the functors and the kernels built on them share one definition.
// Channels are ints 0..255; every quotient of non-negative values rounds down.

#include "imagemodel/pixeltypes.h"

#include <algorithm>
#include <cstdint>

namespace kelp::image {

// The power step of soft light: (a / 255) ^ (e / 255) in single precision, times 255, truncated;
// the low byte of the result.
uint8_t powChannel(int32_t a, int32_t e);

// Soft light of every (d, s) pair, computed once from powChannel.
struct SoftLightTable {
    SoftLightTable();
    uint8_t value[256][256]; // [d][s]
};
inline const SoftLightTable& softLightTable() {
    static const SoftLightTable table;
    return table;
}

// The soft light channel formula for destination d and source s (both 0..255).
inline int softLightChannel(int d, int s) {
    return softLightTable().value[d & 255][s & 255];
}

// B(d, s): the mode formula of modes 1 to 12 for one channel.
template <int Mode>
inline int blendChannel(int d, int s) {
    if constexpr (Mode == BlendAdd) {
        return std::min(255, d + s);
    } else if constexpr (Mode == BlendMultiply) {
        return d * s / 255;
    } else if constexpr (Mode == BlendScreen) {
        return 255 - (255 - d) * (255 - s) / 255;
    } else if constexpr (Mode == BlendOverlay) {
        if (d < 128) {
            return 2 * d * s / 255;
        }
        if (d == 128) {
            return s;
        }
        return 255 - 2 * (255 - d) * (255 - s) / 255;
    } else if constexpr (Mode == BlendSoftLight) {
        return softLightChannel(d, s);
    } else if constexpr (Mode == BlendHardLight) {
        if (s < 128) {
            return 2 * s * d / 255;
        }
        if (s == 128) {
            return d;
        }
        return 255 - 2 * (255 - s) * (255 - d) / 255;
    } else if constexpr (Mode == BlendColorDodge) {
        if (s == 255) {
            return d > 0 ? 255 : 0;
        }
        if (d >= 255 - s) {
            return 255;
        }
        return 255 * d / (255 - s);
    } else if constexpr (Mode == BlendColorBurn) {
        if (s == 0) {
            return d == 255 ? 255 : 0;
        }
        if (255 - d >= s) {
            return 0;
        }
        return 255 - (255 - d) * 255 / s;
    } else if constexpr (Mode == BlendDarken) {
        return std::min(d, s);
    } else if constexpr (Mode == BlendLighten) {
        return std::max(d, s);
    } else if constexpr (Mode == BlendDifference) {
        return d > s ? d - s : s - d;
    } else if constexpr (Mode == BlendExclusion) {
        return (255 - s) * d / 255 + (255 - d) * s / 255;
    } else {
        static_assert(Mode >= BlendAdd && Mode <= BlendExclusion, "not a per-channel mode");
        return d;
    }
}

// The compositing rule of modes 1 to 12 for a pixel pair. Dst32 / Src32: the pixels are 32-bit
// (else 24-bit, alpha 255); WithOpacity: the effective source alpha is scaled by the opacity.
// Uses the cheaper forms where the formats fix an alpha at 255; they equal the general rule.
template <int Mode, bool Dst32, bool Src32, bool WithOpacity>
inline void blendModePixel(uint8_t* d, const uint8_t* s, uint8_t opacity) {
    int a = Src32 ? s[3] : 255;
    if constexpr (WithOpacity) {
        a = a * opacity / 255;
    }
    if constexpr (!Dst32) {
        if constexpr (!Src32 && !WithOpacity) {
            for (int c = 0; c < 3; ++c) {
                d[c] = uint8_t(blendChannel<Mode>(d[c], s[c]));
            }
        } else {
            for (int c = 0; c < 3; ++c) {
                d[c] = uint8_t((blendChannel<Mode>(d[c], s[c]) * a + d[c] * (255 - a)) / 255);
            }
        }
    } else {
        const int da = d[3];
        if constexpr (!Src32 && !WithOpacity) {
            for (int c = 0; c < 3; ++c) {
                d[c] = uint8_t((blendChannel<Mode>(d[c], s[c]) * da + s[c] * (255 - da)) / 255);
            }
            d[3] = 255;
        } else {
            const int b = (255 - a) * da / 255;
            const int h = (255 - da) * a / 255;
            const int l = a * da / 255;
            const int ao = a + b;
            if (ao == 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
                return;
            }
            for (int c = 0; c < 3; ++c) {
                d[c] = uint8_t((blendChannel<Mode>(d[c], s[c]) * l + s[c] * h + d[c] * b) / ao);
            }
            d[3] = uint8_t(ao);
        }
    }
}

// d + floor(a * (s - d) / 256): the blend toward s with an arithmetic shift.
inline uint8_t lerpFloor(int d, int s, int a) {
    return uint8_t(d + ((a * (s - d)) >> 8));
}
// d + a * (s - d) / 256 with the quotient truncated toward zero.
inline uint8_t lerpTrunc(int d, int s, int a) {
    return uint8_t(d + a * (s - d) / 256);
}

// Normal (mode 0).
template <bool Dst32, bool Src32, bool WithOpacity>
inline void normalPixel(uint8_t* d, const uint8_t* s, uint8_t opacity) {
    int a = Src32 ? s[3] : 255;
    if constexpr (WithOpacity) {
        a = Src32 ? a * opacity / 255 : opacity;
    }
    if constexpr (!Dst32) {
        if constexpr (!WithOpacity) {
            if (a == 0) {
                return;
            }
            if (a == 255) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                return;
            }
            for (int c = 0; c < 3; ++c) {
                d[c] = lerpTrunc(d[c], s[c], a);
            }
        } else {
            for (int c = 0; c < 3; ++c) {
                d[c] = lerpFloor(d[c], s[c], a);
            }
        }
    } else {
        const int da = d[3];
        if (da == 0 || a == 255) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = uint8_t(a);
        } else if (a == 0) {
            return;
        } else if (da < 255) {
            const int b = (255 - a) * da / 255;
            const int m = a + b;
            for (int c = 0; c < 3; ++c) {
                d[c] = uint8_t((d[c] * b + s[c] * a) / m);
            }
            d[3] = uint8_t(m);
        } else {
            for (int c = 0; c < 3; ++c) {
                d[c] = lerpFloor(d[c], s[c], a);
            }
        }
    }
}

// AddWeighted (mode 20).
template <bool Dst32, bool Src32, bool WithOpacity>
inline void addWeightedPixel(uint8_t* d, const uint8_t* s, uint8_t opacity) {
    int a = Src32 ? s[3] : 255;
    if constexpr (WithOpacity) {
        a = a * opacity / 255;
    }
    if constexpr (!Dst32) {
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t(std::min(255, d[c] + s[c] * a / 255));
        }
    } else {
        const int da = d[3];
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t(std::min(255, s[c] * a / 255 + d[c] * da / 255));
        }
        d[3] = 255;
    }
}

} // namespace kelp::image
