#include "image/draw.h"
#include "layers/imagefilter.h"
#include "layers/layerattributes.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "support/logcapture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using kelp::image::Argb;
using kelp::image::Image;
using nov::imagefilter::FilterSequence;
using nov::imagefilter::ImageGeometry;

namespace {

constexpr Argb kOpaqueWhite = 0xFFFFFFFFu;

// An opaque 32-bit picture of w x h in one colour, its layer position at -origin.
std::shared_ptr<Image> solid(int32_t w, int32_t h, Argb colour, int32_t originX = 0,
                             int32_t originY = 0) {
    std::shared_ptr<kelp::image::ImageBARGB> image = kelp::image::newImageBARGB(w, h, true);
    kelp::image::clearRect(image.get(), 0, 0, w, h, colour);
    image->originX = originX;
    image->originY = originY;
    return image;
}

// A 32-bit picture whose pixels tell positions apart.
std::shared_ptr<Image> patterned(int32_t w, int32_t h) {
    std::shared_ptr<kelp::image::ImageBARGB> image = kelp::image::newImageBARGB(w, h, true);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            kelp::image::clearRect(image.get(), x, y, 1, 1,
                                   kelp::image::makeArgb(uint8_t(128 + (x * 13 + y * 7) % 128),
                                                         uint8_t(x * 9), uint8_t(y * 11),
                                                         uint8_t(x ^ y)));
        }
    }
    return image;
}

// The pixel at a layer position of a picture.
Argb at(const Image& image, int32_t x, int32_t y) {
    return kelp::image::readPixelArgb(dynamic_cast<const kelp::image::ImageBitmap*>(&image), x, y);
}

std::shared_ptr<nov::imagefilter::Filter> make(const char* tag) {
    std::shared_ptr<nov::imagefilter::Filter> f = nov::imagefilter::createFilter(tag, nullptr);
    EXPECT_TRUE(f) << tag;
    return f;
}

// A sequence of one filter with the given parameters, prepared on the source and fully updated.
struct OneFilter {
    OneFilter(const char* tag, std::vector<std::pair<int32_t, int32_t>> params,
              std::shared_ptr<Image> source) {
        filter = make(tag);
        for (const auto& [index, value] : params) {
            filter->setParam(index, value);
        }
        sequence.addFilter(filter, 1, 0, FilterSequence::kFirstAttribute);
        result = sequence.prepare(std::move(source));
        if (result) {
            sequence.update(-result->originX, -result->originY, result->width, result->height);
        }
    }
    std::shared_ptr<nov::imagefilter::Filter> filter;
    FilterSequence sequence;
    std::shared_ptr<Image> result;
};

std::string recordOf(const FilterSequence& sequence) {
    kelp::io::ByteArrayOutputStream out;
    sequence.write(out, nullptr);
    return std::string(out.view());
}

// ---- Chains ------------------------------------------------------------------------------------

// One filter of a chain: its type tag and its parameters from the first on.
struct ChainLink {
    const char* tag;
    std::vector<int32_t> params;
};
using Chain = std::vector<ChainLink>;

// Filters of the reach and strength games give them.
const ChainLink kBlur2{"BOX_BLUR_FILTER", {2, 2}};
const ChainLink kBlur4{"BOX_BLUR_FILTER", {4, 4}};
const ChainLink kWave{"HOR_WAVE_FILTER", {6, 90, 30}};
const ChainLink kColumns{"VER_WAVE_FILTER", {5, 64}};
const ChainLink kTint{"COLOR_OVERLAY_FILTER", {255, 40, 0, 96}};
const ChainLink kFade{"MASK_FILTER", {-1, 200}};
const ChainLink kNoise{"NOISE_OVERLAY_FILTER", {5, 1, 2, 3, 7, 0, 0, 0, 96}};
const ChainLink kBlend{"IMAGE_BLEND_FILTER", {-1, 60}};

// The first n filters of a mixed chain of every kind that draws without an image resource.
Chain moderateChain(size_t n) {
    const ChainLink kinds[] = {kBlur4, kWave, kTint, kColumns, kNoise, kFade, kBlend, kBlur2};
    Chain chain;
    for (size_t i = 0; i < n; ++i) {
        chain.push_back(kinds[i % std::size(kinds)]);
    }
    return chain;
}

