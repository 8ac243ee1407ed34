/*
 * Chooses a full-screen display mode for a picture of a requested size and answers display queries
 * through SDL. scoreDisplayMode rates one mode against the desktop mode, and findBestDisplayMode
 * keeps the highest-rated one. fromSdl turns SDL's mode records into DisplayMode for the desktop
 * and list queries. The rectangle and point tests compute right and bottom edges in 64 bits.
 * Full-screen errors go to a replaceable reporter kept in a function-local static, or to a message
 * box when none is set.
 */
#include "platform/window/displaymode.h"

#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/window/messagebox.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>

namespace kelp::core {

double scoreDisplayMode(const DisplayMode& mode, std::uint32_t requestedWidth,
                        std::uint32_t requestedHeight, std::uint32_t desktopWidth,
                        std::uint32_t desktopHeight) {
    // The desktop check keeps the divisions below away from zero.
    if (mode.width < requestedWidth || mode.height < requestedHeight || mode.bits < 16 ||
        desktopWidth == 0 || desktopHeight == 0) {
        return 0.0;
    }
    const double w = mode.width;
    const double h = mode.height;
    const double dw = desktopWidth;
    const double dh = desktopHeight;
    // m is the largest scale at which the mode still fits the desktop. For a 1920x1080 desktop and
    // a 640x480 request, a 640x480 mode gets m = min(2.25, 3) = 2.25, cover 75000 and aspect about
    // 5.56. A 1280x720 mode gets m = 1.5, cover about 33333 and aspect 10, so the cover term
    // decides and aspect and depth only separate near ties.
    const double m = std::min(dh / h, dw / w);
    const double cover = 100000.0 * m * m * requestedWidth * requestedHeight / (dw * dh);
    const double aspect = 10.0 * std::max(0.0, 1.0 - std::fabs(dw / dh - w / h));
    const double depth = mode.bits >= 24 ? 1.0 : 0.0;
    return cover + aspect + depth;
}

std::optional<DisplayMode> findBestDisplayMode(const std::vector<DisplayMode>& modes,
                                               const DisplayMode& desktop,
                                               std::uint32_t requestedWidth,
                                               std::uint32_t requestedHeight) {
    if (desktop.width == 0 || desktop.height == 0) {
        return std::nullopt;
    }
    std::optional<DisplayMode> best;
    // With the score starting at 0 and the strict comparison, zero-scoring modes are never chosen
    // and the first of equal scores is kept.
    double bestScore = 0.0;
    for (const DisplayMode& mode : modes) {
        const double score =
            scoreDisplayMode(mode, requestedWidth, requestedHeight, desktop.width, desktop.height);
        if (score > bestScore) {
            bestScore = score;
            best = mode;
        }
    }
    return best;
}

namespace {

DisplayMode fromSdl(const SDL_DisplayMode& m) {
    DisplayMode mode;
    // Negative SDL values clamp to 0 so they cannot wrap when cast to unsigned.
    mode.width = static_cast<std::uint32_t>(std::max(m.w, 0));
    mode.height = static_cast<std::uint32_t>(std::max(m.h, 0));
    mode.frequency = static_cast<std::uint32_t>(std::max(m.refresh_rate, 0));
    mode.bits = SDL_BITSPERPIXEL(m.format);
    // SDL reports 24 bits for 32-bit pixel formats without alpha; the mode is a 32-bit one.
    if (mode.bits == 24 && SDL_BYTESPERPIXEL(m.format) == 4) {
        mode.bits = 32;
    }
    return mode;
}

FullscreenErrorReporter& reporter() {
    static FullscreenErrorReporter r;
    return r;
}

} // namespace

int getDisplayCount() {
    const int n = SDL_GetNumVideoDisplays();
    // A negative error count becomes 0, so callers' loops simply run zero times.
    return n > 0 ? n : 0;
}

int getWindowDisplay(SDL_Window* window) {
    if (window == nullptr) {
        return 0;
    }
    const int display = SDL_GetWindowDisplayIndex(window);
    // A negative index means failure and is mapped to the primary display.
    return display >= 0 ? display : 0;
}

WindowRect getDisplayBounds(int display) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(display, &r) != 0) {
        return {};
    }
    return {r.x, r.y, r.w, r.h};
}

std::vector<WindowRect> getAllDisplayBounds() {
    std::vector<WindowRect> out;
    const int n = getDisplayCount();
    for (int i = 0; i < n; ++i) {
        const WindowRect r = getDisplayBounds(i);
        // A display whose bounds query failed comes back all zero and is dropped here.
        if (r.width > 0 && r.height > 0) {
            out.push_back(r);
        }
    }
    return out;
}

DisplayMode getDesktopDisplayMode(int display) {
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(display, &m) != 0) {
        return {};
    }
    return fromSdl(m);
}

std::vector<DisplayMode> listDisplayModes(int display) {
    std::vector<DisplayMode> out;
    const int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) != 0) {
            // The list stops at the first failed query and keeps the modes read before it.
            break;
        }
        out.push_back(fromSdl(m));
    }
    return out;
}

bool rectIsOnSomeDisplay(const WindowRect& rect, const std::vector<WindowRect>& displays) {
    if (rect.width <= 0 || rect.height <= 0) {
        return false;
    }
    const std::int64_t left = rect.x;
    const std::int64_t top = rect.y;
    // In 64 bits, x + width cannot overflow int.
    const std::int64_t right = left + rect.width;
    const std::int64_t bottom = top + rect.height;
    for (const WindowRect& d : displays) {
        const std::int64_t dRight = std::int64_t{d.x} + d.width;
        const std::int64_t dBottom = std::int64_t{d.y} + d.height;
        // The comparisons are strict, so touching edges do not overlap: a rectangle at x = 1920
        // beside a display spanning 0..1920 fails left < dRight.
        if (left < dRight && d.x < right && top < dBottom && d.y < bottom) {
            return true;
        }
    }
    return false;
}

bool pointIsOnSomeDisplay(int x, int y, const std::vector<WindowRect>& displays) {
    for (const WindowRect& d : displays) {
        // The test is half-open, so the right and bottom edge coordinates lie outside the display.
        if (x >= d.x && y >= d.y && std::int64_t{x} < std::int64_t{d.x} + d.width &&
            std::int64_t{y} < std::int64_t{d.y} + d.height) {
            return true;
        }
    }
    return false;
}

FullscreenErrorReporter setFullscreenErrorReporter(FullscreenErrorReporter r) {
    // The returned previous reporter is empty when none had been set.
    FullscreenErrorReporter previous = std::move(reporter());
    reporter() = std::move(r);
    return previous;
}

void reportFullscreenError(SDL_Window* owner, const char* textId) {
    const std::string caption = MessageCatalog::translate(kFullscreenErrorCaption);
    const std::string text = MessageCatalog::translate(textId);
    // An empty function falls through to the message box.
    if (reporter()) {
        reporter()(owner, caption, text);
        return;
    }
    // The catalogue texts are in the code page, and SDL's message box takes UTF-8.
    const std::string utf8Caption = acpToUtf8(caption);
    const std::string utf8Text = acpToUtf8(text);
    if (showSimpleMessageBox(SDL_MESSAGEBOX_ERROR, utf8Caption.c_str(), utf8Text.c_str(),
                             owner) != 0) {
        // The text is logged only when the message box could not be shown.
        log(3, "%s", text.c_str());
    }
}

} // namespace kelp::core
