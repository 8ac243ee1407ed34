/*
 * Lays out and paints multi-line text through a FontGlyphSource. TextLayout walks the text line by
 * line, placing the pen with block and line alignment and stepping it along the line direction.
 * Along the way it calls begin, lineBegin, glyph, lineEnd and end, hooks that three subclasses
 * fill: a cell-box measurer, a painted-box measurer and a one-pass painter. TextRasterizer runs
 * the shadow pass, then the main pass. The source's selected glyph and expansion are shared state
 * that each step reads right after selectGlyph or setExpansion.
 */
#include "image/textrasterizer.h"

#include "image/draw.h"
#include "image/textchar.h"

#include <algorithm>
#include <climits>

namespace kelp::image {

namespace {

// Pixel positions wrap at 32 bits like every other coordinate; the arithmetic is done on
// unsigned values so that absurd spacings from a scenario cannot overflow.
int32_t wrapAdd(int32_t a, int64_t b) {
    // Adding as uint32 makes overflow wrap; INT32_MAX plus 1 gives INT32_MIN.
    return int32_t(uint32_t(a) + uint32_t(uint64_t(b)));
}

// The effective expansion of a pass: the glyph source draws negative expansions as 0 and caps
// large ones, and the bars and the paint box follow it.
int32_t passExpansion(int32_t v) {
    // An expansion of -3 counts as 0, and anything above kMaxExpansion as kMaxExpansion.
    return std::clamp(v, 0, FontGlyphSource::kMaxExpansion);
}

// Walks a text line by line and glyph by glyph and calls the hooks.
class TextLayout {
public:
    TextLayout(FontGlyphSource& source, const char* text, int32_t anchorX, int32_t anchorY,
               int32_t lineSpacing, int32_t charSpacing, int32_t blockAlign, int32_t lineAlign)
        : source_(source), text_(text ? text : ""), anchorX_(anchorX), anchorY_(anchorY),
          lineSpacing_(lineSpacing), charSpacing_(charSpacing), blockAlign_(blockAlign),
          lineAlign_(lineAlign) {
        // Vertical text with a loaded font advances glyphs downward and lines toward smaller x;
        // otherwise glyphs go right and lines go down.
        if (source.getFontSpec().vertical() && source.hasFont()) {
            charDx_ = 0;
            charDy_ = 1;
            lineDx_ = -1;
            lineDy_ = 0;
        }
    }
    virtual ~TextLayout() = default;

    void run();

protected:
    virtual void begin() {}
    virtual void lineBegin() {}
    virtual void glyph() {}
    virtual void lineEnd() {}
    virtual void end() {}

