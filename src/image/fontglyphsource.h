#pragma once

#include "image/glyphcache.h"
#include "image/glyphrasterizer.h"

#include <cstdint>
#include <memory>

namespace kelp::image {

// A new coverage image 2 ex wider and 2 ey taller than src, each pixel the strength-divided sum
// of the box window around it, its origin grown by (ex, ey) so that the pen stays where it was.
// Negative expansions count as 0, a strength below 1 as 1. Null when the size does not fit or
// memory runs out.
std::unique_ptr<ImageBS> expandGlyphCoverage(const ImageBS& src, int32_t ex, int32_t ey,
                                             int32_t strength);

// A text drawer's handle on the glyph cache: one font request and one expansion, and one
// current character whose metrics come from the cache (measured on a miss) and whose image is
// rendered, and expanded, on first use.
class FontGlyphSource {
public:
    // The largest expansion drawn: a larger one (from a script or a saved text) counts as this,
    // so that one glyph never grows into an image of absurd size.
    static constexpr int32_t kMaxExpansion = 256;

    // With the player's rasterizer, or with the given one.
    FontGlyphSource();
    explicit FontGlyphSource(std::unique_ptr<GlyphRasterizer> rasterizer);
    ~FontGlyphSource();
    FontGlyphSource(const FontGlyphSource&) = delete;
    FontGlyphSource& operator=(const FontGlyphSource&) = delete;

    // Creates the font. On success the font and expansion are stored as given (expansions above
    // kMaxExpansion as kMaxExpansion) and no glyph is current; on failure there is no font (the
    // stored values stay).
    bool setFontSpec(const FontSpec& font, int32_t expansionX, int32_t expansionY,
                     int32_t strength);
    // Negative expansions count as 0, those above kMaxExpansion as kMaxExpansion, a strength
    // below 1 as 1. A change drops the current glyph; nothing happens without a font or when
    // the values are the stored ones.
    void setExpansion(int32_t x, int32_t y, int32_t strength);
    const FontSpec& getFontSpec() const { return font_; }
    bool hasFont() const { return state_ != 0; }

    int32_t getFontHeight() const { return rasterizer_->fontMetrics().height; }
    int32_t getAscent() const { return rasterizer_->fontMetrics().ascent; }
    int32_t getDescent() const { return rasterizer_->fontMetrics().descent; }
    int32_t getAverageCharWidth() const { return rasterizer_->fontMetrics().averageCharWidth; }
    int32_t getUnderscorePosition() const { return rasterizer_->fontMetrics().underscorePosition; }
    int32_t getUnderscoreSize() const { return rasterizer_->fontMetrics().underscoreSize; }
    int32_t getStrikeoutPosition() const { return rasterizer_->fontMetrics().strikeoutPosition; }
    int32_t getStrikeoutSize() const { return rasterizer_->fontMetrics().strikeoutSize; }

    // Makes a character current; false without a font or when the font can't render it (the
    // current glyph then stays).
    bool selectGlyph(int32_t code);

    // The current glyph's metrics, 0 without one. Origins include the expansion.
    int32_t glyphAdvanceX() const { return entry_ ? entry_->advanceX : 0; }
    int32_t glyphAdvanceY() const { return entry_ ? entry_->advanceY : 0; }
    int32_t glyphWidth() const { return entry_ ? entry_->width : 0; }
    int32_t glyphHeight() const { return entry_ ? entry_->height : 0; }
    int32_t glyphOriginX() const { return entry_ ? entry_->originX : 0; }
    int32_t glyphOriginY() const { return entry_ ? entry_->originY : 0; }
    int32_t glyphLeadAlongLine() const { return entry_ ? entry_->leadAlongLine() : 0; }
    int32_t glyphExtentAlongLine() const { return entry_ ? entry_->extentAlongLine() : 0; }
    int32_t glyphTrailAlongLine() const { return entry_ ? entry_->trailAlongLine() : 0; }

    // The current glyph's image (its logical origin is the pen), rendered on first use; null
    // without a current glyph or when it can't be rendered. It stays valid after the entry
    // leaves the cache.
    std::shared_ptr<ImageBS> getGlyphImage();

    int32_t expansionX() const { return expansionX_; }
    int32_t expansionY() const { return expansionY_; }
    int32_t strength() const { return strength_; }
    GlyphRasterizer& rasterizer() { return *rasterizer_; }

private:
    void releaseEntry();
    GlyphKey makeKey(int32_t code) const;

    int state_ = 0; // 0 no font, 1 font selected, 2 a glyph is current
    FontSpec font_;
    int32_t expansionX_ = 0;
    int32_t expansionY_ = 0;
    int32_t strength_ = 0;
    std::unique_ptr<GlyphRasterizer> rasterizer_;
    int32_t code_ = 0;
    std::shared_ptr<GlyphEntry> entry_;
};

} // namespace kelp::image
