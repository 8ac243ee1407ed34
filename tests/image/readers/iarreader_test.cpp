/*
 * Tests the IAR archive reader through loadIar, loadIarFromResource and countIarImages, building
 * each archive in memory with the IarWriter fixture and changing single fields to reach each
 * check. The fixture's load helper stores every archive both as a scratch file and as a module
 * resource, loads image n from both and requires them to agree before returning the file result.
 * The tests cover version-dependent fields, bitmap kinds with raw and LZ blocks, palettes, row
 * pitch, image numbering, header limits, blocks that do not fit, span-coded images, where records
 * may lie, resource lookup and counting. A null result is the only failure signal these tests
 * check.
 */
#include "fixtures/iarwriter.h"
#include "fixtures/lzencoder.h"
#include "image/iarreader.h"
#include "imagemodel/spanrows.h"
#include "readertestutil.h"
#include "support/scratchdir.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using kelp::image::Image;
using kelp::image::ImageBI;
using readertest::randomBytes;
using readertest::tightRows;

// Loads image number n of an archive from a file and from a resource and checks that both
// forms agree; returns the file form.
class IarReaderTest : public ::testing::Test {
protected:
    // Each call overwrites "a.iar" in the scratch directory and the "IAR"/"ARCHIVE" resource, so
    // loops can reuse it. The attach flag goes to both loaders; VersionsAndExtensionValues shows
    // that true yields an extra record and false yields none.
    std::unique_ptr<Image> load(const std::string& archive, int32_t n, bool attach = false) {
        const std::string path = dir.write("a.iar", archive);
        module.set("IAR", "ARCHIVE", archive);
        std::unique_ptr<Image> fromFile = kelp::image::loadIar(path, n, attach);
        std::unique_ptr<Image> fromResource =
            kelp::image::loadIarFromResource("ARCHIVE", &module, n, attach);
        // The two loaders must agree on success or failure. These are EXPECT checks, so a mismatch
        // is reported but the file result is still returned to the caller.
        EXPECT_EQ(fromFile == nullptr, fromResource == nullptr) << "image " << n;
        if (fromFile && fromResource) {
            EXPECT_EQ(fromFile->pixelFormat(), fromResource->pixelFormat());
            EXPECT_EQ(fromFile->width, fromResource->width);
            EXPECT_EQ(fromFile->height, fromResource->height);
            EXPECT_EQ(fromFile->originX, fromResource->originX);
            EXPECT_EQ(fromFile->originY, fromResource->originY);
            // Pixel rows are compared only for images reporting isBitmap; other kinds are compared
            // by format, size and origin alone.
            if (fromFile->isBitmap()) {
                EXPECT_EQ(tightRows(*fromFile), tightRows(*fromResource));
            }
        }
        return fromFile;
    }

    // Defaults to version 4.2, the combination VersionsAndExtensionValues expects to report as
    // 4002, which is late enough for composed images.
    static std::string oneImage(IarImage image, uint16_t major = 4, uint16_t minor = 2) {
        IarWriter w;
        w.major = major;
        w.minor = minor;
        w.add(std::move(image));
        return w.build();
    }

    quaven::test::ScratchDir dir;
    readertest::MapModule module;
};

// The tight pixel bytes come from randomBytes(width*height*3, seed), so tests can rebuild the
// expected rows from the seed; for example rgbImage(2, 1, n) gives randomBytes(6, n). The size_t
// cast keeps the product from overflowing 32 bits for widths such as 0x1FFFF.
IarImage rgbImage(uint32_t width, uint32_t height, uint64_t seed) {
    return iarBitmap(iar::kRgb, width, height, randomBytes(size_t(width) * height * 3, seed));
}

