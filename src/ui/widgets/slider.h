#pragma once

#include "platform/frame/eventmessage.h"
#include "platform/frame/timertask.h"
#include "screen/inputevents.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/uicomponent.h"

#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {

class SliderViewBase;

// The mask of value changes in ChangeEvents: {source, 0, kValueChanged, value}.
inline constexpr int32_t kValueChanged = 0x10000;

// An integer picked from minimum..maximum - extent by dragging a thumb, clicking the track beside
// it (one block towards the click) or the direction and page keys. Drawing and geometry come from
// the SliderViewBase of the style property "view". With animation on, moves asked through
// setValueAnimated glide in 16 ms steps (90 ms for short moves, 180 ms for long ones).
class SliderBase : public UIComponent,
                   public kelp::imagecompo::RoutedMouseEventListener,
                   public kelp::imagecompo::FocusListener,
                   public kelp::imagecompo::KeyListener,
                   public kelp::core::ChangeListener,
                   public kelp::core::TimerTask {
public:
    static constexpr uint32_t kGlideTickMs = 16;

    SliderBase(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className,
               std::string typeName);
    ~SliderBase() override;

    void setView(std::shared_ptr<SliderViewBase> view);
    const std::shared_ptr<SliderViewBase>& view() const { return view_; }

    // Clamps (raising the maximum to the minimum and lowering the extent to the range first);
    // false when the clamped value is the current one. A change repaints and is posted.
    bool setValue(int32_t value, bool stopAnimation = true);
    // Glides when animated, else setValue.
    bool setValueAnimated(int32_t value);
    void stopValueAnimation();
    bool isAnimating() const { return animating_; }

    int32_t getValue() const { return value_; }
    int32_t getMinimum() const { return minimum_; }
    int32_t getMaximum() const { return maximum_; }
    int32_t getExtent() const { return extent_; }
    int32_t getUnitIncrement() const { return unit_; }
    int32_t getBlockIncrement() const { return block_; }
    // Stored and repainted; the value is clamped again at the next setValue.
    void setMinimum(int32_t v);
    void setMaximum(int32_t v);
    void setExtent(int32_t v) { extent_ = v; }
    void setUnitIncrement(int32_t v) { unit_ = v; }
    void setBlockIncrement(int32_t v) { block_ = v; }
    // Finishes a running glide at once, then stores the flag.
    void setAnimated(bool on);
    bool isAnimated() const { return animated_; }
    void setEventSource(void* source) { eventSource_ = source; }
    // Registers the listener for value changes and for the thumb's state changes.
    void addChangeListener(kelp::core::ChangeListener* listener);

    ButtonModel& thumbModel() { return thumb_; }
    // The track position of the value, and the value of a track position (rounded to the
    // nearest, set with setValue).
    int32_t valueTrackPosition();
    void setValueFromTrackPosition(int32_t position);
    // The value step a key event asks for (0 for none).
    int32_t keyIncrement(const kelp::imagecompo::KeyEvent& event);

    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    bool acceptsMouseAt(int32_t x, int32_t y) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;
    Size getPreferredSize() override;
    Insets getInsets() override;
    bool isEnabled() override { return thumb_.modelEnabled(); }

    void onMouseEnter(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeftButtonUp(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseMove(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void focusGained(const kelp::imagecompo::FocusEvent& event) override;
    void focusLost(const kelp::imagecompo::FocusEvent& event) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    void onChange(const kelp::core::ChangeEvent& event) override;
    void run() override;

private:
    kelp::imagecompo::Point toLocal(const kelp::imagecompo::RoutedMouseEventArgs& args) const;
    void setThumbHover(int32_t buttons);
    void clearThumbHover();
    void startDrag(kelp::imagecompo::Point at);
    void glideStep(int32_t ms);

    ButtonModel thumb_;
    int32_t value_ = 0;
    int32_t minimum_ = 0;
    int32_t maximum_ = 100;
    int32_t extent_ = 0;
    int32_t unit_ = 1;
    int32_t block_ = 1;
    bool dragging_ = false;
    int32_t dragStartTrack_ = 0;
    int32_t dragStartPointer_ = 0;
    std::shared_ptr<SliderViewBase> view_;
    std::vector<kelp::core::ChangeListener*> changeListeners_;
    void* eventSource_ = nullptr;
    bool animated_ = false;
    bool animating_ = false;
    int32_t animationTarget_ = 0;
    int32_t animationSpeed_ = 0;
    int32_t pendingMs_ = 0;
};

// The plain slider widget ("Slider"), drawn by a SliderView.
class Slider : public SliderBase {
public:
    Slider(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);
};

} // namespace kelp::rux
