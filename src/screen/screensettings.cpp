/*
 * Holds the process-wide screen settings record and the pure helpers around it: merging stored
 * full-screen values, checking a requested display mode, and placing the back buffer in the client
 * area.
 */
#include "screen/screensettings.h"

#include <algorithm>
#include <limits>

namespace kelp::screen2d {

namespace {

// Clamps a 64-bit intermediate into int32 so that large client sizes cannot wrap.
int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

} // namespace

ScreenSettings& screenSettings() {
    // A function-local static, built on first use, with one instance per process.
    static ScreenSettings settings;
    return settings;
}

void applyFullscreenRegistryValues(ScreenSettings& settings,
                                   const FullscreenRegistryValues& values) {
    const int32_t w = values.width.value_or(0);
    const int32_t h = values.height.value_or(0);
    if (w != 0 && h != 0) {
        settings.fullscreenWidth = w;
        settings.fullscreenHeight = h;
    }
    if (values.bits.value_or(0) != 0) {
        settings.fullscreenBits = *values.bits;
    }
    if (values.freq.value_or(0) != 0) {
        settings.fullscreenFreq = *values.freq;
    }
    if (values.stretchMethod.value_or(-1) >= 0) {
        settings.fullscreenStretchMethod = *values.stretchMethod;
    }
}

DisplayModeRequest configureDisplayMode(bool keepDisplayMode, int32_t backWidth, int32_t backHeight,
                                        int32_t width, int32_t height, int32_t bits, int32_t freq) {
    DisplayModeRequest r;
    r.keepDisplayMode = keepDisplayMode;
    // Example: an 800x600 back buffer with mode 1024x768 keeps the mode, while mode 640x480 leaves
    // both fields at 0.
    if (backWidth <= width && width < 1000000 && backHeight <= height && height < 1000000) {
        r.modeWidth = width;
        r.modeHeight = height;
    }
    r.modeBits = bits >= 16 && bits <= 99 ? bits : 0;
    r.modeFreq = freq >= 30 && freq <= 999 ? freq : 0;
    return r;
}

int32_t effectiveStretchMethod(const ScreenSettings& settings, bool fullscreen) {
    if (fullscreen) {
        return settings.fitInFullscreen ? settings.fullscreenStretchMethod : StretchCenter;
    }
    return settings.fitInWindow ? settings.windowStretchMethod : StretchCenter;
}

Rect presentRect(int32_t method, int32_t clientWidth, int32_t clientHeight, int32_t width,
                 int32_t height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    const int64_t cw = clientWidth;
    const int64_t ch = clientHeight;
    const int64_t w = width;
    const int64_t h = height;
    switch (method) {
    case StretchFill:
        return {0, 0, clientWidth, clientHeight};
    case StretchCenter:
        return {saturate((cw - w) / 2), saturate((ch - h) / 2), width, height};
    default:
        break;
    }
    // Example, Contain with a 1920x1080 client and an 800x600 buffer: fitH = 600*1920/800 = 1440 >
    // 1080, so the width is not filled. fitW = 800*1080/600 = 1440, which gives (240, 0, 1440,
    // 1080). Cover takes the other branch and gives (0, -180, 1920, 1440).
    const int64_t fitH = h * cw / w;
    const int64_t fitW = w * ch / h;
    // Contain fills the width when the scaled height still fits, and Cover fills it when the
    // scaled height reaches at least the client height.
    const bool fullWidth = method == StretchCover ? fitH >= ch : fitH <= ch;
    if (fullWidth) {
        return {0, saturate((ch - fitH) / 2), clientWidth, saturate(fitH)};
    }
    return {saturate((cw - fitW) / 2), 0, saturate(fitW), clientHeight};
}

} // namespace kelp::screen2d
