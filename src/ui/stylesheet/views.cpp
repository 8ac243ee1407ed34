/*
 * Implements the shape bookkeeping of button views and the geometry and painting of slider and
 * scroll-track views. A slider or scroll-track view holds an optional thumb ButtonView and an
 * optional track Shape; acquire and release pass through to every shape it holds, so a widget can
 * hold them for as long as it uses the view. Each geometry call works afresh from the widget's
 * bounds, value, minimum, maximum and extent, and caches nothing between calls. The arithmetic is
 * done in 64 bits and clamped back to int32 by toInt. Painting draws the track first and the thumb
 * over it, both at the widget's opacity.
 */
#include "ui/stylesheet/views.h"

#include "ui/widgets/slider.h"

#include <algorithm>
#include <cstdint>

namespace kelp::rux {

void ButtonView::setShape(int32_t index, std::shared_ptr<Shape> shape) {
    if (index < 0 || index >= kStateCount) {
        return;
    }
    shapes[size_t(index)] = std::move(shape);
}

// Works per slot, not per distinct shape: a shape used by two states is acquired twice.
// releaseShapes walks the same slots, so the two calls balance only while the array is left
// unchanged between them.
void ButtonView::acquireShapes() const {
    for (const auto& s : shapes) {
        if (s) {
            s->acquire();
        }
    }
}

void ButtonView::releaseShapes() const {
    for (const auto& s : shapes) {
        if (s) {
            s->release();
        }
    }
}

namespace {

// Shared by both view kinds because each holds the same pair of members; a missing thumb view or
// track shape is skipped.
void acquireAll(const std::shared_ptr<ButtonView>& thumb, const std::shared_ptr<Shape>& track) {
    if (thumb) {
        thumb->acquireShapes();
    }
    if (track) {
        track->acquire();
    }
}

void releaseAll(const std::shared_ptr<ButtonView>& thumb, const std::shared_ptr<Shape>& track) {
    if (thumb) {
        thumb->releaseShapes();
    }
    if (track) {
        track->release();
    }
}

} // namespace

void SliderView::acquire() {
    acquireAll(thumbButtonView, trackShape);
}

void SliderView::release() {
    releaseAll(thumbButtonView, trackShape);
}

void ScrollTrackView::acquire() {
    acquireAll(thumbButtonView, trackShape);
}

void ScrollTrackView::release() {
    releaseAll(thumbButtonView, trackShape);
}

// --- Slider and scroll-track geometry ---

namespace {

// Saturates instead of wrapping, e.g. 3000000000 becomes 2147483647 and -3000000000 becomes
// INT32_MIN.
int32_t toInt(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A widget with no opacity set paints fully opaque at 255.
int32_t widgetOpacity(SliderBase& widget) {
    return widget.opacity().numberOr(255);
}

void paintThumb(const std::shared_ptr<ButtonView>& view, SliderBase& widget,
                kelp::image::ImageBitmap& image, const Rect& rect, int32_t opacity) {
    if (!view) {
        return;
    }
    // The thumb's look follows the thumb model's state index (0 to 6), so a state whose slot is
    // empty draws no thumb at all.
    const std::shared_ptr<Shape>& shape = view->shapes[size_t(widget.thumbModel().getStateIndex())];
    if (shape) {
        shape->paint(image, rect, opacity);
    }
}

// -1 before the thumb along the axis, +1 at or after its end, 0 on it; negated when inverted.
int32_t sideOfThumb(const Rect& t, int32_t x, int32_t y, bool vertical, bool inverted) {
    // Example: with a thumb at x 40 and width 17, x 39 gives -1, x 56 gives 0 and x 57 gives +1.
    const int64_t p = vertical ? y : x;
    const int64_t start = vertical ? t.y : t.x;
    const int64_t length = vertical ? t.height : t.width;
    int32_t side = 0;
    if (p < start) {
        side = -1;
    } else if (p >= start + length) {
        side = 1;
    }
    return inverted ? -side : side;
}

// Half-open on the right and bottom edges; widening to 64 bits keeps x + width from overflowing
// near INT32_MAX.
bool inRect(const Rect& r, int32_t x, int32_t y) {
    return x >= r.x && y >= r.y && int64_t(x) < int64_t(r.x) + r.width &&
           int64_t(y) < int64_t(r.y) + r.height;
}

} // namespace

// The thumb centre's position at the minimum value, e.g. bounds x 10 with thumbCenterX 8 gives 18.
int32_t SliderView::trackStart(SliderBase& widget) {
    const Rect& b = widget.bounds();
    return toInt(vertical ? int64_t(b.y) + thumbCenterY : int64_t(b.x) + thumbCenterX);
}

// The start plus the bounds length less the thumb length. Example: width 117 and thumbWidth 17
// with start 18 give 18 + 100 = 118.
int32_t SliderView::trackEnd(SliderBase& widget) {
    const Rect& b = widget.bounds();
    return toInt(int64_t(trackStart(widget)) +
                 (vertical ? int64_t(b.height) - thumbHeight : int64_t(b.width) - thumbWidth));
}

Rect SliderView::trackRect(SliderBase& widget) {
    const Rect& b = widget.bounds();
    if (vertical) {
        // Centred across the axis: in a horizontal slider of height 17 with trackWidth 5, the
        // track's y is b.y + 8 - 2.
        return Rect{toInt(int64_t(b.x) + b.width / 2 - trackWidth / 2),
                    toInt(int64_t(b.y) + thumbCenterY), trackWidth,
                    toInt(int64_t(b.height) - thumbHeight)};
    }
    return Rect{toInt(int64_t(b.x) + thumbCenterX),
                toInt(int64_t(b.y) + b.height / 2 - trackWidth / 2),
                toInt(int64_t(b.width) - thumbWidth), trackWidth};
}

Rect SliderView::thumbRect(SliderBase& widget) {
    const Rect& b = widget.bounds();
    // The thumb centre is placed by linear interpolation between trackStart and trackEnd. Example:
    // min 0, max 100, value 25, start 18, end 118 give d = 18 + 100 * 25 / 100 = 43, so the
    // thumb's x is 43 - 8 = 35. When inverted the offset runs from the maximum instead.
    const int64_t range = int64_t(widget.getMaximum()) - widget.getMinimum();
    const int64_t offset = inverted ? int64_t(widget.getMaximum()) - widget.getValue()
                                    : int64_t(widget.getValue()) - widget.getMinimum();
    const int64_t start = trackStart(widget);
    int64_t d = start;
    // An empty range puts the thumb at the start and avoids dividing by zero.
    if (range != 0) {
        d = start + (int64_t(trackEnd(widget)) - start) * offset / range;
    }
    if (vertical) {
        return Rect{toInt(int64_t(b.x) + b.width / 2 - thumbCenterX), toInt(d - thumbCenterY),
                    thumbWidth, thumbHeight};
    }
    return Rect{toInt(d - thumbCenterX), toInt(int64_t(b.y) + b.height / 2 - thumbCenterY),
                thumbWidth, thumbHeight};
}

bool SliderView::contains(int32_t x, int32_t y, SliderBase& widget) {
    return inRect(widget.bounds(), x, y);
}

bool SliderView::hitThumb(int32_t x, int32_t y, SliderBase& widget) {
    return inRect(thumbRect(widget), x, y);
}

int32_t SliderView::thumbSide(int32_t x, int32_t y, SliderBase& widget) {
    // A point on the thumb, or outside the bounds, asks for no value change.
    if (!contains(x, y, widget) || hitThumb(x, y, widget)) {
        return 0;
    }
    return sideOfThumb(thumbRect(widget), x, y, vertical, inverted);
}

// Mirrors the point over the track when inverted. Example: start 18 and end 118 map p 28 to 108.
// Otherwise p is returned unchanged.
int32_t SliderView::axisPosition(int32_t x, int32_t y, SliderBase& widget) {
    const int64_t p = vertical ? y : x;
    if (!inverted) {
        return int32_t(p);
    }
    return toInt(int64_t(trackStart(widget)) + trackEnd(widget) - p);
}

// The thumb length is added so that the whole trackLength is left for travel. The defaults give
// 100 + 17 = 117 by max(17, 5) = 17.
Size SliderView::getPreferredSize() {
    if (vertical) {
        return Size{std::max(thumbWidth, trackWidth), toInt(int64_t(trackLength) + thumbHeight)};
    }
    return Size{toInt(int64_t(trackLength) + thumbWidth), std::max(thumbHeight, trackWidth)};
}

void SliderView::paint(kelp::image::ImageBitmap& image, SliderBase& widget) {
    const int32_t op = widgetOpacity(widget);
    if (trackShape) {
        trackShape->paint(image, trackRect(widget), op);
    }
    paintThumb(thumbButtonView, widget, image, thumbRect(widget), op);
}

Rect ScrollTrackView::trackArea(SliderBase& widget) {
    const Rect& b = widget.bounds();
    // Without a track shape the whole bounds are the track.
    if (!trackShape) {
        return b;
    }
    const Insets in = trackShape->getInsets();
    return Rect{toInt(int64_t(b.x) + in.left), toInt(int64_t(b.y) + in.top),
                toInt(int64_t(b.width) - in.left - in.right),
                toInt(int64_t(b.height) - in.top - in.bottom)};
}

int32_t ScrollTrackView::thumbMinimumLength() {
    // Slot 0 is the normal state. Without a thumb view or a normal shape, only thumbMinLength
    // applies.
    if (!thumbButtonView || !thumbButtonView->shapes[0]) {
        return thumbMinLength;
    }
    const std::shared_ptr<Shape>& normal = thumbButtonView->shapes[0];
    return std::max(thumbMinLength,
                    vertical ? normal->getPreferredHeight() : normal->getPreferredWidth());
}

// The thumb takes the share of the track that the extent takes of the range. Example: length 200,
// extent 10 and range 100 give 20. Extent 2 gives 4, which is then raised to the minimum. The cap
// at the length is applied before the minimum, so the minimum wins. A range of zero or less fills
// the track.
int32_t ScrollTrackView::thumbLength(SliderBase& widget) {
    const Rect area = trackArea(widget);
    const int64_t length = vertical ? area.height : area.width;
    const int64_t range = int64_t(widget.getMaximum()) - widget.getMinimum();
    if (range <= 0) {
        return toInt(length);
    }
    const int64_t t = length * widget.getExtent() / range;
    const int32_t minimum = thumbMinimumLength();
    return t < minimum ? minimum : toInt(std::min(t, length));
}

Rect ScrollTrackView::thumbRect(SliderBase& widget) {
    const Rect area = trackArea(widget);
    const int64_t length = vertical ? area.height : area.width;
    // span is how far the value can travel. When it is zero or less the thumb fills the whole
    // area.
    const int64_t span = int64_t(widget.getMaximum()) - widget.getExtent() - widget.getMinimum();
    if (span <= 0) {
        return area;
    }
    const int64_t thumb = thumbLength(widget);
    const int64_t offset =
        inverted ? int64_t(widget.getMaximum()) - widget.getExtent() - widget.getValue()
                 : int64_t(widget.getValue()) - widget.getMinimum();
    const int64_t free = std::max<int64_t>(length - thumb, 0);
    // Example: length 200, thumb 20, span 90 and offset 45 give free 180 and pos 180 * 45 / 90 =
    // 90. The clamp keeps a value outside its range on the track.
    const int64_t pos = std::clamp<int64_t>(free * offset / span, 0, free);
    if (vertical) {
        return Rect{area.x, toInt(int64_t(area.y) + pos), area.width, toInt(thumb)};
    }
    return Rect{toInt(int64_t(area.x) + pos), area.y, toInt(thumb), area.height};
}

int32_t ScrollTrackView::trackStart(SliderBase& widget) {
    const Rect area = trackArea(widget);
    return vertical ? area.y : area.x;
}

int32_t ScrollTrackView::trackEnd(SliderBase& widget) {
    const Rect area = trackArea(widget);
    const int64_t length = vertical ? area.height : area.width;
    const int64_t start = vertical ? area.y : area.x;
    const int64_t span = int64_t(widget.getMaximum()) - widget.getExtent() - widget.getMinimum();
    if (span <= 0) {
        return toInt(start + length);
    }
    const int64_t range = int64_t(widget.getMaximum()) - widget.getMinimum();
    // Scales the range by the thumb's free travel per unit of span. Example: range 100, length
    // 200, thumb 20 and span 90 give start + 100 * 180 / 90 = start + 200.
    return toInt(start + range * (length - thumbLength(widget)) / span);
}

int32_t ScrollTrackView::axisPosition(int32_t x, int32_t y, SliderBase& widget) {
    const int64_t p = vertical ? y : x;
    if (!inverted) {
        return int32_t(p);
    }
    return toInt(int64_t(trackStart(widget)) + trackEnd(widget) - p);
}

bool ScrollTrackView::contains(int32_t x, int32_t y, SliderBase& widget) {
    if (trackShape) {
        // The track shape's own hit test decides, so a shaped track can reject points inside the
        // bounds.
        return trackShape->hitTest(x, y, widget.bounds());
    }
    return inRect(widget.bounds(), x, y);
}

bool ScrollTrackView::hitThumb(int32_t x, int32_t y, SliderBase& widget) {
    return inRect(thumbRect(widget), x, y);
}

int32_t ScrollTrackView::thumbSide(int32_t x, int32_t y, SliderBase& widget) {
    if (!contains(x, y, widget)) {
        return 0;
    }
    return sideOfThumb(thumbRect(widget), x, y, vertical, inverted);
}

Size ScrollTrackView::getPreferredSize() {
    const Size base = vertical ? Size{preferredThickness, preferredLength}
                               : Size{preferredLength, preferredThickness};
    // The fixed base size is grown by the track shape's insets through addLimitedInsets.
    return trackShape ? addLimitedInsets(base, trackShape->getInsets()) : base;
}

Insets ScrollTrackView::getInsets() {
    return trackShape ? trackShape->getInsets() : Insets{};
}

void ScrollTrackView::paint(kelp::image::ImageBitmap& image, SliderBase& widget) {
    const int32_t op = widgetOpacity(widget);
    if (trackShape) {
        // The track is painted over the full bounds, while the thumb is placed inside trackArea.
        trackShape->paint(image, widget.bounds(), op);
    }
    paintThumb(thumbButtonView, widget, image, thumbRect(widget), op);
}

} // namespace kelp::rux
