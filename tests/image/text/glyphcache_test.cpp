/*
 * Checks the process-wide glyph cache and FontGlyphSource, which puts the cache in front of a
 * rasterizer. A source builds a GlyphKey from its FontSpec, expansion, strength and code, and
 * looks it up in glyphCache(). It calls its rasterizer only on a miss, so another source with the
 * same key reuses the stored entry. The cache evicts least-recently-used entries once it passes
 * kMaxEntries or kMaxPixels, skipping entries whose refCount marks them as a source's current
 * glyph. Entries and images are shared_ptrs, so holders keep them after eviction or clear. The
 * fixtures clear the singleton before and after each test.
 */
#include "image/fontglyphsource.h"
#include "image/glyphcache.h"
#include "image/text/fakeglyphrasterizer.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using kelp::image::FontGlyphSource;
using kelp::image::FontSpec;
using kelp::image::GlyphCache;
using kelp::image::glyphCache;
using kelp::image::GlyphEntry;
using kelp::image::GlyphKey;
using kelp::image::glyphKeyHash;
using texttest::FakeGlyphRasterizer;

// The hash is filled in last because glyphKeyHash reads every other field. Changing a field
// afterwards requires rehashing, as the collision test does.
GlyphKey makeKey(std::string face, int32_t code, int32_t width = 0) {
    GlyphKey k;
    k.face = std::move(face);
    k.width = width;
    k.size = 16;
    k.weight = 400;
    k.flags = 0;
    k.expansionX = 0;
    k.expansionY = 0;
    k.strength = 1;
    k.code = code;
    k.hash = glyphKeyHash(k);
    return k;
}

// Only size and advance are set; the cache's pixel budget counts width * height.
GlyphEntry makeEntry(int32_t width, int32_t height, int32_t advance = 10) {
    GlyphEntry e;
    e.width = width;
    e.height = height;
    e.advanceX = advance;
    return e;
}

class GlyphCacheTest : public ::testing::Test {
protected:
    // The cache is a process-wide singleton, so entries from an earlier test would otherwise
    // change counts and lookups here.
    void SetUp() override { glyphCache().clear(); }
    void TearDown() override { glyphCache().clear(); }
};

TEST(GlyphKeyHashTest, KnownValueAndSignedFaceBytes) {
    // The fixed value pins the exact hash function, so any change to it shows here.
    EXPECT_EQ(glyphKeyHash(makeKey("abc", 0x41)), 0x8E0DF8E1u);
    // Bytes above 0x7F enter the hash sign-extended: changing one flips the high bits, so
    // the value differs from what an unsigned widening would give.
    GlyphKey k = makeKey("\xE9", 0x41);
    // The face byte 0xE9 enters sign-extended as 0xFFFFFFE9 between the two multiplies.
    uint32_t h = 0x811C9DC5u;
    h *= 0x01000193u;
    h ^= 0xFFFFFFE9u;
    h *= 0x01000193u;
    // In order, these are makeKey's width, size, weight, flags, expansionX, expansionY and
    // strength. Each is mixed with 0xDEADBEEF and then multiplied.
    for (int32_t v : {0, 16, 400, 0, 0, 0, 1}) {
        h = (h ^ uint32_t(v) ^ 0xDEADBEEFu) * 0x01000193u;
    }
    // The code is xored in last with no multiply after it. That is what lets the next test build a
    // collision directly.
    EXPECT_EQ(k.hash, h ^ 0x41u ^ 0xDEADBEEFu);
}

