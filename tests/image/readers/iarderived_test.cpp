/*
 * Exercises the IAR reader's derived images: delta images, which patch rows of another image in
 * the archive, and composed images, which run a stream of draw, move and mask commands over other
 * images. Each archive is built with IarWriter, loaded by image number from a file and from a
 * resource module, and both loads must agree before the file result is checked against an expected
 * tight picture. Malformed blocks, references to missing or self images, cycles, excessive nesting
 * and fan-outs that exceed the reader's budgets must all give null. Raw and LZ-compressed pixel
 * blocks must decode to identical pixels.
 */
#include "fixtures/iarwriter.h"
#include "fixtures/lzencoder.h"
#include "image/iarreader.h"
#include "readertestutil.h"
#include "support/scratchdir.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using kelp::image::Image;
using readertest::pixelAt;
using readertest::randomBytes;
using readertest::tightRows;

// Loads from a file and from a resource; both forms must agree.
class IarDerivedTest : public ::testing::Test {
protected:
    // The built archive is written as d.iar in the scratch directory and also stored as resource
    // DERIVED of type IAR in the map module. Image n is then loaded both ways. Both loads must
    // fail or succeed together, and successful loads must match in format and tight rows. Only the
    // file result is returned, so callers rely on this cross-check for the resource path.
    std::unique_ptr<Image> load(const IarWriter& w, int32_t n) {
        const std::string archive = w.build();
        const std::string path = dir.write("d.iar", archive);
        module.set("IAR", "DERIVED", archive);
        std::unique_ptr<Image> fromFile = kelp::image::loadIar(path, n, false);
        std::unique_ptr<Image> fromResource =
            kelp::image::loadIarFromResource("DERIVED", &module, n, false);
        EXPECT_EQ(fromFile == nullptr, fromResource == nullptr) << "image " << n;
        if (fromFile && fromResource) {
            EXPECT_EQ(fromFile->pixelFormat(), fromResource->pixelFormat());
            EXPECT_EQ(tightRows(*fromFile), tightRows(*fromResource));
        }
        return fromFile;
    }

    quaven::test::ScratchDir dir;
    readertest::MapModule module;
};

// A tightly packed picture with a pixel setter, for expected results.
struct Picture {
    // Pixels are stored row-major with no row padding, zero-initialised, in the same layout
    // tightRows produces. This lets expected.bytes be compared against it directly.
    int32_t width, height, bpp;
    std::string bytes;
    Picture(int32_t w, int32_t h, int32_t b)
        : width(w), height(h), bpp(b), bytes(size_t(w * h * b), '\0') {}
    // The pixel string must be exactly bpp bytes long. A different length would make replace grow
    // or shrink the buffer and shift every later pixel.
    void set(int32_t x, int32_t y, const std::string& pixel) {
        bytes.replace(size_t((y * width + x) * bpp), size_t(bpp), pixel);
    }
    std::string at(int32_t x, int32_t y) const {
        return bytes.substr(size_t((y * width + x) * bpp), size_t(bpp));
    }
};

// Builds the pixel bytes in the order b, g, r, as they are compared against tightRows.
std::string px3(uint8_t b, uint8_t g, uint8_t r) {
    return std::string{char(b), char(g), char(r)};
}
std::string px4(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    return std::string{char(b), char(g), char(r), char(a)};
}

// ---- Delta images ---------------------------------------------------------------------------

