/*
 * Builds a vertical bar from an up button, a ScrollTrack and a down button. Range and extent
 * setters forward to the track, and when auto-enable is on they enable all three parts only while
 * the extent is smaller than maximum minus minimum. Repeaters on the buttons send commands 0 and 1
 * to onAction, which moves the track by its unit increment, reversed when the track's view is
 * inverted. Track events carry the scrollbar as their source.
 */
#include "ui/widgets/scrollbar.h"

#include "ui/stylesheet/views.h"

#include <algorithm>

namespace kelp::rux {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;

ScrollTrack::ScrollTrack(InputableComponent* parent, std::string id, std::string className)
    : SliderBase(parent, std::move(id), std::move(className), "ScrollTrack") {
    // Starting extent until setVisibleAmount replaces it.
    setExtent(10);
}

Scrollbar::Scrollbar(InputableComponent* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "Scrollbar") {
    setKeyEnabled(true);
    setVisible(true);
    up_ = makeComponent<PushButton>(this, "", "-rux-v-scrollbar-up");
    up_->setKeyEnabled(false);
    track_ = makeComponent<ScrollTrack>(this, "", "-rux-v-scrollbar-track");
    down_ = makeComponent<PushButton>(this, "", "-rux-v-scrollbar-down");
    down_->setKeyEnabled(false);
    track_->setEventSource(static_cast<UIComponent*>(this));
    // Remember the track as the focused child without taking the window's focus.
    setKeyEnabled(false);
    track_->requestFocus();
    setKeyEnabled(true);
    upRepeater_.actionEventsOn = true;
    // onAction treats command 0 as the up button and 1 as the down button.
    upRepeater_.command = {0, 0, 0};
    downRepeater_.actionEventsOn = true;
    downRepeater_.command = {1, 0, 0};
    upRepeater_.setButton(up_.get());
    downRepeater_.setButton(down_.get());
    upRepeater_.addActionListener(this);
    downRepeater_.addActionListener(this);
}

Scrollbar::~Scrollbar() {
    // Detaches the repeaters from the buttons before the bar is torn down.
    upRepeater_.setButton(nullptr);
    downRepeater_.setButton(nullptr);
}

void Scrollbar::setMinimum(int32_t v) {
    track_->setMinimum(v);
    track_->repaint();
    applyAutoEnable();
}

void Scrollbar::setMaximum(int32_t v) {
    track_->setMaximum(v);
    track_->repaint();
    applyAutoEnable();
}

void Scrollbar::setVisibleAmount(int32_t extent) {
    track_->setExtent(extent);
    track_->repaint();
    // A page is one less than the extent, at least 1: extent 200 gives 199, and extent 0 or 1
    // gives 1.
    track_->setBlockIncrement(int32_t(std::max<int64_t>(int64_t(extent) - 1, 1)));
    applyAutoEnable();
}

void Scrollbar::setEnabled(bool on) {
    track_->thumbModel().updateEnabled(on);
    up_->updateEnabled(on);
    down_->updateEnabled(on);
}

bool Scrollbar::isEnabled() {
    return track_->thumbModel().modelEnabled();
}

void Scrollbar::applyAutoEnable() {
    if (autoEnable_) {
        // Uses 64 bits so that maximum minus minimum cannot overflow; for example, minimum 0 and
        // maximum 500 enable the bar at extent 200 and disable it at extent 500.
        setEnabled(int64_t(track_->getExtent()) <
                   int64_t(track_->getMaximum()) - track_->getMinimum());
    }
}

void Scrollbar::onAction(const kelp::core::ActionEvent& event) {
    const bool inverted = track_->view() && track_->view()->isInverted();
    const int64_t unit = track_->getUnitIncrement();
    int64_t v = track_->getValue();
    if (event.command == 0) {
        v = inverted ? v + unit : v - unit;
    } else if (event.command == 1) {
        v = inverted ? v - unit : v + unit;
    } else {
        return;
    }
    // The step is computed in 64 bits and clamped into int32 before it reaches the track.
    track_->setValueAnimated(int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
}

} // namespace kelp::rux
