#pragma once

namespace nov {

class ComponentHolder;

// Sets up sound: the sound device and the audio player on the sound directory (the scenario's
// directory followed by the option "AudioPath"), the audio manager with the class tree of
// "AudioClasses", the executor of the audio commands, and the two settings of each named
// sound class. A player without a sound device opens nothing; sounds are then silent.
void wireAudio(ComponentHolder& holder);

} // namespace nov