TEST_F(IarDerivedTest, DeltaOverBasePlacedByOrigins) {
    // Only the delta's block switches between raw (0) and LZ (1); the base bitmap stays raw
    // throughout.
    for (int compression = 0; compression < 2; ++compression) {
        SCOPED_TRACE(compression ? "lz" : "raw");
        IarWriter w;
        const std::string baseTight = randomBytes(4 * 3 * 3, 1);
        // The base is 4 x 3 with origin (1, 2), so its logical (0, 0) is its pixel (1, 2).
        IarImage base = iarBitmap(iar::kRgb, 4, 3, baseTight);
        base.originX = 1;
        base.originY = 2;
        w.add(base);
        const std::string runA = randomBytes(6, 2), runB = randomBytes(3, 3),
                          runC = randomBytes(3, 4);
        // Delta image 1 is 6 x 5 with origin (2, 3) over base 0, starting at row 1. Row 1 skips 1
        // pixel and writes runA's two pixels. Row 2 writes runB at x 0, then skips 2 from the end
        // of that run, placing runC at x 3. Skips therefore count from the end of the previous
        // run.
        IarImage delta = iarDerived(iar::kDelta | iar::kRgb, 6, 5, 2, 3,
                                    iarDeltaBlock(0, 1, {{{1, runA}}, {{0, runB}, {2, runC}}}, 3));
        delta.pixelCompression = uint8_t(compression);
        w.add(delta);
        // R = 0: only the base.
        w.add(iarDerived(iar::kDelta | iar::kRgb, 6, 5, 2, 3, iarDeltaBlock(0, 4, {}, 3)));

        // The base's logical (0, 0), its pixel (1, 2), lands on the delta's logical (0, 0),
        // pixel (2, 3): base pixel (x, y) is delta pixel (x + 1, y + 1).
        Picture expected(6, 5, 3);
        // Pixels of the delta that the shifted base does not reach stay zero in the expected
        // picture.
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                expected.set(x + 1, y + 1, baseTight.substr(size_t((y * 4 + x) * 3), 3));
            }
        }
        // Image 2 has no rows, so it is just the placed base. It takes the delta's format and
        // origin, not the base's.
        auto plain = load(w, 2);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->pixelFormat(), kelp::image::PixelFormatBRGB);
        EXPECT_EQ(plain->originX, 2);
        EXPECT_EQ(plain->originY, 3);
        EXPECT_EQ(tightRows(*plain), expected.bytes);

        // runA's six bytes are two 3-byte pixels, at (1, 1) and (2, 1). They and the two
        // single-pixel runs overwrite the base copy.
        expected.set(1, 1, runA.substr(0, 3));
        expected.set(2, 1, runA.substr(3, 3));
        expected.set(0, 2, runB);
        expected.set(3, 2, runC);
        auto loaded = load(w, 1);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(tightRows(*loaded), expected.bytes);
    }
}

TEST_F(IarDerivedTest, DeltaWithAlpha) {
    IarWriter w;
    const std::string argbTight = randomBytes(2 * 2 * 4, 5);
    // Image 0 is a 32-bit base and image 1 a 24-bit base. Image 2 patches the last pixel of image
    // 0, at row 1 skip 1. Image 3 has no rows over image 1.
    w.add(iarBitmap(iar::kArgb, 2, 2, argbTight));
    w.add(iarBitmap(iar::kRgb, 2, 2, randomBytes(12, 6)));
    const std::string run = px4(1, 2, 3, 4);
    w.add(iarDerived(iar::kDelta | iar::kArgb, 2, 2, 0, 0, iarDeltaBlock(0, 1, {{{1, run}}}, 4)));
    w.add(iarDerived(iar::kDelta | iar::kArgb, 2, 2, 0, 0, iarDeltaBlock(1, 0, {}, 4)));

    auto overArgb = load(w, 2);
    ASSERT_TRUE(overArgb);
    EXPECT_EQ(overArgb->pixelFormat(), kelp::image::PixelFormatBARGB);
    // The run replaces bytes 12 to 15 of image 0's 16 bytes.
    EXPECT_EQ(tightRows(*overArgb), argbTight.substr(0, 12) + run);
    // A 24-bit base copies colours only: the blank's alpha 0 stays.
    auto overRgb = load(w, 3);
    ASSERT_TRUE(overRgb);
    // Regenerates image 1's bytes from the same seed 6, so the test depends on randomBytes being
    // deterministic for a seed.
    const std::string rgb = randomBytes(12, 6);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pixelAt(*overRgb, i % 2, i / 2), rgb.substr(size_t(i) * 3, 3) + '\0');
    }
}

