#pragma once

#include "image/textrasterizer.h"
#include "imagemodel/rect.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::rux {

// The style object that widgets measure and draw their text with: a text rasterizer set up from
// a style sheet. Text is placed by the top of its first line: horizontally the glyphs sit at
// y + ascent; in vertical writing x moves left by the ascent instead.
class TextRenderer : public kelp::image::TextRasterizer {
public:
    // Everything left at the rasterizer's defaults.
    TextRenderer() = default;
    // Over a glyph rasterizer of the caller's choice.
    explicit TextRenderer(std::unique_ptr<kelp::image::GlyphRasterizer> rasterizer)
        : TextRasterizer(std::move(rasterizer)) {}
    TextRenderer(const std::string& face, int32_t width, int32_t height, int32_t weight,
                 bool italic, bool monospace, bool strikeout, bool underline,
                 int32_t bodyShiftX, int32_t bodyShiftY, int32_t bodyBlurWidth,
                 int32_t bodyBlurHeight, int32_t bodyBlurScale, int32_t decorShiftX,
                 int32_t decorShiftY, int32_t decorBlurWidth, int32_t decorBlurHeight,
                 int32_t decorBlurScale);

    bool isVertical() const { return getFontSpec().vertical(); }
};

// Changes the face when it differs from the current one; the old font stays when the new face
// cannot be made.
void setFaceName(TextRenderer& renderer, const std::string& face);
// lead + extent + trail is the character's advance along the writing direction.
void getCharMetrics(TextRenderer& renderer, int32_t code, int32_t& lead, int32_t& extent,
                    int32_t& trail);
void drawChar(TextRenderer& renderer, kelp::image::ImageBitmap& image, int32_t x, int32_t y,
              int32_t code);
// Paints a text of one or more lines with the given line spacing; the renderer's own spacing is
// restored afterwards.
void drawText(TextRenderer& renderer, kelp::image::ImageBitmap& image, int32_t x, int32_t y,
              const std::string& text, int32_t lineSpacing);
// The width and height of the text with that line spacing; the height is the font height when
// the measured one is not positive.
struct TextExtent {
    int32_t width = 0;
    int32_t height = 0;
};
TextExtent measureText(TextRenderer& renderer, const std::string& text, int32_t lineSpacing);
// Aligns the text in the rectangle (0 start, 1 centre, 2 end; below 0 counts as 0, above 1 as 2)
// and paints it.
void drawTextAligned(const Rect& rect, TextRenderer& renderer, kelp::image::ImageBitmap& image,
                     const std::string& text, int32_t lineSpacing, int32_t alignH,
                     int32_t alignV, int32_t offsetX, int32_t offsetY);
// Where drawTextAligned puts the text's top-left corner.
struct TextOrigin {
    int32_t x = 0;
    int32_t y = 0;
};
TextOrigin alignedTextOrigin(const Rect& rect, TextExtent extent, int32_t alignH, int32_t alignV,
                             int32_t offsetX, int32_t offsetY);

} // namespace kelp::rux
