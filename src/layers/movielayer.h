#pragma once

#include "layers/imagelayerbase.h"
#include "media/movie/moviecomponentimpl.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kelp::dsound {
class Mixer;
}

namespace nov {

class AudioManager;

// A layer that plays a video resource (type "MovieLayer", record "MovL"): every frame of the
// movie becomes the layer's image, which is drawn like any image layer's. Attributes 72 to 82
// control the movie: the source, the play state, positions (milliseconds), rate (2048 = normal
// speed), looping and the sound's volume, balance and sound class. Like the other attributes
// they wait until applyAttributes, which applies them in a fixed order (the source first, the
// play state last).
class MovieLayer : public ImageLayerBase, public kelp::movie::MovieComponentImpl {
public:
    static constexpr const char* kTypeName = "MovieLayer";
    static constexpr std::int32_t kSrc = 72;
    static constexpr std::int32_t kState = 73;
    static constexpr std::int32_t kCurrPos = 74;
    static constexpr std::int32_t kStopPos = 75;
    static constexpr std::int32_t kRate = 76;
    static constexpr std::int32_t kLoopEnabled = 77;
    static constexpr std::int32_t kLoopCount = 78;
    static constexpr std::int32_t kLoopBegin = 79;
    static constexpr std::int32_t kAudioVolume = 80;
    static constexpr std::int32_t kAudioBalance = 81;
    static constexpr std::int32_t kAudioClass = 82;
    static constexpr std::int32_t kAttributeEnd = 83;

    MovieLayer(const QelReader* reader, Camera3DManager* cameras,
               std::shared_ptr<AudioManager> audio, std::shared_ptr<kelp::dsound::Mixer> mixer);
    ~MovieLayer() override;

    double getAttribute(std::int32_t id) override;
    void setAttribute(std::int32_t id, double value) override;
    void applyAttributes() override;
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;

    const char* getTypeName() const override { return kTypeName; }
    void save(kelp::io::OutputStream& out) override;
    // Reads a "MovL" record into this layer and applies it (the movie is reopened, positioned
    // and put into its saved state); kelp::io::IOFormatException for a foreign tag or version,
    // a short record or an unreadable filter sequence.
    void load(kelp::io::InputStream& in);

    // Opens the video resource unless it is the current one (then nothing happens); the
    // previous movie is closed first. False when the new one cannot be opened.
    bool setSource(std::int32_t index);
    bool openVideoResource(std::int32_t index);
    // The movie's volume from AUDIO_VOLUME and its sound class, in hundredths of a decibel.
    void applyAudioVolume();

    void frameImageChanged(const std::shared_ptr<kelp::image::ImageBRGB>& image) override;

    std::int32_t source() const { return src_; }
    std::int32_t audioClass() const { return audioClass_; }
    std::int32_t audioVolume() const { return audioVolume_; }

private:
    std::array<double, 11> pendingValues_{};
    std::uint32_t pendingMask_ = 0;
    std::int32_t src_ = -1;
    std::int32_t audioClass_ = 0;
    std::int32_t audioVolume_ = 10000;
    std::shared_ptr<AudioManager> audio_;
};

// Makes movie layers; the sound of their movies plays in the mixer (none: silent) at the
// volumes of the audio manager's sound classes.
class MovieLayerType : public ManagedLayerType {
public:
    MovieLayerType(const QelReader* reader, Camera3DManager* cameras,
                   std::shared_ptr<AudioManager> audio, std::shared_ptr<kelp::dsound::Mixer> mixer)
        : reader_(reader), cameras_(cameras), audio_(std::move(audio)), mixer_(std::move(mixer)) {}

    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return MovieLayer::kTypeName; }

private:
    const QelReader* reader_;
    Camera3DManager* cameras_;
    std::shared_ptr<AudioManager> audio_;
    std::shared_ptr<kelp::dsound::Mixer> mixer_;
};

} // namespace nov
