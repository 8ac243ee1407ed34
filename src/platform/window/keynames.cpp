/*
 * Builds one table that maps each key code to its name and answers lookups both ways from it.
 * Generated names (digits, letters, numeric-pad digits, function keys, joystick directions and
 * triggers) are first made as strings in a function-local pool. A table of views into that pool is
 * then filled, and the fixed names are written over it. The view table is a function-local static
 * too, so both lookups share one copy built on first use.
 */
#include "platform/window/keynames.h"

#include <string>

namespace kelp::core {

namespace {

std::array<std::string_view, kKeyCodeCount> buildTable() {
    // Names that are not single characters live in static storage; the generated ones (digits,
    // letters, numbered keys) come from a string pool built once.
    static const std::array<std::string, kKeyCodeCount> generated = [] {
        std::array<std::string, kKeyCodeCount> g;
        for (int d = 0; d <= 9; ++d) {
            g[0x30 + d] = std::string(1, static_cast<char>('0' + d));
            // Example: d = 5 gives code 0x35 the name "5" and code 0x65 the name "NumPad5".
            g[0x60 + d] = "NumPad" + std::to_string(d);
        }
        for (int c = 0; c < 26; ++c) {
            g[0x41 + c] = std::string(1, static_cast<char>('A' + c));
        }
        for (int f = 1; f <= 24; ++f) {
            // F1 lands on 0x70 and F24 on 0x70 + 23 = 0x87.
            g[0x70 + f - 1] = "F" + std::to_string(f);
        }
        for (int joy = 0; joy < 2; ++joy) {
            // Joystick 1 starts at 272 and joystick 2 at 304; directions use offsets 0 to 3 and
            // triggers offsets 16 to 31, so Joy2Trig16 is 304 + 31 = 335, the last code below
            // kKeyCodeCount.
            const int base = kKeyJoystickBase + kKeyJoystickStride * joy;
            const std::string prefix = "Joy" + std::to_string(joy + 1);
            g[base + 0] = prefix + "Left";
            g[base + 1] = prefix + "Up";
            g[base + 2] = prefix + "Right";
            g[base + 3] = prefix + "Down";
            for (int b = 1; b <= 16; ++b) {
                g[base + 16 + b - 1] = prefix + "Trig" + std::to_string(b);
            }
        }
        return g;
    }();

    std::array<std::string_view, kKeyCodeCount> t{};
    // Empty pool entries are skipped, so codes without a name keep an empty view.
    for (int i = 0; i < kKeyCodeCount; ++i) {
        if (!generated[i].empty()) {
            t[i] = generated[i];
        }
    }
    struct Fixed {
        int code;
        const char* name;
    };
    static constexpr Fixed fixed[] = {
        {1, "MouseLButton"},
        {2, "MouseRButton"},
        {4, "MouseMButton"},
        {8, "BackSpace"},
        {9, "Tab"},
        {13, "Enter"},
        {16, "Shift"},
        {17, "Ctrl"},
        {18, "Alt"},
        {19, "Pause"},
        {20, "CapsLock"},
        {21, "Kana"},
        {27, "Esc"},
        {28, "Convert"},
        {29, "NonConvert"},
        {32, "Space"},
        {33, "PageUp"},
        {34, "PageDown"},
        {35, "End"},
        {36, "Home"},
        {37, "ArrowLeft"},
        {38, "ArrowUp"},
        {39, "ArrowRight"},
        {40, "ArrowDown"},
        {45, "Insert"},
        {46, "Delete"},
        {91, "LWin"},
        {92, "RWin"},
        {93, "Apps"},
        {106, "NumPadMultiply"},
        {107, "NumPadAdd"},
        {108, "NumPadSeparator"},
        {109, "NumPadSubtract"},
        {110, "NumPadDecimal"},
        {111, "NumPadDivide"},
        {186, "Colon"},
        {187, "Semicolon"},
        {188, "Comma"},
        {189, "Minus"},
        {190, "Period"},
        {191, "Slash"},
        {192, "AtMark"},
        {219, "BracketLeft"},
        {220, "Yen"},
        {221, "BracketRight"},
        {222, "Caret"},
        {226, "Backslash"},
        {256, "MouseWheelPositive"},
        {257, "MouseWheelNegative"},
    };
    // Written after the generated names, so a fixed entry wins for any code both cover.
    for (const Fixed& f : fixed) {
        t[f.code] = f.name;
    }
    return t;
}

} // namespace

const std::array<std::string_view, kKeyCodeCount>& keyNameTable() {
    static const std::array<std::string_view, kKeyCodeCount> table = buildTable();
    return table;
}

std::string_view keyName(int code) {
    // Negative or too-large codes give an empty view instead of indexing outside the table.
    if (code < 0 || code >= kKeyCodeCount) {
        return {};
    }
    return keyNameTable()[code];
}

int keyCodeFromName(std::string_view name) {
    const auto& table = keyNameTable();
    // Linear search upward from code 0, so the lowest matching code wins; the emptiness check
    // keeps the empty text from matching an unnamed code.
    for (int code = 0; code < kKeyCodeCount; ++code) {
        if (!table[code].empty() && table[code] == name) {
            return code;
        }
    }
    return -1;
}

} // namespace kelp::core
