#pragma once

#include "platform/frame/mainloop.h"
#include "screen/screencomponent.h"

#include <cstdint>

namespace kelp::imagecompo {

// Turns the root's dirty rectangles into frames: a main-loop wait object that, in the first turn
// after something became dirty, has the root paint and flush, and flips the screen as soon as it
// is no longer busy with the previous flip. With nothing dirty and no flip pending it asks for
// no wake-up at all, so an unchanging screen costs no CPU.
class ScreenComponentFliper : public kelp::core::MainLoopTimeWaitObject {
public:
    // Milliseconds between polls of a busy screen.
    static constexpr uint32_t kBusyPollMs = 2;

    // The root is not owned and must outlive the presenter (or be cleared with setRoot).
    explicit ScreenComponentFliper(ScreenComponent* root) : root_(root) {}

    // kInfinite when idle, 0 to run at once, kBusyPollMs while a flip waits for the screen.
    uint32_t getWaitTime(uint64_t now) override;
    // Flips a waiting frame, paints and flushes a new one, flips it when it can. Always true.
    bool run() override;

    void setRoot(ScreenComponent* root) { root_ = root; }
    bool flipPending() const { return flipPending_; }

private:
    kelp::screen2d::Screen2D* screen() const;
    void flipWhenFree(kelp::screen2d::Screen2D& screen);

    ScreenComponent* root_ = nullptr;
    bool flipPending_ = false;
};

} // namespace kelp::imagecompo
