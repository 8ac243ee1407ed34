/*
 * Gives tests a visible root component of the given size and a back buffer to paint it into. Tests
 * add layers as children of root, call paint(), then read pixels with at(). paint() resets the
 * buffer's origin and clip to the whole area, fills it with kBackground and only then paints the
 * root's visible children, so any pixel no layer covers reads back as kBackground.
 */
#pragma once

// A root component with a background colour that layers are put into, painted into a 24-bit
// back buffer.

#include "image/draw.h"
#include "imagemodel/image.h"
#include "screen/canvas.h"
#include "screen/component.h"

#include <cstdint>
#include <memory>

namespace quaven::test {

class LayerScene {
public:
    static constexpr kelp::image::Argb kBackground = 0xFF102030u;

    LayerScene(std::int32_t width, std::int32_t height) : width_(width), height_(height) {
        root = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        root->setBounds(Rect{0, 0, width, height});
        root->setVisible(true);
        screen = kelp::image::newImageBRGB(width, height, 4, false);
    }

    void paint() {
        screen->originX = 0;
        screen->originY = 0;
        screen->setClipRect(Rect{0, 0, width_, height_});
        kelp::image::clearRect(screen.get(), 0, 0, width_, height_, kBackground);
        kelp::screen2d::Canvas canvas(screen, nullptr);
        root->paintVisible(canvas);
    }
    // The alpha byte is forced to 0xFF, so a pixel compares equal to an opaque value such as
    // kBackground whatever alpha the buffer stores.
    kelp::image::Argb at(std::int32_t x, std::int32_t y) const {
        return kelp::image::readPixelArgb(screen.get(), x, y) | 0xFF000000u;
    }

    kelp::imagecompo::Ref<kelp::imagecompo::Component> root;
    std::shared_ptr<kelp::image::ImageBRGB> screen;

private:
    std::int32_t width_;
    std::int32_t height_;
};

} // namespace quaven::test