TEST_F(IarDerivedTest, MalformedDeltasGiveNull) {
    const std::string p3 = px3(9, 9, 9);
    struct Case {
        const char* name;
        std::string data;
    };
    // Each block becomes image 1 over the 3 x 3 24-bit base 0, so base number 1 is the delta
    // itself. The fifth iarDeltaBlock argument overrides the row count written into the block.
    // Every case must load as null.
    const Case cases[] = {
        {"negative first row", iarDeltaBlock(0, -1, {{{0, p3}}}, 3)},
        {"negative row count", iarDeltaBlock(0, 0, {}, 3, -1)},
        {"rows past the height", iarDeltaBlock(0, 2, {{{0, p3}}, {{0, p3}}}, 3)},
        {"huge row count", iarDeltaBlock(0, 1, {}, 3, 0x7FFFFFFF)},
        {"run past the width", iarDeltaBlock(0, 0, {{{2, p3 + p3}}}, 3)},
        {"skip past the width", iarDeltaBlock(0, 0, {{{4, ""}}}, 3)},
        {"run data past the block", iarDeltaBlock(0, 0, {{{0, p3, 2}}}, 3)},
        {"row count past the block", iarDeltaBlock(0, 0, {{{0, p3}}}, 3, 2)},
        {"run header cut", iarDeltaBlock(0, 0, {{{0, p3}}}, 3).substr(0, 15)},
        {"block shorter than its header", std::string(11, '\0')},
        {"missing base", iarDeltaBlock(7, 0, {}, 3)},
        {"negative base number", iarDeltaBlock(0xFFFFFFFF, 0, {}, 3)},
        {"base is itself", iarDeltaBlock(1, 0, {}, 3)},
    };
    for (const Case& c : cases) {
        IarWriter w;
        w.add(iarBitmap(iar::kRgb, 3, 3, randomBytes(27, 1)));
        w.add(iarDerived(iar::kDelta | iar::kRgb, 3, 3, 0, 0, c.data));
        EXPECT_FALSE(load(w, 1)) << c.name;
    }
    // A raw block shorter than its decoded size.
    IarWriter w;
    w.add(iarBitmap(iar::kRgb, 3, 3, randomBytes(27, 1)));
    IarImage short_ =
        iarDerived(iar::kDelta | iar::kRgb, 3, 3, 0, 0, iarDeltaBlock(0, 0, {{{0, p3}}}, 3));
    // Declares a decoded size 4 bytes larger than the raw block actually holds.
    short_.pixelDecodedSize = uint32_t(short_.pixels.size() + 4);
    w.add(short_);
    EXPECT_FALSE(load(w, 1));
}

// ---- Composed images ------------------------------------------------------------------------

TEST_F(IarDerivedTest, EmptyStreamIsTheBlankImage) {
    IarWriter w;
    // Images 0 and 1 have empty command streams. Images 2 to 5 carry byte streams that the
    // expectations below label as an unknown command or cut operands, and each must load as null.
    w.add(iarDerived(iar::kComposed | iar::kRgb, 3, 2, 5, -6, ""));
    w.add(iarDerived(iar::kComposed | iar::kArgb, 3, 2, 0, 0, ""));
    w.add(iarDerived(iar::kComposed | iar::kArgb, 3, 2, 0, 0, "\x22"));
    w.add(iarDerived(iar::kComposed | iar::kArgb, 3, 2, 0, 0, "\x21\x01\x00\x01"));
    w.add(iarDerived(iar::kComposed | iar::kArgb, 3, 2, 0, 0, std::string("\x00\x00\x00", 3)));
    w.add(iarDerived(iar::kComposed | iar::kArgb, 3, 2, 0, 0, std::string("\x20\x00", 2)));
    auto rgb = load(w, 0);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->pixelFormat(), kelp::image::PixelFormatBRGB);
    EXPECT_EQ(rgb->originX, 5);
    EXPECT_EQ(rgb->originY, -6);
    // An empty 24-bit composed image is 3 * 2 * 3 = 18 zero bytes, and it keeps its own origin (5,
    // -6).
    EXPECT_EQ(tightRows(*rgb), std::string(18, '\0'));
    auto argb = load(w, 1);
    ASSERT_TRUE(argb);
    EXPECT_EQ(argb->pixelFormat(), kelp::image::PixelFormatBARGB);
    EXPECT_EQ(tightRows(*argb), std::string(24, '\0')) << "transparent black";
    EXPECT_FALSE(load(w, 2)) << "unknown command";
    EXPECT_FALSE(load(w, 3)) << "move operands cut";
    EXPECT_FALSE(load(w, 4)) << "draw operand cut";
    EXPECT_FALSE(load(w, 5)) << "mask operand cut";
}

