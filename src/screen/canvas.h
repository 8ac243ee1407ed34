#pragma once

#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "raster/depthbuffer.h"

#include <cstdint>
#include <memory>

namespace kelp::screen2d {

using DepthBuffer = kelp::imagecompo::DepthBuffer;

// The far depth: what a cleared entry holds.
inline constexpr int32_t kFarDepth = 2147483647;

// Sets the entries of (x, y, w, h), clipped to the buffer, to the far depth, row by row.
void clearDepthRect(DepthBuffer& buffer, int32_t x, int32_t y, int32_t w, int32_t h);

// The paint context handed down the component tree. The target image's origin is the
// translation from the coordinates of the component being painted to target pixels, and its clip
// rectangle (in target pixels) limits all drawing; the tree moves both while it walks down and
// restores them on the way back. The depth buffer belongs to the target and is made on first use.
class Canvas {
public:
    Canvas(std::shared_ptr<kelp::image::Image> target, std::shared_ptr<DepthBuffer> depth);

    // The held depth buffer; made at the target's current size when there is none yet (never
    // resized afterwards). Null without a target and without a buffer given at construction.
    // Allocation failure throws std::bad_alloc and leaves the canvas without a buffer.
    const std::shared_ptr<DepthBuffer>& depthBuffer();

    // For depth-tested drawing, before it draws: the first call after depthCleared went false
    // sets it and clears the whole buffer (making it when needed); later calls do nothing.
    void clearDepthOnce();

    // The target's clip rectangle; empty without a target.
    Rect clip() const;
    // The target's origin; 0 without a target.
    int32_t originX() const;
    int32_t originY() const;

    std::shared_ptr<kelp::image::Image> target;
    std::shared_ptr<DepthBuffer> depth;
    // The whole buffer was cleared in the current frame; the screen resets it at every flip.
    bool depthCleared = false;
};

} // namespace kelp::screen2d
