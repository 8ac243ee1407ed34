/*
 * Sets up a TextRenderer from style values and supplies the free helpers that widgets use to
 * change its face, read glyph metrics, and measure and paint text, either at a top-left position
 * or aligned in a rectangle. Painting goes through anchorFor, which shifts the top-left corner by
 * the font ascent to get the rasterizer's anchor. drawText and measureText swap in the caller's
 * line spacing and put the renderer's own spacing back afterwards. drawTextAligned first measures
 * the text, then turns that extent into an origin with alignedTextOrigin, and finally draws with
 * the same spacing.
 */
#include "ui/stylesheet/textrenderer.h"

#include <algorithm>

namespace kelp::rux {

TextRenderer::TextRenderer(const std::string& face, int32_t width, int32_t height, int32_t weight,
                           bool italic, bool monospace, bool strikeout, bool underline,
                           int32_t bodyShiftX, int32_t bodyShiftY, int32_t bodyBlurWidth,
                           int32_t bodyBlurHeight, int32_t bodyBlurScale, int32_t decorShiftX,
                           int32_t decorShiftY, int32_t decorBlurWidth, int32_t decorBlurHeight,
                           int32_t decorBlurScale) {
    // setFont takes height before width, the reverse of this constructor's parameter order; italic
    // and monospace go in as 1 or 0, and the last argument is always 0. The body values feed the
    // offset and expansion, and the decor values feed the shadow offset and expansion.
    setFont(face, height, width, weight, italic ? 1 : 0, monospace ? 1 : 0, 0);
    setStrikeout(strikeout);
    setUnderline(underline);
    setOffset(bodyShiftX, bodyShiftY);
    setExpansion(bodyBlurWidth, bodyBlurHeight, bodyBlurScale);
    setShadowOffset(decorShiftX, decorShiftY);
    setShadowExpansion(decorBlurWidth, decorBlurHeight, decorBlurScale);
}

void setFaceName(TextRenderer& renderer, const std::string& face) {
    const kelp::image::FontSpec old = renderer.getFontSpec();
    // An unchanged face returns early without calling setFontSpec at all.
    if (old.face == face) {
        return;
    }
    kelp::image::FontSpec spec = old;
    spec.face = face;
    // When the new spec is refused, the old spec is set again so the renderer goes back to the
    // font it had.
    if (!renderer.setFontSpec(spec)) {
        renderer.setFontSpec(old);
    }
}

void getCharMetrics(TextRenderer& renderer, int32_t code, int32_t& lead, int32_t& extent,
                    int32_t& trail) {
    const Rect box = renderer.charRect(code);
    // Vertical text is measured along y and horizontal text along x. Trail is what the advance
    // leaves after the box's offset and size: an advance of 10 with box x 1 and width 7 gives lead
    // 1, extent 7 and trail 2.
    if (renderer.isVertical()) {
        lead = box.y;
        extent = box.height;
        trail = renderer.getCharAdvanceY(code) - box.height - box.y;
    } else {
        lead = box.x;
        extent = box.width;
        trail = renderer.getCharAdvanceX(code) - box.width - box.x;
    }
}

namespace {

// The anchor the rasterizer takes for a text whose top-left corner is (x, y).
void anchorFor(TextRenderer& renderer, int32_t& x, int32_t& y) {
    if (renderer.isVertical()) {
        // With an ascent of 12, a vertical text at x 100 is painted from x 88.
        x -= renderer.getAscent();
    } else {
        y += renderer.getAscent();
    }
}

} // namespace

void drawChar(TextRenderer& renderer, kelp::image::ImageBitmap& image, int32_t x, int32_t y,
              int32_t code) {
    anchorFor(renderer, x, y);
    renderer.paintChar(image, x, y, code);
}

void drawText(TextRenderer& renderer, kelp::image::ImageBitmap& image, int32_t x, int32_t y,
              const std::string& text, int32_t lineSpacing) {
    const int32_t saved = renderer.getLineSpacing();
    renderer.setLineSpacing(lineSpacing);
    anchorFor(renderer, x, y);
    renderer.paint(image, x, y, text.c_str(), 0, 0);
    // The caller's spacing lasts only for this paint; later calls see the renderer's own spacing
    // again.
    renderer.setLineSpacing(saved);
}

TextExtent measureText(TextRenderer& renderer, const std::string& text, int32_t lineSpacing) {
    const int32_t saved = renderer.getLineSpacing();
    renderer.setLineSpacing(lineSpacing);
    const Rect box = renderer.measureLayout(text.c_str(), 0, 0);
    renderer.setLineSpacing(saved);
    TextExtent e{box.width, box.height};
    // A non-positive measured height is replaced by the font height.
    if (e.height <= 0) {
        e.height = renderer.getFontHeight();
    }
    return e;
}

TextOrigin alignedTextOrigin(const Rect& rect, TextExtent extent, int32_t alignH, int32_t alignV,
                             int32_t offsetX, int32_t offsetY) {
    // Below 0 becomes 0, 0 and 1 stay, and above 1 becomes 2, so the factor takes 0, 1 or 2 halves
    // of the free space.
    auto clampAlign = [](int32_t a) { return a < 0 ? 0 : (a > 1 ? 2 : a); };
    const int64_t h = clampAlign(alignH);
    const int64_t v = clampAlign(alignV);
    // With 64-bit sums, the free space and offsets cannot overflow. For rect x 10, width 100 and
    // extent width 40, centre (1) gives 10 + 60 / 2 = 40 and end (2) gives 10 + 60 = 70. When the
    // text is wider than the rect, the free space is negative and the text starts before rect.x.
    const int64_t x = rect.x + h * (int64_t(rect.width) - extent.width) / 2 + offsetX;
    const int64_t y = rect.y + v * (int64_t(rect.height) - extent.height) / 2 + offsetY;
    // Results beyond the int32 range are clamped to its ends instead of wrapping.
    auto clamp32 = [](int64_t value) {
        return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    return TextOrigin{clamp32(x), clamp32(y)};
}

void drawTextAligned(const Rect& rect, TextRenderer& renderer, kelp::image::ImageBitmap& image,
                     const std::string& text, int32_t lineSpacing, int32_t alignH,
                     int32_t alignV, int32_t offsetX, int32_t offsetY) {
    const TextExtent extent = measureText(renderer, text, lineSpacing);
    const TextOrigin o = alignedTextOrigin(rect, extent, alignH, alignV, offsetX, offsetY);
    drawText(renderer, image, o.x, o.y, text, lineSpacing);
}

} // namespace kelp::rux
