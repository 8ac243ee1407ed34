#pragma once

// What the movie tests share: generated clips, a component that records the frames it is
// shown, and a pump that hands the graph's events to the main thread's listeners.
#include "fixtures/moviewriter.h"
#include "imagemodel/image.h"
#include "media/movie/moviecomponentimpl.h"
#include "platform/frame/messagepump.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace quaven::test {

// The colour (R, G, B) at the centre of an image.
inline std::array<int, 3> centreColour(const kelp::image::Image& image) {
    const std::uint8_t* p = image.pixelAddress(image.width / 2, image.height / 2);
    return {p[2], p[1], p[0]};
}

// The colours (R, G, B) at the centres of the image's quarters: top left, top right, bottom
// left, bottom right.
inline std::array<std::array<int, 3>, 4> quarterColours(const kelp::image::Image& image) {
    std::array<std::array<int, 3>, 4> colours{};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* p = image.pixelAddress(image.width * (1 + 2 * (i % 2)) / 4,
                                                   image.height * (1 + 2 * (i / 2)) / 4);
        colours[std::size_t(i)] = {p[2], p[1], p[0]};
    }
    return colours;
}

inline bool near(const std::array<int, 3>& a, const std::array<std::uint8_t, 3>& b,
                 int tolerance = 24) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - int(b[i])) > tolerance) {
            return false;
        }
    }
    return true;
}

// A movie component that keeps what it was shown.
class RecordingComponent : public kelp::movie::MovieComponentImpl {
public:
    struct Shown {
        std::int32_t frameNumber = 0;
        std::array<int, 3> colour{};
        std::array<std::array<int, 3>, 4> quarters{};
        // When it was shown, and the movie's position (milliseconds) then.
        std::chrono::steady_clock::time_point at;
        std::int32_t position = 0;
    };

    void movieFrameUpdated(const kelp::movie::MovieEvent& event) override {
        announced_ = event.frameNumber;
        MovieComponentImpl::movieFrameUpdated(event);
    }
    void frameImageChanged(const std::shared_ptr<kelp::image::ImageBRGB>& image) override {
        if (image) {
            // The image is the announced frame's; the graph may hold a newer one by now.
            shown.push_back({announced_, centreColour(*image), quarterColours(*image),
                             std::chrono::steady_clock::now(), getCurrentPosition()});
        } else {
            ++emptyImages;
        }
    }
    void movieStateChanged(const kelp::movie::MovieEvent& event) override {
        stopEvents.push_back(event);
    }

    std::vector<Shown> shown;
    int emptyImages = 0;
    std::vector<kelp::movie::MovieEvent> stopEvents;

private:
    std::int32_t announced_ = 0;
};

// Processes the graph's events and delivers the queued messages until done() or the time-out
// (which only guards against a hang: a busy machine may take long).
template <class Done>
bool pumpUntil(kelp::movie::MemoryVideoGraph& graph, Done done, int timeoutMs = 120000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        graph.processEvents();
        kelp::core::MessagePump::instance().deliverAll();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Makes the graph's renderer count the pictures it stores instead of announcing them: the only
// event the decode thread then queues is a play's end, which alone signals the graph's handle.
inline void countPicturesUnannounced(kelp::movie::MemoryVideoGraph& graph,
                                     std::atomic<int>& pictures) {
    graph.renderer()->setNotify(
        [&pictures](std::int32_t /*count*/, const kelp::movie::MemoryVideoSample* sample) {
            if (sample != nullptr) {
                ++pictures;
            }
        });
}

// Waits until done() without handling the graph's events, which stay queued (the time-out only
// guards against a hang).
template <class Done>
bool waitUntil(Done done, int timeoutMs = 120000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace quaven::test
