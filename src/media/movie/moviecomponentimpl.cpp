/*
 * Bridges the movie graph to a displayed image: registered as the graph's listener, it answers
 * state and position queries in milliseconds and, on each frame announcement, wraps the graph's
 * current frame buffer in an image without copying and keeps both until the next announcement
 * replaces them.
 */
#include "media/movie/moviecomponentimpl.h"

#include "imagemodel/image.h"

namespace kelp::movie {

MovieComponentImpl::MovieComponentImpl() : graph_(std::make_unique<MemoryVideoGraph>()) {
    graph_->addListener(this);
}

MovieComponentImpl::~MovieComponentImpl() {
    frameSample_.reset();
    frameImage_.reset();
    graph_.reset();
}

void MovieComponentImpl::addMovieListener(MovieListener* listener) {
    graph_->addListener(listener);
}

void MovieComponentImpl::close() {
    // The shown image is cleared before the buffer it points into is released, so nothing shown
    // reads a released buffer.
    frameImageChanged(nullptr);
    frameImage_.reset();
    frameSample_.reset();
    graph_->close();
}

std::int32_t MovieComponentImpl::getState() const {
    const std::int32_t state = graph_->getState();
    return state == MemoryVideoGraph::kPaused || state == MemoryVideoGraph::kRunning ? state : 0;
}

std::int32_t MovieComponentImpl::getCurrentPosition() const {
    std::int64_t position = 0;
    return graph_->getCurrentPosition(&position) ? MemoryVideoGraph::mediaTimeToMsec(position) : 0;
}

std::int32_t MovieComponentImpl::getStopPosition() const {
    std::int64_t position = 0;
    return graph_->getStopPosition(&position) ? MemoryVideoGraph::mediaTimeToMsec(position) : 0;
}

void MovieComponentImpl::movieFrameUpdated(const MovieEvent& event) {
    std::shared_ptr<MemoryVideoSample> sample = graph_->getCurrentSample();
    if (sample && sample->frameNumber != event.frameNumber) {
        return; // a newer frame replaced it; its own event follows
    }
    std::shared_ptr<kelp::image::ImageBRGB> image;
    if (sample) {
        kelp::image::ImageMemoryHolder none; // the frame buffer keeps the pixels
        image = std::make_shared<kelp::image::ImageBRGB>(none, sample->firstRow, sample->width,
                                                         sample->height, 0, 0, sample->stride);
    }
    // The new image is handed over before the previous image and sample are replaced, so the old
    // buffer stays held until nothing shows it; an empty frame hands over null.
    frameImageChanged(image);
    frameImage_ = std::move(image);
    frameSample_ = std::move(sample);
}

} // namespace kelp::movie
