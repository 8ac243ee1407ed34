#pragma once

#include "layers/imageeffector.h"
#include "raster/rastermath.h"
#include "services/contextsummary.h"

#include <deque>
#include <memory>

namespace kelp::imagecompo {
class Component;
}

namespace nov {

class QelReader;
class ScreenArea;

// "thumbnail": the screen at a reduced size, stored as a 24-bit BMP, with every visible image
// layer whose image has a companion resource "__COVER" + its name covered by that image.
// During a screen transition the covers of the layers on screen at the transition's captures
// are used. A size of 0 gives an empty picture (the 54-byte header alone).
class ContextSummarizerCoveredThumbnail : public ContextSummarizer, public ImageEffector::Listener {
public:
    static constexpr std::int32_t kMaxReadSize = 1024;
    static constexpr std::uint32_t kHeaderBytes = 54;

    ContextSummarizerCoveredThumbnail(std::int32_t width, std::int32_t height,
                                      std::weak_ptr<ScreenArea> screenArea,
                                      const QelReader* scenario);

    const char* getName() const override { return "thumbnail"; }
    std::uint16_t getVersion() const override { return 1; }
    std::uint16_t getRevision() const override { return 0; }
    std::uint32_t getDataSize() override;
    void writeData(kelp::io::OutputStream& out) override;
    std::shared_ptr<ContextSummaryItem> readSummary(kelp::io::InputStream& in) override;
    std::shared_ptr<ContextSummaryItem> makeCurrentSummary() override;
    // The reduced, covered screen (bottom-up rows padded to 4 bytes); null without a screen
    // area or with an empty size.
    virtual std::shared_ptr<kelp::image::ImageBRGB> makeThumbnailImage();

    void onTargetSet() override;
    void onBeforeCaptureOld() override;
    void onBeforeCaptureNew() override;
    void onTargetReleased() override;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    bool covered() const { return covered_; }

private:
    struct Cover {
        std::int32_t resource;
        kelp::gl::Matrix4 matrix;
    };
    void collectCovers(std::deque<Cover>& list);
    void walk(kelp::imagecompo::Component* component, kelp::imagecompo::Component* root,
              const kelp::gl::Matrix4& toScreen, const kelp::gl::Matrix4& toThumbnail,
              std::deque<Cover>& list);
    std::uint32_t rowStride() const;

    std::weak_ptr<ScreenArea> screenArea_;
    std::int32_t width_;
    std::int32_t height_;
    const QelReader* scenario_;
    bool covered_ = false;
    std::deque<Cover> before_;
    std::deque<Cover> after_;
};

} // namespace nov
