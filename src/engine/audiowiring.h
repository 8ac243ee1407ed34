#pragma once

#include <memory>
#include <vector>

namespace nov {

class ComponentHolder;
class SettingItem;

// Sets up sound: the sound device and the audio player on the sound directory (the scenario's
// directory followed by the option "AudioPath"), the audio manager with the class tree of
// "AudioClasses" and the executor of the audio commands. A player without a sound device opens
// nothing; sounds are then silent.
void wireAudio(ComponentHolder& holder);
// The two settings of each named sound class of "AudioClasses" with an id 0..19, in list order:
// "AudioClass<id>Enabled", then "AudioClass<id>Volume".
std::vector<std::shared_ptr<SettingItem>> makeAudioClassSettingItems(ComponentHolder& holder);

} // namespace nov
