#pragma once

struct SDL_Window;

namespace quaven::test {

// Sends the window the close request a window manager sends (WM_DELETE_WINDOW) through the X
// server; false when the window is not an X11 window or the request cannot be sent.
bool sendX11CloseRequest(SDL_Window* window);

} // namespace quaven::test
