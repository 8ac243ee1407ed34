#pragma once

#include <cstdint>
#include <string>

// The raw window messages that the window's raw listeners (input parts, the application, the
// screen, the external command receiver) see. The platform layer makes them from its own
// events; their parameters follow the conventions of classic window messages.
namespace kelp::core {

enum class WindowMessageId : std::uint32_t {
    KeyDown,        // wparam virtual-key code; lparam: repeat count, scan code << 16,
    KeyUp,          //   bit 30 the key was down before, bit 31 set on key up
    SysKeyDown,     // as KeyDown and KeyUp, for keys pressed while Alt is held without Ctrl,
    SysKeyUp,       //   for the Alt key itself and for F10: the window system's keys, which
                    //   the keyboard part leaves alone
    Char,           // wparam character code in the system code page (lead byte << 8 | trail;
                    //   the tagged code point under 65001); Backspace types 8
    SetFocus,       // keyboard focus gained; wparam 0
    KillFocus,      // keyboard focus lost; wparam 0
    MouseMove,      // wparam button and modifier bits (kMk...); lparam makeXyParam(x, y)
    LeftButtonDown, //   in client coordinates, for all mouse messages; double clicks
    LeftButtonUp,   //   arrive as ordinary button-down messages
    RightButtonDown,
    RightButtonUp,
    MiddleButtonDown,
    MiddleButtonUp,
    MouseWheel,    // wparam: delta (multiples of kWheelDelta, positive away from the user)
                   //   << 16 | button bits; lparam: cursor position (client coordinates)
    MouseLeave,    // the cursor left the client area
    Activate,      // wparam 1 activated, 0 deactivated
    ActivateApp,   // wparam 1 the application became active, 0 inactive
    Close,         // the user asks to close the window; unless handled, it is destroyed
    Destroy,       // the window is being destroyed (sent before NcDestroy)
    NcDestroy,     // last message of a window; its handle is already gone
    Paint,         // the client area must be repainted
    Size,          // wparam 0; lparam makeXyParam(client width, client height)
    DisplayChange, // the display configuration changed; wparam bits per pixel;
                   //   lparam makeXyParam(desktop width, desktop height)
    DeviceChange,  // wparam kDbtDevNodesChanged when input devices came or went
    CopyData,      // data from another instance: wparam the data word, data the bytes
    RenderReset,   // the renderers' textures lost their contents; wparam kRenderTargetsReset
                   //   or kRenderDeviceReset (the textures themselves are gone)
    Quit,          // internal: ends the main loop; wparam the exit code
};

struct WindowMessage {
    WindowMessageId id = WindowMessageId::Quit;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    std::string data; // CopyData payload
};

// Button and modifier bits of mouse messages.
inline constexpr std::uint64_t kMkLButton = 0x0001;
inline constexpr std::uint64_t kMkRButton = 0x0002;
inline constexpr std::uint64_t kMkShift = 0x0004;
inline constexpr std::uint64_t kMkControl = 0x0008;
inline constexpr std::uint64_t kMkMButton = 0x0010;

inline constexpr int kWheelDelta = 120;

// RenderReset wparam values.
inline constexpr std::uint64_t kRenderTargetsReset = 0;
inline constexpr std::uint64_t kRenderDeviceReset = 1;
inline constexpr std::uint64_t kDbtDevNodesChanged = 7;

// Key message lparam bits.
inline constexpr std::int64_t kKeyPreviousStateBit = std::int64_t{1} << 30;
inline constexpr std::int64_t kKeyTransitionBit = std::int64_t{1} << 31;

// Two signed 16-bit values packed like a point in a window message: x low, y high.
inline constexpr std::int64_t makeXyParam(int x, int y) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(x))) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}
inline constexpr int xFromParam(std::int64_t p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p & 0xFFFF));
}
inline constexpr int yFromParam(std::int64_t p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((p >> 16) & 0xFFFF));
}
// The signed wheel delta of a MouseWheel wparam.
inline constexpr int wheelDeltaFromParam(std::uint64_t wparam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((wparam >> 16) & 0xFFFF));
}

} // namespace kelp::core