    FontGlyphSource& source_;
    const char* text_;
    int32_t anchorX_;
    int32_t anchorY_;
    int32_t lineSpacing_;
    int32_t charSpacing_;
    int32_t blockAlign_;
    int32_t lineAlign_;
    int32_t lineDx_ = 0;
    int32_t lineDy_ = 1;
    int32_t charDx_ = 1;
    int32_t charDy_ = 0;
    size_t cursor_ = 0;
    int32_t lineStartX_ = 0;
    int32_t lineStartY_ = 0;
    int32_t penX_ = 0;
    int32_t penY_ = 0;
    int32_t code_ = 0;

private:
    static constexpr int32_t kEnd = -1;
    // The character at pos and its length in bytes (0 at the end).
    int32_t peek(size_t pos, size_t* length) const;
    int32_t countLines() const;
    int32_t lineLength();
};

// Reads in the system code page; a lead byte just before the terminator also counts as the end.
int32_t TextLayout::peek(size_t pos, size_t* length) const {
    const TextChar c = readTextChar(text_ + pos);
    *length = c.length;
    return c.length == 0 ? kEnd : c.code;
}

// A line is counted at the first character after each newline, so a trailing newline adds none and
// empty text counts 0; "a\nb\n" counts 2.
int32_t TextLayout::countLines() const {
    int32_t lines = 0;
    bool atLineStart = true;
    size_t pos = 0;
    size_t length = 0;
    for (int32_t c = peek(pos, &length); c != kEnd; pos += length, c = peek(pos, &length)) {
        if (atLineStart) {
            ++lines;
            atLineStart = false;
        }
        if (c == '\n') {
            atLineStart = true;
        }
    }
    return lines;
}

// Sums each selectable glyph's lead, extent and trail plus character spacing up to the next
// newline, then drops one spacing; glyphs totalling 10 and 12 with spacing 2 give 24.
int32_t TextLayout::lineLength() {
    int64_t length = 0;
    size_t pos = cursor_;
    size_t n = 0;
    for (int32_t c = peek(pos, &n); c != kEnd && c != '\n'; pos += n, c = peek(pos, &n)) {
        if (source_.selectGlyph(c)) {
            length += int64_t(source_.glyphLeadAlongLine()) + source_.glyphExtentAlongLine() +
                      source_.glyphTrailAlongLine() + charSpacing_;
        }
    }
    if (length != 0) {
        length -= charSpacing_;
    }
    return int32_t(uint32_t(uint64_t(length)));
}

void TextLayout::run() {
    const int32_t h = source_.getFontHeight();
    lineStartX_ = penX_ = anchorX_;
    lineStartY_ = penY_ = anchorY_;
    if (blockAlign_ != 0) {
        const int64_t lines = countLines();
        const int64_t extent = lines == 0 ? 0 : lines * h + (lines - 1) * lineSpacing_;
        // With 3 lines of height 20 and spacing 4 the extent is 68, and blockAlign 1 shifts by
        // -(68 - 20) / 2 = -24, putting the middle line on the anchor.
        const int64_t shift = -(int64_t(blockAlign_) * (extent - h) / 2);
        lineStartX_ = penX_ = wrapAdd(lineStartX_, shift * lineDx_);
        lineStartY_ = penY_ = wrapAdd(lineStartY_, shift * lineDy_);
    }
    begin();
    size_t n = 0;
    // The inner loop consumes each newline, so a trailing newline ends the text without an empty
    // line.
    while (peek(cursor_, &n) != kEnd) {
        penX_ = lineStartX_;
        penY_ = lineStartY_;
        if (lineAlign_ != 0) {
            // lineLength reads from cursor_, so it must run before the glyph loop consumes the
            // line; lineAlign 1 centres the line on the pen, 2 ends it there.
            const int64_t shift = -(int64_t(lineAlign_) * lineLength() / 2);
            penX_ = wrapAdd(penX_, shift * charDx_);
            penY_ = wrapAdd(penY_, shift * charDy_);
        }
        lineBegin();
        for (;;) {
            const int32_t c = peek(cursor_, &n);
            if (c == kEnd) {
                break;
            }
            cursor_ += n;
            if (c == '\n') {
                break;
            }
            // Characters the source has no glyph for take no space and call no hook.
            if (!source_.selectGlyph(c)) {
                continue;
            }
            code_ = c;
            glyph();
            // The advance comes after glyph(), so the hook sees the pen at the glyph's start; it
            // repeats lineLength's sum, including the spacing that lineLength drops at the end.
            const int64_t advance = int64_t(source_.glyphLeadAlongLine()) +
                                    source_.glyphExtentAlongLine() + source_.glyphTrailAlongLine() +
                                    charSpacing_;
            penX_ = wrapAdd(penX_, advance * charDx_);
            penY_ = wrapAdd(penY_, advance * charDy_);
        }
        lineEnd();
        // Lines step by font height plus line spacing, whatever their length.
        const int64_t step = int64_t(h) + lineSpacing_;
        lineStartX_ = wrapAdd(lineStartX_, step * lineDx_);
        lineStartY_ = wrapAdd(lineStartY_, step * lineDy_);
    }
    end();
}

// The box of the text cells.
class TextMeasurerForLayout final : public TextLayout {
public:
    using TextLayout::TextLayout;

    // Spans from the ascent above the first line's start to the descent below the last line's end
    // pen; only those points are added, so glyph ink beyond the cells is not included. Empty
    // unless min is strictly below max on both axes.
    Rect result() const {
        if (minX_ < maxX_ && minY_ < maxY_) {
            return Rect{minX_, minY_, int32_t(uint32_t(maxX_) - uint32_t(minX_)),
                        int32_t(uint32_t(maxY_) - uint32_t(minY_))};
        }
        return Rect{};
    }

private:
    void add(int32_t x, int32_t y) {
        minX_ = std::min(minX_, x);
        minY_ = std::min(minY_, y);
        maxX_ = std::max(maxX_, x);
        maxY_ = std::max(maxY_, y);
    }
    void lineBegin() override {
        const int32_t a = source_.getAscent();
        add(wrapAdd(penX_, -int64_t(a) * lineDx_), wrapAdd(penY_, -int64_t(a) * lineDy_));
    }
    void lineEnd() override {
        const int64_t below = int64_t(source_.getFontHeight()) - source_.getAscent();
        add(wrapAdd(penX_, below * lineDx_), wrapAdd(penY_, below * lineDy_));
    }

