#pragma once

#include "media/movie/memoryvideograph.h"

#include <cstdint>
#include <memory>

namespace kelp::image {
class ImageBRGB;
}

namespace kelp::movie {

// The movie part of a layer that shows a movie: owns the graph, answers the state and position
// queries in milliseconds and turns each announced frame into a 24-bit image over the frame's
// own pixels (no copy), which it hands to frameImageChanged. The frame buffer stays referenced
// for as long as its image is shown, so the renderer never reuses it meanwhile. Main thread.
class MovieComponentImpl : public MovieListener {
public:
    MovieComponentImpl();
    ~MovieComponentImpl() override;

    MemoryVideoGraph* graph() const { return graph_.get(); }
    // Adds a listener of the graph's events (ignored when null or present). Listeners remove
    // themselves with the graph's removeListener.
    void addMovieListener(MovieListener* listener);

    // Shows nothing, lets go of the frame and closes the graph.
    void close();
    // 1 paused, 2 running, 0 stopped or not open.
    std::int32_t getState() const;
    // Milliseconds; 0 when the graph is not open.
    std::int32_t getCurrentPosition() const;
    std::int32_t getStopPosition() const;

    void movieFrameUpdated(const MovieEvent& event) override;
    // The image to show; empty shows nothing.
    virtual void frameImageChanged(const std::shared_ptr<kelp::image::ImageBRGB>& image) = 0;

    const std::shared_ptr<kelp::image::ImageBRGB>& frameImage() const { return frameImage_; }
    const std::shared_ptr<MemoryVideoSample>& frameSample() const { return frameSample_; }

private:
    std::unique_ptr<MemoryVideoGraph> graph_;
    std::shared_ptr<kelp::image::ImageBRGB> frameImage_;
    std::shared_ptr<MemoryVideoSample> frameSample_;
};

} // namespace kelp::movie
