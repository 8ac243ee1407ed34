#pragma once

namespace nov {

class ComponentHolder;

// The receiver of a second start's requests (reload, quick load, raise the window), listening
// on the channel of the game's global application id as a wait object of the application's
// main loop. Nothing without an application, a main window, the user commands or an id.
void wireExternalCommandReceiver(ComponentHolder& holder);

} // namespace nov
