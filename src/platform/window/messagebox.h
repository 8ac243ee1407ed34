#pragma once

#include <SDL_messagebox.h>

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

// Every box of the program is shown through these two (SDL_ShowMessageBox and
// SDL_ShowSimpleMessageBox): 0 once the user closed the box, with the button pressed in buttonId;
// negative when no box could be shown (messageBoxesPossible, or SDL's failure) and when the box
// was closed because the process was asked to end.
// A box waits for a user who may never come (a screen nobody watches), so SIGTERM, SIGINT and
// SIGHUP do not wait for it: one that comes while the box is up closes it (SDL shows its boxes
// from a process of their own, which is ended), and once the box is gone the signal is raised
// again under the handling that was in place before, to end the program as it does without a
// box (SDL's handlers make SIGTERM and SIGINT a quit event). A signal that the program ignores
// stays ignored. After such a signal no further box is shown. The box's own process ends with
// the program, also when the program is killed.
int showMessageBox(const SDL_MessageBoxData& data, int* buttonId);
int showSimpleMessageBox(Uint32 flags, const char* title, const char* message, SDL_Window* window);

} // namespace kelp::core