TEST_F(IarDerivedTest, PartsMovesAndMaskAlpha) {
    for (int compression = 0; compression < 2; ++compression) {
        SCOPED_TRACE(compression ? "lz" : "raw");
        IarWriter w;
        const std::string a = px3(10, 20, 30), b = px3(40, 50, 60), c = px3(70, 80, 90),
                          d = px3(1, 2, 3);
        w.add(iarBitmap(iar::kRgb, 2, 2, a + b + c + d));                         // 0
        w.add(iarBitmap(iar::kArgb, 1, 1, px4(11, 22, 33, 128)));                 // 1
        w.add(iarBitmap(iar::kSingle, 2, 2, std::string("\xFF\x80\x00\x33", 4))); // 2
        IarImage offset = iarBitmap(iar::kRgb, 1, 1, px3(5, 6, 7));               // 3
        offset.originX = -1;
        w.add(offset);
        IarCommands commands;
        // Moves accumulate on one pen. Part 1 is drawn at (0, 0), part 0 at (1, 1), the mask at
        // (0, 0) and part 3 at (0, 2). The mask affects only what was drawn before it, so part 3's
        // pixel keeps alpha 255.
        commands.draw(1).move(1, 1).draw(0).move(-1, -1).mask(2).move(0, 2).draw(3);
        IarImage composed = iarDerived(iar::kComposed | iar::kArgb, 3, 3, 0, 0, commands.str());
        composed.pixelCompression = uint8_t(compression);
        w.add(composed); // 4

        // Later set calls overwrite earlier ones, replaying the commands in order.
        Picture expected(3, 3, 4);
        // Part 1 over transparent black becomes the part.
        expected.set(0, 0, px4(11, 22, 33, 128));
        // Part 0 at (1, 1): 24-bit onto 32-bit gives alpha 255.
        expected.set(1, 1, a + '\xFF');
        expected.set(2, 1, b + '\xFF');
        expected.set(1, 2, c + '\xFF');
        expected.set(2, 2, d + '\xFF');
        // The mask at (0, 0): alpha * m / 255 on the 2 x 2 it covers.
        expected.set(0, 0, px4(11, 22, 33, 128 * 255 / 255));
        expected.set(1, 1, a + char(255 * 0x33 / 255));
        // Part 3's logical origin is its pixel (-1, 0): its pixel lands one column right.
        expected.set(1, 2, px3(5, 6, 7) + '\xFF');
        auto loaded = load(w, 4);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(tightRows(*loaded), expected.bytes);
    }
}

