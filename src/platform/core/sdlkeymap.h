#pragma once

namespace kelp::core {

// The virtual-key code of a physical key (an SDL scancode), so that key bindings stay
// independent of the keyboard layout; 0 for keys without one. Both Shift, Ctrl and Alt keys
// give the generic codes (0x10, 0x11, 0x12).
int virtualKeyFromScancode(int scancode);

} // namespace kelp::core
