/*
 * Implements the audio layer. Attribute writes collect in a pending array with a bit mask, and
 * applyAttributes turns them into calls on the sound that the layer's audio id names in the audio
 * manager. Reads return a pending value before the sound's or the layer's own. The record stores
 * the pending-or-current values of ids 0 to 25 after a tag and a version, and loading feeds them
 * back through the same pending path. Commands 256 and 257 parse tagged arguments, hand the given
 * values to a new or an existing layer, and apply them at once.
 */
#include "layers/audiolayer.h"

#include "layers/layermanager.h"
#include "media/audio/audiomanager.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/codereader.h"

#include <bit>
#include <cstring>
#include <optional>

namespace nov {

namespace {

// Tag and version that load checks; save writes the version as four zero bytes.
constexpr char kRecordTag[4] = {'A', 'u', 'L', 'y'};
constexpr std::uint32_t kRecordVersion = 0;
// The record holds ids 0 to 25: volume, pan and pitch are the sound's.
constexpr std::int32_t kSavedCount = AudioLayer::kPlayCount + 1;

// Entries for ids 24 to 28 in id order; ids below 24 go to commonAttributeInfo.
const LayerAttributeInfo kOwnAttributes[] = {
    {"AUDIO_ID", true, 0, 1}, {"PLAY_COUNT", true, 0, 1}, {"VOLUME", false, 0, 1},
    {"PAN", false, 0, 1},     {"PITCH", false, 0, 1},
};

} // namespace

const LayerAttributeInfo* AudioLayer::getAttributeInfo(std::int32_t id) const {
    if (id >= kAudioId && id < kAttributeCount) {
        return &kOwnAttributes[id - kAudioId];
    }
    return commonAttributeInfo(id);
}

// Ids 0 to 23 have no case here, so they read as 0 unless a value is pending. Volume, pan and
// pitch come live from the audio manager, or are 0 without one.
double AudioLayer::getAttribute(std::int32_t id) {
    if (id < 0 || id >= kAttributeCount) {
        return 0.0;
    }
    // A pending value wins, so a read right after setAttribute sees it even before applyAttributes
    // runs.
    if ((pendingMask_ & (1u << id)) != 0) {
        return pending_[std::size_t(id)];
    }
    switch (id) {
    case kAudioId:
        return audioId_;
    case kPlayCount:
        return playCount_;
    case kVolume:
        return audio_ ? audio_->getSoundVolume(audioId_) : 0;
    case kPan:
        return audio_ ? audio_->getSoundPan(audioId_) : 0;
    case kPitch:
        return audio_ ? audio_->getSoundFrequency(audioId_) : 0;
    default:
        return 0.0;
    }
}

// Only records the value: nothing reaches the sound until applyAttributes. Ids outside 0 to 28 are
// dropped, which also keeps 1u << id inside 32 bits.
void AudioLayer::setAttribute(std::int32_t id, double value) {
    if (id < 0 || id >= kAttributeCount) {
        return;
    }
    pending_[std::size_t(id)] = value;
    pendingMask_ |= 1u << id;
}

void AudioLayer::applyAttributes() {
    // Reports whether id is pending and, if so, stores its value floored to int32.
    auto pending = [this](std::int32_t id, std::int32_t* value) {
        if ((pendingMask_ & (1u << id)) == 0) {
            return false;
        }
        *value = attributeFloor(pending_[std::size_t(id)]);
        return true;
    };
    std::int32_t v = 0;
    // The audio id is taken first so that the sound looked up below is the newly named one.
    if (pending(kAudioId, &v)) {
        audioId_ = v;
    }
    std::shared_ptr<Sound> sound = audio_ ? audio_->findSound(audioId_) : nullptr;
    // Each setter runs only when the floored value differs from the sound's current one; without a
    // sound the value is dropped.
    if (pending(kVolume, &v) && sound && v != sound->volume()) {
        sound->setVolume(v, 0);
    }
    if (pending(kPan, &v) && sound && v != sound->pan()) {
        sound->setPan(v);
    }
    if (pending(kPitch, &v) && sound && v != sound->frequency()) {
        sound->setFrequency(v);
    }
    // Play count comes last, after volume, pan and pitch are set. Example: with playCount_ 1, a
    // pending 2 restarts the sound and a pending 0 stops it by id, even when findSound found
    // nothing. Without an audio manager the value is lost and playCount_ keeps its old one.
    if (pending(kPlayCount, &v) && audio_ && v != playCount_) {
        if (v >= 1) {
            if (sound) {
                sound->play(true, false);
            }
        } else {
            audio_->stopSound(audioId_, 0);
        }
        playCount_ = v;
    }
    // Every pending value is dropped here, including those for ids 0 to 23, which nothing here
    // uses.
    pendingMask_ = 0;
}

void AudioLayer::save(kelp::io::OutputStream& out) {
    out.write(kRecordTag, 4);
    const std::uint8_t version[4] = {0, 0, 0, 0};
    out.write(version, 4);
    // Each of ids 0 to 25 is stored as the bit pattern of its double, so ids 0 to 23 store 0
    // unless a value is pending.
    for (std::int32_t id = 0; id < kSavedCount; ++id) {
        kelp::io::writeU64(out, std::bit_cast<std::uint64_t>(getAttribute(id)));
    }
}

bool AudioLayer::load(kelp::io::InputStream& in) {
    char tag[4];
    // A tag shorter than four bytes throws. A full but foreign tag returns false only after the
    // version has also been read.
    if (in.read(tag, 4) != 4) {
        throw kelp::io::IOFormatException();
    }
    const std::uint32_t version = kelp::io::readU32(in);
    if (std::memcmp(tag, kRecordTag, 4) != 0 || version != kRecordVersion) {
        return false;
    }
    for (std::int32_t id = 0; id < kSavedCount; ++id) {
        const double value = std::bit_cast<double>(kelp::io::readU64(in));
        setAttribute(id, value);
        // playCount_ is set before applyAttributes runs, so an equal pending play count counts as
        // no change and the sound does not restart.
        if (id == kPlayCount) {
            playCount_ = attributeTrunc(value);
        }
    }
    applyAttributes();
    return true;
}

std::shared_ptr<ManagedLayer> AudioLayerType::createLayer() {
    return std::make_shared<AudioLayer>(audio_);
}

std::shared_ptr<ManagedLayer> AudioLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    auto layer = std::make_shared<AudioLayer>(audio_);
    // A foreign record yields no layer rather than a blank one.
    if (!layer->load(in)) {
        return nullptr;
    }
    return layer;
}

