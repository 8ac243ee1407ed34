/*
 * Checks the image model: the bitmap factories (pitch, row order, zeroed pixels, refusal of bad or
 * wrapping sizes), the virtual queries of each image class, palettes, cropping and clipping,
 * cloning, extra-record and memory-block ownership, the aligned and page-guarded allocators, and
 * Rect union. An image built directly on a buffer takes its block out of the ImageMemoryHolder
 * passed in. An empty holder leaves it without a block.
 */
#include "imagemodel/image.h"
#include "support/image/testimages.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace kelp::image;

namespace {

TEST(ImageFactories, PitchesAndAddresses) {
    struct Case {
        const char* name;
        std::unique_ptr<ImageBitmap> image;
        int32_t pitch;
        int32_t firstRowOffset; // pixelAddress(0, 0) - memory block
    };
    // BS and BI pad 5-byte rows to 8. BRGB pads 15-byte rows to the given alignment (16 for 4 and
    // 8, 15 for 1). A bottom-up image gets a negative pitch with row 0 at the last row of the
    // block, so 5x3 with alignment 1 has pitch -15 and offset 2*15 = 30.
    Case cases[] = {
        {"BS 5x2", newImageBS(5, 2), 8, 0},
        {"BS 8x2", newImageBS(8, 2), 8, 0},
        {"BI 5x2", newImageBI(5, 2), 8, 0},
        {"BRGB align 4", newImageBRGB(5, 2, 4, false), 16, 0},
        {"BRGB align 1", newImageBRGB(5, 2, 1, false), 15, 0},
        {"BRGB align 8", newImageBRGB(5, 2, 8, false), 16, 0},
        {"BRGB bottom-up", newImageBRGB(5, 2, 4, true), -16, 16},
        {"BRGB bottom-up 3 rows", newImageBRGB(5, 3, 1, true), -15, 30},
        {"BARGB", newImageBARGB(5, 2, true), 20, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.image, nullptr);
        EXPECT_EQ(c.image->pitch(), c.pitch);
        EXPECT_EQ(c.image->pixelAddress(0, 0) - c.image->memoryBlock(), c.firstRowOffset);
        // Two pixels right and one row down is 2*bpp + pitch away, which runs backwards in memory
        // for a bottom-up image.
        EXPECT_EQ(c.image->pixelAddress(2, 1) - c.image->pixelAddress(0, 0),
                  2 * c.image->bytesPerPixel() + c.pitch);
        EXPECT_EQ(c.image->originX, 0);
        EXPECT_EQ(c.image->originY, 0);
        EXPECT_EQ(c.image->clipRect(), (Rect{0, 0, c.image->width, c.image->height}));
        for (int32_t y = 0; y < c.image->height; ++y) {
            const uint8_t* row = c.image->pixelAddress(0, y);
            // Only the width*bpp bytes of each row must be zero; row padding is not checked.
            for (int32_t i = 0; i < c.image->width * c.image->bytesPerPixel(); ++i) {
                ASSERT_EQ(row[i], 0) << "row " << y << " byte " << i;
            }
        }
    }
}

TEST(ImageFactories, BadSizesGiveNull) {
    EXPECT_EQ(newImageBS(-1, 2), nullptr);
    EXPECT_EQ(newImageBS(2, -1), nullptr);
    EXPECT_EQ(newImageBI(-5, 5), nullptr);
    EXPECT_EQ(newImageBRGB(-1, 1, 4, false), nullptr);
    EXPECT_EQ(newImageBRGB(1, -1, 4, true), nullptr);
    EXPECT_EQ(newImageBRGB(5, 2, 0, false), nullptr);
    EXPECT_EQ(newImageBARGB(-1, 1, true), nullptr);
    // Sizes whose int32 products wrap to small or negative values.
    EXPECT_EQ(newImageBARGB(0x40000001, 4, true), nullptr); // pitch wraps to 4
    // 0x55555556*3 is 2^32+2 and would leave a 2-byte row in 32 bits.
    EXPECT_EQ(newImageBRGB(0x55555556, 1, 1, false), nullptr);
    EXPECT_EQ(newImageBS(65536, 65537), nullptr);           // 2^32 + 2^16 bytes
    EXPECT_EQ(newImageBARGB(20000, 20000, false), nullptr); // 1.6 GB, over the cap
    EXPECT_EQ(newImageBRGB(0x7FFFFFFF, 1, 4, false), nullptr);
    // Empty images are fine.
    auto empty = newImageBRGB(0, 7, 4, true);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->height, 7);
    EXPECT_NE(newImageBS(0, 0), nullptr);
}