// The expected number is major*1000+minor, except that minor 7 still expects 4002. Extension words
// ext32 are expected from 2000 on and ext16 from 4000 on; earlier versions must read them as zero.
TEST_F(IarReaderTest, VersionsAndExtensionValues) {
    struct Version {
        uint16_t major, minor;
        int number;
    };
    const Version versions[] = {{1, 0, 1000}, {2, 0, 2000}, {3, 0, 3000}, {4, 0, 4000},
                                {4, 1, 4001}, {4, 2, 4002}, {4, 7, 4002}};
    for (const Version& v : versions) {
        SCOPED_TRACE(v.number);
        IarWriter w;
        w.major = v.major;
        w.minor = v.minor;
        // Seeding with the version number gives each version different pixel data.
        const std::string tight = randomBytes(5 * 3 * 3, v.number);
        IarImage image = iarBitmap(iar::kRgb, 5, 3, tight);
        image.originX = -2;
        image.originY = 7;
        // The values reach both ends of the signed 32- and 16-bit ranges, so sign and width must
        // survive the round trip.
        image.ext32 = {1, -2, 3, 0x7FFFFFFF};
        image.ext16 = {-1, 2, 0x7FFF, -0x8000};
        w.add(image);
        IarCommands commands;
        // Image 1 is a composed image whose command stream draws image 0.
        commands.draw(0);
        w.add(iarDerived(iar::kComposed | iar::kRgb, 5, 3, 0, 0, commands.str()));
        const std::string archive = w.build();

        auto loaded = load(archive, 0, true);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->pixelFormat(), kelp::image::PixelFormatBRGB);
        EXPECT_EQ(tightRows(*loaded), tight);
        EXPECT_EQ(loaded->originX, -2);
        EXPECT_EQ(loaded->originY, 7);
        ASSERT_NE(loaded->extraRecord(), nullptr);
        // The record holds eight words: indices 0–3 hold ext32 and indices 4–7 hold ext16.
        const auto& words = loaded->extraRecord()->words;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(words[size_t(i)], v.number >= 2000 ? image.ext32[size_t(i)] : 0);
            EXPECT_EQ(words[size_t(i) + 4], v.number >= 4000 ? image.ext16[size_t(i)] : 0);
        }
        EXPECT_EQ(load(archive, 0, false)->extraRecord(), nullptr);
        // Composed images exist from version 4001.
        EXPECT_EQ(load(archive, 1) != nullptr, v.number >= 4001);
        // The count is 2 even for versions where image 1 itself fails to load.
        EXPECT_EQ(kelp::image::countIarImages(dir.file("a.iar")), 2);
    }
}

// Every bitmap kind is tried both raw (0) and LZ-compressed (1). Each kind must map to its pixel
// format, keep the writer's pitch, including for bottom-up storage, and clip to the whole image.
TEST_F(IarReaderTest, BitmapKindsRawAndCompressed) {
    struct Case {
        const char* name;
        uint16_t kind;
        int32_t format;
        bool bottomUp;
    };
    const Case cases[] = {
        {"indexed", iar::kIndexed, kelp::image::PixelFormatBI, false},
        {"single", iar::kSingle, kelp::image::PixelFormatBS, false},
        {"rgb", iar::kRgb, kelp::image::PixelFormatBRGB, false},
        {"rgb bottom-up", iar::kRgb, kelp::image::PixelFormatBRGB, true},
        {"argb", iar::kArgb, kelp::image::PixelFormatBARGB, false},
        {"argb bottom-up", iar::kArgb, kelp::image::PixelFormatBARGB, true},
    };
    for (const Case& c : cases) {
        for (int compression = 0; compression < 2; ++compression) {
            SCOPED_TRACE(std::string(c.name) + (compression ? " lz" : " raw"));
            const int bpp = iarBytesPerPixel(c.kind);
            // Repeats so that the compressed form uses matches too.
            std::string tight = randomBytes(size_t(7) * bpp * 2, compression + 1);
            // The first line makes 2 rows of 7 pixels. The second appends 2+2+1 more rows, giving
            // exactly 7 rows: 7*7*bpp bytes in all.
            tight += tight + tight + tight.substr(0, size_t(7) * bpp);
            IarImage image = iarBitmap(c.kind, 7, 7, tight, c.bottomUp);
            image.pixelCompression = uint8_t(compression);
            image.originX = 3;
            image.originY = -4;
            auto loaded = load(oneImage(image), 0);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->pixelFormat(), c.format);
            EXPECT_EQ(loaded->width, 7);
            EXPECT_EQ(loaded->height, 7);
            EXPECT_EQ(loaded->pitch(), image.pitch);
            EXPECT_EQ(loaded->clipRect(), (Rect{0, 0, 7, 7}));
            EXPECT_EQ(tightRows(*loaded), tight);
            // No palette block is written, so every entry of the indexed image's palette must stay
            // zero.
            if (c.format == kelp::image::PixelFormatBI) {
                const auto& bi = static_cast<const ImageBI&>(*loaded);
                for (auto entry : bi.palette) {
                    EXPECT_EQ(entry, 0u) << "no palette block: all entries 0";
                }
            }
        }
    }
}

