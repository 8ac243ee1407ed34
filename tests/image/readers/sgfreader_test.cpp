/*
 * Checks the SGF container reader through its file and resource entry points and through
 * createImageFromSgfRecord on a lone record. The fixture's load writes each container both to a
 * scratch file and into a MapModule, loads image n both ways, and requires the two results to
 * agree before returning one of them. Cases start from records built by the SGF writer, then
 * change one field to check format mapping, span-coded records, record numbering, malformed
 * records and tables, truncation at every byte, and resource lookup.
 */
#include "fixtures/iarwriter.h"
#include "fixtures/lzencoder.h"
#include "fixtures/sgfwriter.h"
#include "image/lzdecoder.h"
#include "image/sgfreader.h"
#include "readertestutil.h"
#include "support/image/testimages.h"
#include "support/scratchdir.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using kelp::image::Image;
using readertest::randomBytes;
using readertest::tightRows;

class SgfReaderTest : public ::testing::Test {
protected:
    // Loads from a file and from a resource; both forms must agree. Returns the file form.
    std::unique_ptr<Image> load(const std::string& container, int32_t n) {
        // Every call reuses the file name "c.sgf" and the resource name "IMAGES", so each load
        // sees only the container passed in that call.
        const std::string path = dir.write("c.sgf", container);
        module.set("SGF", "IMAGES", container);
        std::unique_ptr<Image> fromFile = kelp::image::loadSgf(path, n);
        std::unique_ptr<Image> fromResource =
            kelp::image::loadSgfFromResource("IMAGES", &module, n);
        // Both forms must fail together or succeed together; a mismatch is reported but load still
        // returns the file form.
        EXPECT_EQ(fromFile == nullptr, fromResource == nullptr) << "image " << n;
        if (fromFile && fromResource) {
            EXPECT_EQ(fromFile->pixelFormat(), fromResource->pixelFormat());
            EXPECT_EQ(fromFile->width, fromResource->width);
            EXPECT_EQ(fromFile->height, fromResource->height);
            // Pixel rows are compared only when the loaded image is a bitmap.
            if (fromFile->isBitmap()) {
                EXPECT_EQ(tightRows(*fromFile), tightRows(*fromResource));
            }
        }
        return fromFile;
    }
    // Wraps a single record in a container, where it becomes image 0.
    static std::string one(const SgfRecordSpec& record) {
        SgfWriter w;
        w.add(record);
        return w.build();
    }

    // Shared by every load call in one test, so later calls overwrite earlier contents.
    quaven::test::ScratchDir dir;
    readertest::MapModule module;
};

TEST_F(SgfReaderTest, TypesRawAndCompressed) {
    struct Case {
        const char* name;
        uint16_t type, bpp;
        uint32_t indexed;
        int32_t format;
    };
    // Type and bytes per pixel select the pixel format; "indexed" has the same type and size as
    // "single" and differs only in the indexed field.
    const Case cases[] = {
        {"rgb", 2, 3, 0, kelp::image::PixelFormatBRGB},
        {"argb", 6, 4, 0, kelp::image::PixelFormatBARGB},
        {"single", 2, 1, 0, kelp::image::PixelFormatBS},
        {"indexed", 2, 1, 7, kelp::image::PixelFormatBI},
    };
    for (const Case& c : cases) {
        // 0xFFFFFFFD has every bit set except bit 1, so each layout is also read with unrelated
        // flag bits on.
        for (uint32_t flags : {0u, 1u, 2u, 3u, 0xFFFFFFFDu}) {
            SCOPED_TRACE(testing::Message() << c.name << " flags " << flags);
            // Builds five rows of 5 * bpp bytes: two random rows, those two again, then the first
            // row, e.g. 25 * 3 = 75 bytes for rgb.
            std::string tight = randomBytes(size_t(5) * c.bpp * 2, c.type);
            tight += tight + tight.substr(0, size_t(5) * c.bpp);
            SgfRecordSpec r = sgfBitmap(c.type, c.bpp, 5, 5, tight);
            r.indexed = c.indexed;
            r.flags = flags;
            r.originX = -7;
            r.originY = 9;
            // The loaded pitch must match the record's while tightRows must still equal the tight
            // rows, so any extra bytes per row never appear in the pixels.
            r.padding = "pad";
            auto loaded = load(one(r), 0);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->pixelFormat(), c.format);
            EXPECT_EQ(loaded->originX, -7);
            EXPECT_EQ(loaded->originY, 9);
            EXPECT_EQ(loaded->pitch(), r.pitch);
            EXPECT_EQ(tightRows(*loaded), tight);
            if (c.format == kelp::image::PixelFormatBI) {
                for (auto entry : static_cast<const kelp::image::ImageBI&>(*loaded).palette) {
                    EXPECT_EQ(entry, 0u);
                }
            }
        }
    }
}

