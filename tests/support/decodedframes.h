#pragma once

// The pictures a movie graph stores, in the order its decode thread stores them: what a test
// checks when it must see every frame of a clip, however late the main thread takes them.

#include "media/movie/memoryvideograph.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quaven::test {

class DecodedFrames {
public:
    struct Frame {
        std::int32_t number = 0;
        // False for the empty frame stored when a movie ends or is stopped.
        bool picture = false;
        // The colours (R, G, B) at the centres of the picture's quarters: top left, top right,
        // bottom left, bottom right, as the picture is shown (upright).
        std::array<std::array<int, 3>, 4> quarters{};
    };

    DecodedFrames() = default;
    DecodedFrames(const DecodedFrames&) = delete;
    DecodedFrames& operator=(const DecodedFrames&) = delete;

    // Records every frame the open graph's renderer stores from now on, and the frame it holds
    // now (the first picture of a movie that has not run yet), while announcing each to the
    // graph as the graph itself does. The graph closes (or is destroyed) before this recorder
    // goes away. False when the graph is not open.
    bool watch(kelp::movie::MemoryVideoGraph& graph) {
        kelp::movie::CMemoryVideoRenderer* renderer = graph.renderer();
        if (renderer == nullptr) {
            return false;
        }
        renderer->setNotify(
            [this, &graph](std::int32_t count, const kelp::movie::MemoryVideoSample* sample) {
                record(count, sample);
                graph.notifyEvent(kelp::movie::MemoryVideoGraph::kEventFrame, count);
            });
        // The frame stored before the line above, when it is still held, comes first.
        if (const auto held = renderer->getCurrentSample()) {
            std::lock_guard guard(lock_);
            if (frames_.empty() || frames_.front().number > held->frameNumber) {
                frames_.insert(frames_.begin(), describe(held->frameNumber, held.get()));
            }
        }
        return true;
    }

    std::vector<Frame> frames() const {
        std::lock_guard guard(lock_);
        return frames_;
    }
    std::size_t size() const {
        std::lock_guard guard(lock_);
        return frames_.size();
    }

private:
    static Frame describe(std::int32_t number, const kelp::movie::MemoryVideoSample* sample) {
        Frame frame;
        frame.number = number;
        if (sample == nullptr || sample->firstRow == nullptr) {
            return frame;
        }
        frame.picture = true;
        for (int i = 0; i < 4; ++i) {
            const int x = sample->width * (1 + 2 * (i % 2)) / 4;
            const int y = sample->height * (1 + 2 * (i / 2)) / 4;
            const std::uint8_t* p = sample->firstRow + std::ptrdiff_t(y) * sample->stride + x * 3;
            frame.quarters[std::size_t(i)] = {p[2], p[1], p[0]};
        }
        return frame;
    }

    void record(std::int32_t number, const kelp::movie::MemoryVideoSample* sample) {
        Frame frame = describe(number, sample);
        std::lock_guard guard(lock_);
        frames_.push_back(frame);
    }

    mutable std::mutex lock_;
    std::vector<Frame> frames_;
};

} // namespace quaven::test