void addChain(FilterSequence& sequence, const Chain& chain) {
    for (const ChainLink& link : chain) {
        auto filter = make(link.tag);
        for (size_t i = 0; i < link.params.size(); ++i) {
            filter->setParam(int32_t(i), link.params[i]);
        }
        const int32_t id = sequence.nextFilterId();
        sequence.addFilter(filter, id, 0, sequence.getAttributeEnd());
    }
}

// A 32-bit picture of any size whose colours and alpha change across it, its origin at (0, 0):
// row y is a stretch of one long patterned row, starting y % 256 pixels into it.
std::shared_ptr<Image> gradient(int32_t w, int32_t h) {
    std::vector<uint8_t> pattern(size_t(w + 256) * 4);
    for (size_t x = 0; x < pattern.size() / 4; ++x) {
        pattern[4 * x] = uint8_t(x * 7);
        pattern[4 * x + 1] = uint8_t(x * 5 / 3);
        pattern[4 * x + 2] = uint8_t(x ^ (x >> 3));
        pattern[4 * x + 3] = uint8_t(96 + x % 160);
    }
    std::shared_ptr<kelp::image::ImageBARGB> image = kelp::image::newImageBARGB(w, h, true);
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(image->pixelAddress(0, y), pattern.data() + size_t(y % 256) * 4, size_t(w) * 4);
    }
    return image;
}

// The chain's filters applied one at a time, each through a sequence of its own over the whole
// picture the one before it drew.
std::shared_ptr<Image> oneByOne(const Chain& chain, std::shared_ptr<Image> picture) {
    for (const ChainLink& link : chain) {
        FilterSequence single;
        addChain(single, {link});
        picture = single.prepare(std::move(picture));
        EXPECT_TRUE(single.outputBuffer()) << link.tag;
        if (!picture) {
            return nullptr;
        }
        single.update(-picture->originX, -picture->originY, picture->width, picture->height);
    }
    return picture;
}

// Positions along a side of n pixels from `from`: every one near both ends, every 37th between.
std::vector<int32_t> samples(int32_t from, int32_t n) {
    std::vector<int32_t> at;
    for (int32_t i = 0; i < n; ++i) {
        if (i < 24 || i >= n - 24 || i % 37 == 0) {
            at.push_back(from + i);
        }
    }
    return at;
}