TEST_F(GlyphCacheTest, KeysWithTheSameHashStayApart) {
    // The code enters last by xor, so a key with another width and a matching code collides.
    GlyphKey a = makeKey("face", 0x41);
    GlyphKey b = makeKey("face", 0, 7);
    // With the code at 0, b.hash is R ^ 0xDEADBEEF. Setting the code to a.hash ^ b.hash therefore
    // makes the new hash R ^ code ^ 0xDEADBEEF = a.hash. The cache must then compare full keys.
    b.code = int32_t(a.hash ^ b.hash);
    b.hash = glyphKeyHash(b);
    ASSERT_EQ(a.hash, b.hash);

    GlyphCache& cache = glyphCache();
    cache.insert(a, makeEntry(1, 1, 11));
    ASSERT_EQ(cache.find(b), nullptr);
    cache.insert(b, makeEntry(2, 2, 22));
    ASSERT_NE(cache.find(a), nullptr);
    ASSERT_NE(cache.find(b), nullptr);
    EXPECT_EQ(cache.find(a)->entry->advanceX, 11);
    EXPECT_EQ(cache.find(b)->entry->advanceX, 22);
    EXPECT_EQ(cache.entryCount(), 2);
}

TEST_F(GlyphCacheTest, EvictsLeastRecentlyUsedButNotEntriesInUse) {
    GlyphCache& cache = glyphCache();
    std::vector<std::shared_ptr<GlyphEntry>> entries;
    // Fills the cache to exactly kMaxEntries (2000), with code 0 oldest and code 1 next.
    for (int32_t code = 0; code < GlyphCache::kMaxEntries; ++code) {
        entries.push_back(cache.insert(makeKey("f", code), makeEntry(1, 1)));
    }
    EXPECT_EQ(cache.entryCount(), 2000);
    // A nonzero refCount makes eviction skip code 0, so the insert of 5000 removes code 1 instead.
    entries[0]->refCount = 1; // the oldest is some source's current glyph
    cache.insert(makeKey("f", 5000), makeEntry(1, 1));
    EXPECT_EQ(cache.entryCount(), 2000);
    EXPECT_NE(cache.find(makeKey("f", 0)), nullptr);
    EXPECT_EQ(cache.find(makeKey("f", 1)), nullptr);
    EXPECT_NE(cache.find(makeKey("f", 2)), nullptr);
    EXPECT_NE(cache.find(makeKey("f", 5000)), nullptr);
    entries[0]->refCount = 0;
}

TEST_F(GlyphCacheTest, TouchProtectsAnEntryFromEviction) {
    GlyphCache& cache = glyphCache();
    for (int32_t code = 0; code < GlyphCache::kMaxEntries; ++code) {
        cache.insert(makeKey("f", code), makeEntry(1, 1));
    }
    // touch moves code 0 to most recently used, so code 1 becomes the oldest and is evicted.
    cache.touch(cache.find(makeKey("f", 0)));
    cache.insert(makeKey("f", 5000), makeEntry(1, 1));
    EXPECT_NE(cache.find(makeKey("f", 0)), nullptr);
    EXPECT_EQ(cache.find(makeKey("f", 1)), nullptr);
}

TEST_F(GlyphCacheTest, PixelLimitEvictsButNeverTheNewestEntry) {
    GlyphCache& cache = glyphCache();
    // 512 * 1024 = 524288. Two such entries reach kMaxPixels exactly, and reaching the limit does
    // not evict.
    cache.insert(makeKey("f", 1), makeEntry(512, 1024)); // half the budget
    cache.insert(makeKey("f", 2), makeEntry(512, 1024)); // exactly the budget: kept
    EXPECT_EQ(cache.totalPixels(), GlyphCache::kMaxPixels);
    EXPECT_EQ(cache.entryCount(), 2);
    // One more pixel goes over the budget, so the oldest entry (code 1) is evicted.
    cache.insert(makeKey("f", 3), makeEntry(1, 1));
    EXPECT_EQ(cache.find(makeKey("f", 1)), nullptr);
    EXPECT_EQ(cache.entryCount(), 2);
    // One entry over the whole budget stays: it is the newest.
    cache.insert(makeKey("f", 4), makeEntry(2048, 1024));
    EXPECT_NE(cache.find(makeKey("f", 4)), nullptr);
    EXPECT_EQ(cache.entryCount(), 1);
    EXPECT_EQ(cache.totalPixels(), 2048 * 1024);
}

// ---- FontGlyphSource ---------------------------------------------------------------------------

