/*
 * Makes a font's glyphs available through the process-wide glyph cache. setFontSpec creates the
 * font through the rasterizer and stores the request and expansion, which together with the
 * character form the cache key. selectGlyph looks that key up; on a miss it measures the glyph and
 * caches its metrics only. getGlyphImage renders the image on first call and stores it in the
 * shared entry, so later holders of that entry reuse it. state_ moves from 0 (no font) to 1 (font)
 * to 2 (glyph current), and holding an entry raises its refCount, which keeps the cache's trim
 * from evicting it.
 */
#include "image/fontglyphsource.h"

#include "image/draw.h"

#include <algorithm>
#include <climits>

namespace kelp::image {

std::unique_ptr<ImageBS> expandGlyphCoverage(const ImageBS& src, int32_t ex, int32_t ey,
                                             int32_t strength) {
    ex = std::max(ex, 0);
    ey = std::max(ey, 0);
    strength = std::max(strength, 1);
    const int64_t w64 = int64_t(src.width) + 2 * int64_t(ex);
    const int64_t h64 = int64_t(src.height) + 2 * int64_t(ey);
    // The sizes are summed in 64 bits, so an expansion near INT32_MAX is refused here instead of
    // wrapping.
    if (src.width < 0 || src.height < 0 || w64 > INT32_MAX || h64 > INT32_MAX) {
        return nullptr;
    }
    auto out = newImageBS(int32_t(w64), int32_t(h64));
    if (!out) {
        return nullptr;
    }
    // Positions are logical: the source's pixel (0, 0) is at minus its origin, and the new
    // image's first pixel takes its window from (-ex, -ey) in source pixels.
    const auto sx = int32_t(-int64_t(src.originX));
    const auto sy = int32_t(-int64_t(src.originY));
    drawImageExpanded(out.get(), &src, 0, 0, out->width, out->height, sx, sy, src.width, src.height,
                      int32_t(int64_t(sx) - ex), int32_t(int64_t(sy) - ey), ex, ey, strength);
    // The origin grows by the expansion so that the pen stays put: originX 2 with ex 3 becomes 5.
    out->originX = int32_t(int64_t(src.originX) + ex);
    out->originY = int32_t(int64_t(src.originY) + ey);
    return out;
}

namespace {

int32_t wrap32(int64_t v) {
    // Keeps the low 32 bits through unsigned conversions, which are defined for any value: 2^32 +
    // 5 becomes 5.
    return int32_t(uint32_t(uint64_t(v)));
}

} // namespace

FontGlyphSource::FontGlyphSource() : FontGlyphSource(makeGlyphRasterizer()) {}

FontGlyphSource::FontGlyphSource(std::unique_ptr<GlyphRasterizer> rasterizer)
    : rasterizer_(std::move(rasterizer)) {}

FontGlyphSource::~FontGlyphSource() {
    releaseEntry();
}

void FontGlyphSource::releaseEntry() {
    if (entry_) {
        // The count drops before the pointer goes, so trim can evict the entry once no source
        // holds it.
        --entry_->refCount;
        entry_.reset();
    }
}

bool FontGlyphSource::setFontSpec(const FontSpec& font, int32_t expansionX, int32_t expansionY,
                                  int32_t strength) {
    if (!rasterizer_->createFont(font)) {
        // The font request and expansion keep their old values, but selectGlyph now fails and
        // setExpansion does nothing.
        state_ = 0;
        return false;
    }
    font_ = font;
    // Only values above the cap are limited here; negative ones are stored as given.
    expansionX_ = std::min(expansionX, kMaxExpansion);
    expansionY_ = std::min(expansionY, kMaxExpansion);
    strength_ = strength;
    // Cache keys include the font and expansion, so an entry held from the old settings no longer
    // matches and is released.
    code_ = 0;
    state_ = 1;
    releaseEntry();
    return true;
}

void FontGlyphSource::setExpansion(int32_t x, int32_t y, int32_t strength) {
    // The raw arguments are compared before clamping, so passing -5 while 0 is stored still drops
    // the current glyph.
    if (state_ == 0 || (x == expansionX_ && y == expansionY_ && strength == strength_)) {
        return;
    }
    expansionX_ = std::clamp(x, 0, kMaxExpansion);
    expansionY_ = std::clamp(y, 0, kMaxExpansion);
    strength_ = strength <= 0 ? 1 : strength;
    code_ = 0;
    state_ = 1;
    releaseEntry();
}

GlyphKey FontGlyphSource::makeKey(int32_t code) const {
    GlyphKey key;
    key.face = font_.face;
    key.width = font_.width;
    key.size = font_.size;
    key.weight = font_.weight;
    key.flags = font_.flags;
    key.expansionX = expansionX_;
    key.expansionY = expansionY_;
    key.strength = strength_;
    key.code = code;
    // The hash is computed last, after every field it covers has been set.
    key.hash = glyphKeyHash(key);
    return key;
}

bool FontGlyphSource::selectGlyph(int32_t code) {
    if (state_ == 2 && code == code_ && entry_) {
        return true;
    }
    if (state_ == 0) {
        return false;
    }
    GlyphCache& cache = glyphCache();
    const GlyphKey key = makeKey(code);
    std::shared_ptr<GlyphEntry> entry;
    // A hit does not call selectChar, so the rasterizer may still be on another character;
    // getGlyphImage reselects it.
    if (GlyphCache::Node* node = cache.find(key)) {
        cache.touch(node);
        entry = node->entry;
    } else {
        if (!rasterizer_->selectChar(code)) {
            // This return comes before releaseEntry, so the previous glyph stays current.
            return false;
        }
        // Expansions are non-negative here unless setFontSpec stored negative ones.
        const int32_t ex = std::max(expansionX_, 0);
        const int32_t ey = std::max(expansionY_, 0);
        const GlyphMetrics& m = rasterizer_->glyphMetrics();
        GlyphEntry e;
        e.vertical = font_.vertical();
        e.advanceX = m.advanceX;
        e.advanceY = m.advanceY;
        // Sizes wrap at 32 bits instead of overflowing for absurd expansions.
        e.width = wrap32(int64_t(m.blackBoxWidth) + 2 * int64_t(ex));
        e.height = wrap32(int64_t(m.blackBoxHeight) + 2 * int64_t(ey));
        e.originX = wrap32(int64_t(m.originX) - ex);
        e.originY = wrap32(int64_t(m.topOffset) - ey);
        // The new node is the most recent one, and trim never removes that node, so this entry
        // survives the insert.
        entry = cache.insert(key, std::move(e));
    }
    // The local shared_ptr keeps the entry alive, so releasing first is correct even when the same
    // entry is selected again.
    releaseEntry();
    entry_ = std::move(entry);
    ++entry_->refCount;
    code_ = code;
    state_ = 2;
    return true;
}

std::shared_ptr<ImageBS> FontGlyphSource::getGlyphImage() {
    if (!entry_) {
        return nullptr;
    }
    if (!entry_->rendered) {
        std::shared_ptr<ImageBS> image;
        if (rasterizer_->selectChar(code_)) {
            if (const ImageBS* glyph = rasterizer_->glyphImage()) {
                const int32_t ex = std::max(expansionX_, 0);
                const int32_t ey = std::max(expansionY_, 0);
                if (ex > 0 || ey > 0) {
                    image = expandGlyphCoverage(*glyph, ex, ey, strength_);
                } else {
                    // cloneBitmap returns the base type; if the copy is not an ImageBS, the image
                    // stays null.
                    std::unique_ptr<ImageBitmap> copy = glyph->cloneBitmap();
                    if (auto* bs = dynamic_cast<ImageBS*>(copy.get())) {
                        copy.release();
                        image.reset(bs);
                    }
                }
            }
        }
        entry_->image = std::move(image);
        // Marked rendered even when image is null, so a failed render is not retried for this
        // entry.
        entry_->rendered = true;
    }
    return entry_->image;
}

} // namespace kelp::image