// Compares two pictures of one geometry at sampled layer positions (everywhere near the edges,
// where blurs and waves change the most).
void expectSamePixels(const Image& actual, const Image& expected) {
    const std::vector<int32_t> xs = samples(-actual.originX, actual.width);
    const std::vector<int32_t> ys = samples(-actual.originY, actual.height);
    int32_t differing = 0;
    for (int32_t y : ys) {
        for (int32_t x : xs) {
            if (at(actual, x, y) != at(expected, x, y) && ++differing <= 5) {
                ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << at(actual, x, y)
                              << " instead of " << at(expected, x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace

// ---- Individual filters ------------------------------------------------------------------------

TEST(BoxBlurFilter, GrowsThePictureAndSpreadsItsAlpha) {
    OneFilter blur("BOX_BLUR_FILTER", {{0, 2}}, solid(10, 10, kOpaqueWhite, 3, 4));
    ASSERT_TRUE(blur.result);
    EXPECT_EQ(blur.result->width, 14);
    EXPECT_EQ(blur.result->height, 10);
    EXPECT_EQ(blur.result->originX, 5);
    EXPECT_EQ(blur.result->originY, 4);
    // The window of the outermost column holds one source pixel of five.
    EXPECT_EQ(kelp::image::argbAlpha(at(*blur.result, -5, 0)), 255 / 5);
    EXPECT_EQ(at(*blur.result, 0, 0), kOpaqueWhite);

    // A scale of 50 halves the divisor: the blurred alpha doubles.
    OneFilter dense("BOX_BLUR_FILTER", {{0, 2}, {2, 50}}, solid(10, 10, kOpaqueWhite, 3, 4));
    EXPECT_EQ(kelp::image::argbAlpha(at(*dense.result, -5, 0)), 255 * 1 / 2);
    EXPECT_EQ(kelp::image::argbAlpha(at(*dense.result, -4, 0)), 255);
}

TEST(BoxBlurFilter, NegativeSizesAreIdentityAndHugeOnesAreCapped) {
    quaven::test::LogCapture log;
    auto source = solid(8, 8, kOpaqueWhite);
    OneFilter negative("BOX_BLUR_FILTER", {{0, -5}, {1, -1}}, source);
    EXPECT_TRUE(negative.filter->isIdentity());
    EXPECT_EQ(negative.result, source) << "an identity draws the layer's own picture";
    EXPECT_EQ(negative.filter->getParam(0), -5) << "the value reads back as set";

    OneFilter huge("BOX_BLUR_FILTER", {{0, 2000000000}}, solid(4, 4, kOpaqueWhite));
    ASSERT_TRUE(huge.result);
    EXPECT_EQ(huge.result->width, 4 + 2 * nov::imagefilter::kMaxFilterReach);
    EXPECT_TRUE(log.debugContains("BBLUR_WIDTH 2000000000 is out of range"));
}

TEST(WaveFilter, PeriodBelowTwoIsOneAndNoAmplitudeIsIdentity) {
    for (int32_t period : {1, 0, -7}) {
        auto wave = make("HOR_WAVE_FILTER");
        wave->setParam(1, period);
        EXPECT_EQ(static_cast<nov::imagefilter::WaveFilter&>(*wave).period(), 1);
    }
    auto source = solid(6, 6, kOpaqueWhite);
    OneFilter still("VER_WAVE_FILTER", {{1, 40}}, source);
    EXPECT_EQ(still.result, source);
    EXPECT_FALSE(still.sequence.outputBuffer());
}

TEST(WaveFilter, RowsShiftAlongTheLayerNotThePicture) {
    // The same layer row moves by the same amount whatever the picture's origin.
    auto shifted = [](int32_t originY) {
        OneFilter wave("HOR_WAVE_FILTER", {{0, 4}, {1, 16}, {2, 0}},
                       solid(8, 32, kOpaqueWhite, 0, originY));
        std::vector<int32_t> firstColumn;
        for (int32_t y = 0; y < 16; ++y) {
            int32_t x = -4;
            while (x < 12 && kelp::image::argbAlpha(at(*wave.result, x, y)) == 0) {
                ++x;
            }
            firstColumn.push_back(x);
        }
        return firstColumn;
    };
    const std::vector<int32_t> a = shifted(0);
    EXPECT_EQ(a, shifted(8));
    // Layer row 4 is a quarter period in: shifted by the full amplitude.
    EXPECT_EQ(a[4], 4);
    EXPECT_EQ(a[0], 0);
}

TEST(MaskFilter, WithoutImageTheValueDecides) {
    OneFilter hidden("MASK_FILTER", {{1, 0}}, solid(6, 6, kOpaqueWhite));
    EXPECT_FALSE(hidden.filter->isIdentity());
    ASSERT_TRUE(hidden.result);
    EXPECT_EQ(at(*hidden.result, 2, 2), 0u) << "value 0: transparent";

    // Value 255 with the default ramp (mid + width = 256) is still active and draws at 255.
    OneFilter shown("MASK_FILTER", {{1, 255}}, solid(6, 6, kOpaqueWhite));
    EXPECT_FALSE(shown.filter->isIdentity());
    EXPECT_EQ(at(*shown.result, 2, 2), kOpaqueWhite);

    // A narrow ramp below 255 makes it an identity.
    auto mask = make("MASK_FILTER");
    mask->setParam(1, 255);
    mask->setParam(4, 100);
    mask->setParam(5, 100);
    EXPECT_TRUE(mask->isIdentity());
}

TEST(MaskFilter, TheRampIsASoftThreshold) {
    auto filter = std::static_pointer_cast<nov::imagefilter::MaskFilter>(make("MASK_FILTER"));
    filter->setParam(4, 100); // mid
    filter->setParam(5, 10);  // width: 0 up to 90, rising to 255 at 109
    const auto t = filter->table();
    EXPECT_EQ(t[90], 0);
    EXPECT_EQ(t[91], 255 / 19);
    EXPECT_EQ(t[109], 255);
    EXPECT_EQ(t[255], 255);
    filter->setParam(5, 0); // a width of 0 acts as 1: a hard step at mid
    const auto hard = filter->table();
    EXPECT_EQ(hard[100], 0);
    EXPECT_EQ(hard[101], 255);
}

TEST(ColorOverlayFilter, TintsTowardTheColourAndKeepsAlpha) {
    auto source = solid(4, 4, 0x80204060u);
    OneFilter none("COLOR_OVERLAY_FILTER", {{0, 255}}, source);
    EXPECT_EQ(none.result, source) << "opacity 0: identity";
    OneFilter full("COLOR_OVERLAY_FILTER", {{0, 255}, {1, 10}, {2, 300}, {3, 255}}, source);
    EXPECT_EQ(at(*full.result, 1, 1), 0x80FF0AFFu);
}

TEST(NoiseOverlayFilter, SameParametersGiveTheSamePattern) {
    std::vector<std::pair<int32_t, int32_t>> params = {{0, 1234}, {1, 1}, {2, 2}, {3, 3}};
    OneFilter a("NOISE_OVERLAY_FILTER", params, solid(16, 8, 0xFF808080u));
    OneFilter b("NOISE_OVERLAY_FILTER", params, solid(16, 8, 0xFF808080u));
    bool differsFromSource = false;
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(at(*a.result, x, y), at(*b.result, x, y));
            differsFromSource |= at(*a.result, x, y) != 0xFF808080u;
        }
    }
    EXPECT_TRUE(differsFromSource);
    // An amount taken from a colour byte that is 0 draws nothing: identity.
    auto quiet = make("NOISE_OVERLAY_FILTER");
    quiet->setParam(4, 4); // alpha from the colour's blue byte (code 32), which is 0
    EXPECT_TRUE(quiet->isIdentity());
    EXPECT_EQ(nov::imagefilter::NoiseOverlayFilter::channelCode(7), 56);
    EXPECT_EQ(nov::imagefilter::NoiseOverlayFilter::channelCode(8), 0);
}

TEST(ImageBlendFilter, RateDecidesIdentityAndReplacement) {
    auto blend = make("IMAGE_BLEND_FILTER");
    EXPECT_TRUE(blend->isIdentity());
    blend->setParam(1, 255);
    EXPECT_TRUE(blend->replacesImage());
    // Without a second image, a blend fades the picture.
    OneFilter fade("IMAGE_BLEND_FILTER", {{1, 55}}, solid(4, 4, kOpaqueWhite));
    EXPECT_EQ(kelp::image::argbAlpha(at(*fade.result, 1, 1)), 200);
}

TEST(FilterFactory, OnlyTheSevenTagsMakeFilters) {
    for (const char* tag : {"BOX_BLUR_FILTER", "HOR_WAVE_FILTER", "VER_WAVE_FILTER", "MASK_FILTER",
                            "COLOR_OVERLAY_FILTER", "IMAGE_BLEND_FILTER", "NOISE_OVERLAY_FILTER"}) {
        auto f = nov::imagefilter::createFilter(tag, nullptr);
        ASSERT_TRUE(f) << tag;
        EXPECT_STREQ(f->getTypeName(), tag);
        EXPECT_EQ(f->getParamInfo(f->getParamCount()), nullptr);
        EXPECT_EQ(f->getParam(-1), 0);
        EXPECT_FALSE(f->setParam(f->getParamCount(), 5));
    }
    EXPECT_FALSE(nov::imagefilter::createFilter("box_blur_filter", nullptr));
    EXPECT_FALSE(nov::imagefilter::createFilter("", nullptr));
}

// ---- The sequence ------------------------------------------------------------------------------

TEST(FilterSequence, EntriesAndAttributes) {
    FilterSequence s;
    EXPECT_EQ(s.getAttributeEnd(), 100);
    s.addFilter(make("BOX_BLUR_FILTER"), 5, 10, 100);
    s.addFilter(make("COLOR_OVERLAY_FILTER"), 6, 10, 103);
    s.addFilter(make("HOR_WAVE_FILTER"), 7, 5, 107);
    ASSERT_EQ(s.size(), 3u);
    // Lower priority first; equal priorities keep their order of addition.
    EXPECT_EQ(s.entries()[0].filterId, 7);
    EXPECT_EQ(s.entries()[1].filterId, 5);
    EXPECT_EQ(s.entries()[2].filterId, 6);
    EXPECT_EQ(s.getAttributeEnd(), 110);
    EXPECT_EQ(s.nextFilterId(), 8);

    s.clearChanged();
    EXPECT_TRUE(s.setAttribute(101, 3.9));
    EXPECT_TRUE(s.isChanged());
    EXPECT_EQ(s.getAttribute(101), 3.0);
    ASSERT_NE(s.getAttributeInfo(104), nullptr);
    EXPECT_STREQ(s.getAttributeInfo(104)->name, "COLOVL_GREEN");
    EXPECT_FALSE(s.getAttribute(110).has_value());
    EXPECT_FALSE(s.setAttribute(99, 1));
    // Reals beyond the int32 range and NaN saturate.
    s.setAttribute(100, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.getAttribute(100), 0.0);
    s.setAttribute(100, 1e300);
    EXPECT_EQ(s.getAttribute(100), 2147483647.0);
    s.setAttribute(100, -1e300);
    EXPECT_EQ(s.getAttribute(100), -2147483648.0);

    // An equal value is no change; a known id is found even then.
    s.clearChanged();
    EXPECT_TRUE(s.setFilterParam(6, 0, 0));
    EXPECT_FALSE(s.isChanged());
    EXPECT_FALSE(s.setFilterParam(42, 0, 1));

    // Adding an existing id replaces the entry.
    s.addFilter(make("NOISE_OVERLAY_FILTER"), 5, 0, 200);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_STREQ(s.entries()[0].filter->getTypeName(), "NOISE_OVERLAY_FILTER");
    s.removeFilter(7);
    s.removeFilter(7);
    EXPECT_EQ(s.size(), 2u);
    s.addFilter(nullptr, 9, 0, 300);
    EXPECT_EQ(s.size(), 2u);
}

TEST(FilterSequence, PiecewiseUpdatesMatchAWholeUpdate) {
    auto build = [] {
        auto s = std::make_shared<FilterSequence>();
        auto blur = make("BOX_BLUR_FILTER");
        blur->setParam(0, 2);
        blur->setParam(1, 1);
        auto wave = make("VER_WAVE_FILTER");
        wave->setParam(0, 3);
        wave->setParam(1, 9);
        auto tint = make("COLOR_OVERLAY_FILTER");
        tint->setParam(0, 200);
        tint->setParam(3, 90);
        s->addFilter(blur, 1, 0, 100);
        s->addFilter(wave, 2, 0, 103);
        s->addFilter(tint, 3, 0, 106);
        return s;
    };
    auto source = patterned(23, 17);
    auto whole = build();
    auto wholeImage = whole->prepare(source);
    ASSERT_TRUE(whole->outputBuffer());
    const Rect all{-wholeImage->originX, -wholeImage->originY, wholeImage->width,
                   wholeImage->height};
    whole->update(all.x, all.y, all.width, all.height);

    auto pieces = build();
    auto piecesImage = pieces->prepare(source);
    ASSERT_EQ(piecesImage->width, wholeImage->width);
    ASSERT_EQ(piecesImage->height, wholeImage->height);
    for (int32_t y = all.y; y < all.y + all.height; y += 5) {
        for (int32_t x = all.x; x < all.x + all.width; x += 7) {
            pieces->update(x, y, 7, 5);
        }
    }
    EXPECT_TRUE(pieces->validRect().containsRect(all));
    for (int32_t y = all.y; y < all.y + all.height; ++y) {
        for (int32_t x = all.x; x < all.x + all.width; ++x) {
            ASSERT_EQ(at(*piecesImage, x, y), at(*wholeImage, x, y)) << x << ", " << y;
        }
    }
}

TEST(FilterSequence, APictureBeyondTheBufferLimitsIsDrawnUnfiltered) {
    quaven::test::LogCapture log;
    auto wide = solid(16000, 1, kOpaqueWhite);
    OneFilter wave("HOR_WAVE_FILTER", {{0, 1000}}, wide);
    EXPECT_EQ(wave.result, wide);
    EXPECT_TRUE(log.debugContains("too large"));
}

TEST(FilterSequence, AChainThatRunsTooManyFiltersOrGrowsFarIsDrawnUnfiltered) {
    // A picture the chain fills may hold twice the pixels of the layer's picture, and at
    // least 256 Ki (262,144) pixels; at most sixteen filters run.
    const Chain sixteen = moderateChain(16);
    Chain seventeen = sixteen;
    seventeen.push_back(kTint);
    const Chain withIdentities = {
        {"BOX_BLUR_FILTER", {200, 200}}, {"HOR_WAVE_FILTER", {0}}, {"BOX_BLUR_FILTER", {}}};
    Chain overlays(16, kTint);
    overlays.insert(overlays.begin() + 3, {{"HOR_WAVE_FILTER", {0}}, {"BOX_BLUR_FILTER", {}}});
    struct Case {
        int32_t width;
        int32_t height;
        Chain chain;
        bool filtered;
    };
    const Case cases[] = {
        // On an 8 x 6 picture a blur of reach 200 fills 408 x 406 = 165,648 pixels.
        {8, 6, {{"BOX_BLUR_FILTER", {200, 200}}}, true},
        // 608 x 406 = 246,848
        {8, 6, {{"BOX_BLUR_FILTER", {200, 200}}, {"HOR_WAVE_FILTER", {100}}}, true},
        // 648 x 406 = 263,088, its last picture well within the buffer limits
        {8, 6, {{"BOX_BLUR_FILTER", {200, 200}}, {"HOR_WAVE_FILTER", {120}}}, false},
        // 2056 x 2054 = 4,223,024 in one filter
        {8, 6, {{"BOX_BLUR_FILTER", {1024, 1024}}}, false},
        // Identity filters fill nothing.
        {8, 6, withIdentities, true},
        // Against 1920 x 1080 (2,073,600): 2480 x 1640 = 4,067,200 and 2520 x 1680 = 4,233,600.
        {1920, 1080, {{"BOX_BLUR_FILTER", {280, 280}}}, true},
        {1920, 1080, {{"BOX_BLUR_FILTER", {300, 300}}}, false},
        // The count of filters that run: identities do not count.
        {4096, 4096, sixteen, true},
        {4096, 4096, seventeen, false},
        {8, 6, overlays, true},
        {8, 6, Chain(17, kTint), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << ", " << c.chain.size() << " filters");
        quaven::test::LogCapture log;
        FilterSequence s;
        addChain(s, c.chain);
        auto source = solid(c.width, c.height, kOpaqueWhite);
        auto result = s.prepare(source);
        EXPECT_EQ(bool(s.outputBuffer()), c.filtered);
        EXPECT_EQ(result == source, !c.filtered);
        EXPECT_EQ(log.debugContains("too costly"), !c.filtered);
    }
}

TEST(FilterSequence, EveryFilterOfAModerateChainIsDrawnOnLargeLayers) {
    struct Case {
        int32_t width;
        int32_t height;
        Chain chain;
    };
    const Case cases[] = {
        {640, 480, moderateChain(1)},
        {640, 480, moderateChain(8)},
        {1280, 720, {kBlur2, kWave, kTint, kNoise}},
        {1280, 720, moderateChain(5)},
        {1920, 1080, {kBlur4, kTint}},
        {1920, 1080, moderateChain(8)},
        {2400, 1350, {kBlur2}},
        {2400, 1350, moderateChain(3)},
        {4096, 4096, {kBlur2}},
        {4096, 4096, {kBlur4, kTint}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << ", " << c.chain.size() << " filters");
        auto source = gradient(c.width, c.height);
        FilterSequence chain;
        addChain(chain, c.chain);
        auto result = chain.prepare(source);
        if (!chain.outputBuffer() || result != chain.outputBuffer()) {
            ADD_FAILURE() << "drawn unfiltered";
            continue;
        }
        chain.update(-result->originX, -result->originY, result->width, result->height);

        auto expected = oneByOne(c.chain, source);
        ASSERT_TRUE(expected);
        ASSERT_EQ(ImageGeometry::of(result.get()), ImageGeometry::of(expected.get()));
        expectSamePixels(*result, *expected);
    }
}

TEST(FilterSequence, HeaderValuesPassToTheBuffer) {
    auto source = solid(4, 4, kOpaqueWhite);
    auto record = std::make_unique<kelp::image::ImageExtraRecord>();
    record->words = {0, 0, 0, 0, 2, 1, 3, 2};
    source->setExtraRecord(std::move(record));
    OneFilter blur("BOX_BLUR_FILTER", {{0, 1}}, source);
    const ImageGeometry g = ImageGeometry::of(blur.result.get());
    EXPECT_EQ(g.header, (std::array<int32_t, 4>{2, 1, 3, 2}));
}

// ---- The record --------------------------------------------------------------------------------

TEST(FilterSequenceRecord, RoundTripGivesTheSameBytes) {
    FilterSequence s;
    auto blur = make("BOX_BLUR_FILTER");
    blur->setParam(0, 3);
    auto noise = make("NOISE_OVERLAY_FILTER");
    noise->setParam(0, -77);
    s.addFilter(blur, 2, 1, 100);
    s.addFilter(noise, 4, 0, 103);
    s.addFilter(make("MASK_FILTER"), 9, 7, 113);
    const std::string bytes = recordOf(s);
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    std::shared_ptr<FilterSequence> copy = FilterSequence::read(in, nullptr);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isChanged());
    EXPECT_EQ(recordOf(*copy), bytes);
    EXPECT_EQ(copy->getAttribute(103), -77.0);
    EXPECT_EQ(copy->getAttribute(113), -1.0) << "no mask image";
}

TEST(FilterSequenceRecord, MalformedRecordsFailClearly) {
    FilterSequence s;
    s.addFilter(make("HOR_WAVE_FILTER"), 1, 0, 100);
    s.addFilter(make("IMAGE_BLEND_FILTER"), 2, 0, 103);
    const std::string bytes = recordOf(s);
    // Every truncation throws the format error.
    for (size_t n = 0; n < bytes.size(); ++n) {
        kelp::io::MemoryInputStream in(bytes.data(), n);
        EXPECT_THROW(FilterSequence::read(in, nullptr), kelp::io::IOFormatException) << n;
    }
    // An unknown tag gives no sequence.
    std::string unknown = bytes;
    const size_t tag = unknown.find("HOR_WAVE_FILTER");
    unknown[tag] = 'X';
    kelp::io::MemoryInputStream in(unknown.data(), unknown.size());
    EXPECT_EQ(FilterSequence::read(in, nullptr), nullptr);
    // Counts do not allocate ahead: a huge count with no data is a short read.
    const std::string huge("\xff\xff\xff\x7f", 4);
    kelp::io::MemoryInputStream hugeIn(huge.data(), huge.size());
    EXPECT_THROW(FilterSequence::read(hugeIn, nullptr), kelp::io::IOFormatException);
    const std::string negative("\xff\xff\xff\xff", 4);
    kelp::io::MemoryInputStream negativeIn(negative.data(), negative.size());
    EXPECT_THROW(FilterSequence::read(negativeIn, nullptr), kelp::io::IOFormatException);
}

TEST(RampTable, EndAtOrBeforeStartLeavesTheStartLow) {
    const auto equal = nov::imagefilter::rampTable(0, 255, 100, 100);
    EXPECT_EQ(equal[100], 0);
    EXPECT_EQ(equal[101], 255);
    const auto reversed = nov::imagefilter::rampTable(0, 255, 120, 80);
    EXPECT_EQ(reversed[120], 0);
    EXPECT_EQ(reversed[121], 255);
    const auto rising = nov::imagefilter::rampTable(10, 50, 2, 6);
    EXPECT_EQ((std::vector<int>{rising[2], rising[3], rising[4], rising[5], rising[6]}),
              (std::vector<int>{10, 20, 30, 40, 50}));
    const auto extreme = nov::imagefilter::rampTable(0, 255, INT32_MIN, INT32_MAX);
    EXPECT_EQ(extreme[255], 127);
}
