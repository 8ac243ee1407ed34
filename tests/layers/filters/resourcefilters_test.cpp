// Filters and the rule transition with images from the scenario's resources.

#include "enginecore/commands/enginetest.h"
#include "fixtures/iarwriter.h"
#include "image/draw.h"
#include "layers/grapharea.h"
#include "layers/imageeffector.h"
#include "layers/imagefilter.h"
#include "layers/imageresource.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using kelp::image::Argb;
using nov::imagefilter::FilterSequence;

// A scenario whose resources are "mask" (8-bit, 4 x 2: left half 255, right half 0),
// "overlay" (32-bit opaque blue 4 x 2), "rule" (24-bit, 4 x 1 grey steps) and, once
// writeBackdrop has written it, "backdrop" (32-bit opaque green, 600 x 500).
struct Resources {
    // The harness runs a script that only ends, and the files it reads are written into its
    // directory afterwards, so each test calls writeImages (and writeBackdrop where needed) before
    // creating any filter that loads them.
    Resources() : h(Script().end(), std::nullopt, table()) {}

    // Filters and the graph area name these entries by their position in the table: 0 is mask, 1
    // overlay, 2 rule and 3 backdrop, which is what the tests pass as image parameters.
    static ResourceTableBuilder table() {
        ResourceTableBuilder t;
        t.entry("mask", "image", "file-iar",
                {{"path", ResourceTableBuilder::Value::of(std::string("pics.iar"))},
                 {"arc-index", ResourceTableBuilder::Value::of(0)}});
        t.entry("overlay", "image", "file-iar",
                {{"path", ResourceTableBuilder::Value::of(std::string("pics.iar"))},
                 {"arc-index", ResourceTableBuilder::Value::of(1)}});
        t.entry("rule", "image", "file-iar",
                {{"path", ResourceTableBuilder::Value::of(std::string("pics.iar"))},
                 {"arc-index", ResourceTableBuilder::Value::of(2)}});
        t.entry("backdrop", "image", "file-iar",
                {{"path", ResourceTableBuilder::Value::of(std::string("backdrop.iar"))},
                 {"arc-index", ResourceTableBuilder::Value::of(0)}});
        return t;
    }

    // Members are added in the order 0, 1, 2, matching the arc-index each table entry asks for in
    // pics.iar.
    void writeImages() {
        IarWriter w;
        // The length is given explicitly because the bytes hold NUL characters; built from the
        // literal alone, the string would stop at the first 0x00.
        w.add(iarBitmap(iar::kSingle, 4, 2, std::string("\xff\xff\x00\x00\xff\xff\x00\x00", 8)));
        std::string blue;
        // Eight pixels fill the 4 x 2 image, at 4 bytes each, for 32 bytes.
        for (int i = 0; i < 8; ++i) {
            blue += std::string("\xff\x00\x00\xff", 4); // B, G, R, A
        }
        w.add(iarBitmap(iar::kArgb, 4, 2, blue));
        // Four pixels of 3 bytes each give the 12 bytes a 24-bit 4 x 1 image needs.
        w.add(iarBitmap(iar::kRgb, 4, 1, std::string("\x00\x00\x00\x55\x55\x55\xaa\xaa\xaa\xff\xff\xff", 12)));
        writeArchive("pics.iar", w);
    }

    void writeBackdrop() {
        IarWriter w;
        std::string green;
        // 300,000 pixels at 4 bytes make 1,200,000 bytes, which is why only the test that needs
        // the backdrop writes it.
        for (int i = 0; i < 600 * 500; ++i) {
            green += std::string("\x00\xc0\x00\xff", 4);
        }
        w.add(iarBitmap(iar::kArgb, 600, 500, green));
        writeArchive("backdrop.iar", w);
    }

