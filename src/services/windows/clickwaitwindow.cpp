/*
 * A full-area input catcher that closes on a click or a closing key and tells its listener, with
 * an optional hint whose alpha a periodic timer task steps through fade-in, hold and fade-out.
 * Each run of the task changes the alpha and asks the owning window to repaint the text box; the
 * window's paintSelf then draws the text with that alpha.
 */
#include "services/windows/clickwaitwindow.h"

#include "screen/canvas.h"

#include <algorithm>

namespace nov {

namespace {

// A run later than this after its due time is a catch-up run: it only moves the alpha on.
constexpr uint64_t kLateRunNs = 9'999'999;

} // namespace

ClickWaitMessage::ClickWaitMessage()
    : rasterizer_(std::make_unique<kelp::image::TextRasterizer>()) {
    rasterizer_->setFont("sans-serif", 20, 0, 400, 0, 0, 0);
    rasterizer_->setColor(kColour);
}

ClickWaitMessage::~ClickWaitMessage() {
    kelp::core::TimerTask::cancel(this);
}

void ClickWaitMessage::start(ClickWaitWindow* owner) {
    if (state_ != kIdle || owner == nullptr) {
        return;
    }
    rasterizer_->setColor(kColour);
    text_ = rasterizer_->measurePaint(kText, 0, 0);
    state_ = kFadingIn;
    owner_ = owner;
    alpha_ = 0;
    const Rect& b = owner->bounds();
    // Puts the box kMargin inside the bottom-right corner: bounds at x 0 with width 640 and a text
    // box at x 0 with width 200 give x_ = 432, so the box ends at 632.
    x_ = b.x + b.width - text_.width - text_.x - kMargin;
    y_ = b.y + b.height - text_.height - text_.y - kMargin;
    kelp::core::TimerTask::schedulePeriodic(this, 20, 10);
}

void ClickWaitMessage::stop() {
    if (state_ != kIdle) {
        kelp::core::TimerTask::cancel(this);
        state_ = kIdle;
    }
}

void ClickWaitMessage::run() {
    if (owner_ == nullptr) {
        return;
    }
    if (state_ == kFadingIn) {
        // From 0 in steps of 7 the alpha reaches 154 on the 22nd run and is clamped to 150.
        alpha_ += 7;
        if (alpha_ >= kMaxAlpha) {
            alpha_ = kMaxAlpha;
            state_ = kHolding;
            kelp::core::TimerTask::schedulePeriodic(this, 1500, 10);
        }
    } else if (state_ == kHolding) {
        // 150 runs take the alpha from 150 to 0; the 151st ends the fade.
        alpha_ -= 1;
        if (alpha_ < 0) {
            alpha_ = 0;
            state_ = kFinished;
        }
    }
    // A late run still advances the state above but skips the repaint.
    if (getFiredNow() > getFiredDue() + kLateRunNs) {
        return;
    }
    // Repainting the old box, then the new one, clears where the text was.
    owner_->repaint(last_);
    last_ = Rect{x_ + text_.x, y_ + text_.y, text_.width, text_.height};
    owner_->repaint(last_);
}

void ClickWaitMessage::paint(kelp::image::ImageBitmap& target) {
    // Keeps the RGB and puts the alpha in the top byte: alpha 150 gives 0x96FFFFFF.
    rasterizer_->setColor((kColour & 0x00FFFFFF) | (uint32_t(alpha_ & 0xFF) << 24));
    rasterizer_->paint(target, x_, y_, kText, 0, 0);
}

ClickWaitWindow::ClickWaitWindow(ClickWaitWindowListener* listener, bool showMessage)
    : listener_(listener) {
    if (showMessage) {
        message_ = std::make_unique<ClickWaitMessage>();
    }
    setKeyEnabled(true);
    addRoutedListener(kelp::imagecompo::RoutedList::LeftButtonDown, this);
    addRoutedListener(kelp::imagecompo::RoutedList::RightButtonDown, this);
    addKeyListener(this);
}

ClickWaitWindow::~ClickWaitWindow() = default;

bool ClickWaitWindow::isClosingKey(int32_t code) {
    return std::find(std::begin(kClosingKeys), std::end(kClosingKeys), code) !=
           std::end(kClosingKeys);
}

void ClickWaitWindow::show(kelp::imagecompo::InputableComponent* parent) {
    if (parent == nullptr) {
        return;
    }
    const Rect& b = parent->bounds();
    setSizeAndPosition(b.width, b.height, b.x, b.y);
    kelp::imagecompo::Ref<kelp::imagecompo::Component> hold(this);
    // Re-adding an existing child moves it in front of its siblings.
    if (this->parent() == parent) {
        parent->removeChild(this);
    }
    if (this->parent() == nullptr) {
        parent->addChild(this);
    }
    setVisible(true);
    requestFocus();
    shown_ = true;
}

void ClickWaitWindow::close() {
    if (!shown_) {
        return;
    }
    // Cleared first, so a close reached again from the listener returns at once.
    shown_ = false;
    if (message_) {
        message_->stop();
    }
    if (listener_ != nullptr) {
        listener_->onClickWaitWindowClosed(this);
    }
    // Keeps the window alive if the listener dropped the last other reference.
    kelp::imagecompo::Ref<kelp::imagecompo::Component> hold(this);
    releaseFocus();
    if (Component* p = parent()) {
        p->removeChild(this);
    }
}

void ClickWaitWindow::keyDown(const kelp::imagecompo::KeyEvent& event) {
    if (isClosingKey(event.code)) {
        close();
    }
}

bool ClickWaitWindow::handleKeyStroke(const kelp::imagecompo::KeyEvent& event) {
    return event.kind == kelp::imagecompo::kKeyDown && isClosingKey(event.code);
}

void ClickWaitWindow::paintSelf(kelp::screen2d::Canvas& canvas) {
    if (!message_ || message_->state() == ClickWaitMessage::kIdle) {
        return;
    }
    if (auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get())) {
        message_->paint(*target);
    }
}

} // namespace nov
