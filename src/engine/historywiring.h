#pragma once

namespace nov {

class ComponentHolder;

// Sets up the message history window: the "MessageHistory" user command over the UI root, with
// the scenario's "UserCmdMsgHist" options, registered with the user commands (so that a key
// binding of "Scenario.MessageHistory" opens the window). Needs the text wiring (the history
// buffer), the audio wiring and the key-command wiring before it.
void wireMessageHistory(ComponentHolder& holder);

} // namespace nov