    // ASSERT_NE only returns from this helper on failure; the calling test goes on and then fails
    // when it loads the archive.
    void writeArchive(const char* name, const IarWriter& w) {
        const std::string bytes = w.build();
        FILE* f = std::fopen(h.dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    EngineHarness h;
};

// Serves as the source picture for every sequence, so any colour or alpha change in a result comes
// from the filters.
std::shared_ptr<kelp::image::Image> opaqueWhite(int32_t w, int32_t h) {
    std::shared_ptr<kelp::image::ImageBARGB> image = kelp::image::newImageBARGB(w, h, true);
    kelp::image::clearRect(image.get(), 0, 0, w, h, 0xFFFFFFFFu);
    return image;
}

// The cast must succeed, so this is only used on results that are bitmaps.
Argb pixelAt(const kelp::image::Image& image, int32_t x, int32_t y) {
    return kelp::image::readPixelArgb(dynamic_cast<const kelp::image::ImageBitmap*>(&image), x, y);
}

} // namespace

TEST(ResourceFilters, MaskImageGivesTheAlpha) {
    Resources r;
    r.writeImages();
    // The reader lets the filter turn resource numbers into images.
    auto mask = nov::imagefilter::createFilter("MASK_FILTER", r.h.reader.get());
    mask->setParam(nov::imagefilter::MaskFilter::kImage, 0);
    ASSERT_TRUE(static_cast<nov::imagefilter::MaskFilter&>(*mask).image());
    FilterSequence s;
    // The sequence knows the filter by id 1, which setFilterParam uses below, and places it at
    // attribute 100.
    s.addFilter(mask, 1, 0, 100);
    auto result = s.prepare(opaqueWhite(6, 2));
    s.update(0, 0, 6, 2);
    // Column 0 lies in the mask's opaque left half and column 3 in its transparent right half;
    // column 5 is past the 4-pixel-wide mask.
    EXPECT_EQ(kelp::image::argbAlpha(pixelAt(*result, 0, 0)), 255);
    EXPECT_EQ(kelp::image::argbAlpha(pixelAt(*result, 3, 1)), 0);
    // Outside the mask the value applies (0 by default: transparent).
    EXPECT_EQ(kelp::image::argbAlpha(pixelAt(*result, 5, 0)), 0);
    // Moving the mask moves the alpha.
    s.setFilterParam(1, nov::imagefilter::MaskFilter::kX, 2);
    // The sequence is prepared again after the change, so the new offset is applied before update.
    result = s.prepare(opaqueWhite(6, 2));
    s.update(0, 0, 6, 2);
    // With the mask at x = 2 it covers columns 2 to 5, so column 0 is now outside it and column 2
    // takes the mask's first, opaque column.
    EXPECT_EQ(kelp::image::argbAlpha(pixelAt(*result, 0, 0)), 0);
    EXPECT_EQ(kelp::image::argbAlpha(pixelAt(*result, 2, 0)), 255);
    // -1 drops the image.
    mask->setParam(nov::imagefilter::MaskFilter::kImage, -1);
    EXPECT_FALSE(static_cast<nov::imagefilter::MaskFilter&>(*mask).image());
}

TEST(ResourceFilters, BlendAtFullRateShowsTheImageAlone) {
    Resources r;
    r.writeImages();
    auto blend = nov::imagefilter::createFilter("IMAGE_BLEND_FILTER", r.h.reader.get());
    blend->setParam(nov::imagefilter::ImageBlendFilter::kImage, 1);
    blend->setParam(nov::imagefilter::ImageBlendFilter::kRate, 255);
    FilterSequence s;
    s.addFilter(blend, 1, 0, 100);
    auto result = s.prepare(opaqueWhite(8, 8));
    // At full rate nothing of the source shows, so prepare hands back the cached overlay and fills
    // no buffer of its own.
    EXPECT_EQ(result, nov::getImageResource(r.h.reader.get(), 1)) << "the cached image itself";
    EXPECT_FALSE(s.outputBuffer());
    // Half rate over the union of both.
    s.setFilterParam(1, nov::imagefilter::ImageBlendFilter::kRate, 128);
    result = s.prepare(opaqueWhite(8, 8));
    ASSERT_TRUE(s.outputBuffer());
    s.update(0, 0, 8, 8);
    const Argb mixed = pixelAt(*result, 1, 1);
    // Pixel (1,1) lies inside the 4 x 2 overlay: red mixes white's 255 with the overlay's 0 at
    // about half, near 127, while blue is 255 in both images.
    EXPECT_NEAR(kelp::image::argbRed(mixed), 127, 2);
    EXPECT_NEAR(kelp::image::argbBlue(mixed), 255, 1);
}

TEST(ResourceFilters, RecordKeepsResourcesByName) {
    Resources r;
    r.writeImages();
    FilterSequence s;
    auto mask = nov::imagefilter::createFilter("MASK_FILTER", r.h.reader.get());
    // Parameter 0 is set to resource 2, the rule, which is why the written record must contain
    // that name.
    mask->setParam(0, 2);
    s.addFilter(mask, 3, 0, 100);
    kelp::io::ByteArrayOutputStream out;
    s.write(out, r.h.reader.get());
    const std::string bytes(out.view());
    EXPECT_NE(bytes.find("rule"), std::string::npos);
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    auto copy = FilterSequence::read(in, r.h.reader.get());
    ASSERT_TRUE(copy);
    // Attribute 100, where the mask was placed, reads back the resource number 2 after the round
    // trip.
    EXPECT_EQ(copy->getAttribute(100), 2.0);
    // A name the scenario does not know is a format error.
    std::string unknown = bytes;
    // The replacement has the same length as the name, so only the name changes and the rest of
    // the record keeps its layout.
    unknown.replace(unknown.find("rule"), 4, "rulx");
    kelp::io::MemoryInputStream unknownIn(unknown.data(), unknown.size());
    EXPECT_THROW(FilterSequence::read(unknownIn, r.h.reader.get()), kelp::io::IOFormatException);
}

TEST(ResourceFilters, GraphAreaHandsTheRuleToTheEffectorOnlyWhileItIsTheTarget) {
    Resources r;
    r.writeImages();
    auto shared = std::make_shared<nov::ImageEffector>(8, 8);
    nov::ImageEffector& effector = *shared;
    auto graph = kelp::imagecompo::makeComponent<nov::GraphArea>(r.h.reader.get(), shared);
    graph->setSizeAndPosition(8, 8, 0, 0);
    graph->setVisible(true);
    // The graph area is not yet the effector's target, so the rule is not passed on.
    graph->setRuleImage(2, 0);
    EXPECT_FALSE(effector.hasRuleImage()) << "not the target";
    ASSERT_TRUE(effector.setTarget(graph.get()));
    graph->setRuleImage(-1, 0);
    EXPECT_FALSE(effector.hasRuleImage());
    // Softness 16 travels with the rule and is read back from the effector.
    graph->setRuleImage(2, 16);
    EXPECT_TRUE(effector.hasRuleImage());
    EXPECT_EQ(effector.getSoftness(), 16);
    // The 24-bit rule became an 8-bit mask of its size.
    ASSERT_TRUE(effector.maskImage());
    EXPECT_EQ(effector.maskImage()->width, 4);
    EXPECT_EQ(effector.maskImage()->height, 1);
    // Releases the effector, which would otherwise still hold this area as its target when the
    // test ends.
    graph->detachFromEffector();
}

TEST(ResourceFilters, TheChainsBoundsCountTheImagesItsFiltersBring) {
    // Over an 8 x 8 picture a chain may fill pictures of 262,144 pixels; the 600 x 500 backdrop
    // (300,000) a blend brings lets it fill twice that.
    Resources r;
    r.writeImages();
    r.writeBackdrop();
    const nov::QelReader* reader = r.h.reader.get();
    auto backdrop = nov::getImageResource(reader, 3);
    ASSERT_TRUE(backdrop);
    auto blend = nov::imagefilter::createFilter("IMAGE_BLEND_FILTER", reader);
    blend->setParam(nov::imagefilter::ImageBlendFilter::kImage, 3);
    blend->setParam(nov::imagefilter::ImageBlendFilter::kRate, 128);
    auto blur = nov::imagefilter::createFilter("BOX_BLUR_FILTER", reader);
    blur->setParam(nov::imagefilter::BoxBlurFilter::kWidth, 2);
    blur->setParam(nov::imagefilter::BoxBlurFilter::kHeight, 2);
    FilterSequence s;
    s.addFilter(blend, 1, 0, 100);
    // The blur sits at attribute 102, after the blend at 100, so it blurs the blended result.
    s.addFilter(blur, 2, 0, 102);
    auto result = s.prepare(opaqueWhite(8, 8));
    ASSERT_TRUE(s.outputBuffer());
    // The blend spans the 600 x 500 backdrop and a blur of 2 widens each side by 2, giving 604 x
    // 504 = 304,416 pixels, more than 262,144 but within the backdrop's 600,000.
    EXPECT_EQ(result->width, 604);
    EXPECT_EQ(result->height, 504);
    // The origin -2 covers the margin the blur adds to the left and top.
    s.update(-2, -2, 604, 504);
    // Where only the backdrop lies, it shows at the blend's rate.
    EXPECT_NEAR(kelp::image::argbAlpha(at(*result, 300, 300)), 128, 1);
    EXPECT_EQ(kelp::image::argbGreen(at(*result, 300, 300)), 0xc0);

    // Filters before a replacement never run: seventeen tints, then the backdrop alone, then
    // one tint, which is all that runs.
    auto tint = [&] {
        auto f = nov::imagefilter::createFilter("COLOR_OVERLAY_FILTER", reader);
        f->setParam(nov::imagefilter::ColorOverlayFilter::kRed, 255);
        f->setParam(nov::imagefilter::ColorOverlayFilter::kOpacity, 96);
        return f;
    };
    FilterSequence replaced;
    for (int32_t id = 1; id <= 17; ++id) {
        // getAttributeEnd places each filter after all earlier ones, so ids 1 to 17 run in order.
        replaced.addFilter(tint(), id, 0, replaced.getAttributeEnd());
    }
    auto alone = nov::imagefilter::createFilter("IMAGE_BLEND_FILTER", reader);
    alone->setParam(nov::imagefilter::ImageBlendFilter::kImage, 3);
    alone->setParam(nov::imagefilter::ImageBlendFilter::kRate, 255);
    replaced.addFilter(alone, 18, 0, replaced.getAttributeEnd());
    replaced.addFilter(tint(), 19, 0, replaced.getAttributeEnd());
    result = replaced.prepare(opaqueWhite(8, 8));
    ASSERT_TRUE(replaced.outputBuffer());
    replaced.update(0, 0, 600, 500);
    FilterSequence once;
    once.addFilter(tint(), 1, 0, 100);
    // The reference applies one tint directly to the backdrop; the replaced chain must match it at
    // the centre pixel.
    auto expected = once.prepare(backdrop);
    once.update(0, 0, 600, 500);
    EXPECT_EQ(at(*result, 300, 300), at(*expected, 300, 300));
    // Shows that the tint changed the pixel, so the previous equality is not the untouched
    // backdrop.
    EXPECT_NE(at(*result, 300, 300), at(*backdrop, 300, 300));
}
