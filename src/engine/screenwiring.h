#pragma once

namespace nov {

class ComponentHolder;

// Sets up what the player shows: the full-screen values of the scenario's settings store (and
// "--directdraw") into the screen settings, the screen of the main window, the input root of
// the component tree (visible, taking keys) and the frame presenter in the main loop, which
// from then on paints and presents the screen in the first turn after something changed.
// Without an application or a main window nothing is made.
void wireScreen(ComponentHolder& holder);

} // namespace nov
