#pragma once

namespace kelp::core {

// Whether a message box can be shown. Not under SDL's dummy and offscreen video drivers (asked
// for by name, or the driver SDL fell back to without a display): they show nothing, nobody is
// there to dismiss a box, and SDL's X11 box, which a set DISPLAY still selects, does not run
// without SDL's X11 driver. Whoever cannot show a box logs its text instead.
// Nor after the video system found that the display the environment names cannot be opened
// (noteDisplayUnreachable(true)): SDL would try its boxes of every kind on it in turn, and the
// helper programs some of them start complain of the display again.
bool messageBoxesPossible();

// Whether the video system last found the display unreachable; it says so at each start.
void noteDisplayUnreachable(bool unreachable);

} // namespace kelp::core
