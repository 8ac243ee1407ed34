/*
 * Checks the FreeType glyph rasterizer and its helpers. The pure helpers come first: face-name
 * mapping per code page, the alias-table parser, metric arithmetic from font table values, and the
 * 65-level coverage conversion. Whole-font behaviour is then driven through
 * GlyphRasterizerFreeType under a fixture that sets the active code page to 932 for each test, so
 * multibyte face names and character codes are read in that encoding. A rasterizer needs a
 * successful createFont before selectChar can succeed. selectChar fills glyphMetrics and
 * glyphImage, and a failed call leaves the previous font or glyph current. The expected families
 * require the IPA and DejaVu fonts to be installed.
 */
#include "image/glyphrasterizerfacealiases.h"
#include "image/glyphrasterizerfreetype.h"
#include "platform/text/acpoverride.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using kelp::image::FaceAliasTable;
using kelp::image::FontSpec;
using kelp::image::FontTableValues;
using kelp::image::GlyphRasterizerFreeType;

// Sets only face, size, flags and weight. Every other FontSpec field keeps its default, and tests
// that need a width set it afterwards.
FontSpec spec(std::string face, int32_t size = 16, int32_t flags = 0, int32_t weight = 400) {
    FontSpec s;
    s.face = std::move(face);
    s.size = size;
    s.flags = flags;
    s.weight = weight;
    return s;
}

// With start position 0, rfind only checks for a prefix: "IPAPGothic" passes and "NotIPA" does
// not.
bool isIpaFamily(const std::string& family) {
    return family.rfind("IPA", 0) == 0;
}

// Rows show the rules: under 932, "serif" maps to a Mincho face and "sans-serif" or "" to a Gothic
// face. Fixed pitch picks the non-P variant, and the vertical flag prepends '@'. Pages 950 and 936
// get their own defaults, and 65001 falls to MS Shell Dlg. A name already starting with '@' is
// kept as is, even without the vertical flag.
TEST(MapFaceNameTest, GenericNamesPerCodePage) {
    using kelp::image::mapFaceNameForCodePage;
    constexpr int F = FontSpec::kFixedPitch;
    constexpr int V = FontSpec::kVertical;
    struct Case {
        const char* face;
        int flags;
        int codePage;
        const char* expected;
    };
    const Case cases[] = {
        {"serif", F | V, 932, "@MS Mincho"}, {"serif", F, 932, "MS Mincho"},
        {"serif", 0, 932, "MS PMincho"},     {"serif", V, 932, "@MS PMincho"},
        {"sans-serif", F, 932, "MS Gothic"}, {"sans-serif", V, 932, "@MS PGothic"},
        {"", 0, 932, "MS PGothic"},          {"serif", V, 950, "MingLiU"},
        {"sans-serif", V, 936, "SimHei"},    {"serif", V, 65001, "MS Shell Dlg"},
        {"Serif", V, 932, "@Serif"}, // generic names are case-sensitive
        {"Arial", V, 932, "@Arial"},         {"@Arial", V, 932, "@Arial"},
        {"@Arial", 0, 932, "@Arial"},        {"Arial", 0, 932, "Arial"},
    };
    for (const Case& c : cases) {
        FontSpec s = spec(c.face, 16, c.flags);
        // The streamed inputs name the failing row, since the loop otherwise reports only the
        // shared expectation.
        EXPECT_EQ(mapFaceNameForCodePage(s, c.codePage), c.expected)
            << "'" << c.face << "' flags " << c.flags << " cp " << c.codePage;
    }
}

