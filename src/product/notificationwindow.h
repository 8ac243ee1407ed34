#pragma once

#include "platform/frame/timertask.h"
#include "screen/inputevents.h"
#include "screen/ref.h"
#include "ui/widgets/frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelp::rux {
class TextLabel;
}

namespace quavensys {

// Short notices (a quick save's confirmation) in a small frame that slides up into the
// bottom-right corner of its parent, stays a moment and slides out again. Notices that arrive
// meanwhile wait and follow one after the other, faster while more are waiting. A left click
// on the frame dismisses it with every waiting notice. It never takes the focus and never
// holds the game; one window lives for the whole run.
class NotificationWindow : public kelp::rux::Frame,
                           public kelp::core::TimerTask,
                           public kelp::imagecompo::RoutedMouseEventListener {
public:
    enum State : int32_t { kIdle = 0, kSlidingIn = 1, kHolding = 2, kSlidingOut = 3 };
    static constexpr int32_t kStepMs = 16;
    static constexpr int32_t kSlideMs = 500;
    static constexpr int32_t kSlideHurriedMs = 150;
    static constexpr int32_t kHoldMs = 2000;
    static constexpr int32_t kHoldHurriedMs = 1200;

    explicit NotificationWindow(kelp::imagecompo::InputableComponent* parent);
    ~NotificationWindow() override;

    // Queues the text (system code page) and starts it when nothing is on screen; a notice
    // queued during the hold shortens it.
    void addNotice(const std::string& text);
    void showNext();
    // One 16 ms step of the slide and hold timeline.
    void run() override;
    // Hides the window and stops the timeline; waiting notices stay queued.
    void stop();
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;

    int32_t state() const { return state_; }
    int32_t elapsed() const { return elapsed_; }
    int32_t duration() const { return duration_; }
    const std::vector<std::string>& waitingNotices() const { return waiting_; }
    kelp::imagecompo::Point shownPosition() const { return {shownX_, shownY_}; }
    kelp::imagecompo::Point hiddenPosition() const { return {hiddenX_, hiddenY_}; }
    kelp::rux::TextLabel* label() const { return label_.get(); }

private:
    kelp::imagecompo::Ref<kelp::rux::TextLabel> label_;
    std::vector<std::string> waiting_;
    int32_t state_ = kIdle;
    int32_t elapsed_ = 0;
    int32_t duration_ = 0;
    int32_t shownX_ = 0;
    int32_t shownY_ = 0;
    int32_t hiddenX_ = 0;
    int32_t hiddenY_ = 0;
};

} // namespace quavensys
