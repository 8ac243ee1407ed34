#pragma once

#include <string>

namespace quaven::test {

// Whether a window with this title is shown (mapped and viewable) on the X display that DISPLAY
// names, at the top level or one level below it (a window manager's frame); false when none is,
// or no display can be opened.
bool x11WindowShown(const std::string& title);

} // namespace quaven::test