    int32_t minX_ = INT32_MAX;
    int32_t minY_ = INT32_MAX;
    int32_t maxX_ = INT32_MIN;
    int32_t maxY_ = INT32_MIN;
};

// Shared by the paint measurer and the painter: the bars of the current line.
class TextPainterBase : public TextLayout {
public:
    TextPainterBase(FontGlyphSource& source, const char* text, int32_t anchorX, int32_t anchorY,
                    int32_t lineSpacing, int32_t charSpacing, int32_t blockAlign, int32_t lineAlign,
                    ImageBitmap* target, Argb colour, bool strikeout, bool underline)
        : TextLayout(source, text, anchorX, anchorY, lineSpacing, charSpacing, blockAlign,
                     lineAlign),
          target_(target), colour_(colour), strikeout_(strikeout), underline_(underline) {}

protected:
    void lineBegin() override {
        lineX_ = penX_;
        lineY_ = penY_;
    }

    // The bar at position p (upward from the baseline) of size s over the current line.
    Rect barRect(int32_t p, int32_t s, int32_t ex, int32_t ey) const {
        if (lineDx_ == 0) { // horizontal lines
            // A pen that moved backwards, with negative spacing, gives length 0.
            const int64_t length = std::max<int64_t>(int64_t(penX_) - lineX_, 0);
            // With p 2, s 1 and ey 1 the bar starts 3 above the baseline and is 3 high.
            return Rect{wrapAdd(lineX_, -int64_t(ex)), wrapAdd(lineY_, -int64_t(p) - ey),
                        int32_t(uint32_t(uint64_t(length + 2 * int64_t(ex)))),
                        int32_t(uint32_t(uint64_t(int64_t(s) + 2 * int64_t(ey))))};
        }
        // Lines advance toward smaller x here, so the bar's s + 2 * ex columns end at lineX + p -
        // ex - 1 and run the length travelled in y.
        const int64_t length = std::max<int64_t>(int64_t(penY_) - lineY_, 0);
        return Rect{wrapAdd(lineX_, int64_t(p) - s - ex - 1), wrapAdd(lineY_, -int64_t(ey)),
                    int32_t(uint32_t(uint64_t(int64_t(s) + 2 * int64_t(ex)))),
                    int32_t(uint32_t(uint64_t(length + 2 * int64_t(ey))))};
    }
    Rect underlineRect(int32_t ex, int32_t ey) const {
        return barRect(source_.getUnderscorePosition(), source_.getUnderscoreSize(), ex, ey);
    }
    Rect strikeoutRect(int32_t ex, int32_t ey) const {
        return barRect(source_.getStrikeoutPosition(), source_.getStrikeoutSize(), ex, ey);
    }
    Rect glyphBox() const {
        return Rect{wrapAdd(penX_, source_.glyphOriginX()), wrapAdd(penY_, source_.glyphOriginY()),
                    source_.glyphWidth(), source_.glyphHeight()};
    }

    ImageBitmap* target_;
    Argb colour_;
    bool strikeout_;
    bool underline_;
    int32_t lineX_ = 0;
    int32_t lineY_ = 0;
};

// The box of everything a paint touches, glyphs and bars, without expansion.
class TextMeasurerForPaint final : public TextPainterBase {
public:
    using TextPainterBase::TextPainterBase;
    // Empty when nothing was added; the 64-bit edges are cut back to 32 bits.
    Rect box() const {
        if (!any_) {
            return Rect{};
        }
        return Rect{int32_t(x0_), int32_t(y0_), int32_t(uint32_t(uint64_t(x1_ - x0_))),
                    int32_t(uint32_t(uint64_t(y1_ - y0_)))};
    }

private:
    void begin() override {
        any_ = false;
        // Measured at zero expansion so one box serves both passes; measurePaint grows it per
        // pass.
        source_.setExpansion(0, 0, 1);
    }
    void glyph() override {
        const Rect r = glyphBox();
        if (!r.isEmpty()) {
            add(r);
        }
    }
    // A bar over an empty line has no length here, but the painter widens it by the pass's
    // expansion: it still counts, so that the grown box covers it.
    void lineEnd() override {
        if (underline_) {
            addBar(underlineRect(0, 0));
        }
        if (strikeout_) {
            addBar(strikeoutRect(0, 0));
        }
    }
    void addBar(const Rect& r) {
        if (r.width >= 0 && r.height >= 0) {
            add(r);
        }
    }
    // Edges are kept in 64 bits so unions of boxes near the 32-bit limits do not overflow.
    void add(const Rect& r) {
        const int64_t x1 = int64_t(r.x) + r.width;
        const int64_t y1 = int64_t(r.y) + r.height;
        if (!any_) {
            x0_ = r.x;
            y0_ = r.y;
            x1_ = x1;
            y1_ = y1;
            any_ = true;
            return;
        }
        x0_ = std::min<int64_t>(x0_, r.x);
        y0_ = std::min<int64_t>(y0_, r.y);
        x1_ = std::max(x1_, x1);
        y1_ = std::max(y1_, y1);
    }