// A block that a dirty image just gave back is likely to be handed out again: the new image
// must not show its bytes, whichever build this is and whatever the flag says.
TEST(ImageFactories, ArgbImagesStartTransparentBlackEvenWithoutTheFlag) {
    // The dirty image is destroyed at the end of its inner scope, right before a fresh one of the
    // same size is made. Four rounds repeat this for each value of the third argument.
    for (const bool zeroFill : {false, true}) {
        for (int round = 0; round < 4; ++round) {
            {
                auto dirty = newImageBARGB(37, 11, true);
                ASSERT_NE(dirty, nullptr);
                std::memset(dirty->pixelAddress(0, 0), 0xA5, size_t(37) * 4 * 11);
            }
            auto fresh = newImageBARGB(37, 11, zeroFill);
            ASSERT_NE(fresh, nullptr);
            for (int y = 0; y < 11; ++y) {
                const uint8_t* row = fresh->pixelAddress(0, y);
                for (int i = 0; i < 37 * 4; ++i) {
                    ASSERT_EQ(row[i], 0) << "flag " << zeroFill << " row " << y << " byte " << i;
                }
            }
        }
    }
}

TEST(ImageClasses, VirtualOperations) {
    // All images share one stack buffer and an empty holder, so none of them gets a memory block.
    ImageMemoryHolder none;
    uint8_t pixels[64] = {};
    Image plain(none, pixels, 4, 4, 0, 0);
    ImageBitmap bitmap(none, pixels, 4, 2, 0, 0, 8, 2);
    ImageBRGB rgb(none, pixels, 4, 2, 0, 0, 12);
    ImageBARGB argb(none, pixels, 4, 2, 0, 0, 16);
    ImageBI indexed(none, pixels, 4, 2, 0, 0, 4, 1, nullptr, 0);
    ImageBS single(none, pixels, 4, 2, 0, 0, 4);
    ImageCRGB spans(none, pixels, 4, 2, 0, 0);
    ImageCARGB alphaSpans(none, pixels, 4, 2, 0, 0);
    struct Case {
        const char* name;
        const Image& image;
        int32_t format, flags;
        bool bitmap;
        int32_t bpp, pitch;
        ptrdiff_t address31; // pixelAddress(3, 1) - pixels, or -1 for null
    };
    // For bitmaps, address31 is 3*bpp + pitch, for example 3*4 + 16 = 28 for BARGB and 3*2 + 8 =
    // 14 for the plain bitmap. Images that are not bitmaps report bpp and pitch 0 and a null
    // address.
    const Case cases[] = {
        {"Image", plain, -1, 0, false, 0, 0, -1}, {"ImageBitmap", bitmap, -1, 0, true, 2, 8, 14},
        {"BRGB", rgb, 0, 1, true, 3, 12, 21},     {"BARGB", argb, 1, 3, true, 4, 16, 28},
        {"BI", indexed, 2, 0, true, 1, 4, 7},     {"BS", single, 3, 0, true, 1, 4, 7},
        {"CRGB", spans, 4, 0, false, 0, 0, -1},   {"CARGB", alphaSpans, 5, 0, false, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.image.pixelFormat(), c.format);
        EXPECT_EQ(c.image.channelFlags(), c.flags);
        EXPECT_EQ(c.image.isBitmap(), c.bitmap);
        EXPECT_EQ(c.image.bytesPerPixel(), c.bpp);
        EXPECT_EQ(c.image.pitch(), c.pitch);
        if (c.address31 < 0) {
            EXPECT_EQ(c.image.pixelAddress(3, 1), nullptr);
        } else {
            EXPECT_EQ(c.image.pixelAddress(3, 1) - pixels, c.address31);
        }
    }
    // These kinds give no clone; the ImageClone tests show that BRGB, BARGB and BS do clone.
    EXPECT_EQ(plain.cloneBitmap(), nullptr);
    EXPECT_EQ(bitmap.cloneBitmap(), nullptr);
    EXPECT_EQ(indexed.cloneBitmap(), nullptr);
    EXPECT_EQ(spans.cloneBitmap(), nullptr);
    EXPECT_EQ(alphaSpans.cloneBitmap(), nullptr);
    // crop of images that are not bitmaps does nothing
    spans.crop(Rect{1, 1, 1, 1});
    EXPECT_EQ(spans.width, 4);
    EXPECT_EQ(spans.pixels, pixels);
}

