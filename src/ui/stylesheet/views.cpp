#include "ui/stylesheet/views.h"

namespace kelp::rux {

void ButtonView::setShape(int32_t index, std::shared_ptr<Shape> shape) {
    if (index < 0 || index >= kStateCount) {
        return;
    }
    shapes[size_t(index)] = std::move(shape);
}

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

} // namespace kelp::rux
