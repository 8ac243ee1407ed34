#pragma once

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "ui/stylesheet/shape.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kelp::rux {

using kelp::image::Argb;

// A colour with its alpha scaled by an opacity 0-255 (integers, truncated).
Argb scaleAlpha(Argb colour, int32_t opacity);

// One image drawn at its origin point, unscaled. Its image is loaded on the first acquire and
// dropped on the last release.
class SingleImageShape : public Shape {
public:
    SingleImageShape(int32_t imageId, Insets inset, int32_t thresholdOpacity)
        : imageId_(imageId), inset_(inset), threshold_(thresholdOpacity) {}

    void acquire() override;
    void release() override;
    void paint(kelp::image::ImageBitmap& target, const Rect& rect, int32_t opacity) override;
    bool hitTest(int32_t x, int32_t y, const Rect& rect) override;
    int32_t getPreferredWidth() override;
    int32_t getPreferredHeight() override;
    int32_t getMaximumWidth() override { return getPreferredWidth(); }
    int32_t getMaximumHeight() override { return getPreferredHeight(); }
    Insets getInsets() override { return inset_; }

    int32_t useCount() const { return useCount_; }
    const std::shared_ptr<kelp::image::Image>& image() const { return image_; }

private:
    int32_t imageId_;
    Insets inset_;
    int32_t threshold_;
    int32_t useCount_ = 0;
    std::shared_ptr<kelp::image::Image> image_;
};

// A frame of nine images: the corners drawn once, the edges and the centre repeated as tiles
// cut by the clip, never scaled.
class TiledImageShape : public Shape {
public:
    // Piece order: upper-left, upper-right, lower-left, lower-right, top, left, right, bottom,
    // centre.
    enum Piece {
        kUpperLeft,
        kUpperRight,
        kLowerLeft,
        kLowerRight,
        kTop,
        kLeft,
        kRight,
        kBottom,
        kCentre,
        kPieceCount
    };

    TiledImageShape(const std::array<int32_t, kPieceCount>& imageIds, Insets inset,
                    int32_t thresholdOpacity)
        : imageIds_(imageIds), inset_(inset), threshold_(thresholdOpacity) {}

    void acquire() override;
    void release() override;
    void paint(kelp::image::ImageBitmap& target, const Rect& rect, int32_t opacity) override;
    bool hitTest(int32_t x, int32_t y, const Rect& rect) override;
    int32_t getPreferredWidth() override;
    int32_t getPreferredHeight() override;
    int32_t getMaximumWidth() override { return kNoLimit; }
    int32_t getMaximumHeight() override { return kNoLimit; }
    Insets getInsets() override { return inset_; }

    int32_t useCount() const { return useCount_; }
    bool hasAllImages() const;

private:
    std::array<int32_t, kPieceCount> imageIds_;
    Insets inset_;
    int32_t threshold_;
    int32_t useCount_ = 0;
    std::array<std::shared_ptr<kelp::image::Image>, kPieceCount> images_;
    int32_t leftWidth_ = 0;
    int32_t rightWidth_ = 0;
    int32_t topHeight_ = 0;
    int32_t bottomHeight_ = 0;
    int32_t tileWidth_ = 0;
    int32_t tileHeight_ = 0;
};

// Colours of the four border sides and the body.
struct BorderColors {
    Argb left = 0;
    Argb top = 0;
    Argb right = 0;
    Argb bottom = 0;
    Argb body = 0;
};

// A rectangle with four border bands of their own widths and colours around a body.
class FilledRectShape : public Shape {
public:
    FilledRectShape(BorderColors colors, Insets inset, Insets borderWidths)
        : colors_(colors), inset_(inset), borders_(borderWidths) {}

    void paint(kelp::image::ImageBitmap& target, const Rect& rect, int32_t opacity) override;
    bool hitTest(int32_t x, int32_t y, const Rect& rect) override;
    int32_t getPreferredWidth() override { return 2; }
    int32_t getPreferredHeight() override { return 2; }
    int32_t getMaximumWidth() override { return kNoLimit; }
    int32_t getMaximumHeight() override { return kNoLimit; }
    Insets getInsets() override { return inset_; }

private:
    BorderColors colors_;
    Insets inset_;
    Insets borders_;
};