// The parser skips comment lines, blank lines and lines without '='. It trims spaces and the
// trailing CR and splits the right side on commas. Keys compare case-insensitively, and a later
// line for the same key replaces the earlier list.
TEST(FaceAliasTableTest, ParsesLooselyAndLaterEntriesWin) {
    FaceAliasTable table;
    table.parse("# comment\n"
                "MS Gothic = IPAGothic, Other Family \r\n"
                "\n"
                "no equals sign here\n"
                "Removed = Something\n"
                "Removed =\n"
                "ms gothic = Replacement\n");
    const auto* gothic = table.find("MS Gothic");
    ASSERT_NE(gothic, nullptr);
    // The single "Replacement" shows the later "ms gothic" line replaced the two-family list
    // rather than adding to it.
    EXPECT_EQ(*gothic, std::vector<std::string>{"Replacement"});
    // "Removed =" with nothing after the sign deletes the entry made on the line before.
    EXPECT_EQ(table.find("Removed"), nullptr);
    // Full-width letters, ideographic spaces, case and spacing do not matter.
    ASSERT_NE(table.find("\xEF\xBC\xAD\xEF\xBC\xB3\xE3\x80\x80GOTHIC"), nullptr); // "ＭＳ　GOTHIC"
    EXPECT_EQ(table.find("MS Mincho"), nullptr);
}

