/*
 * Drives the notice timeline. addNotice queues text and showNext takes the front notice, sizes the
 * frame against its parent and records a shown and a hidden position; a repeating timer then calls
 * run every kStepMs, which moves the frame and steps through kSlidingIn, kHolding and kSlidingOut,
 * after which stop and showNext start the next notice. Each phase takes the hurried duration when
 * notices are waiting at its start.
 */
#include "product/notificationwindow.h"

#include "ui/widgets/textlabel.h"

#include <algorithm>

namespace quavensys {

using kelp::imagecompo::InputableComponent;

namespace {

// start + (end - start) x elapsed / duration, the product first, truncating toward zero.
int32_t between(int32_t start, int32_t end, int32_t elapsed, int32_t duration) {
    // A zero or negative duration jumps straight to the end, so there is no division by zero.
    // between(100, 0, 250, 500) = 100 + (-100 x 250) / 500 = 50.
    if (duration <= 0) {
        return end;
    }
    return int32_t(int64_t(start) + (int64_t(end) - start) * elapsed / duration);
}

} // namespace

NotificationWindow::NotificationWindow(InputableComponent* parent)
    : Frame(parent, "notification-window", "nov-notification-window") {
    label_ = kelp::imagecompo::makeComponent<kelp::rux::TextLabel>(this, "notice-message",
                                                                   "notice-message");
    label_->setVisible(true);
    setVisible(false);
    setKeyEnabled(false);
    setMouseEnabled(true);
    setMouseTransparent(false);
    setZ(-1000);
    addRoutedListener(kelp::imagecompo::RoutedList::LeftButtonDown, this);
}

NotificationWindow::~NotificationWindow() {
    waiting_.clear();
    kelp::core::TimerTask::cancel(this);
    label_.reset();
}

void NotificationWindow::addNotice(const std::string& text) {
    waiting_.push_back(text);
    if (state_ == kIdle) {
        showNext();
    } else if (state_ == kHolding) {
        // Only a running hold is shortened here; later phases choose hurried durations themselves
        // while the queue is not empty.
        duration_ = kHoldHurriedMs;
    }
}

void NotificationWindow::showNext() {
    if (state_ != kIdle || waiting_.empty()) {
        return;
    }
    label_->setText(waiting_.front());
    label_->repaint();
    waiting_.erase(waiting_.begin());

    // With no parent a 640 x 480 area at the origin is assumed.
    Rect parentBounds{0, 0, 640, 480};
    if (parent() != nullptr) {
        parentBounds = parent()->bounds();
    }
    const kelp::rux::Size reference{parentBounds.width, parentBounds.height};
    setSize(computeSize(reference), reference);

    const auto own = bounds();
    // The shown position aligns the frame's right and bottom edges with the parent's, less its own
    // x and y offsets; the hidden position keeps x and lies one frame height lower, so the slide
    // is vertical. Parent 0,0,640,480 and a 200 x 40 frame at 0,0 give shown (440,440) and hidden
    // (440,480). Both are read back through x() and y() after setLocation.
    const int32_t x = parentBounds.x + parentBounds.width - own.width - own.x;
    setLocation(x, parentBounds.y + parentBounds.height - own.height - own.y);
    shownX_ = this->x();
    shownY_ = this->y();
    setLocation(x, parentBounds.y + parentBounds.height - own.y);
    hiddenX_ = this->x();
    hiddenY_ = this->y();

    state_ = kSlidingIn;
    elapsed_ = 0;
    duration_ = waiting_.empty() ? kSlideMs : kSlideHurriedMs;
    kelp::core::TimerTask::scheduleRepeat(this, kStepMs, kStepMs);
    setVisible(true);
}

void NotificationWindow::run() {
    if (state_ == kIdle) {
        kelp::core::TimerTask::cancel(this);
        return;
    }
    // Clamped so the last step lands exactly on the target position.
    elapsed_ = std::min(elapsed_ + kStepMs, duration_);
    if (state_ == kSlidingIn) {
        setPosition(between(hiddenX_, shownX_, elapsed_, duration_),
                    between(hiddenY_, shownY_, elapsed_, duration_));
    } else if (state_ == kSlidingOut) {
        setPosition(between(shownX_, hiddenX_, elapsed_, duration_),
                    between(shownY_, hiddenY_, elapsed_, duration_));
    }
    if (elapsed_ < duration_) {
        return;
    }
    switch (state_) {
    case kSlidingIn:
        state_ = kHolding;
        elapsed_ = 0;
        duration_ = waiting_.empty() ? kHoldMs : kHoldHurriedMs;
        break;
    case kHolding:
        state_ = kSlidingOut;
        elapsed_ = 0;
        duration_ = waiting_.empty() ? kSlideMs : kSlideHurriedMs;
        break;
    // The end of kSlidingOut hides the frame and starts the next waiting notice, if any.
    default:
        stop();
        showNext();
        break;
    }
}

void NotificationWindow::stop() {
    setVisible(false);
    kelp::core::TimerTask::cancel(this);
    state_ = kIdle;
    elapsed_ = 0;
    duration_ = 0;
}

void NotificationWindow::onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    stop();
    // Unlike stop alone, a click also drops every waiting notice.
    waiting_.clear();
    args.handled = true;
}

} // namespace quavensys