    bool any_ = false;
    int64_t x0_ = 0;
    int64_t y0_ = 0;
    int64_t x1_ = 0;
    int64_t y1_ = 0;
};

// Paints one pass.
class TextPainter final : public TextPainterBase {
public:
    TextPainter(FontGlyphSource& source, const char* text, int32_t anchorX, int32_t anchorY,
                int32_t lineSpacing, int32_t charSpacing, int32_t blockAlign, int32_t lineAlign,
                ImageBitmap* target, Argb colour, bool strikeout, bool underline,
                const TextRasterizer::Pass& pass)
        : TextPainterBase(source, text, anchorX, anchorY, lineSpacing, charSpacing, blockAlign,
                          lineAlign, target, colour, strikeout, underline),
          expansionX_(pass.expansionX), expansionY_(pass.expansionY), strength_(pass.strength) {}

private:
    // The pass's expansion and strength are set before any glyph is selected, so every glyph box
    // and image of the run follows them.
    void begin() override { source_.setExpansion(expansionX_, expansionY_, strength_); }
    void glyph() override {
        // Empty glyphs and an empty clip draw nothing, and a box wholly outside the clip, once the
        // target's origin is added, is skipped before its image is fetched.
        if (source_.glyphWidth() <= 0 || source_.glyphHeight() <= 0) {
            return;
        }
        const ImageBitmap& t = *target_;
        if (t.clipWidth <= 0 || t.clipHeight <= 0) {
            return;
        }
        const Rect box = glyphBox();
        const int64_t x0 = int64_t(box.x) + t.originX;
        const int64_t y0 = int64_t(box.y) + t.originY;
        if (x0 >= int64_t(t.clipX) + t.clipWidth || x0 + box.width <= t.clipX ||
            y0 >= int64_t(t.clipY) + t.clipHeight || y0 + box.height <= t.clipY) {
            return;
        }
        if (auto image = source_.getGlyphImage()) {
            drawImageAt(target_, penX_, penY_, colour_, image.get());
        }
    }
    void lineEnd() override {
        // Bars are widened by the clamped expansion, as measurePaint grows its box for the pass.
        const int32_t ex = passExpansion(expansionX_);
        const int32_t ey = passExpansion(expansionY_);
        if (underline_) {
            const Rect r = underlineRect(ex, ey);
            fillRect(target_, r.x, r.y, r.width, r.height, colour_);
        }
        if (strikeout_) {
            const Rect r = strikeoutRect(ex, ey);
            fillRect(target_, r.x, r.y, r.width, r.height, colour_);
        }
    }

