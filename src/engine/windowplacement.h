#pragma once

#include "platform/window/window.h"

#include <memory>
#include <string>
#include <vector>

// The main window's placement in the scenario's settings store, and the making of the main
// window from the scenario's options and that placement.
namespace nov {

class QelReader;

// Values of the store (no subkey).
inline constexpr const char* kMainWindowPosX = "MainWindowPosX";
inline constexpr const char* kMainWindowPosY = "MainWindowPosY";
inline constexpr const char* kMainWindowClientSizeX = "MainWindowClientSizeX";
inline constexpr const char* kMainWindowClientSizeY = "MainWindowClientSizeY";
inline constexpr const char* kMainWindowResizable = "MainWindowResizable";
inline constexpr const char* kMainWindowMaximized = "MainWindowMaximized";

// The height assumed for a window's caption when checking that it would be on a display.
inline constexpr int kCaptionHeightEstimate = 24;

struct StoredPosition {
    int x = 0;
    int y = 0;
    bool valid = false;
};

struct StoredClientSize {
    int width = 0;
    int height = 0;
    bool valid = false;
};

// Writes the window's position, client size, resizable and maximised flags (for a minimised or
// maximised window the restored values, in full screen the windowed ones). Nothing without a
// live window or when the store cannot be created.
void savePlacement(const kelp::core::Window* window, const QelReader* reader);

// The stored position (of the client area's corner) for a window of the given client size.
// Valid only when both values are stored, the caption strip above the client area overlaps a
// display and the centre of the client area lies on one; otherwise (0, 0) and invalid.
StoredPosition readStoredPosition(const QelReader* reader, int clientWidth, int clientHeight);
// The same against the given display rectangles.
StoredPosition readStoredPosition(const QelReader* reader, int clientWidth, int clientHeight,
                                  const std::vector<kelp::core::WindowRect>& displays);

// The largest client width or height a window can be made with.
inline constexpr int kMaxWindowExtent = 16384;

// Whether a client size can be used for the main window: 1 to kMaxWindowExtent each way and,
// when displays are known, no larger than the area they span together.
bool clientSizeFits(int width, int height, const std::vector<kelp::core::WindowRect>& displays);

// The stored client size; valid only when the window was resizable when it was stored and the
// size fits the displays (clientSizeFits; a size that does not is logged and ignored).
StoredClientSize readStoredClientSize(const QelReader* reader);
// The same against the given display rectangles.
StoredClientSize readStoredClientSize(const QelReader* reader,
                                      const std::vector<kelp::core::WindowRect>& displays);

// Whether the window was maximised; false when nothing is stored.
bool readStoredMaximized(const QelReader* reader);

// The "MainWindow" options "ClientWidth" (640) and "ClientHeight" (480).
kelp::core::WindowSize readWindowOptions(const QelReader* reader);

// The main window of the scenario, created (hidden) with its input parts in the parts map:
// "WindowMouse", "WindowKeyboard", "WindowJoyToKey", "WindowMouseHider". Title from the option
// "Title", icon "ID_ICON_APP", requested client size from the "MainWindow" options, fixed
// frame, and the stored size, position and maximised state. Empty when it cannot be created,
// which is logged at level 2 with the video system's reason.
std::shared_ptr<kelp::core::Window> createMainWindow(const QelReader* reader,
                                                     const std::string& className);

} // namespace nov
