/*
 * Maps SDL scancodes to virtual-key codes through one byte table of SDL_NUM_SCANCODES entries,
 * built on first use, in which 0 marks a scancode without a code. Loops fill the letter, digit,
 * numeric-pad and function-key runs, relying on SDL's consecutive scancodes within each run, and
 * the listed entries are written afterwards. The reverse lookup scans the whole table, since
 * several scancodes can share one code.
 */
#include "platform/window/sdlkeymap.h"

#include <SDL_scancode.h>
#include <array>
#include <cstdint>

namespace kelp::core {

namespace {

using Table = std::array<std::uint8_t, SDL_NUM_SCANCODES>;

Table buildTable() {
    Table t{};
    // SDL_SCANCODE_A to SDL_SCANCODE_Z are consecutive, so i = 2 gives the C key the code 0x43.
    for (int i = 0; i < 26; ++i) {
        t[SDL_SCANCODE_A + i] = static_cast<std::uint8_t>('A' + i);
    }
    // Only 1 to 9 here: SDL_SCANCODE_0 follows SDL_SCANCODE_9, and SDL_SCANCODE_KP_0 follows
    // SDL_SCANCODE_KP_9, so both zeros come from the entry list.
    for (int i = 0; i < 9; ++i) {
        t[SDL_SCANCODE_1 + i] = static_cast<std::uint8_t>('1' + i);
        // The keypad digits give 0x61 to 0x69, the "NumPad1" to "NumPad9" codes.
        t[SDL_SCANCODE_KP_1 + i] = static_cast<std::uint8_t>(0x61 + i);
    }
    for (int i = 0; i < 12; ++i) {
        // F1 to F12 give 0x70 to 0x7B and F13 to F24 0x7C to 0x87; the two runs are separate
        // because SDL's F13 range does not follow F12.
        t[SDL_SCANCODE_F1 + i] = static_cast<std::uint8_t>(0x70 + i);
        t[SDL_SCANCODE_F13 + i] = static_cast<std::uint8_t>(0x7C + i);
    }
    struct Entry {
        SDL_Scancode scancode;
        std::uint8_t vk;
    };
    static constexpr Entry entries[] = {
        {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_RETURN, 0x0D},
        {SDL_SCANCODE_ESCAPE, 0x1B},
        {SDL_SCANCODE_BACKSPACE, 0x08},
        {SDL_SCANCODE_TAB, 0x09},
        {SDL_SCANCODE_SPACE, 0x20},
        // The punctuation keys by their place on the Japanese keyboard.
        {SDL_SCANCODE_MINUS, 0xBD},          // "-"  Minus
        {SDL_SCANCODE_EQUALS, 0xDE},         // "^"  Caret
        {SDL_SCANCODE_INTERNATIONAL3, 0xDC}, // yen  Yen
        {SDL_SCANCODE_LEFTBRACKET, 0xC0},    // "@"  AtMark
        {SDL_SCANCODE_RIGHTBRACKET, 0xDB},   // "["  BracketLeft
        {SDL_SCANCODE_BACKSLASH, 0xDD},      // "]"  BracketRight (reported as backslash)
        {SDL_SCANCODE_NONUSHASH, 0xDD},      //      the same key on ISO boards
        {SDL_SCANCODE_SEMICOLON, 0xBB},      // ";"  Semicolon
        {SDL_SCANCODE_APOSTROPHE, 0xBA},     // ":"  Colon
        {SDL_SCANCODE_COMMA, 0xBC},          // ","  Comma
        {SDL_SCANCODE_PERIOD, 0xBE},         // "."  Period
        {SDL_SCANCODE_SLASH, 0xBF},          // "/"  Slash
        {SDL_SCANCODE_INTERNATIONAL1, 0xE2}, // ro   Backslash
        {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, //      the extra key of ISO boards
        {SDL_SCANCODE_GRAVE, 0xF3},          // half/full width (no name)
        {SDL_SCANCODE_LANG5, 0xF3},
        {SDL_SCANCODE_INTERNATIONAL2, 0x15}, // katakana/hiragana  Kana
        {SDL_SCANCODE_LANG1, 0x15},
        {SDL_SCANCODE_INTERNATIONAL4, 0x1C}, // henkan  Convert
        {SDL_SCANCODE_INTERNATIONAL5, 0x1D}, // muhenkan  NonConvert
        {SDL_SCANCODE_LANG2, 0x19},
        {SDL_SCANCODE_CAPSLOCK, 0x14},
        {SDL_SCANCODE_PRINTSCREEN, 0x2C},
        {SDL_SCANCODE_SCROLLLOCK, 0x91},
        {SDL_SCANCODE_PAUSE, 0x13},
        {SDL_SCANCODE_INSERT, 0x2D},
        {SDL_SCANCODE_HOME, 0x24},
        {SDL_SCANCODE_PAGEUP, 0x21},
        {SDL_SCANCODE_DELETE, 0x2E},
        {SDL_SCANCODE_END, 0x23},
        {SDL_SCANCODE_PAGEDOWN, 0x22},
        {SDL_SCANCODE_RIGHT, 0x27},
        {SDL_SCANCODE_LEFT, 0x25},
        {SDL_SCANCODE_DOWN, 0x28},
        {SDL_SCANCODE_UP, 0x26},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
        {SDL_SCANCODE_KP_DIVIDE, 0x6F},
        {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
        {SDL_SCANCODE_KP_MINUS, 0x6D},
        {SDL_SCANCODE_KP_PLUS, 0x6B},
        {SDL_SCANCODE_KP_ENTER, 0x0D},
        {SDL_SCANCODE_KP_0, 0x60},
        {SDL_SCANCODE_KP_PERIOD, 0x6E},
        {SDL_SCANCODE_KP_COMMA, 0x6C},
        {SDL_SCANCODE_SEPARATOR, 0x6C},
        {SDL_SCANCODE_APPLICATION, 0x5D},
        {SDL_SCANCODE_LCTRL, 0x11},
        {SDL_SCANCODE_RCTRL, 0x11},
        {SDL_SCANCODE_LSHIFT, 0x10},
        {SDL_SCANCODE_RSHIFT, 0x10},
        {SDL_SCANCODE_LALT, 0x12},
        {SDL_SCANCODE_RALT, 0x12},
        {SDL_SCANCODE_LGUI, 0x5B},
        {SDL_SCANCODE_RGUI, 0x5C},
    };
    // Written after the loops; several scancodes map to the same code, for example both Ctrl keys
    // to 0x11 and both Enter keys to 0x0D.
    for (const Entry& e : entries) {
        t[e.scancode] = e.vk;
    }
    return t;
}

const Table& table() {
    static const Table t = buildTable();
    return t;
}

} // namespace

int virtualKeyFromScancode(int scancode) {
    // Out-of-range scancodes give 0, the same as a scancode without a code.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return table()[scancode];
}

std::vector<int> scancodesForVirtualKey(int virtualKey) {
    std::vector<int> out;
    // 0 is refused because it marks unmapped entries and would match most scancodes; values above
    // 0xFF cannot match a byte table.
    if (virtualKey <= 0 || virtualKey > 0xFF) {
        return out;
    }
    const Table& t = table();
    // The ascending scan returns matches in scancode order, so 0x11 gives SDL_SCANCODE_LCTRL
    // before SDL_SCANCODE_RCTRL.
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        if (t[sc] == virtualKey) {
            out.push_back(sc);
        }
    }
    return out;
}

} // namespace kelp::core
