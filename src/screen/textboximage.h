#pragma once

#include "image/textrasterizer.h"
#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "screen/component.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::imagecompo {

// Renders one text string into a 32-bit image of its own: an optional background image first,
// then the text, placed inside a box less inner margins and aligned both ways, through a text
// painter that carries the font, colours, outline and shadow. Layout (update) sizes the image;
// redraw paints it; each runs only when its flag is set.
//
// The owner writes what changed, calls update, and when that returns false calls redraw; when
// either returned true it shows getImage().
class TextBoxImage {
public:
    // With an empty renderer a new one is made: face "sans-serif", size 16, weight 400,
    // horizontal, opaque white, no shadow.
    explicit TextBoxImage(std::shared_ptr<kelp::image::TextRasterizer> renderer = nullptr);
    virtual ~TextBoxImage();
    TextBoxImage(const TextBoxImage&) = delete;
    TextBoxImage& operator=(const TextBoxImage&) = delete;

    // Set needsLayout.
    void setBackgroundImage(std::shared_ptr<kelp::image::Image> image);
    void setBoxRect(const Rect& box);
    // Set needsRedraw. The text is in the scenario's code page; a line feed ends a line.
    void setText(std::string text);
    void setBlockAlign(int32_t align);
    void setLineAlign(int32_t align);
    void setMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // For changes of font or colours: the caller changes the renderer through this.
    kelp::image::TextRasterizer& renderer();

    // The layout step: false when no layout was asked for; else sizes the bitmap (a new one when
    // the covered rectangle changed), redraws and returns true.
    bool update();
    // The redraw step: false when no redraw was asked for or there is no bitmap.
    bool redraw();
    // Empty before the first layout, and while the box has no area and there is no background.
    std::shared_ptr<kelp::image::ImageBARGB> getImage() const { return bitmap_; }

    // Where the text painter's anchor goes for the current box, margins, alignments and font.
    Point textAnchor() const;

    const Rect& imageRect() const { return imageRect_; }
    const Rect& boxRect() const { return box_; }
    bool needsLayout() const { return needsLayout_; }
    bool needsRedraw() const { return needsRedraw_; }

protected:
    // Called at the end of every redraw.
    virtual void redrawn();

private:
    std::shared_ptr<kelp::image::Image> background_;
    std::shared_ptr<kelp::image::ImageBARGB> bitmap_;
    Rect imageRect_;
    std::shared_ptr<kelp::image::TextRasterizer> renderer_;
    bool needsRedraw_ = false;
    bool needsLayout_ = false;
    std::string text_;
    Rect box_;
    int32_t blockAlign_ = 0;
    int32_t lineAlign_ = 0;
    int32_t marginLeft_ = 0;
    int32_t marginTop_ = 0;
    int32_t marginRight_ = 0;
    int32_t marginBottom_ = 0;
};

} // namespace kelp::imagecompo
