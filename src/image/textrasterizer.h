#pragma once

#include "image/fontglyphsource.h"
#include "image/glyphrasterizer.h"
#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "imagemodel/rect.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::image {

// Measures and paints short multi-line texts (captions, labels, button texts, text layers)
// into bitmaps. Texts are zero-terminated byte strings in the system code page, double-byte
// characters included; a line feed starts a new line. A text is painted in up to two passes,
// a shadow pass and then the main pass, each with its colour, glyph expansion (a thickened
// outline) and offset; a pass whose colour has alpha 0 is off. Underline and strikeout bars,
// line spacing and character spacing apply to both. Vertical fonts write top to bottom and
// stack lines right to left.
//
// Alignments: blockAlign places the block of lines across the writing direction and lineAlign
// each line along it; 0 start, 1 centre, 2 end (other values scale the same formulas). With
// horizontal writing the anchor's y is the first line's baseline.
class TextRasterizer {
public:
    TextRasterizer();
    explicit TextRasterizer(std::unique_ptr<GlyphRasterizer> rasterizer);
    ~TextRasterizer();
    TextRasterizer(const TextRasterizer&) = delete;
    TextRasterizer& operator=(const TextRasterizer&) = delete;

    // Builds a font request (flags from the three switches, each on when non-zero) and sets it.
    bool setFont(const std::string& face, int32_t size, int32_t width, int32_t weight,
                 int32_t italic, int32_t fixedPitch, int32_t vertical);
    // On failure the previous request stays recorded but there is no font: nothing is measured
    // or painted until a later call succeeds.
    bool setFontSpec(const FontSpec& spec);
    const FontSpec& getFontSpec() const { return font_; }

    void setUnderline(bool on) { underline_ = on; }
    void setStrikeout(bool on) { strikeout_ = on; }
    void setColor(Argb colour) { main_.colour = colour; }
    void setExpansion(int32_t x, int32_t y, int32_t strength) {
        main_.expansionX = x;
        main_.expansionY = y;
        main_.strength = strength;
    }
    void setOffset(int32_t x, int32_t y) {
        main_.offsetX = x;
        main_.offsetY = y;
    }
    void setShadowColor(Argb colour) { shadow_.colour = colour; }
    void setShadowExpansion(int32_t x, int32_t y, int32_t strength) {
        shadow_.expansionX = x;
        shadow_.expansionY = y;
        shadow_.strength = strength;
    }
    void setShadowOffset(int32_t x, int32_t y) {
        shadow_.offsetX = x;
        shadow_.offsetY = y;
    }
    void setLineSpacing(int32_t pixels) { lineSpacing_ = pixels; }
    int32_t getLineSpacing() const { return lineSpacing_; }
    void setCharSpacing(int32_t pixels) { charSpacing_ = pixels; }

    int32_t getFontHeight() const { return source_->getFontHeight(); }
    int32_t getAscent() const { return source_->getAscent(); }
    int32_t getDescent() const { return source_->getDescent(); }
    int32_t getAverageCharWidth() const { return source_->getAverageCharWidth(); }

    // The box of the text cells laid out with the anchor at (0, 0); empty (0, 0, 0, 0) when
    // nothing was laid out.
    Rect measureLayout(const char* text, int32_t blockAlign, int32_t lineAlign);
    // The box of every pixel paint(target, 0, 0, text, ...) may change.
    Rect measurePaint(const char* text, int32_t blockAlign, int32_t lineAlign);
    // Paints with the anchor at (x, y): the shadow pass, then the main pass.
    void paint(ImageBitmap& target, int32_t x, int32_t y, const char* text, int32_t blockAlign,
               int32_t lineAlign);

    // Single characters (a single byte, or lead byte * 256 + trail byte).
    int32_t getCharAdvanceX(int32_t code);
    int32_t getCharAdvanceY(int32_t code);
    // The union of both passes' glyph boxes relative to the pen at (0, 0).
    Rect charRect(int32_t code);
    // Paints both passes' glyphs with the pen at (x, y); returns the union of the painted
    // glyph images' rectangles.
    Rect paintChar(ImageBitmap& target, int32_t x, int32_t y, int32_t code);

    FontGlyphSource& glyphSource() { return *source_; }

    // The look of one pass.
    struct Pass {
        Argb colour = 0;
        int32_t expansionX = 0;
        int32_t expansionY = 0;
        int32_t strength = 1;
        int32_t offsetX = 0;
        int32_t offsetY = 0;

        bool enabled() const { return argbAlpha(colour) != 0; }
    };

private:
    std::unique_ptr<FontGlyphSource> source_;
    FontSpec font_;
    bool underline_ = false;
    bool strikeout_ = false;
    Pass main_;
    Pass shadow_;
    int32_t lineSpacing_ = 2;
    int32_t charSpacing_ = 0;
};

} // namespace kelp::image