TEST(ImageClasses, ClipStartsAsWholeImageWhateverTheOrigin) {
    ImageMemoryHolder none;
    uint8_t pixels[3 * 5 * 7] = {};
    ImageBRGB image(none, pixels, 5, 7, -12, 30, 15);
    // The origin (-12, 30) does not move the clip, which starts at (0, 0) in image coordinates.
    EXPECT_EQ(image.clipRect(), (Rect{0, 0, 5, 7}));
    EXPECT_EQ(image.originX, -12);
    EXPECT_EQ(image.originY, 30);
    EXPECT_EQ(image.memoryBlock(), nullptr);
    EXPECT_EQ(image.extraRecord(), nullptr);
}

TEST(ImageClasses, PaletteIsCutToItsCountAndOpaque) {
    std::vector<uint8_t> bytes(300 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = uint8_t(i * 7 + 1);
    }
    ImageMemoryHolder none;
    uint8_t pixel = 0;
    // Each entry takes bytes 0..2 of its four-byte group with alpha forced to 255, ignoring byte
    // 3. A count of 300 still fills only entries 0..255.
    ImageBI big(none, &pixel, 1, 1, 0, 0, 4, 1, bytes.data(), 300);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* g = &bytes[size_t(i) * 4];
        ASSERT_EQ(big.palette[i], makeArgb(255, g[0], g[1], g[2])) << "entry " << i;
    }
    // A count of 3 fills three entries and leaves the rest 0. A null table or a negative count
    // leaves every entry 0.
    ImageBI small(none, &pixel, 1, 1, 0, 0, 4, 1, bytes.data(), 3);
    for (int i = 0; i < 256; ++i) {
        if (i < 3) {
            EXPECT_EQ(small.palette[i], big.palette[i]);
        } else {
            ASSERT_EQ(small.palette[i], 0u) << "entry " << i;
        }
    }
    ImageBI none1(none, &pixel, 1, 1, 0, 0, 4, 1, nullptr, 17);
    ImageBI negative(none, &pixel, 1, 1, 0, 0, 4, 1, bytes.data(), -4);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(none1.palette[i], 0u);
        ASSERT_EQ(negative.palette[i], 0u);
    }
}

TEST(ImageCrop, Cases) {
    struct Case {
        const char* name;
        Rect crop;
        Rect clipBefore;
        int32_t x0, y0, width, height; // expected; x0, y0 = old pixel of the new (0, 0)
        Rect clipAfter;
    };
    // The crop is cut to the 10x6 image. An empty result gives width and height 0, keeps pixels
    // and clears the clip; x0 = -1 marks that case. The clip keeps its coordinates and is cut to
    // the new size, so {3,2,7,4} after a 5x3 crop becomes {3,2,2,1}. The huge case must not wrap
    // into a non-empty area.
    const Case cases[] = {
        {"covering", {0, 0, 10, 6}, {0, 0, 10, 6}, 0, 0, 10, 6, {0, 0, 10, 6}},
        {"larger than the image", {-5, -5, 100, 100}, {1, 1, 3, 3}, 0, 0, 10, 6, {1, 1, 3, 3}},
        {"entirely outside", {20, 20, 5, 5}, {0, 0, 10, 6}, -1, -1, 0, 0, {0, 0, 0, 0}},
        {"left of the image", {-8, 0, 8, 6}, {0, 0, 10, 6}, -1, -1, 0, 0, {0, 0, 0, 0}},
        {"empty rectangle", {3, 3, 0, 2}, {0, 0, 10, 6}, -1, -1, 0, 0, {0, 0, 0, 0}},
        {"inner", {2, 1, 5, 3}, {0, 0, 10, 6}, 2, 1, 5, 3, {0, 0, 5, 3}},
        {"overhanging", {7, 4, 10, 10}, {0, 0, 10, 6}, 7, 4, 3, 2, {0, 0, 3, 2}},
        {"clip kept when inside", {2, 1, 5, 3}, {1, 1, 2, 1}, 2, 1, 5, 3, {1, 1, 2, 1}},
        {"clip partly outside", {2, 1, 5, 3}, {3, 2, 7, 4}, 2, 1, 5, 3, {3, 2, 2, 1}},
        {"huge values",
         {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX},
         {0, 0, 10, 6},
         -1,
         -1,
         0,
         0,
         {0, 0, 0, 0}},
    };
    for (bool bottomUp : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bottomUp ? " (bottom-up)" : ""));
            auto image = newImageBRGB(10, 6, 4, bottomUp);
            image->setClipRect(c.clipBefore);
            uint8_t* const before = image->pixels;
            const int32_t pitch = image->pitch();
            // The expected start is taken from the old layout before cropping, so bottom-up images
            // check the negative-pitch address too.
            uint8_t* expected = c.x0 < 0 ? before : image->pixelAddress(c.x0, c.y0);
            image->crop(c.crop);
            EXPECT_EQ(image->pixels, expected);
            EXPECT_EQ(image->width, c.width);
            EXPECT_EQ(image->height, c.height);
            // Pitch never changes: a crop only moves the pixel pointer and shrinks width and
            // height.
            EXPECT_EQ(image->pitch(), pitch);
            EXPECT_EQ(image->clipRect(), c.clipAfter);
        }
    }
}

