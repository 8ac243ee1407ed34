/*
 * Implements the slider value model and its input handling. Every path that moves the value
 * (dragging, clicking the track, keys, glide ticks) ends in setValue, which keeps the value within
 * minimum..maximum - extent; each real change repaints and posts a ChangeEvent. The SliderViewBase
 * does the painting and all the geometry: the track ends, the thumb hit test and which side of the
 * thumb a point lies on. Without a view, most methods do nothing or return zero. Animated moves
 * start the periodic timer, whose run callback passes elapsed milliseconds to glideStep until the
 * target is reached. The thumb's ButtonModel holds the hover, armed and pressed states, and its
 * changes come back through onChange as repaints.
 */
#include "ui/widgets/slider.h"

#include "screen/canvas.h"
#include "ui/stylesheet/views.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/widgetevents.h"

#include <algorithm>
#include <cstdlib>

namespace kelp::rux {

using kelp::imagecompo::FocusEvent;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::KeyEvent;
using kelp::imagecompo::Point;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEventArgs;

namespace {

// Saturates 64-bit intermediate results so the arithmetic below never wraps when cast back to
// int32_t.
int32_t clampToInt(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

SliderBase::SliderBase(InputableComponent* parent, std::string id, std::string className,
                       std::string typeName)
    : UIComponent(parent, std::move(id), std::move(className), std::move(typeName)),
      thumb_(static_cast<UIComponent*>(this)) {
    setView(getStyleValue<std::shared_ptr<SliderViewBase>>(this, "view", nullptr));
    // Thumb state changes (rollover, armed, pressed) reach onChange, which repaints the slider.
    thumb_.addChangeListener(this);
    addRoutedListener(RoutedList::MouseEnter, this);
    addRoutedListener(RoutedList::MouseLeave, this);
    addRoutedListener(RoutedList::LeftButtonDown, this);
    addRoutedListener(RoutedList::LeftButtonUp, this);
    addRoutedListener(RoutedList::MouseMove, this);
    setKeyEnabled(true);
    addFocusListener(this);
    addKeyListener(this);
    setVisible(true);
}

SliderBase::~SliderBase() {
    // Cancels the glide timer before the view is released, so run cannot fire on a half-destroyed
    // slider.
    kelp::core::TimerTask::cancel(this);
    setView(nullptr);
}

// Keeps acquire and release paired: the old view is released before the new one is taken, and
// setView(nullptr) releases the last one.
void SliderBase::setView(std::shared_ptr<SliderViewBase> view) {
    if (view_) {
        view_->release();
    }
    view_ = std::move(view);
    if (view_) {
        view_->acquire();
    }
}

bool SliderBase::setValue(int32_t v, bool stopAnimation) {
    if (stopAnimation) {
        stopValueAnimation();
    }
    // Repairs inconsistent bounds left by setMinimum, setMaximum or setExtent, which store their
    // values unchecked.
    if (maximum_ < minimum_) {
        maximum_ = minimum_;
    }
    const int64_t range = int64_t(maximum_) - minimum_;
    if (extent_ > range) {
        extent_ = int32_t(range);
    }
    // The highest reachable value. For example, minimum 0, maximum 100 and extent 10 give top 90,
    // so asking for 95 stores 90.
    const int64_t top = int64_t(maximum_) - extent_;
    if (v < minimum_) {
        v = minimum_;
    } else if (v > top) {
        v = clampToInt(top);
    }
    // An unchanged value neither repaints nor notifies, and the false result lets keyDown fall
    // back to focus navigation.
    if (v == value_) {
        return false;
    }
    value_ = v;
    repaint();
    // A Scrollbar sets eventSource_ so that listeners see the bar, not the track, as the source.
    void* source = eventSource_ != nullptr ? eventSource_ : static_cast<UIComponent*>(this);
    postChangeEvent(changeListeners_, kelp::core::ChangeEvent{source, 0, kValueChanged, v});
    return true;
}

bool SliderBase::setValueAnimated(int32_t v) {
    if (!animated_) {
        return setValue(v, true);
    }
    // A target beyond the reachable values would never be reached: aim at the nearest one.
    const int64_t top = std::max<int64_t>(int64_t(maximum_) - extent_, minimum_);
    v = clampToInt(std::clamp<int64_t>(v, minimum_, top));
    if (v == value_) {
        stopValueAnimation();
        return false;
    }
    // Short moves take 90 ms and long ones 180 ms. With block 10 and unit 1, half is 5: a distance
    // of 4 gives a speed of 4000/90 = 44 units per second, and a distance of 40 gives 40000/180 =
    // 222.
    const int64_t distance = std::llabs(int64_t(v) - value_);
    const int64_t half = (int64_t(block_) + unit_) / 2;
    const int64_t duration = distance < half ? 90 : 180;
    animationSpeed_ = clampToInt(distance * 1000 / duration);
    animationTarget_ = v;
    pendingMs_ = 0;
    // Retargeting a running glide only changes the target and the speed; the timer already
    // scheduled keeps ticking.
    if (!animating_) {
        animating_ = true;
        kelp::core::TimerTask::schedulePeriodic(this, kGlideTickMs, kGlideTickMs);
    }
    return true;
}

void SliderBase::stopValueAnimation() {
    if (animating_) {
        animating_ = false;
        kelp::core::TimerTask::cancel(this);
    }
}

void SliderBase::run() {
    // Each tick adds its interval. A run that comes too late is skipped, so the next punctual run
    // applies the accumulated time, for example 32 ms.
    pendingMs_ = clampToInt(int64_t(pendingMs_) + kGlideTickMs);
    if (getFiredNow() >= getFiredDue() + 16'000'000ull) {
        return; // running late: the time is applied at the next punctual run
    }
    const int32_t ms = pendingMs_;
    pendingMs_ = 0;
    glideStep(ms);
}

void SliderBase::glideStep(int32_t ms) {
    // At least one unit per step, so that every glide arrives.
    const int64_t s = std::max<int64_t>(int64_t(ms) * animationSpeed_ / 1000, 1);
    const int64_t diff = int64_t(animationTarget_) - value_;
    if (std::llabs(diff) <= s) {
        setValue(animationTarget_, true);
        stopValueAnimation();
        return;
    }
    // Steps towards the target without stopping the glide. At speed 222 and 16 ms, s is 3552/1000
    // = 3 units.
    if (!setValue(clampToInt(value_ + std::clamp(diff, -s, s)), false)) {
        stopValueAnimation(); // the value cannot move any further
    }
}

void SliderBase::setMinimum(int32_t v) {
    minimum_ = v;
    repaint();
}

void SliderBase::setMaximum(int32_t v) {
    maximum_ = v;
    repaint();
}

void SliderBase::setAnimated(bool on) {
    // Turning animation off, or on again, mid-glide jumps straight to the target instead of
    // leaving the timer running.
    if (animating_) {
        setValue(animationTarget_, true);
    }
    animated_ = on;
}

void SliderBase::addChangeListener(kelp::core::ChangeListener* listener) {
    addListenerOnce(changeListeners_, listener);
    // Listeners also receive the thumb's state changes, not only value changes.
    thumb_.addChangeListener(listener);
}

int32_t SliderBase::valueTrackPosition() {
    if (!view_) {
        return 0;
    }
    const int32_t start = view_->trackStart(*this);
    const int64_t length = int64_t(view_->trackEnd(*this)) - start;
    const int64_t range = int64_t(maximum_) - minimum_;
    if (length <= 0 || range <= 0) {
        return 0;
    }
    // Maps the value linearly onto the track. With start 10, end 210, minimum 0, maximum 100 and
    // value 25, the result is 10 + 25*200/100 = 60.
    return clampToInt(start + (int64_t(value_) - minimum_) * length / range);
}

void SliderBase::setValueFromTrackPosition(int32_t position) {
    if (!view_) {
        return;
    }
    const int32_t start = view_->trackStart(*this);
    const int64_t length = int64_t(view_->trackEnd(*this)) - start;
    const int64_t range = int64_t(maximum_) - minimum_;
    if (length < 1 || range < 1) {
        return;
    }
    const int64_t p = std::clamp<int64_t>(int64_t(position) - start, 0, length);
    // For example, with start 0, length 200 and range 100, a position of 51 gives (1 + 51)*100/200
    // = 26.
    const int64_t v = minimum_ + ((length / range) / 2 + p) * range / length;
    setValue(clampToInt(v), true);
}

int32_t SliderBase::keyIncrement(const KeyEvent& event) {
    if (!view_) {
        return 0;
    }
    // An inverted view flips every step, so the up or left keys increase the value.
    const int64_t sign = view_->isInverted() ? -1 : 1;
    const int64_t unit = int64_t(unit_) * sign;
    if (view_->isVertical()) {
        if (isKeyCommand("Basic.DirUp", event)) {
            return clampToInt(-unit);
        }
        if (isKeyCommand("Basic.DirDown", event)) {
            return clampToInt(unit);
        }
    } else {
        if (isKeyCommand("Basic.DirLeft", event)) {
            return clampToInt(-unit);
        }
        if (isKeyCommand("Basic.DirRight", event)) {
            return clampToInt(unit);
        }
    }
    // The two raw key codes 33 and 34 step by one block in either direction, but only on key-down
    // events.
    if (event.kind == kelp::imagecompo::kKeyDown) {
        if (event.code == 33) {
            return clampToInt(-int64_t(block_) * sign);
        }
        if (event.code == 34) {
            return clampToInt(int64_t(block_) * sign);
        }
    }
    return 0;
}

void SliderBase::paintSelf(kelp::screen2d::Canvas& canvas) {
    if (!view_) {
        return;
    }
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target != nullptr) {
        view_->paint(*target, *this);
    }
}

// Without a view, the whole component accepts the pointer.
bool SliderBase::acceptsMouseAt(int32_t x, int32_t y) {
    return view_ ? view_->contains(x, y, *this) : true;
}

bool SliderBase::handleKeyStroke(const KeyEvent& event) {
    // Claims only the keys that keyDown can act on: focus navigation and value steps.
    return isFocusNavigationKey(event) || keyIncrement(event) != 0;
}

Size SliderBase::getPreferredSize() {
    return view_ ? view_->getPreferredSize() : Size{0, 0};
}

Insets SliderBase::getInsets() {
    return view_ ? view_->getInsets() : Insets{};
}

Point SliderBase::toLocal(const RoutedMouseEventArgs& args) const {
    int32_t dx = 0;
    int32_t dy = 0;
    if (args.event.source != nullptr) {
        // Events can arrive with coordinates relative to another component, such as a child or the
        // capturing one, so they are shifted into this slider's frame.
        kelp::imagecompo::Component::offsetBetween(args.event.source, this, dx, dy);
    }
    return Point{clampToInt(int64_t(args.event.x) + dx), clampToInt(int64_t(args.event.y) + dy)};
}

void SliderBase::setThumbHover(int32_t buttons) {
    // Rollover is shown only while the thumb model is enabled.
    if (thumb_.modelEnabled() && !thumb_.isRollover()) {
        thumb_.setRollover(true);
    }
    // Bit 1 of the button mask is the left button. Hovering while it is held shows the thumb as
    // pressed; otherwise it is disarmed.
    if ((buttons & 1) != 0) {
        thumb_.setPressed(true);
    } else {
        thumb_.setArmed(false);
    }
}

void SliderBase::clearThumbHover() {
    thumb_.setRollover(false);
    thumb_.setArmed(false);
    thumb_.setPressed(false);
}

void SliderBase::onMouseEnter(RoutedMouseEventArgs& args) {
    const Point p = toLocal(args);
    if (view_ && view_->hitThumb(p.x, p.y, *this)) {
        setThumbHover(args.event.buttons);
    }
}

void SliderBase::onMouseLeave(RoutedMouseEventArgs&) {
    clearThumbHover();
}

void SliderBase::startDrag(Point at) {
    if (!view_ || !thumb_.modelEnabled()) {
        return;
    }
    thumb_.setArmed(true);
    thumb_.setPressed(true);
    // A second press during a drag only re-arms the thumb and keeps the original drag anchors.
    if (dragging_) {
        return;
    }
    dragging_ = true;
    // Recording both anchors lets onMouseMove add the pointer's movement to the thumb's start
    // position, so the thumb keeps the offset at which it was grabbed.
    dragStartTrack_ = valueTrackPosition();
    dragStartPointer_ = view_->axisPosition(at.x, at.y, *this);
    // Capturing keeps mouse moves and the release coming to the slider after the pointer leaves
    // it.
    captureMouse(this, true);
}

void SliderBase::onMouseLeftButtonDown(RoutedMouseEventArgs& args) {
    const Point p = toLocal(args);
    if (view_ && view_->hitThumb(p.x, p.y, *this)) {
        startDrag(p);
    } else if (view_) {
        // thumbSide gives the direction of the click relative to the thumb; 0 means no page step.
        const int32_t d = view_->thumbSide(p.x, p.y, *this);
        if (d != 0) {
            setValueAnimated(clampToInt(int64_t(value_) + int64_t(block_) * d));
        }
    }
    args.handled = true;
}

void SliderBase::onMouseLeftButtonUp(RoutedMouseEventArgs& args) {
    if (dragging_) {
        dragging_ = false;
        releaseMouseCapture(this);
    }
    if (thumb_.modelEnabled() && thumb_.isPressed()) {
        thumb_.setPressed(false);
    }
    const Point p = toLocal(args);
    // After the release, hover is kept only if the pointer is still over the thumb.
    if (!view_ || !view_->hitThumb(p.x, p.y, *this)) {
        clearThumbHover();
    }
    args.handled = true;
}

void SliderBase::onMouseMove(RoutedMouseEventArgs& args) {
    if (!view_) {
        return;
    }
    const Point p = toLocal(args);
    if (dragging_) {
        // For example, a drag started at track position 60 with the pointer at 100 that moves to
        // 130 asks for position 90.
        setValueFromTrackPosition(clampToInt(
            int64_t(dragStartTrack_) + view_->axisPosition(p.x, p.y, *this) - dragStartPointer_));
    } else if (view_->hitThumb(p.x, p.y, *this)) {
        setThumbHover(args.event.buttons);
    } else {
        clearThumbHover();
    }
    args.handled = true;
}

void SliderBase::focusGained(const FocusEvent&) {
    // Focus shows the thumb in its rollover state, with no button held.
    setThumbHover(0);
}

void SliderBase::focusLost(const FocusEvent&) {
    clearThumbHover();
}

void SliderBase::keyDown(const KeyEvent& event) {
    // An increment of 0, or a step blocked at either end, leaves the value unchanged, and the key
    // then moves focus instead.
    if (!setValueAnimated(clampToInt(int64_t(value_) + keyIncrement(event)))) {
        navigateByKey(event);
    }
}

void SliderBase::onChange(const kelp::core::ChangeEvent&) {
    repaint();
}

Slider::Slider(InputableComponent* parent, std::string id, std::string className)
    : SliderBase(parent, std::move(id), std::move(className), "Slider") {
    // An extent of 0 makes the full minimum..maximum range reachable.
    setExtent(0);
    repaint();
}

} // namespace kelp::rux