    int32_t expansionX_;
    int32_t expansionY_;
    int32_t strength_;
};

} // namespace

TextRasterizer::TextRasterizer() : source_(std::make_unique<FontGlyphSource>()) {}

TextRasterizer::TextRasterizer(std::unique_ptr<GlyphRasterizer> rasterizer)
    : source_(std::make_unique<FontGlyphSource>(std::move(rasterizer))) {}

TextRasterizer::~TextRasterizer() = default;

bool TextRasterizer::setFont(const std::string& face, int32_t size, int32_t width, int32_t weight,
                             int32_t italic, int32_t fixedPitch, int32_t vertical) {
    FontSpec spec;
    spec.face = face;
    spec.width = width;
    spec.size = size;
    spec.weight = weight;
    spec.flags = (italic ? FontSpec::kItalic : 0) | (fixedPitch ? FontSpec::kFixedPitch : 0) |
                 (vertical ? FontSpec::kVertical : 0);
    return setFontSpec(spec);
}

bool TextRasterizer::setFontSpec(const FontSpec& spec) {
    // The source gets zero expansion and strength 1; only on success is the spec stored, with
    // flags cut to the three style bits.
    if (!source_->setFontSpec(spec, 0, 0, 1)) {
        return false;
    }
    font_ = spec;
    font_.flags &= FontSpec::kItalic | FontSpec::kFixedPitch | FontSpec::kVertical;
    return true;
}

Rect TextRasterizer::measureLayout(const char* text, int32_t blockAlign, int32_t lineAlign) {
    // Measured from anchor (0, 0), so the box is relative to the point paint would be given.
    TextMeasurerForLayout measurer(*source_, text, 0, 0, lineSpacing_, charSpacing_, blockAlign,
                                   lineAlign);
    measurer.run();
    return measurer.result();
}

Rect TextRasterizer::measurePaint(const char* text, int32_t blockAlign, int32_t lineAlign) {
    TextMeasurerForPaint measurer(*source_, text, 0, 0, lineSpacing_, charSpacing_, blockAlign,
                                  lineAlign, nullptr, 0, strikeout_, underline_);
    measurer.run();
    const Rect b = measurer.box();
    // Each enabled pass grows the base box by its offset and its clamped expansion on every side;
    // (0, 0, 50, 20) with offset (2, 2) and expansion 1 becomes (1, 1, 52, 22).
    auto grown = [&](const Pass& pass) {
        const int64_t ex = passExpansion(pass.expansionX);
        const int64_t ey = passExpansion(pass.expansionY);
        return Rect{wrapAdd(b.x, int64_t(pass.offsetX) - ex),
                    wrapAdd(b.y, int64_t(pass.offsetY) - ey), wrapAdd(b.width, 2 * ex),
                    wrapAdd(b.height, 2 * ey)};
    };
    Rect result;
    if (shadow_.enabled()) {
        result = grown(shadow_);
    }
    if (main_.enabled()) {
        result.setUnion(result, grown(main_));
    }
    return result;
}

void TextRasterizer::paint(ImageBitmap& target, int32_t x, int32_t y, const char* text,
                           int32_t blockAlign, int32_t lineAlign) {
    // The shadow pass paints first, so the main pass lands on top.
    for (const Pass* pass : {&shadow_, &main_}) {
        if (!pass->enabled()) {
            continue;
        }
        // Each pass lays the text out afresh from the anchor moved by its offset.
        TextPainter painter(*source_, text, wrapAdd(x, pass->offsetX), wrapAdd(y, pass->offsetY),
                            lineSpacing_, charSpacing_, blockAlign, lineAlign, &target,
                            pass->colour, strikeout_, underline_, *pass);
        painter.run();
    }
}

// The expansion last set by a pass stays in effect for this selection.
int32_t TextRasterizer::getCharAdvanceX(int32_t code) {
    return source_->selectGlyph(code) ? source_->glyphAdvanceX() : 0;
}

int32_t TextRasterizer::getCharAdvanceY(int32_t code) {
    return source_->selectGlyph(code) ? source_->glyphAdvanceY() : 0;
}

// Relative to a pen at (0, 0): unites each enabled pass's glyph box at its offset; passes whose
// glyph cannot be selected add nothing.
Rect TextRasterizer::charRect(int32_t code) {
    Rect result;
    for (const Pass* pass : {&shadow_, &main_}) {
        if (!pass->enabled()) {
            continue;
        }
        source_->setExpansion(pass->expansionX, pass->expansionY, pass->strength);
        if (!source_->selectGlyph(code)) {
            continue;
        }
        const Rect r{wrapAdd(pass->offsetX, source_->glyphOriginX()),
                     wrapAdd(pass->offsetY, source_->glyphOriginY()), source_->glyphWidth(),
                     source_->glyphHeight()};
        result.setUnion(result, r);
    }
    return result;
}

// Draws each enabled pass's glyph at the pen plus its offset and returns the union of the image
// rectangles, each placed by subtracting the image's origin from that pen.
Rect TextRasterizer::paintChar(ImageBitmap& target, int32_t x, int32_t y, int32_t code) {
    Rect result;
    for (const Pass* pass : {&shadow_, &main_}) {
        if (!pass->enabled()) {
            continue;
        }
        source_->setExpansion(pass->expansionX, pass->expansionY, pass->strength);
        if (!source_->selectGlyph(code)) {
            continue;
        }
        auto image = source_->getGlyphImage();
        if (!image) {
            continue;
        }
        const int32_t penX = wrapAdd(x, pass->offsetX);
        const int32_t penY = wrapAdd(y, pass->offsetY);
        drawImageAt(&target, penX, penY, pass->colour, image.get());
        const Rect r{wrapAdd(penX, -int64_t(image->originX)),
                     wrapAdd(penY, -int64_t(image->originY)), image->width, image->height};
        result.setUnion(result, r);
    }
    return result;
}

} // namespace kelp::image
