#pragma once

#include "image/glyphrasterizer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelp::image {

// The font values the metrics are made of, in font units, as read from the font's tables.
struct FontTableValues {
    int32_t unitsPerEm = 0;
    // The font's line extents (usWinAscent and usWinDescent of OS/2, else the horizontal
    // header's ascender and minus its descender).
    int32_t ascender = 0;
    int32_t descender = 0;
    int32_t averageCharWidth = 0; // 0 when the font has no such value
    struct Bar {
        int32_t position = 0; // top edge above the baseline
        int32_t thickness = 0;
    };
    std::optional<Bar> underline; // from the PostScript table
    std::optional<Bar> strikeout; // from OS/2
};

// Font metrics in pixels at a scale of pixels per font unit (xScale for widths, yScale for
// heights). A font without an underline or strikeout gets bars of size 1 at the baseline and at
// half the cell height respectively.
FontMetrics computeFontMetrics(const FontTableValues& values, double xScale, double yScale);

// The rasterizer over FreeType with fonts found through fontconfig.
//
// Face names are in the system code page; they are converted to UTF-8, a leading "@" is taken
// off (vertical writing is flag bit 2, which adds the "@" in mapFaceName), and the name goes
// through the face alias table so that Windows faces find installed free fonts. The system
// code page sets the language fontconfig matches for (under UTF-8, which names none, the
// language of the message catalogue), so that a face it does not know falls back to a font
// that can show the scenario's and the player's own text. Fixed pitch asks for a monospace font;
// bold and italic are synthesised (outline emboldening, a slant) when the matched font has
// neither. A height or width above kMaxPixelSize is refused (createFont fails and the current
// font stays).
//
// Vertical writing: characters of the double-byte range and East Asian wide characters stand
// upright, centred on the line, advancing by their vertical advance; the font's vertical forms
// (the "vert" substitutions of its glyph substitution table) are used where it has them; without
// one, brackets, dashes and the long vowel mark are turned like the other characters and the
// ideographic comma and full stop move to the upper right. Every other character is turned 90
// degrees clockwise with its baseline on the pen's column.
class GlyphRasterizerFreeType final : public GlyphRasterizer {
public:
    static constexpr int32_t kMaxPixelSize = 1024;

    GlyphRasterizerFreeType();
    ~GlyphRasterizerFreeType() override;
    GlyphRasterizerFreeType(const GlyphRasterizerFreeType&) = delete;
    GlyphRasterizerFreeType& operator=(const GlyphRasterizerFreeType&) = delete;

    bool createFont(const FontSpec& spec) override;
    bool selectChar(int32_t code) override;
    bool hasGlyphImage() const override;
    const ImageBS* glyphImage() const override;
    const FontSpec& fontSpec() const override { return spec_; }
    const FontMetrics& fontMetrics() const override { return fontMetrics_; }
    const GlyphMetrics& glyphMetrics() const override { return glyphMetrics_; }
    int32_t currentCode() const override { return code_; }

    // What the font request resolved to (empty before the first successful createFont).
    const std::string& resolvedFamily() const;
    const std::string& resolvedFile() const;
    bool syntheticBold() const;
    bool syntheticItalic() const;

private:
    struct Font;
    bool renderCurrent(int32_t code, uint32_t unicode);

    int state_ = 0; // 0 no font, 1 font ready, 3 glyph rendered
    FontSpec spec_;
    FontMetrics fontMetrics_;
    GlyphMetrics glyphMetrics_;
    int32_t code_ = 0;
    std::unique_ptr<Font> font_;
    std::vector<uint8_t> buffer_;
    std::unique_ptr<ImageBS> image_;
};

// One family of installed fonts.
struct InstalledFace {
    std::string family; // UTF-8
    bool fixedPitch = false;
};

// The families of the installed scalable TrueType and OpenType fonts that can show the text of
// the code page (932 Japanese, 936 and 950 Chinese, 949 Korean; under other code pages the
// message catalogue's language, any font without one),
// in fontconfig's order and without duplicates. Fixed pitch: every face of the family is
// monospaced.
std::vector<InstalledFace> listInstalledFaces(int codePage);

} // namespace kelp::image