TEST_F(SgfReaderTest, SpanCodedRecords) {
    // 24 bytes: eight 3-byte pixels or six 4-byte ones.
    const std::string px = randomBytes(24, 3);
    SgfRecordSpec rgb;
    rgb.type = 1;
    rgb.bytesPerPixel = 3;
    rgb.width = 4;
    rgb.height = 2;
    // In row 0 the span begins after 1 pixel and holds 3 pixels (9 bytes), reaching x = 4, the
    // full width; this is why the width-3 variant below must fail.
    rgb.pixels = iarSpanBlockRgb({{{1, px.substr(0, 9)}}, {{0, px.substr(9, 6)}}});
    SgfRecordSpec argb = rgb;
    argb.type = 5;
    argb.bytesPerPixel = 4;
    // Row 0's second entry carries 12 bytes, three 4-byte pixels; row 1 has no spans.
    argb.pixels = iarSpanBlockArgb({{{1, 0, ""}, {3, 4, px.substr(0, 12)}}, {}});
    for (uint32_t flags : {0u, 2u}) {
        rgb.flags = argb.flags = flags;
        auto a = load(one(rgb), 0);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->pixelFormat(), kelp::image::PixelFormatCRGB);
        auto b = load(one(argb), 0);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->pixelFormat(), kelp::image::PixelFormatCARGB);
    }
    SgfRecordSpec wide = rgb;
    wide.width = 3;
    EXPECT_FALSE(load(one(wide), 0)) << "spans past the width";
    SgfRecordSpec cut = argb;
    // Dropping the last byte leaves the run data one byte short of what the spans require.
    cut.pixels.resize(cut.pixels.size() - 1);
    EXPECT_FALSE(load(one(cut), 0)) << "run data past the block";
}

TEST_F(SgfReaderTest, TypeTableAndNumbers) {
    SgfWriter w;
    for (int i = 0; i < 3; ++i) {
        w.add(sgfBitmap(2, 3, 2, 2, randomBytes(12, uint64_t(i))));
    }
    const std::string container = w.build();
    // Each record returns its own seeded bytes, so record n is the n-th one added.
    for (int n = 0; n < 3; ++n) {
        auto loaded = load(container, n);
        ASSERT_TRUE(loaded) << n;
        EXPECT_EQ(tightRows(*loaded), randomBytes(12, uint64_t(n)));
    }
    // 3 is one past the last record; -1 and the largest int32 are out of range too.
    EXPECT_FALSE(load(container, 3));
    EXPECT_FALSE(load(container, -1));
    EXPECT_FALSE(load(container, 0x7FFFFFFF));

    struct Case {
        const char* name;
        uint16_t type, bpp;
    };
    // Type and size pairs outside the known table; type 2 is accepted with 3 or 1 bytes per pixel
    // but refused with 4.
    const Case unknown[] = {{"type 2, 4 bytes", 2, 4}, {"type 6, 3 bytes", 6, 3},
                            {"type 1, 4 bytes", 1, 4}, {"type 5, 3 bytes", 5, 3},
                            {"type 3", 3, 3},          {"type 6, 1 byte", 6, 1}};
    for (const Case& c : unknown) {
        SgfRecordSpec r = sgfBitmap(2, 3, 1, 1, "abc");
        r.type = c.type;
        r.bytesPerPixel = c.bpp;
        EXPECT_FALSE(load(one(r), 0)) << c.name;
    }
    // A 0 x 0 bitmap has no pixels, and a decoded size of 0 is refused.
    SgfRecordSpec empty = sgfBitmap(2, 3, 0, 0, "");
    ASSERT_EQ(empty.pixels.size(), 0u);
    EXPECT_FALSE(load(one(empty), 0)) << "decoded size 0";
    SgfWriter bad;
    // Any magic other than the writer's default makes the whole container unreadable.
    bad.magic = "SGF1";
    bad.add(sgfBitmap(2, 3, 1, 1, "abc"));
    EXPECT_FALSE(load(bad.build(), 0));
}