TEST(ImageClone, KeepsPixelsOriginAndClip) {
    for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB, PixelFormatBS}) {
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(imagetest::formatName(format) + std::string(bottomUp ? " bottom-up" : ""));
            imagetest::CanaryImage source(format, 7, 5, 99, bottomUp);
            source->originX = -3;
            source->originY = 4;
            source->setClipRect(Rect{1, 1, 2, 2});
            source->setExtraRecord(std::make_unique<ImageExtraRecord>());
            auto clone = source->cloneBitmap();
            ASSERT_NE(clone, nullptr);
            EXPECT_EQ(clone->pixelFormat(), format);
            EXPECT_TRUE(imagetest::pixelsEqual(source.image(), *clone));
            EXPECT_EQ(clone->originX, -3);
            EXPECT_EQ(clone->originY, 4);
            // The clip and origin are copied, but the extra record is not.
            EXPECT_EQ(clone->clipRect(), (Rect{1, 1, 2, 2}));
            EXPECT_EQ(clone->extraRecord(), nullptr);
            EXPECT_NE(clone->memoryBlock(), nullptr);
            // Clones come out top-down with packed rows, except BS, whose 7-byte rows pad to 8 as
            // in the factory cases.
            const int32_t packed = 7 * imagetest::formatBytes(format);
            const int32_t expectedPitch = format == PixelFormatBS ? 8 : packed;
            EXPECT_EQ(clone->pitch(), expectedPitch); // top-down, as the factory makes it
        }
    }
}

TEST(ImageClone, OfACroppedImageCopiesTheCroppedArea) {
    auto image = imagetest::makeRandomImage(PixelFormatBARGB, 9, 9, 5);
    // The reference is a full copy taken before the crop. Clone row y must equal its row 3+y from
    // column 2: 4 pixels of 4 bytes, 16 bytes.
    auto reference = image->cloneBitmap();
    image->crop(Rect{2, 3, 4, 5});
    auto clone = image->cloneBitmap();
    ASSERT_EQ(clone->width, 4);
    ASSERT_EQ(clone->height, 5);
    for (int32_t y = 0; y < 5; ++y) {
        EXPECT_EQ(std::memcmp(clone->pixelAddress(0, y), reference->pixelAddress(2, 3 + y), 16), 0);
    }
}

TEST(ImageClasses, ExtraRecordIsOwnedAndReplaced) {
    auto image = newImageBS(2, 2);
    auto record = std::make_unique<ImageExtraRecord>();
    record->words = {1, 2, 3, 4, -5, 6, 7, 8};
    // setExtraRecord takes ownership. A second record replaces the first, and nullptr removes it.
    image->setExtraRecord(std::move(record));
    ASSERT_NE(image->extraRecord(), nullptr);
    EXPECT_EQ(image->extraRecord()->words[4], -5);
    auto second = std::make_unique<ImageExtraRecord>();
    second->words[0] = 42;
    image->setExtraRecord(std::move(second));
    EXPECT_EQ(image->extraRecord()->words[0], 42);
    image->setExtraRecord(nullptr);
    EXPECT_EQ(image->extraRecord(), nullptr);
}

