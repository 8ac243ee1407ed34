/*
 * Animates click-wait marks and places them on text area layers. A mark collects frames whose
 * images widen its bounds. Once started, a 33 ms repeating timer either steps through the frames
 * by their durations or picks the frame that matches a shared progress value. The manager takes
 * down any marks it shows before building new ones for each named text area. It places them at the
 * text end that the layer reports for the mark's size, and starts them only after all are
 * attached.
 */
#include "text/textarea/textwaitmark.h"

#include "image/draw.h"
#include "layers/imageresource.h"
#include "layers/layermanager.h"
#include "screen/canvas.h"
#include "text/textarea/textareacmdexecutor.h"
#include "text/textarea/textarealayer.h"
#include "text/textarea/textservices.h"

#include <algorithm>

namespace nov {

TextWaitMark::~TextWaitMark() {
    // Cancels any pending ticks of this mark before it goes away.
    kelp::core::TimerTask::cancel(this);
}

void TextWaitMark::addFrame(std::shared_ptr<kelp::image::Image> image, std::int32_t duration) {
    if (image) {
        // Bounds are relative to the mark's position, with the image's origin at 0,0. For example,
        // a 16x8 image with origin 8,4 covers -8,-4 to 8,4.
        const Rect r{-image->originX, -image->originY, image->width, image->height};
        Rect grown;
        Rect::makeUnion(grown, bounds(), r);
        setBounds(grown);
    }
    // A null image still counts as a frame; painting skips it.
    frames_.push_back({std::move(image), duration});
}

void TextWaitMark::setProgressSource(const std::shared_ptr<TextWaitMarkProgress>& progress) {
    followProgress_ = true;
    progress_ = progress;
}

void TextWaitMark::start() {
    // A mark with empty bounds stays hidden but still runs its timer.
    if (!bounds().isEmpty()) {
        setVisible(true);
    }
    index_ = 0;
    elapsed_ = 0;
    // A single frame needs no timer.
    if (frames_.size() > 1) {
        kelp::core::TimerTask::scheduleRepeat(this, kTickMs, kTickMs);
    }
    repaint();
}

void TextWaitMark::paintSelf(kelp::screen2d::Canvas& canvas) {
    // Only bitmap targets can be drawn into.
    if (index_ < 0 || static_cast<std::size_t>(index_) >= frames_.size() || !canvas.target ||
        !canvas.target->isBitmap()) {
        return;
    }
    const kelp::image::Image* image = frames_[static_cast<std::size_t>(index_)].image.get();
    if (image == nullptr) {
        return;
    }
    kelp::image::drawImage(static_cast<kelp::image::ImageBitmap*>(canvas.target.get()), image,
                           -image->originX, -image->originY, -image->originX, -image->originY,
                           image->width, image->height);
}

void TextWaitMark::run() {
    const auto count = static_cast<std::int32_t>(frames_.size());
    if (count <= 1) {
        kelp::core::TimerTask::cancel(this);
        return;
    }
    if (followProgress_) {
        std::shared_ptr<TextWaitMarkProgress> progress = progress_.lock();
        if (!progress) {
            // While the progress source is gone, the frame stays where it is.
            return;
        }
        repaint();
        const std::int64_t p = std::clamp(progress->progress(), 0, 10000);
        // The progress is spread evenly over the frames. With 4 frames, 5000 gives 5000*4/10000 =
        // 2, and 10000 gives 4, which is held to the last frame, 3.
        index_ = static_cast<std::int32_t>(std::min<std::int64_t>(count - 1, p * count / 10000));
        return;
    }
    elapsed_ += static_cast<std::int32_t>(kTickMs);
    const std::int32_t duration = frames_[static_cast<std::size_t>(index_)].duration;
    if (elapsed_ >= duration) {
        repaint();
        // Leftover time carries into the next frame. A negative duration advances the frame on
        // every tick.
        elapsed_ -= std::max(duration, 0);
        index_ = (index_ + 1) % count;
    }
}

TextWaitMarkManager::TextWaitMarkManager(const QelReader* resources,
                                         std::shared_ptr<LayerManager> layers,
                                         std::shared_ptr<TextAreaLayerSelector> selector)
    : resources_(resources), layers_(std::move(layers)), selector_(std::move(selector)) {}

TextWaitMarkManager::~TextWaitMarkManager() {
    hideMarks();
}

void TextWaitMarkManager::hideMarks() {
    shown_ = false;
    for (const auto& mark : marks_) {
        kelp::core::TimerTask::cancel(mark.get());
        mark->setVisible(false);
        if (kelp::imagecompo::Component* parent = mark->parent()) {
            parent->removeChild(mark.get());
        }
    }
    marks_.clear();
}

void TextWaitMarkManager::showMarks(const TextWaitMarkParams& params,
                                    const std::shared_ptr<TextWaitMarkProgress>& progress) {
    // Earlier marks are always taken down, even when the new parameters show nothing.
    hideMarks();
    if (params.frames.empty() || !layers_) {
        return;
    }
    std::vector<std::int32_t> ids;
    if (params.allTextAreas) {
        ids = layers_->findLayerIdsByType(textarealayer::TextAreaLayer::kTypeName);
    } else {
        if (params.selectedTextArea && selector_) {
            const auto [id, present] = selector_->selectedLayerId();
            if (present) {
                ids.push_back(id);
            }
        }
        ids.insert(ids.end(), params.layerIds.begin(), params.layerIds.end());
    }
    // Sorting and removing duplicates gives one mark per layer: selected id 3 with listed ids 3
    // and 1 becomes 1, 3.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::int32_t id : ids) {
        auto layer = std::dynamic_pointer_cast<textarealayer::TextAreaLayer>(layers_->findLayer(id));
        // Ids of missing layers or of layers of another type are skipped.
        if (!layer) {
            continue;
        }
        auto mark = kelp::imagecompo::makeComponent<TextWaitMark>();
        for (const TextWaitMarkParams::Frame& frame : params.frames) {
            mark->addFrame(getImageResource(resources_, frame.resource), frame.duration);
        }
        if (progress && params.followProgress) {
            mark->setProgressSource(progress);
        }
        const Rect& b = mark->bounds();
        // The mark's full size over all its frames is passed so the layer can fit it at the text
        // end; negative sizes count as 0.
        const auto [x, y] = layer->textEndPosition(
            params.fixedPosition, params.positionX, params.positionY, params.lineChoice,
            params.placeAlongLine, params.lineOffset, params.charOffset, std::max(b.width, 0),
            std::max(b.height, 0));
        mark->setPosition(x, y);
        layer->addChild(mark.get());
        marks_.push_back(mark);
    }
    // Started only once every mark is attached to its layer.
    for (const auto& mark : marks_) {
        mark->start();
    }
    shown_ = true;
}

} // namespace nov