// Records that do not fit their bytes or their image give null; each case breaks one thing
// of a valid record.
TEST_F(SgfReaderTest, MalformedRecordsGiveNull) {
    // Rows of 3 * 3 = 9 bytes laid out with pitch 12; each case below breaks exactly one property
    // of this record.
    const SgfRecordSpec valid = sgfBitmap(2, 3, 3, 2, randomBytes(18, 5)); // pitch 12
    struct Case {
        const char* name;
        std::function<void(SgfRecordSpec&)> change;
    };
    // Copied so that the lambdas capturing by reference see a value that outlives the case table.
    const std::string pixels = valid.pixels;
    const Case cases[] = {
        {"raw data shorter than decoded",
         [&](SgfRecordSpec& r) {
             r.stored = pixels.substr(0, pixels.size() - 1);
             r.decodedSize = uint32_t(pixels.size());
         }},
        {"lz data one byte short",
         [&](SgfRecordSpec& r) {
             // These cases pair flags 2 with compressLz output as the compressed form.
             r.flags = 2;
             r.stored = compressLz(pixels.substr(1));
             r.decodedSize = uint32_t(pixels.size());
         }},
        {"lz data one byte long",
         [&](SgfRecordSpec& r) {
             r.flags = 2;
             // decodedSize keeps the valid record's value, so the stream decodes to one byte more
             // than declared.
             r.stored = compressLz(pixels + "x");
         }},
        {"lz stream cut",
         [&](SgfRecordSpec& r) {
             r.flags = 2;
             const std::string s = compressLz(pixels);
             // Cutting two bytes removes the end of the stream.
             r.stored = s.substr(0, s.size() - 2);
         }},
        {"pitch below the row", [](SgfRecordSpec& r) { r.pitch = 8; }},
        {"pitch 0", [](SgfRecordSpec& r) { r.pitch = 0; }},
        {"negative pitch", [](SgfRecordSpec& r) { r.pitch = -12; }},
        {"rows past the block", [](SgfRecordSpec& r) { r.pitch = 16; }},
        {"height past the block", [](SgfRecordSpec& r) { r.height = 3; }},
        {"width 0x20000", [](SgfRecordSpec& r) { r.width = 0x20000; }},
        {"negative width", [](SgfRecordSpec& r) { r.width = 0xFFFFFFFF; }},
        {"area",
         [](SgfRecordSpec& r) {
             // 0x1000 * 0x1000 = 16,777,216 pixels, refused by area even though each side alone is
             // smaller than the refused width 0x20000.
             r.width = 0x1000;
             r.height = 0x1000;
         }},
        {"origin", [](SgfRecordSpec& r) { r.originX = 0x40001; }},
        {"decoded size cap",
         [](SgfRecordSpec& r) {
             // 0x4000000 is 64 MiB of declared decoded output.
             r.decodedSize = 0x4000000;
             r.flags = 2;
         }},
        {"lz block larger than its bytes can decode to",
         [&](SgfRecordSpec& r) {
             r.flags = 2;
             const std::string s = compressLz(pixels);
             r.stored = s;
             // One byte more than s.size() stored bytes can decode to, so the reader must refuse
             // it before decoding.
             r.decodedSize = uint32_t(s.size() * kelp::image::kLzMaxExpansion + 1);
         }},
        {"stored size past the file", [](SgfRecordSpec& r) { r.storedSize = 1000; }},
        {"data offset past the file", [](SgfRecordSpec& r) { r.dataOffset = 1000; }},
        {"offset plus size wrapping 32 bits",
         [](SgfRecordSpec& r) {
             // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would fall inside the file if the
             // sum were not widened.
             r.dataOffset = 0xFFFFFFF0;
             r.storedSize = 0x20;
         }},
    };
    ASSERT_TRUE(load(one(valid), 0));
    for (const Case& c : cases) {
        SgfRecordSpec r = valid;
        c.change(r);
        EXPECT_FALSE(load(one(r), 0)) << c.name;
    }
    // Bad table entries and counts.
    {
        SgfWriter w;
        w.add(valid);
        // Overrides the writer's record table entry with an offset outside the file.
        w.offsets = {1000};
        EXPECT_FALSE(load(w.build(), 0)) << "record offset past the file";
        w.offsets = {0xFFFFFFFF};
        EXPECT_FALSE(load(w.build(), 0)) << "record offset near 2^32";
    }
    {
        SgfWriter w;
        w.add(valid);
        // With 2^30 records the table claims far more entries than the file holds; both image 0
        // and image 5 must fail.
        w.count = 0x40000000;
        EXPECT_FALSE(load(w.build(), 5)) << "table entry past the file";
        EXPECT_FALSE(load(w.build(), 0)) << "records counted from past the file";
    }
    const std::string container = one(valid);
    // Every proper prefix, including the empty one, must fail.
    for (size_t n = 0; n < container.size(); ++n) {
        EXPECT_FALSE(load(container.substr(0, n), 0)) << "cut at " << n;
    }
    // Rows may be longer than width * bytes per pixel and the block may hold more.
    SgfRecordSpec roomy = valid;
    // Pitch 13 still leaves room for two 9-byte rows within the block, and the 4 extra bytes are
    // ignored.
    roomy.pitch = 13;
    roomy.pixels += "tail";
    EXPECT_TRUE(load(one(roomy), 0));
}