// userFilePath appends "quaven/fontaliases.txt" to XDG_CONFIG_HOME. The variable is restored
// afterwards so later tests in the process see the original environment.
TEST(FaceAliasTableTest, UserFileLivesInTheConfigurationFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, because setenv may invalidate the string getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/some-config", 1);
    EXPECT_EQ(FaceAliasTable::userFilePath(), "/tmp/some-config/quaven/fontaliases.txt");
    // An originally unset variable is removed again rather than left set to an empty string.
    if (saved) {
        setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

// instance() returns the process-wide table loaded from the shipped data. It must hold an entry
// for each plain, non-'@' target the mapping test produces for 932, 950, 936 and 65001.
TEST(FaceAliasTableTest, ShippedTableCoversJapaneseSpellings) {
    const FaceAliasTable& table = FaceAliasTable::instance();
    for (const char* face : {"MS Gothic", "MS PGothic", "MS Mincho", "MS PMincho", "MS UI Gothic",
                             "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83"
                             "\xE3\x82\xAF", // ＭＳ ゴシック
                             "MingLiU", "SimHei", "MS Shell Dlg"}) {
        EXPECT_NE(table.find(face), nullptr) << face;
    }
}

// With 1000 units per em at 0.016 pixels per unit (16 px), each value is scaled and rounded.
// Ascent 880 gives 14.08, so 14, and descent 120 gives 1.92, so 2. Height is 14 + 2 = 16 and
// average width is 500, so 8. The underline at -125 gives -2, and the strikeout at 300 gives 4.8,
// so 5. Thicknesses of 50 give 0.8, which still yields 1.
TEST(FontMetricsTest, TablesAndFallbacks) {
    FontTableValues v;
    v.unitsPerEm = 1000;
    v.ascender = 880;
    v.descender = 120;
    v.averageCharWidth = 500;
    v.underline = FontTableValues::Bar{-125, 50};
    v.strikeout = FontTableValues::Bar{300, 50};
    // The same scale is passed for both axes here.
    auto m = kelp::image::computeFontMetrics(v, 0.016, 0.016);
    EXPECT_EQ(m.ascent, 14);
    EXPECT_EQ(m.descent, 2);
    EXPECT_EQ(m.height, 16);
    EXPECT_EQ(m.averageCharWidth, 8);
    EXPECT_EQ(m.underscorePosition, -2);
    EXPECT_EQ(m.underscoreSize, 1);
    EXPECT_EQ(m.strikeoutPosition, 5);
    EXPECT_EQ(m.strikeoutSize, 1);

    // Without the PostScript and OS/2 values: underline 1 at 0, strikeout 1 at height / 2.
    v.underline.reset();
    v.strikeout.reset();
    // Ascender 1100 gives 17.6, rounding to 18, and descender 250 gives exactly 4. Height is
    // therefore 22, and the strikeout falls back to 22 / 2 = 11.
    v.ascender = 1100;
    v.descender = 250;
    m = kelp::image::computeFontMetrics(v, 0.016, 0.016);
    EXPECT_EQ(m.height, 18 + 4);
    EXPECT_EQ(m.underscorePosition, 0);
    EXPECT_EQ(m.underscoreSize, 1);
    EXPECT_EQ(m.strikeoutPosition, 11);
    EXPECT_EQ(m.strikeoutSize, 1);
}

// Nonzero levels follow 4 * level - 1: 1 gives 3, 32 gives 127 and 64 gives 255. The reverse maps
// 255 back to 64 and 128 to 32.
TEST(CoverageLevelsTest, SixtyFiveLevels) {
    using kelp::image::coverageFromGrayLevel;
    using kelp::image::grayLevelFromCoverage;
    EXPECT_EQ(coverageFromGrayLevel(0), 0);
    EXPECT_EQ(coverageFromGrayLevel(1), 3);
    EXPECT_EQ(coverageFromGrayLevel(32), 127);
    EXPECT_EQ(coverageFromGrayLevel(64), 255);
    EXPECT_EQ(coverageFromGrayLevel(200), 255); // out of range: limited, not wrapped
    EXPECT_EQ(grayLevelFromCoverage(0), 0);
    EXPECT_EQ(grayLevelFromCoverage(255), 64);
    EXPECT_EQ(grayLevelFromCoverage(128), 32);
}

// acp_ is constructed before each test body and destroyed after it, so every createFont and
// selectChar in these tests runs with code page 932 active.
class FreeTypeTest : public ::testing::Test {
protected:
    kelp::ScopedAcpForTesting acp_{932};
};

// Names in ASCII, names in the active code page's byte encoding, '@'-prefixed names and generic
// names all resolve to a specific IPA family. The '@' does not change the family chosen. A fresh
// rasterizer per case keeps one font's state out of the next.
TEST_F(FreeTypeTest, WindowsJapaneseFacesResolveToIpaFonts) {
    struct Case {
        std::string face;
        const char* family;
    };
    const Case cases[] = {
        {"MS Gothic", "IPAGothic"},
        {"MS PGothic", "IPAPGothic"},
        {"MS Mincho", "IPAMincho"},
        {"@MS PMincho", "IPAPMincho"},
        {"\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", "IPAGothic"}, // ＭＳ ゴシック
        {"\x82\x6c\x82\x72 \x82\x6f\x96\xbe\x92\xa9", "IPAPMincho"},        // ＭＳ Ｐ明朝
        {"sans-serif", "IPAPGothic"},
    };
    for (const Case& c : cases) {
        GlyphRasterizerFreeType r;
        ASSERT_TRUE(r.createFont(spec(c.face))) << c.face;
        EXPECT_EQ(r.resolvedFamily(), c.family) << c.face;
    }
}

// An unknown face still succeeds by falling back to an IPA family. Drawing the double-byte code
// 0x82A0 shows the fallback can render it.
TEST_F(FreeTypeTest, UnknownFaceFallsBackToAJapaneseFont) {
    GlyphRasterizerFreeType r;
    ASSERT_TRUE(r.createFont(spec("No Such Face Anywhere")));
    EXPECT_TRUE(isIpaFamily(r.resolvedFamily())) << r.resolvedFamily();
    ASSERT_TRUE(r.selectChar(0x82A0));
    EXPECT_GT(r.glyphMetrics().blackBoxWidth, 0);
}

// At size 24, height must be exactly ascent plus descent and lie between the size and 1.5 times
// it. The underline sits at or below the baseline and the strikeout above it.
TEST_F(FreeTypeTest, MetricsAreSane) {
    GlyphRasterizerFreeType r;
    ASSERT_TRUE(r.createFont(spec("MS Gothic", 24)));
    const auto& m = r.fontMetrics();
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GE(m.height, 24);
    EXPECT_LE(m.height, 36);
    EXPECT_GT(m.ascent, m.descent);
    EXPECT_GT(m.averageCharWidth, 0);
    EXPECT_LE(m.underscorePosition, 0);
    EXPECT_GE(m.underscoreSize, 1);
    EXPECT_GT(m.strikeoutPosition, 0);
    EXPECT_GE(m.strikeoutSize, 1);
    // The sign of the size is ignored.
    GlyphRasterizerFreeType negative;
    ASSERT_TRUE(negative.createFont(spec("MS Gothic", -24)));
    EXPECT_EQ(negative.fontMetrics().height, m.height);
}

// A blank glyph has a zero black box but still yields a 0 x 0 image object, not nullptr, and it
// advances horizontally only.
TEST_F(FreeTypeTest, SpaceIsEmptyWithAnAdvance) {
    GlyphRasterizerFreeType r;
    ASSERT_TRUE(r.createFont(spec("MS Gothic")));
    ASSERT_TRUE(r.selectChar(' '));
    const auto& g = r.glyphMetrics();
    EXPECT_EQ(g.blackBoxWidth, 0);
    EXPECT_EQ(g.blackBoxHeight, 0);
    EXPECT_GT(g.advanceX, 0);
    EXPECT_EQ(g.advanceY, 0);
    ASSERT_NE(r.glyphImage(), nullptr);
    EXPECT_EQ(r.glyphImage()->width, 0);
    EXPECT_EQ(r.glyphImage()->height, 0);
}

// At 32 px a full-width cell advances exactly 32, and lead, extent and trail partition that
// advance. The image's origins are the glyph metrics negated, and rows are padded to a multiple of
// four bytes.
TEST_F(FreeTypeTest, DoubleByteCharacterRendersInsideItsCell) {
    GlyphRasterizerFreeType r;
    ASSERT_TRUE(r.createFont(spec("MS Gothic", 32)));
    ASSERT_TRUE(r.selectChar(0x82A0)); // あ
    const auto& g = r.glyphMetrics();
    const auto& m = r.fontMetrics();
    EXPECT_GT(g.blackBoxWidth, 10);
    EXPECT_GT(g.blackBoxHeight, 10);
    EXPECT_EQ(g.advanceX, 32); // a full-width cell
    EXPECT_EQ(g.lead + g.extent + g.trail, g.advanceX);
    EXPECT_GE(-g.topOffset, 0);
    EXPECT_LE(-g.topOffset, m.ascent);
    const auto* image = r.glyphImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, g.blackBoxWidth);
    EXPECT_EQ(image->originX, -g.originX);
    EXPECT_EQ(image->originY, -g.topOffset);
    EXPECT_EQ(image->pitch() % 4, 0);
    int covered = 0;
    bool onlyLevels = true;
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t v = *image->pixelAddress(x, y);
            covered += v != 0;
            // (v + 1) % 4 == 0 accepts 3, 7, ..., 255: exactly what coverageFromGrayLevel yields
            // for levels 1 to 64.
            onlyLevels = onlyLevels && (v == 0 || (v + 1) % 4 == 0);
        }
    }
    EXPECT_GT(covered, 20);
    EXPECT_TRUE(onlyLevels) << "coverage is 0 or 4v - 1";
    // Selecting the same code again keeps the image.
    EXPECT_TRUE(r.selectChar(0x82A0));
    // The same pointer comes back, so reselecting the current code reuses the image instead of
    // rendering again.
    EXPECT_EQ(r.glyphImage(), image);
}