TEST_F(IarDerivedTest, MaskWithHalfValues) {
    IarWriter w;
    w.add(iarBitmap(iar::kArgb, 2, 1, px4(1, 1, 1, 200) + px4(2, 2, 2, 255)));
    w.add(iarBitmap(iar::kSingle, 2, 1, std::string("\x80\x01", 2)));
    w.add(iarBitmap(iar::kRgb, 2, 1, px3(1, 1, 1) + px3(2, 2, 2)));
    IarCommands commands;
    commands.draw(0).mask(1);
    w.add(iarDerived(iar::kComposed | iar::kArgb, 2, 1, 0, 0, commands.str()));
    // A 24-bit composed image ignores masks; a mask that is not 8-bit changes nothing.
    IarCommands rgbCommands;
    rgbCommands.draw(2).mask(1);
    w.add(iarDerived(iar::kComposed | iar::kRgb, 2, 1, 0, 0, rgbCommands.str()));
    IarCommands notMask;
    notMask.draw(0).mask(2);
    w.add(iarDerived(iar::kComposed | iar::kArgb, 2, 1, 0, 0, notMask.str()));

    // The mask values 0x80 and 0x01 scale the alphas 200 and 255 to 200 * 128 / 255 = 100 and 255
    // * 1 / 255 = 1.
    auto masked = load(w, 3);
    ASSERT_TRUE(masked);
    EXPECT_EQ(tightRows(*masked), px4(1, 1, 1, 200 * 128 / 255) + px4(2, 2, 2, 1));
    auto rgb = load(w, 4);
    ASSERT_TRUE(rgb);
    // Image 4 is 24-bit, so its mask command has no effect.
    EXPECT_EQ(tightRows(*rgb), px3(1, 1, 1) + px3(2, 2, 2));
    auto unmasked = load(w, 5);
    ASSERT_TRUE(unmasked);
    // Image 5 names the 24-bit image 2 as its mask, which leaves the alphas as drawn.
    EXPECT_EQ(tightRows(*unmasked), px4(1, 1, 1, 200) + px4(2, 2, 2, 255));
}

// Parts of every kind drawn into a 24-bit composed image.
TEST_F(IarDerivedTest, PartsOfEveryKindOnRgb) {
    IarWriter w;
    IarImage indexed = iarBitmap(iar::kIndexed, 1, 1, std::string(1, '\x01'));
    indexed.flags |= iar::kPalette;
    indexed.palette = std::string("\x00\x00\x00\x00\x30\x20\x10\x00", 8); // entry 1: R 0x30
    w.add(indexed);                                                       // 0
    w.add(iarBitmap(iar::kSingle, 1, 1, "\x77"));                         // 1
    IarImage spans;
    spans.flags = iar::kSpan | iar::kRgb;
    spans.width = 2;
    spans.height = 1;
    spans.pixels = iarSpanBlockRgb({{{1, px3(4, 5, 6)}}});
    w.add(spans); // 2
    IarImage runs;
    runs.flags = iar::kSpan | iar::kArgb;
    runs.width = 3;
    runs.height = 1;
    runs.pixels =
        iarSpanBlockArgb({{{1, 0, ""}, {1, 3, px3(7, 8, 9)}, {1, 4, px4(255, 0, 128, 128)}}});
    w.add(runs); // 3
    IarCommands commands;
    // The pen visits (0, 0) for the indexed part, (1, 0) for the 8-bit part, (0, 1) for the span
    // part and (0, 2) for the run part.
    commands.draw(0).move(1, 0).draw(1).move(-1, 1).draw(2).move(0, 1).draw(3);
    w.add(iarDerived(iar::kComposed | iar::kRgb, 3, 3, 0, 0, commands.str()));

    Picture expected(3, 3, 3);
    expected.set(0, 0, px3(0x10, 0x20, 0x30));
    // The 8-bit part is drawn as grey, its value repeated in all three channels.
    expected.set(1, 0, px3(0x77, 0x77, 0x77));
    expected.set(1, 1, px3(4, 5, 6));
    expected.set(1, 2, px3(7, 8, 9));
    // A run with alpha 128 over black: d + floor((s - d) * 128 / 256).
    expected.set(2, 2, px3(127, 0, 64));
    auto loaded = load(w, 4);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(tightRows(*loaded), expected.bytes);

    // The same parts on a 32-bit composed image: only the 8-bit one is drawn.
    IarCommands argbCommands;
    // No moves, so every part is placed at (0, 0). Pixels (1, 0) and (2, 0), where the span parts
    // would reach, stay zero, and (0, 0) holds the 8-bit value with alpha 255.
    argbCommands.draw(0).draw(1).draw(2).draw(3);
    w.add(iarDerived(iar::kComposed | iar::kArgb, 3, 1, 0, 0, argbCommands.str()));
    auto argb = load(w, 5);
    ASSERT_TRUE(argb);
    EXPECT_EQ(tightRows(*argb), px4(0x77, 0x77, 0x77, 255) + std::string(8, '\0'));
}