// Palettes of 3, 256 and 300 entries are read raw and LZ-compressed. Only the first 256 entries
// reach the image. Entries past count stay zero. Each 4-byte stored entry becomes 0xFF000000 |
// b0<<16 | b1<<8 | b2: alpha is forced to 0xFF and the fourth byte is ignored.
TEST_F(IarReaderTest, Palettes) {
    const std::string tight = randomBytes(4 * 2, 5);
    for (int compression = 0; compression < 2; ++compression) {
        for (uint32_t count : {3u, 256u, 300u}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " lz " << compression);
            IarImage image = iarBitmap(iar::kIndexed, 4, 2, tight);
            image.flags |= iar::kPalette;
            // Seeding with count gives each palette size different bytes.
            image.palette = randomBytes(size_t(count) * 4, count);
            image.paletteCompression = uint8_t(compression);
            auto loaded = load(oneImage(image), 0);
            ASSERT_TRUE(loaded);
            ASSERT_EQ(loaded->pixelFormat(), kelp::image::PixelFormatBI);
            const auto& palette = static_cast<const ImageBI&>(*loaded).palette;
            for (uint32_t i = 0; i < 256; ++i) {
                if (i >= count) {
                    EXPECT_EQ(palette[i], 0u) << i;
                    continue;
                }
                const auto* p = reinterpret_cast<const uint8_t*>(image.palette.data()) + 4 * i;
                EXPECT_EQ(palette[i],
                          0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]))
                    << i;
            }
        }
    }
    // A palette with a 32-bit image is read and dropped.
    IarImage argb = iarBitmap(iar::kArgb, 2, 2, randomBytes(16, 9));
    argb.flags |= iar::kPalette;
    argb.palette = randomBytes(8, 1);
    auto loaded = load(oneImage(argb), 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixelFormat(), kelp::image::PixelFormatBARGB);
    EXPECT_EQ(tightRows(*loaded), randomBytes(16, 9));
}

// A 5-pixel RGB row has 15 bytes. The fixture pads this to a pitch of 16, and the reader accepts
// only that pitch or its negative. The decoded size must also be exactly 2*16 = 32 bytes.
TEST_F(IarReaderTest, RowCheck) {
    const std::string tight = randomBytes(5 * 3 * 2, 2);
    IarImage image = iarBitmap(iar::kRgb, 5, 2, tight);
    ASSERT_EQ(image.pitch, 16);
    EXPECT_TRUE(load(oneImage(image), 0));

    // Pitch 15 with 30 bytes is consistent with itself, yet it is still rejected.
    IarImage packed = image;
    packed.pitch = 15;
    packed.pixels.resize(30);
    EXPECT_FALSE(load(oneImage(packed), 0)) << "pitch 15";

    IarImage wide = image;
    wide.pitch = 20;
    wide.pixels.resize(40);
    EXPECT_FALSE(load(oneImage(wide), 0)) << "pitch 20";

    // Adding 4 bytes makes the decoded size 36 while the pitch stays 16.
    IarImage longer = image;
    longer.pixels += "xyzw";
    EXPECT_FALSE(load(oneImage(longer), 0)) << "decoded size 36";

    IarImage flipped = image;
    // The bytes are the same as image's; only the sign of the pitch changes.
    flipped.pitch = -16;
    auto loaded = load(oneImage(flipped), 0);
    ASSERT_TRUE(loaded);
    // Rows stored top-down read as bottom-up: the first stored row is the last image row.
    EXPECT_EQ(tightRows(*loaded), tight.substr(15) + tight.substr(0, 15));
}

