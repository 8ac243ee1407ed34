/*
 * Builds the sound components into the holder and makes the per-class sound setting items.
 * wireAudio creates the SDL sound device, a player on the directory from "AudioPath" joined to the
 * scenario's base path, and the AudioManager that uses this player. It then creates the
 * AudioCmdExecutor, registered with the decoder, which takes holder.execSpeed and holder.variables
 * as they stand. makeAudioClassSettingItems needs wireAudio to have run first, since it returns
 * nothing without an audio manager.
 */
#include "engine/audiowiring.h"

#include "engine/audiocmdexecutor.h"
#include "engine/componentholder.h"
#include "enginecore/decoder.h"
#include "media/audio/audiomanager.h"
#include "media/audio/audioplayersdl.h"
#include "media/audio/audiosettingitems.h"
#include "media/dsound/sounddevice.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "scenario/qelreader.h"

namespace nov {

void wireAudio(ComponentHolder& holder) {
    QelReader* reader = holder.reader.get();

    // The player on the sound directory.
    const std::string soundDirectory =
        reader->concatBasePath(QelReader::getOptionString("AudioPath", reader, ""));
    holder.soundDevice = std::make_shared<kelp::dsound::SoundDeviceSdl>();
    // A failed init is only logged: the player is still built on this device and the wiring goes
    // on.
    if (!holder.soundDevice->init()) {
        kelp::core::log(3, "No sound device: sounds are not played.");
    }
    holder.audioPlayer = std::make_shared<AudioPlayerSdl>(soundDirectory, holder.soundDevice);

    // The manager with the scenario's class tree.
    holder.audioManager = std::make_shared<AudioManager>(holder.reader);
    holder.audioManager->setPlayer(holder.audioPlayer);
    holder.audioManager->applyClassOptions();

    holder.audioCmdExecutor =
        std::make_shared<AudioCmdExecutor>(holder.execSpeed, holder.audioManager, holder.variables);
    holder.decoder->registerExecutor(*holder.audioCmdExecutor);
}

std::vector<std::shared_ptr<SettingItem>> makeAudioClassSettingItems(ComponentHolder& holder) {
    std::vector<std::shared_ptr<SettingItem>> items;
    QelOptionTuplePtr classes = QelReader::getOptionTuple(holder.reader.get(), "AudioClasses");
    if (!classes || !holder.audioManager) {
        return items;
    }
    for (const QelOptionPtr& item : classes->items()) {
        QelOptionMapPtr entry = asMap(item);
        QelOptionIntegerPtr id = asInteger(QelOptionMap::find("Id", entry));
        const std::string name = QelOptionMap::getString("Name", entry, "");
        // Skipped are entries without an integer Id, with an empty Name, or with an id outside
        // 0..kClassCount-1. Example: Name "Voice" with Id 2 gives "Voice" plus the translated
        // "Enabled", then "Voice" plus the translated "Volume", both for class 2.
        if (!id || name.empty() || id->value() < 0 || id->value() >= AudioManager::kClassCount) {
            continue;
        }
        items.push_back(std::make_shared<SettingItemAudioEnabled>(
            holder.audioManager, name + kelp::MessageCatalog::translate("Enabled"), id->value()));
        items.push_back(std::make_shared<SettingItemAudioVolume>(
            holder.audioManager, name + kelp::MessageCatalog::translate("Volume"), id->value()));
    }
    return items;
}

} // namespace nov
