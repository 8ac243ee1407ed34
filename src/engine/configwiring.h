#pragma once

namespace nov {

class ComponentHolder;

// The "Config" user command: the configuration window on the screen's input root, built from
// the scenario's "ConfigWindow" option with the user settings, the sound classes and the font
// table. Registered in the user-command table after "Exit".
void wireConfigCommand(ComponentHolder& holder);

} // namespace nov
