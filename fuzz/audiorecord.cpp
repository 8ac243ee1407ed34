// Loads arbitrary bytes as the audio manager's saved record, as a game load does, against a
// scenario whose sounds are real files of every kind (PCM and compressed wave, Ogg, sound
// archive entries) played by the real player on a mixer without a device. What loads is saved,
// and that record must load back.
#include "fixtures/audiorecordseeds.h"
#include "media/audio/audiomanager.h"
#include "media/audio/audioplayersdl.h"
#include "media/dsound/sounddevice.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "scenario/qelreader.h"
#include "scratchfile.h"
#include "silence.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct World {
    World() : files("audio", quaven::fixtures::audioRecordScenarioFiles()) {
        reader = std::make_shared<nov::QelReader>();
        if (!reader->read(files.path() + "/audio.qel5")) {
            std::abort();
        }
        device = std::make_shared<kelp::dsound::SoundDeviceSdl>();
        device->initOffline();
        player = std::make_shared<nov::AudioPlayerSdl>(files.path() + "/", device, false);
        audio = std::make_shared<nov::AudioManager>(reader);
        audio->setPlayer(player);
    }
    ~World() { audio->reset(); }

    // The record as the manager saves it, or nothing when the bytes do not load.
    bool load(const std::uint8_t* data, std::size_t size) {
        audio->reset();
        kelp::io::MemoryInputStream in(data, size);
        try {
            return audio->load(in);
        } catch (const kelp::io::IOException&) {
            return false;
        }
    }
    std::string saved() {
        kelp::io::ByteArrayOutputStream out;
        audio->save(out);
        return std::string(reinterpret_cast<const char*>(out.data()), out.size());
    }

    quaven::fuzz::ScratchDirectory files;
    std::shared_ptr<nov::QelReader> reader;
    std::shared_ptr<kelp::dsound::SoundDeviceSdl> device;
    std::shared_ptr<nov::AudioPlayerSdl> player;
    std::shared_ptr<nov::AudioManager> audio;
};

World& world() {
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::silenceMessages();
    kelp::ScopedAcpForTesting acp(932);
    World& w = world();
    if (w.load(data, size)) {
        w.audio->tick();
        for (std::int32_t code = 0; code < 8; ++code) {
            for (std::int32_t id : w.audio->soundIds(-100, 100)) {
                (void)w.audio->querySound(id, code);
            }
        }
        // (A sound played once and released when it stops is not saved as playing, so the
        // record that loads back may have fewer sounds than the one given.)
        const std::string first = w.saved();
        if (!w.load(reinterpret_cast<const std::uint8_t*>(first.data()), first.size())) {
            std::abort();
        }
    }
    w.audio->reset();
    return 0;
}