// createImageFromSgfRecord reads nothing past the bytes it is given.
TEST(SgfRecord, ReadsOnlyTheGivenBytes) {
    const SgfRecordSpec valid = sgfBitmap(6, 4, 3, 3, randomBytes(36, 8));
    const std::string record = valid.encode();
    // The buffer ends at a guard page, so reading past byte n faults; only the full record may
    // produce an image.
    for (size_t n = 0; n <= record.size(); ++n) {
        imagetest::GuardedBuffer buffer(n);
        if (n != 0) {
            std::memcpy(buffer.data(), record.data(), n);
        }
        auto image = kelp::image::createImageFromSgfRecord(buffer.data(), n);
        EXPECT_EQ(image != nullptr, n == record.size()) << n;
    }
    // A null pointer with a nonzero size gives null.
    EXPECT_FALSE(kelp::image::createImageFromSgfRecord(nullptr, 100));
}

TEST_F(SgfReaderTest, ResourceLookup) {
    module.set("SGF", "GOOD", one(sgfBitmap(2, 3, 1, 1, "abc")));
    // Stored under type IAR, so an SGF lookup by this name finds nothing.
    module.set("IAR", "WRONGTYPE", one(sgfBitmap(2, 3, 1, 1, "abc")));
    EXPECT_TRUE(kelp::image::loadSgfFromResource("GOOD", &module, 0));
    EXPECT_FALSE(kelp::image::loadSgfFromResource("WRONGTYPE", &module, 0));
    EXPECT_FALSE(kelp::image::loadSgfFromResource("MISSING", &module, 0));
    // A null module gives null.
    EXPECT_FALSE(kelp::image::loadSgfFromResource("NO_SUCH_IMAGE", nullptr, 0));
    EXPECT_FALSE(kelp::image::loadSgf(dir.file("missing.sgf"), 0));
}

} // namespace
