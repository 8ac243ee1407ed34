#pragma once

#include "platform/frame/eventmessage.h"
#include "screen/ref.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/uicomponent.h"

#include <string>

namespace kelp::rux {

// The track of a scroll bar ("ScrollTrack"): a slider whose extent is the visible amount of the
// scrolled content, drawn by a ScrollTrackView with a proportional thumb.
class ScrollTrack : public SliderBase {
public:
    ScrollTrack(kelp::imagecompo::InputableComponent* parent, std::string id,
                std::string className);
};

// The vertical scroll bar ("Scrollbar"): an up arrow ("-rux-v-scrollbar-up"), the track
// ("-rux-v-scrollbar-track") and a down arrow ("-rux-v-scrollbar-down"), stacked by its layout.
// Held arrows step the value by one unit at once, after 500 ms and then every 66 ms. The track's
// value ChangeEvents carry the scroll bar as their source. With auto-enable on, the bar is
// enabled exactly when there is something to scroll (extent < maximum - minimum).
class Scrollbar : public UIComponentWithBG, public kelp::core::ActionListener {
public:
    Scrollbar(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);
    ~Scrollbar() override;

    ScrollTrack* getTrack() const { return track_.get(); }
    PushButton* upButton() const { return up_.get(); }
    PushButton* downButton() const { return down_.get(); }

    void setMinimum(int32_t v);
    void setMaximum(int32_t v);
    // The track's extent; the block increment becomes max(extent - 1, 1).
    void setVisibleAmount(int32_t extent);
    // Enables or disables the track and both arrows (disabling clears armed, pressed and
    // rollover).
    void setEnabled(bool on);
    bool isEnabled() override;
    void setAutoEnable(bool on) { autoEnable_ = on; }

    void onAction(const kelp::core::ActionEvent& event) override;

private:
    void applyAutoEnable();

    kelp::imagecompo::Ref<PushButton> up_;
    kelp::imagecompo::Ref<ScrollTrack> track_;
    kelp::imagecompo::Ref<PushButton> down_;
    ButtonRepeater upRepeater_;
    ButtonRepeater downRepeater_;
    bool autoEnable_ = true;
};

} // namespace kelp::rux