// For the IPA family resolved from MS Gothic, weight 700 turns on syntheticBold and kItalic turns
// on syntheticItalic. Both widen the black box of 'l'. DejaVu Sans at 700 keeps syntheticBold off.
TEST_F(FreeTypeTest, BoldAndItalicAreSynthesised) {
    GlyphRasterizerFreeType regular;
    ASSERT_TRUE(regular.createFont(spec("MS Gothic", 32)));
    EXPECT_FALSE(regular.syntheticBold());
    ASSERT_TRUE(regular.selectChar('l'));
    const auto plain = regular.glyphMetrics();

    GlyphRasterizerFreeType bold;
    ASSERT_TRUE(bold.createFont(spec("MS Gothic", 32, 0, 700)));
    EXPECT_TRUE(bold.syntheticBold());
    ASSERT_TRUE(bold.selectChar('l'));
    EXPECT_GT(bold.glyphMetrics().blackBoxWidth, plain.blackBoxWidth);

    GlyphRasterizerFreeType italic;
    ASSERT_TRUE(italic.createFont(spec("MS Gothic", 32, FontSpec::kItalic)));
    EXPECT_TRUE(italic.syntheticItalic());
    ASSERT_TRUE(italic.selectChar('l'));
    EXPECT_GT(italic.glyphMetrics().blackBoxWidth, plain.blackBoxWidth);

    // A family that has a real bold face needs no emboldening.
    GlyphRasterizerFreeType dejavu;
    ASSERT_TRUE(dejavu.createFont(spec("DejaVu Sans", 16, 0, 700)));
    EXPECT_FALSE(dejavu.syntheticBold());
}