TEST_F(IarReaderTest, ImageNumbers) {
    for (uint16_t major : {2, 3}) {
        IarWriter w;
        w.major = major;
        for (int i = 0; i < 3; ++i) {
            w.add(rgbImage(2, 1, uint64_t(i)));
        }
        w.slotCount = 5;
        const std::string archive = w.build();
        for (int n = 0; n < 3; ++n) {
            auto loaded = load(archive, n);
            ASSERT_TRUE(loaded) << n;
            EXPECT_EQ(tightRows(*loaded), randomBytes(6, uint64_t(n)));
        }
        EXPECT_FALSE(load(archive, 3)) << "n = N with K > N";
        EXPECT_FALSE(load(archive, -1));
        EXPECT_FALSE(load(archive, 0x7FFFFFFF));
        EXPECT_EQ(kelp::image::countIarImages(dir.file("a.iar")), 3);
    }
}

// Headers that fail validation; each case changes one thing of a valid archive.
TEST_F(IarReaderTest, InvalidHeadersGiveNull) {
    // Each lambda edits the writer, the image or both before the image is added. std::function
    // lets all cases share one table.
    struct Case {
        const char* name;
        std::function<void(IarWriter&, IarImage&)> change;
    };
    const Case cases[] = {
        {"magic", [](IarWriter& w, IarImage&) { w.magic = "iar!"; }},
        {"major 0", [](IarWriter& w, IarImage&) { w.major = 0; }},
        {"major 5", [](IarWriter& w, IarImage&) { w.major = 5; }},
        {"file header size 11", [](IarWriter& w, IarImage&) { w.headerSize = 11; }},
        {"index header size 19", [](IarWriter& w, IarImage&) { w.indexHeaderSize = 19; }},
        {"slot count", [](IarWriter& w, IarImage&) { w.slotCount = 0x40000001; }},
        {"image count above slots",
         [](IarWriter& w, IarImage&) {
             // Two images claimed in an index with a single slot.
             w.slotCount = 1;
             w.imageCount = 2;
         }},
        {"width 0x20000", [](IarWriter&, IarImage& i) { i.width = 0x20000; }},
        {"negative width", [](IarWriter&, IarImage& i) { i.width = 0xFFFFFFFB; }},
        {"height 0x20000", [](IarWriter&, IarImage& i) { i.height = 0x20000; }},
        {"area 0x1000000",
         [](IarWriter&, IarImage& i) {
             // Each side is under the 0x20000 width limit, but the area of 0x1000000 is over the
             // area limit.
             i.width = 0x1000;
             i.height = 0x1000;
         }},
        {"origin x below", [](IarWriter&, IarImage& i) { i.originX = -0x20001; }},
        {"origin y above", [](IarWriter&, IarImage& i) { i.originY = 0x40001; }},
        {"pixel decoded size", [](IarWriter&, IarImage& i) { i.pixelDecodedSize = 0x4000000; }},
        {"pixel stored size", [](IarWriter&, IarImage& i) { i.pixelStoredSize = 0x4000000; }},
        {"pixel compression 2", [](IarWriter&, IarImage& i) { i.pixelCompression = 2; }},
        {"no channel flags", [](IarWriter&, IarImage& i) { i.flags = 0x0100; }},
        {"palette compression 2",
         [](IarWriter&, IarImage& i) {
             // A palette compression value of 2 is rejected in the same way pixel compression 2
             // is.
             i.flags |= iar::kPalette;
             i.palette = "abcd";
             i.paletteCompression = 2;
         }},
        {"palette count 1025",
         [](IarWriter&, IarImage& i) {
             i.flags |= iar::kPalette;
             i.palette = std::string(1025 * 4, 'p');
         }},
        {"palette size not count * 4",
         [](IarWriter&, IarImage& i) {
             i.flags |= iar::kPalette;
             i.palette = "abcdefgh";
             i.paletteCount = 3;
         }},
        // Palette sizes are checked even without a palette block.
        {"palette decoded size", [](IarWriter&, IarImage& i) { i.paletteDecodedSize = 0x100000; }},
        {"palette stored size", [](IarWriter&, IarImage& i) { i.paletteStoredSize = 0x100000; }},
        {"delta in version 1000",
         [](IarWriter& w, IarImage& i) {
             // Delta images are rejected in version 1000.
             w.major = 1;
             i.flags |= iar::kDelta;
         }},
        {"composed in version 4000",
         [](IarWriter& w, IarImage& i) {
             // Minor 0 makes this version 4000, one below the first version that allows composed
             // images.
             w.minor = 0;
             i.flags |= iar::kComposed;
         }},
        {"flag 0x2000", [](IarWriter&, IarImage& i) { i.flags |= 0x2000; }},
        {"flag 0x4000", [](IarWriter&, IarImage& i) { i.flags |= 0x4000; }},
        {"flag 0x2000 in version 4001",
         [](IarWriter& w, IarImage& i) {
             // Flag 0x2000 is rejected at 4001 as well as at the default 4002.
             w.minor = 1;
             i.flags |= 0x2000;
         }},
        {"kind 0x0003", [](IarWriter&, IarImage& i) { i.flags = 0x0003; }},
        {"kind 0x0101", [](IarWriter&, IarImage& i) { i.flags = 0x0101; }},
        {"kind 0x0004", [](IarWriter&, IarImage& i) { i.flags = 0x0004; }},
        {"offset beyond the file", [](IarWriter& w, IarImage&) { w.offsets = {1u << 20}; }},
        {"offset above 2^63", [](IarWriter& w, IarImage&) { w.offsets = {0x8000000000000010ull}; }},
    };
    // The unchanged archive loads.
    {
        // The unchanged archive must load, so each failure below comes from its one change.
        IarWriter w;
        IarImage image = rgbImage(3, 2, 1);
        w.add(image);
        ASSERT_TRUE(load(w.build(), 0));
    }
    for (const Case& c : cases) {
        IarWriter w;
        IarImage image = rgbImage(3, 2, 1);
        c.change(w, image);
        w.add(image);
        EXPECT_FALSE(load(w.build(), 0)) << c.name;
    }
    // The limits themselves are accepted.
    IarImage edge = rgbImage(3, 2, 1);
    edge.originX = -0x20000;
    edge.originY = 0x40000;
    EXPECT_TRUE(load(oneImage(edge), 0));
    // A width of 0x1FFFF is one below the rejected 0x20000. With height 1 it also stays inside the
    // area limit.
    EXPECT_TRUE(load(oneImage(rgbImage(0x1FFFF, 1, 3)), 0));
}