TEST_F(IarDerivedTest, PartsFarAwayDrawNothing) {
    IarWriter w;
    w.add(iarBitmap(iar::kRgb, 1, 1, px3(1, 2, 3)));
    IarCommands commands;
    // 3000 moves put the pen near (98 million, -98 million), which still fits in int32_t. The
    // single draw there must leave the 2 x 2 image zero, that is 12 zero bytes.
    for (int i = 0; i < 3000; ++i) {
        commands.move(0x7FFF, -0x8000);
    }
    commands.draw(0);
    w.add(iarDerived(iar::kComposed | iar::kRgb, 2, 2, 0, 0, commands.str()));
    auto loaded = load(w, 1);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(tightRows(*loaded), std::string(12, '\0'));
}

// Derived images that refer back to themselves, nest too deep or fan out give null quickly,
// without a crash or a leak.
TEST_F(IarDerivedTest, SelfReferenceDepthAndFanOut) {
    {
        IarWriter w;
        IarCommands self;
        // Image 0 draws image 0.
        self.draw(0);
        w.add(iarDerived(iar::kComposed | iar::kRgb, 1, 1, 0, 0, self.str()));
        EXPECT_FALSE(load(w, 0));
    }
    {
        // A cycle through a delta and a composed image.
        IarWriter w;
        IarCommands viaDelta;
        viaDelta.draw(1);
        // Image 0 draws image 1, and image 1 is a delta over image 0, so either load closes a
        // cycle.
        w.add(iarDerived(iar::kComposed | iar::kRgb, 1, 1, 0, 0, viaDelta.str()));
        w.add(iarDerived(iar::kDelta | iar::kRgb, 1, 1, 0, 0, iarDeltaBlock(0, 0, {}, 3)));
        EXPECT_FALSE(load(w, 0));
        EXPECT_FALSE(load(w, 1));
    }
    // A chain: image k draws image k + 1; the last is a plain bitmap.
    auto chain = [](int links) {
        IarWriter w;
        for (int k = 0; k < links; ++k) {
            IarCommands c;
            c.draw(uint32_t(k + 1));
            w.add(iarDerived(iar::kComposed | iar::kRgb, 1, 1, 0, 0, c.str()));
        }
        w.add(iarBitmap(iar::kRgb, 1, 1, px3(1, 2, 3)));
        return w;
    };
    auto deepest = load(chain(kelp::image::kIarMaxNesting), 0);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(tightRows(*deepest), px3(1, 2, 3));
    // One link more than kIarMaxNesting must fail.
    EXPECT_FALSE(load(chain(kelp::image::kIarMaxNesting + 1), 0));

    // Fan-out: image k draws image k + 1 four times, 12 levels deep: 4^12 loads of the last
    // image, within the nesting limit.
    {
        IarWriter w;
        const int levels = 12;
        for (int k = 0; k < levels; ++k) {
            IarCommands c;
            for (int i = 0; i < 4; ++i) {
                c.draw(uint32_t(k + 1));
            }
            w.add(iarDerived(iar::kComposed | iar::kRgb, 1, 1, 0, 0, c.str()));
        }
        w.add(iarBitmap(iar::kRgb, 1, 1, px3(1, 2, 3)));
        const auto start = std::chrono::steady_clock::now();
        // Twelve levels of four draws each would total 4^12, about 16.7 million part loads. The
        // reader must give up and return null, and the time limit checks that it stops early
        // instead of running them all.
        EXPECT_FALSE(load(w, 0)) << "4^12 part loads";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // A fan-out that fits the budget still loads: 4 + 16 + 64 + 256 part loads.
        auto small = load(w, levels - 4);
        ASSERT_TRUE(small);
        EXPECT_EQ(tightRows(*small), px3(1, 2, 3));
    }
    {
        // Large blank images: the pixel budget ends the fan-out (511 blanks of 16 MB) long
        // before the budget of part loads would.
        IarWriter w;
        for (int k = 0; k < 8; ++k) {
            IarCommands c;
            c.draw(uint32_t(k + 1)).draw(uint32_t(k + 1));
            // Each 2000 x 2000 32-bit blank is 2000 * 2000 * 4 = 16,000,000 bytes.
            w.add(iarDerived(iar::kComposed | iar::kArgb, 2000, 2000, 0, 0, c.str()));
        }
        w.add(iarBitmap(iar::kRgb, 1, 1, px3(1, 2, 3)));
        EXPECT_FALSE(load(w, 0));
    }
}

