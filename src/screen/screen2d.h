#pragma once

#include <cstdint>

namespace kelp::screen2d {

class Canvas;
class Screen2DInput;

// The screen the component tree paints into: the canvas over its back buffer, the announcement
// of changed areas, presentation and flipping, and its input object.
class Screen2D {
public:
    Screen2D() = default;
    Screen2D(const Screen2D&) = delete;
    Screen2D& operator=(const Screen2D&) = delete;
    virtual ~Screen2D() = default;

    // The canvas whose target is the back buffer; null when there is no back buffer.
    virtual Canvas* canvas() = 0;
    // The previous presentation is still in progress; the caller must not flip yet.
    virtual bool busy() = 0;
    // The back end wants the whole back buffer presented again.
    virtual bool needsFullRedraw() = 0;
    // This rectangle of the back buffer changed in the current update.
    virtual void updateRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // The whole back buffer changed.
    virtual void updateAll() = 0;
    // Presents what this frame's update calls announced.
    virtual void endUpdate() = 0;
    // Makes the presented frame visible.
    virtual void flip() = 0;
    // updateRect may be used instead of updateAll.
    virtual bool supportsPartialUpdate() = 0;
    virtual int32_t width() = 0;
    virtual int32_t height() = 0;
    // The screen's input object; null when there is none.
    virtual Screen2DInput* input() = 0;
};

} // namespace kelp::screen2d