// kFixedPitch on the partial name "DejaVu" must resolve to a monospaced family, so 'i' and 'W'
// advance equally. The failure message prints the family actually chosen.
TEST_F(FreeTypeTest, FixedPitchAsksForMonospace) {
    GlyphRasterizerFreeType r;
    ASSERT_TRUE(r.createFont(spec("DejaVu", 16, FontSpec::kFixedPitch)));
    ASSERT_TRUE(r.selectChar('i'));
    const int32_t narrow = r.glyphMetrics().advanceX;
    ASSERT_TRUE(r.selectChar('W'));
    EXPECT_EQ(r.glyphMetrics().advanceX, narrow) << r.resolvedFamily();
}

// A width of 20 sets the average character width to about 20 (within 1) without shrinking the
// height below the size.
TEST_F(FreeTypeTest, WidthScalesTheAverageCharacterWidth) {
    GlyphRasterizerFreeType r;
    FontSpec s = spec("MS Gothic", 20);
    s.width = 20;
    ASSERT_TRUE(r.createFont(s));
    EXPECT_NEAR(r.fontMetrics().averageCharWidth, 20, 1);
    EXPECT_GE(r.fontMetrics().height, 20);
}

// With kVertical, an upright character keeps its box but advances 0 across and 32 down. Its column
// across the line spans from -descent to ascent, with one pixel of rounding slack on each side.
TEST_F(FreeTypeTest, VerticalWritingTurnsOnlyNarrowCharacters) {
    GlyphRasterizerFreeType h;
    ASSERT_TRUE(h.createFont(spec("MS Gothic", 32)));
    GlyphRasterizerFreeType v;
    ASSERT_TRUE(v.createFont(spec("MS Gothic", 32, FontSpec::kVertical)));
    const auto& m = v.fontMetrics();

    // An upright character: the same shape, advancing downward inside the line's column.
    ASSERT_TRUE(h.selectChar(0x82A0));
    const auto hg = h.glyphMetrics();
    ASSERT_TRUE(v.selectChar(0x82A0));
    const auto vg = v.glyphMetrics();
    EXPECT_EQ(vg.advanceX, 0);
    EXPECT_EQ(vg.advanceY, 32);
    EXPECT_EQ(vg.blackBoxWidth, hg.blackBoxWidth);
    EXPECT_EQ(vg.blackBoxHeight, hg.blackBoxHeight);
    EXPECT_GE(vg.originX, -m.descent - 1);
    EXPECT_LE(vg.originX + vg.blackBoxWidth, m.ascent + 1);
    EXPECT_GE(vg.topOffset, 0);
    // The box stays within the 32-pixel cell below the pen, allowing one pixel of slack.
    EXPECT_LE(vg.topOffset + vg.blackBoxHeight, 33);
    EXPECT_EQ(vg.lead + vg.extent + vg.trail, vg.advanceY);

    // A Latin letter is turned: its width and height swap, its ascent lies right of the pen.
    ASSERT_TRUE(h.selectChar('L'));
    const auto hl = h.glyphMetrics();
    ASSERT_TRUE(v.selectChar('L'));
    const auto vl = v.glyphMetrics();
    EXPECT_EQ(vl.advanceY, hl.advanceX);
    EXPECT_NEAR(vl.blackBoxWidth, hl.blackBoxHeight, 1);
    EXPECT_NEAR(vl.blackBoxHeight, hl.blackBoxWidth, 1);
    EXPECT_GE(vl.originX, -1);
    EXPECT_GE(vl.topOffset, -1);
}