// The same picture stored raw and LZ-compressed gives identical pixels, for every kind.
TEST_F(IarDerivedTest, CompressedAndRawGiveIdenticalPixels) {
    auto build = [](uint8_t compression) {
        IarWriter w;
        for (uint16_t kind : {iar::kIndexed, iar::kSingle, iar::kRgb, iar::kArgb}) {
            const int bpp = iarBytesPerPixel(kind);
            // The second half of each 16 x 8 picture repeats the first four rows, so the LZ
            // encoder has matches to use. Each kind uses its own seed.
            std::string tight = randomBytes(size_t(16) * bpp * 4, kind);
            tight += tight.substr(0, size_t(16) * bpp * 4);
            IarImage im = iarBitmap(kind, 16, 8, tight);
            im.pixelCompression = compression;
            if (kind == iar::kIndexed) {
                im.flags |= iar::kPalette;
                im.palette = randomBytes(64 * 4, 3);
                im.paletteCompression = compression;
            }
            w.add(im); // 0..3
        }
        // The 32-bit delta patches image 3 starting at row 2: it skips 3 pixels, then writes 20
        // bytes, five 4-byte pixels.
        IarImage delta = iarDerived(iar::kDelta | iar::kArgb, 16, 8, 0, 0,
                                    iarDeltaBlock(3, 2, {{{3, randomBytes(20, 9)}}}, 4));
        delta.pixelCompression = compression;
        w.add(delta); // 4
        IarCommands c;
        // The composed image mixes a 24-bit part, a move, an 8-bit part that is also used as a
        // mask, the indexed part and the delta. This way derived images inside derived images are
        // compared too.
        c.draw(2).move(3, 3).draw(1).mask(1).draw(0).draw(4);
        IarImage composed = iarDerived(iar::kComposed | iar::kArgb, 20, 12, 0, 0, c.str());
        composed.pixelCompression = compression;
        w.add(composed); // 5
        return w;
    };
    const IarWriter raw = build(0), lz = build(1);
    // The two archives must differ, which shows the LZ path really ran.
    EXPECT_NE(raw.build(), lz.build());
    for (int n = 0; n < 6; ++n) {
        auto a = load(raw, n);
        auto b = load(lz, n);
        ASSERT_TRUE(a && b) << n;
        EXPECT_EQ(a->pixelFormat(), b->pixelFormat()) << n;
        EXPECT_EQ(tightRows(*a), tightRows(*b)) << n;
        // For indexed images the palettes, stored compressed in the LZ archive, must match as
        // well.
        if (a->pixelFormat() == kelp::image::PixelFormatBI) {
            EXPECT_EQ(static_cast<const kelp::image::ImageBI&>(*a).palette,
                      static_cast<const kelp::image::ImageBI&>(*b).palette);
        }
    }
}

} // namespace
