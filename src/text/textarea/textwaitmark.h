#pragma once

#include "platform/frame/timertask.h"
#include "screen/component.h"
#include "screen/ref.h"
#include "text/textarea/textwaitmarkparams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelp::image {
class Image;
}

namespace nov {

class LayerManager;
class QelReader;
class TextAreaLayerSelector;
class TextWaitMarkProgress;

// One click-wait mark: a small animation shown as a child of a text area's component. Its
// frames follow their own durations on a 33 ms tick, or a progress source.
class TextWaitMark : public kelp::imagecompo::Component, public kelp::core::TimerTask {
public:
    static constexpr std::uint32_t kTickMs = 33;

    struct Frame {
        std::shared_ptr<kelp::image::Image> image;
        std::int32_t duration = 0;
    };

    ~TextWaitMark() override;

    // Appends a frame and grows the bounds by the image's rectangle.
    void addFrame(std::shared_ptr<kelp::image::Image> image, std::int32_t duration);
    void setProgressSource(const std::shared_ptr<TextWaitMarkProgress>& progress);
    // Frame 0 and the tick running when there is more than one frame.
    void start();

    std::int32_t frameIndex() const { return index_; }
    std::size_t frameCount() const { return frames_.size(); }

    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    void run() override;

private:
    std::vector<Frame> frames_;
    std::int32_t index_ = 0;
    std::int32_t elapsed_ = 0;
    bool followProgress_ = false;
    std::weak_ptr<TextWaitMarkProgress> progress_;
};

// Shows the click-wait marks of one set of parameters on the text areas they name, at the end
// of each one's text, and takes them down again.
class TextWaitMarkManager {
public:
    TextWaitMarkManager(const QelReader* resources, std::shared_ptr<LayerManager> layers,
                        std::shared_ptr<TextAreaLayerSelector> selector);
    ~TextWaitMarkManager();
    TextWaitMarkManager(const TextWaitMarkManager&) = delete;
    TextWaitMarkManager& operator=(const TextWaitMarkManager&) = delete;

    void showMarks(const TextWaitMarkParams& params,
                   const std::shared_ptr<TextWaitMarkProgress>& progress = nullptr);
    void hideMarks();
    bool isShown() const { return shown_; }
    const std::vector<kelp::imagecompo::Ref<TextWaitMark>>& marks() const { return marks_; }

private:
    const QelReader* resources_;
    std::shared_ptr<LayerManager> layers_;
    std::shared_ptr<TextAreaLayerSelector> selector_;
    bool shown_ = false;
    std::vector<kelp::imagecompo::Ref<TextWaitMark>> marks_;
};

} // namespace nov
