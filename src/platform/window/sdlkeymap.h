#pragma once

#include <vector>

namespace kelp::core {

// The virtual-key code of a physical key (an SDL scancode), so that key bindings stay
// independent of the keyboard layout; 0 for keys without one. Keys are named after their place
// on the Japanese 106/109-key keyboard, the layout the key names are written for: the key right
// of "L" is "Semicolon", the next one "Colon", the key right of "P" "AtMark", the key right of
// "0" "Minus" and then "Caret" and "Yen". Both Shift, Ctrl and Alt keys give the generic codes
// (0x10, 0x11, 0x12).
int virtualKeyFromScancode(int scancode);

// Every scancode that gives the virtual-key code, in scancode order.
std::vector<int> scancodesForVirtualKey(int virtualKey);

} // namespace kelp::core