class FontGlyphSourceTest : public GlyphCacheTest {
protected:
    // counters_ is declared before source_, so it is initialized first and can be shared with the
    // fake. The test keeps reading it after the fake's ownership moves into source_.
    FontGlyphSourceTest()
        : counters_(std::make_shared<FakeGlyphRasterizer::Counters>()),
          source_(std::make_unique<FakeGlyphRasterizer>(counters_)) {}

    FontSpec font(const char* face = "fake") {
        FontSpec f;
        f.face = face;
        return f;
    }

    std::shared_ptr<FakeGlyphRasterizer::Counters> counters_;
    FontGlyphSource source_;
};

// A face the fake cannot make fails setFontSpec and leaves the source with no font.
TEST_F(FontGlyphSourceTest, NothingWithoutAFont) {
    EXPECT_FALSE(source_.selectGlyph('A'));
    EXPECT_EQ(source_.glyphAdvanceX(), 0);
    EXPECT_EQ(source_.getGlyphImage(), nullptr);
    EXPECT_FALSE(source_.setFontSpec(font("missing"), 0, 0, 1));
    EXPECT_FALSE(source_.selectGlyph('A'));
}

// The arguments after the spec are expansionX, expansionY and strength. The fake's 'A' is 8 x 10,
// with origin (1, -10) and advance 10.
TEST_F(FontGlyphSourceTest, MetricsIncludeTheExpansion) {
    ASSERT_TRUE(source_.setFontSpec(font(), 0, 0, 1));
    ASSERT_TRUE(source_.selectGlyph('A'));
    EXPECT_EQ(source_.glyphWidth(), 8);
    EXPECT_EQ(source_.glyphHeight(), 10);
    EXPECT_EQ(source_.glyphOriginX(), 1);
    EXPECT_EQ(source_.glyphOriginY(), -10);
    EXPECT_EQ(source_.glyphAdvanceX(), 10);
    EXPECT_EQ(source_.glyphLeadAlongLine() + source_.glyphExtentAlongLine() +
                  source_.glyphTrailAlongLine(),
              10);

    // Negative expansion clamps to 0 and strength 0 becomes 1. Height grows by 2 * 2 to 14,
    // originY moves up by 2 to -12, and the advance is unchanged.
    source_.setExpansion(-3, 2, 0);
    EXPECT_EQ(source_.expansionX(), 0);
    EXPECT_EQ(source_.expansionY(), 2);
    EXPECT_EQ(source_.strength(), 1);
    ASSERT_TRUE(source_.selectGlyph('A'));
    EXPECT_EQ(source_.glyphHeight(), 14);
    EXPECT_EQ(source_.glyphWidth(), 8);
    EXPECT_EQ(source_.glyphOriginY(), -12);
    EXPECT_EQ(source_.glyphAdvanceX(), 10);
    // Both expansions are cached side by side.
    EXPECT_EQ(glyphCache().entryCount(), 2);
}

// Reselecting the current code returns before the cache, so the lookup count stays put. Setting
// the stored expansion again keeps the glyph.
TEST_F(FontGlyphSourceTest, SameCodeTwiceDoesNoLookupAndExpansionChangesDropTheGlyph) {
    ASSERT_TRUE(source_.setFontSpec(font(), 0, 0, 1));
    ASSERT_TRUE(source_.selectGlyph('A'));
    const uint64_t lookups = glyphCache().lookups();
    ASSERT_TRUE(source_.selectGlyph('A'));
    EXPECT_EQ(glyphCache().lookups(), lookups);

    source_.setExpansion(0, 0, 1); // the stored values: the glyph stays current
    EXPECT_EQ(source_.glyphWidth(), 8);
    // Any changed expansion drops the current glyph, so width reads 0 until the next select. The
    // reselect then gives 8 + 2 * 1 = 10.
    source_.setExpansion(1, 0, 1);
    EXPECT_EQ(source_.glyphWidth(), 0); // dropped
    ASSERT_TRUE(source_.selectGlyph('A'));
    EXPECT_EQ(source_.glyphWidth(), 10);
}