// Blocks whose sizes do not fit what they must hold.
TEST_F(IarReaderTest, BlocksThatDoNotFitGiveNull) {
    // A 4x3 RGB image has 12-byte rows with no padding, so its block is 36 bytes, matching
    // randomBytes(36, 7) below.
    const IarImage valid = rgbImage(4, 3, 7);
    struct Case {
        const char* name;
        std::function<void(IarImage&)> change;
    };
    const std::string pixels = valid.pixels;
    const Case cases[] = {
        {"raw block shorter than decoded",
         [&](IarImage& i) {
             // The stored bytes are one short of the 36 the block must decode to.
             i.storedPixels = pixels.substr(0, pixels.size() - 1);
             i.pixelDecodedSize = uint32_t(pixels.size());
         }},
        {"stored size beyond the file",
         [&](IarImage& i) { i.pixelStoredSize = uint32_t(pixels.size() + 1); }},
        {"lz stream one byte short",
         [&](IarImage& i) {
             i.pixelCompression = 1;
             // The stream decodes to 35 bytes, and the next case decodes to 37. Either way, LZ
             // output must match the decoded size exactly.
             i.storedPixels = compressLz(pixels.substr(1));
         }},
        {"lz stream one byte long",
         [&](IarImage& i) {
             i.pixelCompression = 1;
             i.storedPixels = compressLz(pixels + "x");
         }},
        {"lz stream cut",
         [&](IarImage& i) {
             i.pixelCompression = 1;
             const std::string s = compressLz(pixels);
             i.storedPixels = s.substr(0, s.size() - 1);
         }},
        {"raw palette shorter than decoded",
         [&](IarImage& i) {
             // An indexed image 4 pixels wide has pitch 4 and 12 pixel bytes. The palette claims
             // 16 bytes (4 entries), but only 12 are stored raw.
             i.flags = iar::kIndexed | iar::kPalette;
             i.pitch = 4;
             i.pixels = std::string(12, '\1');
             i.palette = std::string(16, 'p');
             i.storedPalette = std::string(12, 'p');
         }},
        {"lz palette short",
         [&](IarImage& i) {
             i.flags = iar::kIndexed | iar::kPalette;
             i.pitch = 4;
             i.pixels = std::string(12, '\1');
             i.palette = std::string(16, 'p');
             i.paletteCompression = 1;
             i.storedPalette = compressLz(std::string(12, 'p'));
         }},
    };
    ASSERT_TRUE(load(oneImage(valid), 0));
    for (const Case& c : cases) {
        IarImage image = valid;
        c.change(image);
        EXPECT_FALSE(load(oneImage(image), 0)) << c.name;
    }
    // A raw block longer than its decoded size is fine; the extra bytes are not pixels.
    IarImage longer = valid;
    // Five extra stored bytes follow the 36 pixel bytes.
    longer.storedPixels = pixels + "extra";
    auto loaded = load(oneImage(longer), 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(tightRows(*loaded), randomBytes(36, 7));
    // Every proper prefix of the file fails.
    const std::string archive = oneImage(valid);
    for (size_t n = 0; n < archive.size(); ++n) {
        EXPECT_FALSE(load(archive.substr(0, n), 0)) << n;
    }
}

// Span-coded images: well-formed blocks load, blocks that leave the block or the row do not.
TEST_F(IarReaderTest, SpanCodedImages) {
    // Twenty-four random bytes: eight RGB pixels shared by the blocks below.
    const std::string px = randomBytes(3 * 8, 4);
    auto spanImage = [](uint16_t kind, uint32_t width, uint32_t height, std::string block) {
        IarImage im;
        im.flags = kind;
        im.width = width;
        im.height = height;
        im.pixels = std::move(block);
        return im;
    };
    const uint16_t crgb = iar::kSpan | iar::kRgb;
    const uint16_t cargb = iar::kSpan | iar::kArgb;
    // Row 0 skips 1 pixel, writes 2, skips 1 and writes 1; row 1 has no spans; row 2 writes all 5
    // pixels. The expected output below traces this layout.
    const std::string rgbBlock = iarSpanBlockRgb(
        {{{1, px.substr(0, 6)}, {1, px.substr(6, 3)}}, {}, {{0, px.substr(9, 15)}}});
    for (int compression = 0; compression < 2; ++compression) {
        IarImage image = spanImage(crgb, 5, 3, rgbBlock);
        image.pixelCompression = uint8_t(compression);
        auto loaded = load(oneImage(image), 0);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->pixelFormat(), kelp::image::PixelFormatCRGB);
        // Decode it: gaps keep the background.
        std::string out(5 * 3 * 3, '\xEE');
        kelp::image::copySpanRowsRgb(reinterpret_cast<uint8_t*>(out.data()), 15, 5, loaded->pixels,
                                     3);
        const std::string gap(3, '\xEE');
        EXPECT_EQ(out, gap + px.substr(0, 6) + gap + px.substr(6, 3) + std::string(15, '\xEE') +
                           px.substr(9, 15));
    }
    // The run counts add up to 5 in each row (2+1+2 and 5), so the "runs beyond the width" case
    // with width 4 overflows.
    const std::string argbBlock =
        iarSpanBlockArgb({{{2, 0, ""}, {1, 3, px.substr(0, 3)}, {2, 4, px.substr(3, 8)}},
                          {{5, 3, px.substr(0, 15)}}});
    auto argb = load(oneImage(spanImage(cargb, 5, 2, argbBlock)), 0);
    ASSERT_TRUE(argb);
    EXPECT_EQ(argb->pixelFormat(), kelp::image::PixelFormatCARGB);

    struct Case {
        const char* name;
        uint16_t kind;
        uint32_t width, height;
        std::string block;
    };
    std::string detached = rgbBlock;
    // Bumping byte 4 changes row 1's table entry.
    detached[4] = char(detached[4] + 1); // row 1 no longer follows row 0
    std::string entryOut = rgbBlock;
    // Byte 0 starts row 0's table entry.
    entryOut[0] = char(0x7F);
    const Case cases[] = {
        {"row table beyond the block", crgb, 5, 40, rgbBlock},
        {"row entry beyond the block", crgb, 5, 3, entryOut},
        {"rows out of order", crgb, 5, 3, detached},
        {"spans beyond the width", crgb, 4, 3, rgbBlock},
        {"span data beyond the block", crgb, 5, 3, rgbBlock.substr(0, rgbBlock.size() - 1)},
        {"span count beyond the block", crgb, 5, 1, std::string("\x04\x00\x00\x00\x01", 5)},
        {"runs beyond the width", cargb, 4, 2, argbBlock},
        {"run data beyond the block", cargb, 5, 2, argbBlock.substr(0, argbBlock.size() - 2)},
        {"empty block with rows", cargb, 5, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(oneImage(spanImage(c.kind, c.width, c.height, c.block)), 0)) << c.name;
    }
    // No rows: an empty block is a valid empty image.
    EXPECT_TRUE(load(oneImage(spanImage(crgb, 5, 0, "")), 0));
}

