#pragma once

#include "imagemodel/pixeltypes.h"
#include "ui/stylesheet/shape.h"
#include "ui/stylesheet/textrenderer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kelp::rux {

class SliderBase;

// Views: the look of a kind of widget, made once by the style-sheet factory and shared by the
// widgets that name it. Nothing changes a view once it is made; a widget that takes a view
// acquires its shapes and releases them when it lets the view go.

// The look of a button in its seven visual states: 0 normal, 1 hovered, 2 pressed
// ("preshov"), 3 selected, 4 selected and hovered ("selhov"), 5 selected and pressed
// ("selpreshov"), 6 disabled.
class ButtonView {
public:
    static constexpr int32_t kStateCount = 7;

    // An index above 6 (or below 0) is ignored.
    void setShape(int32_t index, std::shared_ptr<Shape> shape);
    void setTextRenderer(std::shared_ptr<TextRenderer> renderer) {
        textRenderer = std::move(renderer);
    }
    // Acquires or releases every set shape once.
    void acquireShapes() const;
    void releaseShapes() const;

    std::array<std::shared_ptr<Shape>, kStateCount> shapes;
    std::shared_ptr<TextRenderer> textRenderer;
    int32_t textAlignHorizontal = 0;
    int32_t textAlignVertical = 1;
    std::array<int32_t, kStateCount> textLeft{};
    std::array<int32_t, kStateCount> textTop{};
    std::array<kelp::image::Argb, kStateCount> textColor{};
};

// The names of the states, as they end the per-state property names.
inline constexpr const char* kButtonStateNames[ButtonView::kStateCount] = {
    "normal", "hovered", "preshov", "selected", "selhov", "selpreshov", "disabled"};

// The look of an edit box: normal, focused and disabled shapes and colours, the text renderer
// and the caret size (a negative caret height means the font height).
class EditBoxView {
public:
    std::shared_ptr<Shape> shapeNormal;
    std::shared_ptr<Shape> shapeFocused;
    std::shared_ptr<Shape> shapeDisabled;
    std::shared_ptr<TextRenderer> textRenderer;
    kelp::image::Argb textColorNormal = 0;
    kelp::image::Argb textColorFocused = 0;
    kelp::image::Argb textColorDisabled = 0;
    int32_t caretWidth = 3;
    int32_t caretHeight = -1;
};

// The look of a frame: its client shape.
class FrameView {
public:
    std::shared_ptr<Shape> clientShape;
};

// The interface of the views of sliders and scroll tracks: they draw the widget and say where
// its track and thumb are. Points are in the widget's own coordinates.
class SliderViewBase {
public:
    virtual ~SliderViewBase() = default;
    virtual bool isVertical() const = 0;
    // Values grow towards the left or the top.
    virtual bool isInverted() const = 0;
    // Acquire or release the shapes the view holds.
    virtual void acquire() = 0;
    virtual void release() = 0;
    virtual void paint(kelp::image::ImageBitmap& image, SliderBase& widget) = 0;
    virtual bool contains(int32_t x, int32_t y, SliderBase& widget) = 0;
    virtual bool hitThumb(int32_t x, int32_t y, SliderBase& widget) = 0;
    // 0 outside the widget or on the thumb, -1 before the thumb along the axis, +1 after it;
    // negated when inverted (the sign of the value change a click there asks for).
    virtual int32_t thumbSide(int32_t x, int32_t y, SliderBase& widget) = 0;
    // The coordinate along the axis; mirrored over the track when inverted.
    virtual int32_t axisPosition(int32_t x, int32_t y, SliderBase& widget) = 0;
    virtual int32_t trackStart(SliderBase& widget) = 0;
    virtual int32_t trackEnd(SliderBase& widget) = 0;
    virtual Size getPreferredSize() = 0;
    virtual Insets getInsets() = 0;
};

// The view of a plain slider.
class SliderView : public SliderViewBase {
public:
    bool isVertical() const override { return vertical; }
    bool isInverted() const override { return inverted; }
    void acquire() override;
    void release() override;
    void paint(kelp::image::ImageBitmap& image, SliderBase& widget) override;
    bool contains(int32_t x, int32_t y, SliderBase& widget) override;
    bool hitThumb(int32_t x, int32_t y, SliderBase& widget) override;
    int32_t thumbSide(int32_t x, int32_t y, SliderBase& widget) override;
    int32_t axisPosition(int32_t x, int32_t y, SliderBase& widget) override;
    int32_t trackStart(SliderBase& widget) override;
    int32_t trackEnd(SliderBase& widget) override;
    Size getPreferredSize() override;
    Insets getInsets() override { return Insets{}; }
    Rect trackRect(SliderBase& widget);
    Rect thumbRect(SliderBase& widget);

    bool vertical = false;
    bool inverted = false;
    int32_t thumbWidth = 17;
    int32_t thumbHeight = 17;
    int32_t thumbCenterX = 8;
    int32_t thumbCenterY = 8;
    int32_t trackLength = 100;
    int32_t trackWidth = 5;
    std::shared_ptr<ButtonView> thumbButtonView;
    std::shared_ptr<Shape> trackShape;
};

// The view of a scroll bar's track. The preferred length and thickness are fixed.
class ScrollTrackView : public SliderViewBase {
public:
    bool isVertical() const override { return vertical; }
    bool isInverted() const override { return inverted; }
    void acquire() override;
    void release() override;
    void paint(kelp::image::ImageBitmap& image, SliderBase& widget) override;
    bool contains(int32_t x, int32_t y, SliderBase& widget) override;
    bool hitThumb(int32_t x, int32_t y, SliderBase& widget) override;
    int32_t thumbSide(int32_t x, int32_t y, SliderBase& widget) override;
    int32_t axisPosition(int32_t x, int32_t y, SliderBase& widget) override;
    int32_t trackStart(SliderBase& widget) override;
    int32_t trackEnd(SliderBase& widget) override;
    Size getPreferredSize() override;
    Insets getInsets() override;
    // The bounds less the track shape's insets.
    Rect trackArea(SliderBase& widget);
    // The larger of the minimum length and the normal thumb shape's length along the axis.
    int32_t thumbMinimumLength();
    int32_t thumbLength(SliderBase& widget);
    Rect thumbRect(SliderBase& widget);

    bool vertical = false;
    bool inverted = false;
    std::shared_ptr<ButtonView> thumbButtonView;
    std::shared_ptr<Shape> trackShape;
    int32_t preferredLength = 64;
    int32_t preferredThickness = 16;
    int32_t thumbMinLength = 8;
};

} // namespace kelp::rux