// The second source has its own fake, but the cache already holds 'A', so that fake's selectChar
// count stays 0.
TEST_F(FontGlyphSourceTest, CacheHitsSkipTheRasterizerAcrossSources) {
    ASSERT_TRUE(source_.setFontSpec(font(), 0, 0, 1));
    ASSERT_TRUE(source_.selectGlyph('A'));
    ASSERT_TRUE(source_.selectGlyph('B'));
    EXPECT_EQ(counters_->selectChar, 2);

    auto otherCounters = std::make_shared<FakeGlyphRasterizer::Counters>();
    FontGlyphSource other(std::make_unique<FakeGlyphRasterizer>(otherCounters));
    ASSERT_TRUE(other.setFontSpec(font(), 0, 0, 1));
    ASSERT_TRUE(other.selectGlyph('A'));
    EXPECT_EQ(otherCounters->selectChar, 0);
    EXPECT_EQ(other.glyphAdvanceX(), 10);
    // A character that can't be made keeps the current glyph.
    EXPECT_FALSE(other.selectGlyph(0x7F));
    EXPECT_EQ(other.glyphAdvanceX(), 10);
}

// The image's origins are the metrics negated: (-1, 10) against glyph origin (1, -10).
// getGlyphImage returns the same shared image each time.
TEST_F(FontGlyphSourceTest, ImagesAreSharedAndOutliveEviction) {
    ASSERT_TRUE(source_.setFontSpec(font(), 0, 0, 1));
    ASSERT_TRUE(source_.selectGlyph('A'));
    auto image = source_.getGlyphImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(source_.getGlyphImage(), image);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 10);
    EXPECT_EQ(image->originX, -1);
    EXPECT_EQ(image->originY, 10);
    EXPECT_EQ(*image->pixelAddress(7, 9), 255);

    ASSERT_TRUE(source_.selectGlyph('B')); // 'A' is no longer in use
    // kMaxEntries new keys push out every unused entry, including 'A', whose refCount was released
    // when 'B' was selected.
    for (int32_t code = 0x100; code < 0x100 + GlyphCache::kMaxEntries; ++code) {
        glyphCache().insert(makeKey("other", code), makeEntry(1, 1));
    }
    ASSERT_EQ(glyphCache().find(makeKey("fake", 'A')), nullptr);
    EXPECT_EQ(*image->pixelAddress(7, 9), 255); // still readable
    // The current glyph 'B' survived the flood.
    GlyphKey b = makeKey("fake", 'B');
    EXPECT_NE(glyphCache().find(b), nullptr);
    glyphCache().clear(); // holders keep what they hold
    EXPECT_EQ(source_.glyphAdvanceX(), 10);
    EXPECT_NE(source_.getGlyphImage(), nullptr);
}

// An expansion read from a saved text or a script can be any number: a glyph grows by at most
// kMaxExpansion on each side, so one character never becomes an image of millions of pixels.
TEST_F(FontGlyphSourceTest, HugeExpansionsAreBounded) {
    constexpr int32_t kMax = FontGlyphSource::kMaxExpansion;
    ASSERT_TRUE(source_.setFontSpec(font(), 16777216, INT32_MAX, 1));
    EXPECT_EQ(source_.expansionX(), kMax);
    EXPECT_EQ(source_.expansionY(), kMax);
    source_.setExpansion(16777216, 3, 1);
    EXPECT_EQ(source_.expansionX(), kMax);
    EXPECT_EQ(source_.expansionY(), 3);
    ASSERT_TRUE(source_.selectGlyph('A'));
    EXPECT_EQ(source_.glyphWidth(), 8 + 2 * kMax);
    EXPECT_EQ(source_.glyphOriginX(), 1 - kMax);
    auto image = source_.getGlyphImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 8 + 2 * kMax);
    EXPECT_EQ(image->height, 10 + 2 * 3);
}

