#pragma once

#include "platform/window/window.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

// Display modes: the choice of the mode that best shows a picture of a given size in full
// screen, and the display queries behind it.
namespace kelp::core {

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frequency = 0;
    std::uint32_t bits = 0;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// How well a mode shows a requested picture of rW x rH on a display whose desktop mode is
// Dw x Dh. 0 when the mode is smaller than the picture in either direction or has fewer than 16
// bits per pixel; otherwise, with m = min(Dh / h, Dw / w),
//   100000 * m^2 * rW * rH / (Dw * Dh)            the share of the display the picture covers
//                                                 when the mode is stretched to the display
// + 10 * max(0, 1 - |Dw / Dh - w / h|)            a preference for the desktop's aspect ratio
// + (1 when bits >= 24, else 0)                   a preference for deep colour.
// The desktop size must not be 0.
double scoreDisplayMode(const DisplayMode& mode, std::uint32_t requestedWidth,
                        std::uint32_t requestedHeight, std::uint32_t desktopWidth,
                        std::uint32_t desktopHeight);

// The mode with the highest score above 0, the earliest of equal ones; none when the desktop
// size has a 0 or no mode scores above 0.
std::optional<DisplayMode> findBestDisplayMode(const std::vector<DisplayMode>& modes,
                                               const DisplayMode& desktop,
                                               std::uint32_t requestedWidth,
                                               std::uint32_t requestedHeight);

// ---- display queries (the video system must be running)

int getDisplayCount();
// The display the window is on (the nearest one); the primary display (0) when unknown.
int getWindowDisplay(SDL_Window* window);
// The bounds of a display in desktop coordinates; all 0 on failure.
WindowRect getDisplayBounds(int display);
// The bounds of every display.
std::vector<WindowRect> getAllDisplayBounds();
// The desktop mode of a display; all 0 on failure.
DisplayMode getDesktopDisplayMode(int display);
// Every mode of a display, in the order the video system lists them.
std::vector<DisplayMode> listDisplayModes(int display);

// Whether the rectangle overlaps some display, and whether the point lies on some display.
bool rectIsOnSomeDisplay(const WindowRect& rect, const std::vector<WindowRect>& displays);
bool pointIsOnSomeDisplay(int x, int y, const std::vector<WindowRect>& displays);

// The error texts of the full-screen switch (message ids of the catalogue).
inline constexpr const char* kFullscreenErrorCaption = "Error: changeToFullscreen failed.";
inline constexpr const char* kNoSuitableDisplayModeText =
    "Cannot find a suitable display mode.\nCannot use fullscreen-mode in this computer or current "
    "settings.\nPlease use window-mode or change related settings.";
inline constexpr const char* kDisplayChangeFailedText =
    "Failed to change display settings.\nCannot use fullscreen-mode in this computer or current "
    "settings.\nPlease use window-mode or change related settings.";

// Shows a full-screen error (caption and text, translated, in the system code page) to the
// user: a message box owned by the window. Tests replace it; the previous reporter is returned
// and an empty function restores the message box.
using FullscreenErrorReporter =
    std::function<void(SDL_Window* owner, const std::string& caption, const std::string& text)>;
FullscreenErrorReporter setFullscreenErrorReporter(FullscreenErrorReporter reporter);
void reportFullscreenError(SDL_Window* owner, const char* textId);

} // namespace kelp::core