TEST(ImageMemory, HolderOwnsExactlyOneBlock) {
    ImageMemoryHolder a;
    EXPECT_EQ(a.get(), nullptr);
    uint8_t* block = a.allocate(100);
    ASSERT_NE(block, nullptr);
    // The memset right after would expose a block that reset had freed.
    a.reset(block); // the same block: kept, not freed
    std::memset(block, 1, 100);
    // Move construction hands the block over and leaves a empty.
    ImageMemoryHolder b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), block);
    ImageMemoryHolder c;
    c.allocate(10);
    c = std::move(b); // frees c's own block
    EXPECT_EQ(c.get(), block);
    {
        ImageMemoryHolder taken(std::move(c));
        // Constructing the image takes the block out of taken, so the image frees it at the end of
        // the scope.
        ImageBS image(taken, block, 10, 10, 0, 0, 10);
        EXPECT_EQ(taken.get(), nullptr);
        EXPECT_EQ(image.memoryBlock(), block);
    } // the image frees the block
    // c was emptied by the move into taken, so it holds nothing afterwards.
    EXPECT_EQ(c.get(), nullptr);
}

TEST(ImageMemory, BlocksAreAligned) {
    // Every size, including 0, must give a non-null block on a 16-byte boundary.
    for (size_t size : {size_t(0), size_t(1), size_t(3), size_t(4096), size_t(100000)}) {
        ImageMemoryHolder holder;
        uint8_t* block = holder.allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    }
}

TEST(ImageMemoryDebug, BlockEndsAtAGuardPage) {
    for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(4095), size_t(4096), size_t(4097),
                        size_t(3 * 4096)}) {
        SCOPED_TRACE(size);
        uint8_t* block = allocateImageMemoryDebug(size);
        ASSERT_NE(block, nullptr);
        // A zero-size request still yields one writable byte. The block's end, block + usable,
        // lies exactly on a 4096-byte boundary.
        const size_t usable = size == 0 ? 1 : size;
        std::memset(block, 0xAB, usable);
        EXPECT_EQ(block[usable - 1], 0xAB);
        EXPECT_EQ((reinterpret_cast<uintptr_t>(block) + usable) % 4096, 0u);
        freeImageMemoryDebug(block);
    }
    // Freeing nullptr must be accepted.
    freeImageMemoryDebug(nullptr);
}

TEST(ImageMemoryDebugDeathTest, OverrunFaults) {
    // The threadsafe style runs each death statement in a freshly started child process. Writing
    // one byte past a 100-byte block, or one byte before a page-sized block, must kill it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            volatile uint8_t* block = allocateImageMemoryDebug(100);
            block[100] = 1;
        },
        "");
    EXPECT_DEATH(
        {
            volatile uint8_t* block = allocateImageMemoryDebug(4096);
            block[-1] = 1;
        },
        "");
}

TEST(RectUnion, Cases) {
    struct Case {
        Rect a, b, expected;
    };
    // Rect is {x, y, width, height}. An empty operand is skipped, two empty operands give b
    // unchanged, and otherwise the result is the bounding box: {-4,3,2,10} with {0,-1,3,2} spans x
    // -4..3 and y -1..13, giving {-4,-1,7,14}.
    const Case cases[] = {
        {{0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {5, 5, 0, 9}, {1, 2, 3, 4}},
        {{1, 2, -3, 4}, {5, 5, 2, -1}, {5, 5, 2, -1}}, // both empty: b
        {{0, 0, 2, 2}, {5, 6, 1, 1}, {0, 0, 6, 7}},
        {{-4, 3, 2, 10}, {0, -1, 3, 2}, {-4, -1, 7, 14}},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        // out is prefilled with 9s so every field must be written. setUnion is then run with its
        // own object as an operand.
        Rect out{9, 9, 9, 9};
        Rect::makeUnion(out, c.a, c.b);
        EXPECT_EQ(out, c.expected);
        Rect self = c.a;
        self.setUnion(self, c.b);
        EXPECT_EQ(self, c.expected);
    }
    // A zero or negative width or height makes a Rect empty.
    EXPECT_TRUE((Rect{0, 0, 0, 5}).isEmpty());
    EXPECT_TRUE((Rect{0, 0, 5, -1}).isEmpty());
    EXPECT_FALSE((Rect{-3, -3, 1, 1}).isEmpty());
}

} // namespace