// A rounded rectangle: a filled body and a border whose corners split between the colours of
// the sides they join.
class RoundRectShape : public Shape {
public:
    RoundRectShape(BorderColors colors, Insets inset, int32_t borderWidth, int32_t borderRadius)
        : colors_(colors), inset_(inset), borderWidth_(borderWidth), radius_(borderRadius) {}

    void paint(kelp::image::ImageBitmap& target, const Rect& rect, int32_t opacity) override;
    bool hitTest(int32_t x, int32_t y, const Rect& rect) override;
    int32_t getPreferredWidth() override { return 2; }
    int32_t getPreferredHeight() override { return 2; }
    int32_t getMaximumWidth() override { return kNoLimit; }
    int32_t getMaximumHeight() override { return kNoLimit; }
    Insets getInsets() override { return inset_; }

private:
    BorderColors colors_;
    Insets inset_;
    int32_t borderWidth_;
    int32_t radius_;
};

// A check box at the left of the rectangle, with a check mark.
class CheckedRectShape : public Shape {
public:
    CheckedRectShape(BorderColors colors, Argb checkColor, int32_t boxSize, int32_t boxMargin,
                     Insets inset)
        : colors_(colors), check_(checkColor), boxSize_(boxSize), boxMargin_(boxMargin),
          inset_(inset) {}

    void paint(kelp::image::ImageBitmap& target, const Rect& rect, int32_t opacity) override;
    bool hitTest(int32_t x, int32_t y, const Rect& rect) override;
    int32_t getPreferredWidth() override;
    int32_t getPreferredHeight() override { return getPreferredWidth(); }
    int32_t getMaximumWidth() override { return kNoLimit; }
    int32_t getMaximumHeight() override { return kNoLimit; }
    Insets getInsets() override { return inset_; }

private:
    BorderColors colors_;
    Argb check_;
    int32_t boxSize_;
    int32_t boxMargin_;
    Insets inset_;
};

// A radio mark at the left of the rectangle: two concentric circles, each filled and framed.
class DoubleCircleShape : public Shape {
public:
    struct Colors {
        Argb outerLine = 0;
        Argb outerFill = 0;
        Argb innerLine = 0;
        Argb innerFill = 0;
    };
    DoubleCircleShape(Colors colors, int32_t outerRadius, int32_t innerRadius,
                      int32_t circleMargin, Insets inset)
        : colors_(colors), outerRadius_(outerRadius), innerRadius_(innerRadius),
          margin_(circleMargin), inset_(inset) {}

    void paint(kelp::image::ImageBitmap& target, const Rect& rect, int32_t opacity) override;
    bool hitTest(int32_t x, int32_t y, const Rect& rect) override;
    int32_t getPreferredWidth() override;
    int32_t getPreferredHeight() override { return getPreferredWidth(); }
    int32_t getMaximumWidth() override { return kNoLimit; }
    int32_t getMaximumHeight() override { return kNoLimit; }
    Insets getInsets() override { return inset_; }

private:
    Colors colors_;
    int32_t outerRadius_;
    int32_t innerRadius_;
    int32_t margin_;
    Insets inset_;
};

// A bordered rectangle with an arrow triangle in its middle.
class TriangleInFilledRectShape : public FilledRectShape {
public:
    enum Direction { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };

    TriangleInFilledRectShape(BorderColors colors, Insets inset, Insets borderWidths,
                              Argb triangleColor, int32_t triangleMargin, int32_t triangleWidth,
                              int32_t triangleHeight, int32_t direction)
        : FilledRectShape(colors, inset, borderWidths), triangle_(triangleColor),
          margin_(triangleMargin), width_(triangleWidth), height_(triangleHeight),
          direction_(direction) {}

    void paint(kelp::image::ImageBitmap& target, const Rect& rect, int32_t opacity) override;
    int32_t getPreferredWidth() override;
    int32_t getPreferredHeight() override;

private:
    Argb triangle_;
    int32_t margin_;
    int32_t width_;
    int32_t height_;
    int32_t direction_;
};

} // namespace kelp::rux