// Horizontally, the full stop's box starts in the left half of the 32-pixel cell. Vertically, its
// centre lies right of the column middle, (ascent - descent) / 2, and above the cell's vertical
// middle of 16.
TEST_F(FreeTypeTest, VerticalFormsOfPunctuation) {
    GlyphRasterizerFreeType h;
    ASSERT_TRUE(h.createFont(spec("MS Mincho", 32)));
    GlyphRasterizerFreeType v;
    ASSERT_TRUE(v.createFont(spec("MS Mincho", 32, FontSpec::kVertical)));
    // The ideographic full stop sits low left in horizontal text and high right in vertical.
    ASSERT_TRUE(h.selectChar(0x8142));
    const auto hg = h.glyphMetrics();
    ASSERT_TRUE(v.selectChar(0x8142));
    const auto vg = v.glyphMetrics();
    EXPECT_LT(hg.originX, 16);
    EXPECT_GT(vg.originX + vg.blackBoxWidth / 2,
              (v.fontMetrics().ascent - v.fontMetrics().descent) / 2);
    EXPECT_LT(vg.topOffset + vg.blackBoxHeight / 2, 16);
    // The long vowel mark runs down the line: taller than wide.
    ASSERT_TRUE(v.selectChar(0x815B));
    EXPECT_GT(v.glyphMetrics().blackBoxHeight, v.glyphMetrics().blackBoxWidth);
    ASSERT_TRUE(h.selectChar(0x815B));
    EXPECT_LT(h.glyphMetrics().blackBoxHeight, h.glyphMetrics().blackBoxWidth);
}

// A size the rasterizer cannot draw is refused, never drawn at another size: the font that was
// current stays, with its metrics.
TEST_F(FreeTypeTest, SizesBeyondTheCapAreRefused) {
    // Sizes above kMaxPixelSize in either sign, plus the int32 extremes, are refused. INT32_MIN
    // has no positive counterpart in int32_t. After each refusal the old height stays and 'A'
    // still selects, showing the previous font is still in use.
    GlyphRasterizerFreeType r;
    ASSERT_TRUE(r.createFont(spec("MS Gothic", 20)));
    const int32_t height = r.fontMetrics().height;
    const int32_t cap = GlyphRasterizerFreeType::kMaxPixelSize;
    for (const int32_t size : {cap + 1, -(cap + 1), 100000, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(r.createFont(spec("MS Gothic", size))) << size;
        EXPECT_EQ(r.fontMetrics().height, height) << size;
        EXPECT_TRUE(r.selectChar('A')) << size;
    }
    // A width above the cap is refused the same way. A size exactly at the cap is accepted, with
    // height between the cap and twice it.
    FontSpec wide = spec("MS Gothic", 20);
    wide.width = cap + 1;
    EXPECT_FALSE(r.createFont(wide));
    ASSERT_TRUE(r.createFont(spec("MS Gothic", cap)));
    EXPECT_GE(r.fontMetrics().height, cap);
    EXPECT_LE(r.fontMetrics().height, 2 * cap);
}

// selectChar fails before any font exists, and glyphImage is then nullptr. Codes outside 0 to
// 0xFFFF are rejected.
TEST_F(FreeTypeTest, FailuresKeepTheStateSound) {
    GlyphRasterizerFreeType r;
    EXPECT_FALSE(r.selectChar('A')); // no font yet
    EXPECT_EQ(r.glyphImage(), nullptr);
    ASSERT_TRUE(r.createFont(spec("MS Gothic")));
    EXPECT_FALSE(r.selectChar(0x10000)); // not a code
    EXPECT_FALSE(r.selectChar(-5));
    // Still false, because no selection on this font has succeeded yet.
    EXPECT_FALSE(r.hasGlyphImage());
    EXPECT_TRUE(r.selectChar('A'));
    // After 'A' succeeds, a rejected code leaves 'A' current with its image.
    EXPECT_FALSE(r.selectChar(-1)); // the current glyph stays
    EXPECT_EQ(r.currentCode(), 'A');
    EXPECT_NE(r.glyphImage(), nullptr);
}

} // namespace
