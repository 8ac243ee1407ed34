#pragma once

#include "imagemodel/image.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::image {

// A font request.
struct FontSpec {
    // Bit values of flags; other bits are ignored.
    static constexpr int32_t kItalic = 1;
    static constexpr int32_t kFixedPitch = 2;
    static constexpr int32_t kVertical = 4;

    // Face name in the system code page. "serif", "sans-serif" and "" stand for the code page's
    // usual faces (mapFaceName); a leading "@" asks for the vertical form of a face.
    std::string face;
    int32_t width = 0;    // average character width in pixels; 0 lets the font choose
    int32_t size = 16;    // em height in pixels; the sign is ignored
    int32_t weight = 400; // 400 normal, 700 bold
    int32_t flags = 0;

    bool italic() const { return (flags & kItalic) != 0; }
    bool fixedPitch() const { return (flags & kFixedPitch) != 0; }
    bool vertical() const { return (flags & kVertical) != 0; }

    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The face a request names, in the system code page: the generic names "serif" and
// "sans-serif" (and the empty face) become the code page's usual face; any other face gains a
// leading "@" when vertical writing is asked for and it has none.
std::string mapFaceName(const FontSpec& spec);
// The same for an explicit code page.
std::string mapFaceNameForCodePage(const FontSpec& spec, int codePage);

// Metrics of the selected font, in pixels. Positions are measured upward from the baseline to
// the top edge of the bar.
struct FontMetrics {
    int32_t height = 0; // ascent + descent: the cell height
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t averageCharWidth = 0;
    int32_t underscorePosition = 0;
    int32_t underscoreSize = 0;
    int32_t strikeoutPosition = 0;
    int32_t strikeoutSize = 0;
};

// Metrics of the current glyph, in pixels. The black box is the glyph image's size; its top
// left corner lies at (originX, topOffset) from the pen on the baseline, y downward (so
// -topOffset is the glyph origin's y measured upward). Lead, extent and trail split the
// advance along the writing direction: horizontally originX, the box width and the rest of
// advanceX; vertically the distance from the pen to the box's top, the box height and the
// rest of advanceY.
struct GlyphMetrics {
    int32_t advanceX = 0;
    int32_t advanceY = 0; // never negative
    int32_t blackBoxWidth = 0;
    int32_t blackBoxHeight = 0;
    int32_t originX = 0;
    int32_t topOffset = 0;
    int32_t lead = 0;
    int32_t extent = 0;
    int32_t trail = 0;
};

// Turns a font request into a font and renders one character at a time as 8-bit coverage
// (0 uncovered .. 255 covered). Character codes are single bytes of the system code page,
// lead byte * 256 + trail byte, or Unicode code points tagged with kUnicodeCharTag
// (image/textchar.h). Each glyph source owns one rasterizer; everything runs on the main
// thread.
class GlyphRasterizer {
public:
    virtual ~GlyphRasterizer();

    // Makes spec the font. On failure the previous font, its metrics and the current glyph
    // stay.
    virtual bool createFont(const FontSpec& spec) = 0;
    // Measures and renders one character. True at once when code is already current.
    virtual bool selectChar(int32_t code) = 0;
    virtual bool hasGlyphImage() const = 0;
    // The current glyph's coverage image (origin at minus the pen position, so its logical
    // (0, 0) is the pen on the baseline), or null. Valid until the next selectChar or
    // createFont; callers that keep a glyph copy it.
    virtual const ImageBS* glyphImage() const = 0;

    virtual const FontSpec& fontSpec() const = 0;
    virtual const FontMetrics& fontMetrics() const = 0;
    virtual const GlyphMetrics& glyphMetrics() const = 0;
    virtual int32_t currentCode() const = 0;
};

// The rasterizer the player uses (FreeType and fontconfig).
std::unique_ptr<GlyphRasterizer> makeGlyphRasterizer();

// Coverage from a 65-level grey value (0..64): 0 stays 0, otherwise 4v - 1, so 64 becomes 255
// and 1 becomes 3. Values above 64 give 255.
inline uint8_t coverageFromGrayLevel(int32_t v) {
    if (v <= 0) {
        return 0;
    }
    return v >= 64 ? uint8_t(255) : uint8_t(4 * v - 1);
}
// The 65-level grey value nearest to an 8-bit coverage.
inline int32_t grayLevelFromCoverage(uint8_t c) {
    return (int32_t(c) * 64 + 127) / 255;
}

} // namespace kelp::image
