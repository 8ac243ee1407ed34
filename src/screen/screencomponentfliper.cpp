/*
 * Schedules painting for one root from the main loop: getWaitTime tells the loop when run is due,
 * and run paints and flushes through the root and then flips the screen. flipPending_ links the
 * two, so a frame flushed while the screen is busy is flipped on a later turn.
 */
#include "screen/screencomponentfliper.h"

namespace kelp::imagecompo {

kelp::screen2d::Screen2D* ScreenComponentFliper::screen() const {
    return root_ != nullptr ? root_->screen().get() : nullptr;
}

uint32_t ScreenComponentFliper::getWaitTime(uint64_t /*now*/) {
    kelp::screen2d::Screen2D* s = screen();
    if (s == nullptr) {
        return kelp::core::kInfinite;
    }
    if (!root_->dirtyRects().empty() || s->needsFullRedraw()) {
        return 0;
    }
    if (!flipPending_) {
        return kelp::core::kInfinite;
    }
    // While a flip waits, a busy screen is polled every kBusyPollMs and a free one runs at once.
    return s->busy() ? kBusyPollMs : 0;
}

void ScreenComponentFliper::flipWhenFree(kelp::screen2d::Screen2D& s) {
    if (flipPending_ && !s.busy()) {
        s.flip();
        flipPending_ = false;
    }
}

bool ScreenComponentFliper::run() {
    kelp::screen2d::Screen2D* s = screen();
    if (s == nullptr) {
        return true;
    }
    // A frame that waited for the screen is shown before a new one is painted.
    flipWhenFree(*s);
    if (!root_->dirtyRects().empty() || s->needsFullRedraw()) {
        root_->paintDirtyRects();
        root_->flush();
        flipPending_ = true;
    }
    flipWhenFree(*s);
    return true;
}

} // namespace kelp::imagecompo
