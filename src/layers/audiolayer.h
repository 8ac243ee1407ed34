#pragma once

#include "enginecore/codecmdexecutor.h"
#include "layers/managedlayer.h"
#include "platform/animation/animationtarget.h"

#include <array>
#include <cstdint>
#include <memory>

namespace nov {

class AudioManager;
class LayerManager;

// A layer without a picture that drives one sound of the audio manager (type "AudioLayer",
// record "AuLy"). Its own attributes: AUDIO_ID 24 names the sound; every change of PLAY_COUNT
// 25 to 1 or more starts it from the beginning and a value below 1 stops it; VOLUME 26, PAN 27
// and PITCH 28 are the sound's own (they belong to the sound, which the audio manager saves, so
// the record leaves them out). The layer owns no sound, and erasing it does not stop its sound.
class AudioLayer : public kelp::animation::AnimationTargetElement, public ManagedLayer {
public:
    static constexpr const char* kTypeName = "AudioLayer";
    static constexpr std::int32_t kAudioId = 24;
    static constexpr std::int32_t kPlayCount = 25;
    static constexpr std::int32_t kVolume = 26;
    static constexpr std::int32_t kPan = 27;
    static constexpr std::int32_t kPitch = 28;
    static constexpr std::int32_t kAttributeCount = 29;

    explicit AudioLayer(std::shared_ptr<AudioManager> audio) : audio_(std::move(audio)) {}

    double getAttribute(std::int32_t id) override;
    void setAttribute(std::int32_t id, double value) override;
    void applyAttributes() override;

    const char* getTypeName() const override { return kTypeName; }
    kelp::imagecompo::Component* getComponent() override { return nullptr; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
    void save(kelp::io::OutputStream& out) override;
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;

    // Reads an "AuLy" record and applies it: false for a foreign tag or version,
    // kelp::io::IOFormatException for a short record. The saved play count becomes the current
    // one, so that loading does not start the sound again.
    bool load(kelp::io::InputStream& in);

    std::int32_t audioId() const { return audioId_; }
    std::int32_t playCount() const { return playCount_; }

private:
    std::array<double, kAttributeCount> pending_{};
    std::uint32_t pendingMask_ = 0;
    std::shared_ptr<AudioManager> audio_;
    std::int32_t audioId_ = 0;
    std::int32_t playCount_ = 0;
};

class AudioLayerType : public ManagedLayerType {
public:
    explicit AudioLayerType(std::shared_ptr<AudioManager> audio) : audio_(std::move(audio)) {}

    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return AudioLayer::kTypeName; }

private:
    std::shared_ptr<AudioManager> audio_;
};

// Commands 256 (create an audio layer) and 257 (change one). Both read tag 0, the layer id, and
// tags 16 to 44, the values of attributes 0 to 28; neither fills in initial values. Creating
// over a protected layer id does nothing at all: the values never reach the sound.
class AudioLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<AudioLayerCmdExecutor> {
public:
    static const CodeCmdEntry<AudioLayerCmdExecutor> kCommandTable[];

    explicit AudioLayerCmdExecutor(LayerManager* layers) : layers_(layers) {}

    void cmdCreate();
    void cmdModify();

private:
    LayerManager* layers_;
};

} // namespace nov