// In a file the record may lie anywhere; in a resource it must follow its table entry.
TEST_F(IarReaderTest, ResourceRecordsFollowTheirEntry) {
    IarWriter plain;
    plain.add(rgbImage(2, 2, 3));
    const std::string original = plain.build();
    // The record starts after the 12-byte file header, the 20-byte index header and one 8-byte
    // table entry: 40 bytes.
    const size_t recordStart = 12 + 20 + 8; // 8-byte table entries from major 3
    const std::string record = original.substr(recordStart);

    IarWriter w;
    // Widening the header by the record's length leaves a gap right after the first 12 bytes. The
    // offset 12 then points into that gap, before the table entry.
    w.headerSize = uint32_t(12 + record.size());
    w.offsets = {12};
    w.add(rgbImage(1, 1, 0));
    std::string archive = w.build();
    // The 2x2 record is copied over the gap. The 1x1 image the writer added is never reached, and
    // the file load returns the 2x2 image's 12 bytes.
    archive.replace(12, record.size(), record);

    const std::string path = dir.write("back.iar", archive);
    auto fromFile = kelp::image::loadIar(path, 0, false);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(tightRows(*fromFile), randomBytes(12, 3));
    module.set("IAR", "BACK", archive);
    // The same bytes fail as a resource, because there the record lies before its entry.
    EXPECT_FALSE(kelp::image::loadIarFromResource("BACK", &module, 0, false));
}

