#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Key codes and their names. Codes 1 to 255 are the virtual-key codes of keyboard keys and
// mouse buttons, 256 and 257 the two directions of the mouse wheel, 272 to 335 the directions
// and buttons of two joysticks. Key bindings are written, stored and shown with these names.
namespace kelp::core {

inline constexpr int kKeyCodeCount = 336;

// Codes beyond the keyboard.
inline constexpr int kKeyMouseWheelPositive = 256;
inline constexpr int kKeyMouseWheelNegative = 257;
inline constexpr int kKeyJoystickBase = 272; // joystick n (0 or 1) starts at 272 + 32 * n
inline constexpr int kKeyJoystickStride = 32;

// The name of every code below kKeyCodeCount; empty for a code without a name. Names are ASCII.
const std::array<std::string_view, kKeyCodeCount>& keyNameTable();

// The name of the code; empty when it has none or lies outside the table.
std::string_view keyName(int code);

// The lowest code whose name equals the text byte for byte (letter case counts); -1 when none
// does, and for the empty text.
int keyCodeFromName(std::string_view name);

// Modifier bits of key strokes and key events.
inline constexpr std::uint32_t kKeyModShift = 1;
inline constexpr std::uint32_t kKeyModAlt = 2;
inline constexpr std::uint32_t kKeyModCtrl = 4;

// A key binding: a key code (an index into the key-name table; -1 for none), the modifier bits
// that must be held, and whether it acts when the key goes down (true) or up (false).
struct KeyStroke {
    std::int32_t keyCode = -1;
    std::uint32_t modifiers = 0;
    bool onPress = true;

    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

} // namespace kelp::core