// ---- commands

const CodeCmdEntry<AudioLayerCmdExecutor> AudioLayerCmdExecutor::kCommandTable[] = {
    {256, false, &AudioLayerCmdExecutor::cmdCreate},
    {257, false, &AudioLayerCmdExecutor::cmdModify},
    {0, false, nullptr},
};

namespace {

struct AudioArguments {
    std::optional<std::int32_t> layerId;
    std::array<std::optional<double>, AudioLayer::kAttributeCount> values;
};

// Tag 0 is the layer id, and tags 16 to 44 map to attributes 0 to 28; any other tag is evaluated
// and its value discarded. A repeated tag keeps its last value.
AudioArguments readAudioArguments(CodeReader& code) {
    AudioArguments a;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            a.layerId = code.evaluateInt();
        } else if (tag >= 16 && tag < 16 + AudioLayer::kAttributeCount) {
            a.values[std::size_t(tag - 16)] = code.evaluateReal();
        } else {
            code.evaluateVoid();
        }
    }
    return a;
}

// Only the given values are set, then applied together, so applyAttributes' own order decides the
// effect whatever order the script used.
void handOver(AudioLayer& layer, const AudioArguments& a) {
    for (std::int32_t id = 0; id < AudioLayer::kAttributeCount; ++id) {
        if (a.values[std::size_t(id)]) {
            layer.setAttribute(id, *a.values[std::size_t(id)]);
        }
    }
    layer.applyAttributes();
}

} // namespace

void AudioLayerCmdExecutor::cmdCreate() {
    const AudioArguments a = readAudioArguments(reader());
    // A protected id is checked first: its values would otherwise reach the sound (and may
    // start it) although the layer is dropped.
    if (!a.layerId || layers_ == nullptr || layers_->isProtectedLayer(*a.layerId)) {
        return;
    }
    // The new layer is filled before the old one at that id is erased and the new one is added
    // under the id.
    std::shared_ptr<ManagedLayer> created = layers_->createLayer(AudioLayer::kTypeName);
    auto* layer = dynamic_cast<AudioLayer*>(created.get());
    if (layer == nullptr) {
        return;
    }
    handOver(*layer, a);
    layers_->eraseLayer(*a.layerId);
    addManagedLayer(*layers_, std::move(created), *a.layerId);
}

void AudioLayerCmdExecutor::cmdModify() {
    const AudioArguments a = readAudioArguments(reader());
    if (!a.layerId || layers_ == nullptr) {
        return;
    }
    std::shared_ptr<ManagedLayer> found = layers_->findLayer(*a.layerId);
    // A missing layer, or one of another type, leaves the command without effect.
    if (auto* layer = dynamic_cast<AudioLayer*>(found.get())) {
        handOver(*layer, a);
    }
}

} // namespace nov