// A blank glyph has no coverage, yet its image still grows by twice the expansion on each axis: 2
// * 2 by 2 * 3.
TEST_F(FontGlyphSourceTest, EmptyGlyphImageHasTheExpansionSize) {
    ASSERT_TRUE(source_.setFontSpec(font(), 0, 0, 1));
    ASSERT_TRUE(source_.selectGlyph(' '));
    EXPECT_EQ(source_.glyphWidth(), 0);
    EXPECT_EQ(source_.glyphHeight(), 0);
    auto plain = source_.getGlyphImage();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->width, 0);
    source_.setExpansion(2, 3, 1);
    ASSERT_TRUE(source_.selectGlyph(' '));
    EXPECT_EQ(source_.glyphWidth(), 4);
    EXPECT_EQ(source_.glyphHeight(), 6);
    auto expanded = source_.getGlyphImage();
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(expanded->width, 4);
    EXPECT_EQ(expanded->height, 6);
}

TEST_F(FontGlyphSourceTest, ExpandedImageDilatesTheCoverage) {
    // The raw pointer lets coverageOf be set before ownership moves into the source.
    auto* fake = new FakeGlyphRasterizer();
    // A single covered pixel at (3, 4) of the 8 x 10 box.
    fake->coverageOf = [](int32_t, int32_t x, int32_t y) { return x == 3 && y == 4 ? 200 : 0; };
    FontGlyphSource source{std::unique_ptr<FakeGlyphRasterizer>(fake)};
    // Expansion (1, 2) gives a 10 x 14 image. The pixel (3, 4) moves to (4, 6), and the window of
    // ±1 across and ±2 down spreads it over x 3 to 5 and y 4 to 8. At strength 1 its value stays
    // 200.
    ASSERT_TRUE(source.setFontSpec(font("dot"), 1, 2, 1));
    ASSERT_TRUE(source.selectGlyph('A'));
    auto image = source.getGlyphImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 10);
    ASSERT_EQ(image->height, 14);
    EXPECT_EQ(image->originX, -1 + 1);
    EXPECT_EQ(image->originY, 10 + 2);
    // The source pixel (3, 4) is the new pixel (4, 6); the window spreads it by 1 and 2.
    for (int32_t y = 0; y < 14; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 3 && x <= 5 && y >= 4 && y <= 8;
            EXPECT_EQ(*image->pixelAddress(x, y), inside ? 200 : 0) << x << "," << y;
        }
    }
}

// Each output pixel sums the source inside a (2 * ex + 1) by (2 * ey + 1) window and divides by
// strength. The output grows by 2 * ey to 5 rows.
TEST(ExpandGlyphCoverageTest, StrengthDividesWithTheFastOrExactRule) {
    // A 1 x 3 column of 10s, expansion (0, 1): the middle output sees all three.
    auto src = kelp::image::newImageBS(1, 3);
    for (int y = 0; y < 3; ++y) {
        *src->pixelAddress(0, y) = 10;
    }
    struct Case {
        int32_t strength;
        uint8_t middle;
    };
    // Strength 3: the fast rule gives 30 * (65536 / 3) >> 16 = 9, one below 30 / 3.
    // Strength 0 counts as 1 and the sum 30 stays; strength 1000 takes the exact rule: 0.
    for (const Case& c : {Case{3, 9}, Case{0, 30}, Case{1, 30}, Case{1000, 0}}) {
        auto out = kelp::image::expandGlyphCoverage(*src, 0, 1, c.strength);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->height, 5);
        EXPECT_EQ(*out->pixelAddress(0, 2), c.middle) << "strength " << c.strength;
    }
    // Sums above 255 are limited.
    auto bright = kelp::image::newImageBS(3, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            *bright->pixelAddress(x, y) = 200;
        }
    }
    // With strength 2, output (2, 2) sees all nine 200s: 1800 / 2 = 900, limited to 255. The
    // corner (0, 0) sees only one: 200 / 2 = 100.
    auto out = kelp::image::expandGlyphCoverage(*bright, 1, 1, 2);
    EXPECT_EQ(*out->pixelAddress(2, 2), 255);
    EXPECT_EQ(*out->pixelAddress(0, 0), 100);
}

} // namespace
