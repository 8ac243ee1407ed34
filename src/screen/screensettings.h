#pragma once

#include "imagemodel/rect.h"

#include <cstdint>
#include <optional>

namespace kelp::screen2d {

// How the back buffer maps onto the client area. Any other value behaves as Contain.
enum StretchMethod : int32_t {
    StretchContain = 0, // aspect kept, as large as fits; bands on two sides
    StretchCover = 1,   // aspect kept, covering the client area; the excess falls outside
    StretchFill = 2,    // scaled to the client area exactly
    StretchCenter = 3,  // unscaled, centred
};

// The process-wide screen settings: read whenever a back end is built or the present rectangle
// is computed. Main thread only.
struct ScreenSettings {
    bool useDirectDraw = false;     // the exclusive full-screen back end is a candidate
    bool changeDisplayMode = false; // desktop full screen may change the display mode
    int32_t fullscreenWidth = 0;    // display mode for full screen; 0 = chosen by the back end
    int32_t fullscreenHeight = 0;
    int32_t fullscreenBits = 0;
    int32_t fullscreenFreq = 0;
    bool fitInFullscreen = true; // false: centred at its own size in full screen
    int32_t fullscreenStretchMethod = StretchContain;
    bool fitInWindow = true; // false: centred at its own size in a window
    int32_t windowStretchMethod = StretchContain;

    friend bool operator==(const ScreenSettings&, const ScreenSettings&) = default;
};

// The one settings record of the process.
ScreenSettings& screenSettings();

// The full-screen values of the scenario's settings key; a missing value is empty.
struct FullscreenRegistryValues {
    std::optional<int32_t> width;         // "FullscreenWidth"
    std::optional<int32_t> height;        // "FullscreenHeight"
    std::optional<int32_t> bits;          // "FullscreenBits"
    std::optional<int32_t> freq;          // "FullscreenFreq"
    std::optional<int32_t> stretchMethod; // "FullscreenStretchMethod"
};

// Stores the values into settings: width and height only when both are non-zero, bits and
// refresh rate each when non-zero, the stretch method when it is 0 or more (missing counts as 0,
// and as -1 for the stretch method).
void applyFullscreenRegistryValues(ScreenSettings& settings,
                                   const FullscreenRegistryValues& values);

// The display mode a back end asks for, from the settings and its back-buffer size.
struct DisplayModeRequest {
    bool keepDisplayMode = true;
    int32_t modeWidth = 0; // 0: none configured
    int32_t modeHeight = 0;
    int32_t modeBits = 0;
    int32_t modeFreq = 0;

    friend bool operator==(const DisplayModeRequest&, const DisplayModeRequest&) = default;
};

// A mode smaller than the back buffer (or absurdly large) is dropped; bits outside 16..99 and
// refresh rates outside 30..999 become 0.
DisplayModeRequest configureDisplayMode(bool keepDisplayMode, int32_t backWidth, int32_t backHeight,
                                        int32_t width, int32_t height, int32_t bits, int32_t freq);

// The stretch method in force: the full-screen or window method, or Center when fitting is off.
int32_t effectiveStretchMethod(const ScreenSettings& settings, bool fullscreen);

// Where a width x height back buffer goes in a clientWidth x clientHeight client area. Halving
// and scaling truncate toward zero; products are 64-bit and results saturate to int32. A back
// buffer without area gives (0, 0, 0, 0).
Rect presentRect(int32_t method, int32_t clientWidth, int32_t clientHeight, int32_t width,
                 int32_t height);

} // namespace kelp::screen2d