TEST_F(IarReaderTest, ResourceLookup) {
    const std::string archive = oneImage(rgbImage(2, 2, 1));
    module.set("IAR", "GOOD", archive);
    // Thirty-one bytes is one short of the 12-byte file header plus the 20-byte index header.
    module.set("IAR", "SHORT", archive.substr(0, 31));
    // The name is right but the resource type is not "IAR", so lookup must fail.
    module.set("SGF", "WRONGTYPE", archive);
    EXPECT_TRUE(kelp::image::loadIarFromResource("GOOD", &module, 0, false));
    EXPECT_FALSE(kelp::image::loadIarFromResource("SHORT", &module, 0, false));
    EXPECT_FALSE(kelp::image::loadIarFromResource("WRONGTYPE", &module, 0, false));
    EXPECT_FALSE(kelp::image::loadIarFromResource("MISSING", &module, 0, false));
    // The executable has no such resource.
    EXPECT_FALSE(kelp::image::loadIarFromResource("NO_SUCH_IMAGE", nullptr, 0, false));
}

// The count comes from the header's image count (7), not from the images written (1) or the slots
// (9). A wrong index header size, a 6-byte file or a missing file all give -1.
TEST_F(IarReaderTest, CountImages) {
    IarWriter w;
    w.add(rgbImage(1, 1, 1));
    w.slotCount = 9;
    w.imageCount = 7;
    EXPECT_EQ(kelp::image::countIarImages(dir.write("c.iar", w.build())), 7);
    w.indexHeaderSize = 16;
    EXPECT_EQ(kelp::image::countIarImages(dir.write("c.iar", w.build())), -1);
    EXPECT_EQ(kelp::image::countIarImages(dir.write("c.iar", "iar \x04\x00")), -1);
    EXPECT_EQ(kelp::image::countIarImages(dir.file("missing.iar")), -1);
    EXPECT_FALSE(kelp::image::loadIar(dir.file("missing.iar"), 0, false));
}

} // namespace
