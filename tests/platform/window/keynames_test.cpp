/*
 * Checks the key-name table in both directions: exact, case-sensitive lookups from name to code, a
 * fixed count of unique ASCII names with empty results in the gaps, and the SDL scancode map that
 * feeds keyboard codes into the table. The scancode tests also fix the names given to keys whose
 * physical place differs on the Japanese layout. They also check the zero result for out-of-range
 * scancodes and the reverse lookup from a code to the scancodes that produce it.
 */
#include "platform/window/keynames.h"
#include "platform/window/sdlkeymap.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using kelp::core::keyCodeFromName;
using kelp::core::keyName;
using kelp::core::keyNameTable;

// Each name must match character for character, so a lowercase variant, a trailing space and an
// empty string all give -1. Names just past the function-key and joystick ranges also give -1.
TEST(KeyNames, NamesLookUpExactlyAndCaseSensitively) {
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"Enter", 13},
        {"enter", -1},
        {"A", 65},
        {"a", -1},
        {"Joy2Trig16", 335},
        {"", -1},
        {"Joy1Left", 272},
        {"Joy1Trig1", 288},
        {"Joy2Left", 304},
        {"Joy2Down", 307},
        {"MouseLButton", 1},
        {"MouseMButton", 4},
        {"MouseWheelPositive", 256},
        {"MouseWheelNegative", 257},
        {"0", 48},
        {"9", 57},
        {"NumPad0", 96},
        {"NumPad9", 105},
        {"NumPadSeparator", 108},
        {"F1", 112},
        {"F24", 135},
        {"Colon", 186},
        {"AtMark", 192},
        {"Yen", 220},
        {"Caret", 222},
        {"Backslash", 226},
        {"Enter ", -1},
        {"F25", -1},
        {"Joy3Left", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyCodeFromName(c.name), c.code) << '"' << c.name << '"';
    }
}

TEST(KeyNames, TheTableHas159UniqueNamesAndNothingBeyondIt) {
    int named = 0;
    std::set<std::string> names;
    // Walks every code slot, where an empty view marks an unnamed code. Only the filled slots
    // count toward the 159, and each must round-trip through keyCodeFromName to its own slot.
    for (int code = 0; code < kelp::core::kKeyCodeCount; ++code) {
        const std::string_view name = keyNameTable()[code];
        if (name.empty()) {
            continue;
        }
        ++named;
        names.emplace(name);
        EXPECT_EQ(keyCodeFromName(name), code) << name;
        for (char c : name) {
            // Names must be plain ASCII. The byte is cast to unsigned char so that bytes of 0x80
            // and above compare as large values rather than as negative ones.
            EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << name;
        }
    }
    EXPECT_EQ(named, 159);
    // Comparing the set size with the count fails if two slots share one name.
    EXPECT_EQ(names.size(), 159u);
    // Probes codes out of range (-1, 1000) and codes in the gaps between named ranges, such as 258
    // just after the two wheel codes 256 and 257; each must give an empty name.
    for (int code : {-1, 0, 3, 255, 258, 276, 287, 308, 319, 336, 1000}) {
        EXPECT_TRUE(keyName(code).empty()) << code;
    }
}

// Bindings name keyboard keys by code; each named keyboard code must come from some physical
// key, or a binding to it could never be used.
TEST(KeyNames, EveryNamedKeyboardCodeComesFromSomeScancode) {
    std::set<int> produced;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        produced.insert(kelp::core::virtualKeyFromScancode(sc));
    }
    // Only 5..255 is checked. The mouse buttons named below 5 and the wheel and joystick codes
    // from 256 up are not produced by any scancode.
    for (int code = 5; code < 256; ++code) {
        if (!keyName(code).empty()) {
            EXPECT_TRUE(produced.count(code)) << keyName(code) << " (" << code << ")";
        }
    }
}

TEST(KeyNames, JapaneseKeysAreNamedAfterTheirPlaceOnTheJapaneseKeyboard) {
    struct Case {
        SDL_Scancode scancode;
        const char* name;
    };
    const Case cases[] = {
        {SDL_SCANCODE_SEMICOLON, "Semicolon"},
        {SDL_SCANCODE_APOSTROPHE, "Colon"},
        {SDL_SCANCODE_LEFTBRACKET, "AtMark"},
        {SDL_SCANCODE_RIGHTBRACKET, "BracketLeft"},
        {SDL_SCANCODE_BACKSLASH, "BracketRight"},
        {SDL_SCANCODE_EQUALS, "Caret"},
        {SDL_SCANCODE_MINUS, "Minus"},
        {SDL_SCANCODE_INTERNATIONAL3, "Yen"},
        {SDL_SCANCODE_INTERNATIONAL1, "Backslash"},
        {SDL_SCANCODE_INTERNATIONAL2, "Kana"},
        {SDL_SCANCODE_INTERNATIONAL4, "Convert"},
        {SDL_SCANCODE_INTERNATIONAL5, "NonConvert"},
        {SDL_SCANCODE_KP_ENTER, "Enter"},
        {SDL_SCANCODE_RCTRL, "Ctrl"},
        {SDL_SCANCODE_KP_COMMA, "NumPadSeparator"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyName(kelp::core::virtualKeyFromScancode(c.scancode)), c.name)
            << SDL_GetScancodeName(c.scancode);
    }
    // Scancodes outside 0..SDL_NUM_SCANCODES-1 map to 0, which has no name.
    EXPECT_EQ(kelp::core::virtualKeyFromScancode(-1), 0);
    EXPECT_EQ(kelp::core::virtualKeyFromScancode(SDL_NUM_SCANCODES), 0);
    // The reverse lookup lists every scancode that gives the code: here both Ctrl scancodes, left
    // first. Code 0 and the joystick code 272 have none.
    EXPECT_EQ(kelp::core::scancodesForVirtualKey(0x11),
              (std::vector<int>{SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL}));
    EXPECT_TRUE(kelp::core::scancodesForVirtualKey(0).empty());
    EXPECT_TRUE(kelp::core::scancodesForVirtualKey(272).empty());
}

} // namespace
