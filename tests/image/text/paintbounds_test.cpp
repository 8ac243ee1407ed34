// Whatever the text, font, passes and target, painting changes only pixels inside the box that
// measuring returns (moved to the anchor), and never a pixel outside the target's clip.
#include "image/glyphcache.h"
#include "image/text/fakeglyphrasterizer.h"
#include "image/textrasterizer.h"
#include "platform/text/acpoverride.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using imagetest::CanaryImage;
using imagetest::TestRandom;
using kelp::image::TextRasterizer;

// Joins 0 to 12 pieces picked from the table, so a text may be empty, hold line feeds and bytes
// with no glyph, or end on a lone lead byte. The bounds of range are inclusive, which the index
// range(0, size - 1) relies on.
std::string randomText(TestRandom& random) {
    static const char* const pieces[] = {
        "A",        "g",        "W",        " ",        "\n",   "(",    "\x7F", "\x82\xA0",
        "\x81\x42", "\x81\x5B", "\x88\x9F", "\x83\x41", "\xB1", "\x82", // a lone lead byte, which
                                                                        // may end the text
    };
    std::string text;
    const int n = random.range(0, 12);
    for (int i = 0; i < n; ++i) {
        text += pieces[random.range(0, int32_t(std::size(pieces)) - 1)];
    }
    return text;
}

// Prints printable ASCII as itself and every other byte as <XX>, so failure messages show the raw
// bytes. The 8-byte buffer fits "<XX>" and its terminator.
std::string hexText(const std::string& s) {
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F ? "%c" : "<%02X>", c);
        out += buf;
    }
    return out;
}

// Randomises every paint setting. Expansions go down to -2 and strengths down to -1, so values the
// rasterizer must clamp are also covered.
void configure(TextRasterizer& text, TestRandom& random) {
    // The top byte is a random alpha and the low 24 bits come from next(). For example, alpha 0x80
    // and next() 0x12345678 give 0x80123456.
    const uint32_t colour = uint32_t(random.range(0, 255)) << 24 | random.next() >> 8;
    // One time in four the colour is 0, so the text itself paints nothing and only a shadow, if
    // any, can change pixels.
    text.setColor(random.range(0, 3) == 0 ? 0 : colour);
    // Half the time there is no shadow; otherwise the shadow is fully opaque.
    text.setShadowColor(random.range(0, 1) ? 0 : 0xFF000000 | random.next());
    const int32_t ex = random.range(-2, 3);
    const int32_t ey = random.range(-2, 3);
    text.setExpansion(ex, ey, random.range(-1, 12));
    const int32_t sx = random.range(-2, 3);
    const int32_t sy = random.range(-2, 3);
    text.setShadowExpansion(sx, sy, random.range(-1, 12));
    const int32_t ox = random.range(-3, 3);
    text.setOffset(ox, random.range(-3, 3));
    const int32_t sox = random.range(-3, 3);
    text.setShadowOffset(sox, random.range(-3, 3));
    text.setUnderline(random.range(0, 1) != 0);
    text.setStrikeout(random.range(0, 1) != 0);
    text.setLineSpacing(random.range(-4, 6));
    text.setCharSpacing(random.range(-3, 4));
}

// Paints one random case and checks every pixel.
void checkOne(TextRasterizer& text, TestRandom& random, int round) {
    const std::string s = randomText(random);
    const int32_t blockAlign = random.range(0, 2);
    const int32_t lineAlign = random.range(0, 2);
    const int32_t format =
        random.range(0, 1) ? kelp::image::PixelFormatBARGB : kelp::image::PixelFormatBRGB;
    const int32_t w = random.range(1, 90);
    const int32_t h = random.range(1, 90);
    // The canaries, seeded by the round number, are checked after painting to catch writes outside
    // the bitmap's memory.
    CanaryImage target(format, w, h, uint64_t(round));
    // The origin shifts paint coordinates into pixels, and the box conversion below adds it in the
    // same way.
    target->originX = random.range(-5, 5);
    target->originY = random.range(-5, 5);
    // One time in four a random clip is set, which may stick out past the image or be empty. The
    // clip is read back from the target afterwards, so the check uses whatever rectangle the
    // target actually kept.
    if (random.range(0, 3) == 0) {
        target->setClipRect(Rect{random.range(-5, w), random.range(-5, h), random.range(0, w + 5),
                                 random.range(0, h + 5)});
    }
    const Rect clip = target->clipRect();
    // The anchor may lie up to 20 pixels beyond each edge, so text partly or wholly off the image
    // is covered.
    const int32_t x = random.range(-20, w + 20);
    const int32_t y = random.range(-20, h + 20);
    auto before = target->cloneBitmap();

    // The box is measured before painting and is relative to the anchor.
    const Rect box = text.measurePaint(s.c_str(), blockAlign, lineAlign);
    text.paint(target.image(), x, y, s.c_str(), blockAlign, lineAlign);

    // The box in the target's pixels.
    const int64_t bx = int64_t(box.x) + x + target->originX;
    const int64_t by = int64_t(box.y) + y + target->originY;
    const int32_t bpp = target->bytesPerPixel();
    for (int32_t py = 0; py < h; ++py) {
        for (int32_t px = 0; px < w; ++px) {
            // Only changed pixels are judged; an unchanged pixel may lie anywhere.
            if (std::memcmp(before->pixelAddress(px, py), target->pixelAddress(px, py),
                            size_t(bpp)) == 0) {
                continue;
            }
            // An empty box means no pixel may change at all.
            const bool inBox = !box.isEmpty() && px >= bx && px < bx + box.width && py >= by &&
                               py < by + box.height;
            const bool inClip = px >= clip.x && px < int64_t(clip.x) + clip.width && py >= clip.y &&
                                py < int64_t(clip.y) + clip.height;
            ASSERT_TRUE(inBox && inClip)
                << "round " << round << ": pixel " << px << "," << py << " changed outside box ("
                << box.x << "," << box.y << " " << box.width << "x" << box.height << ") at anchor "
                << x << "," << y << ", clip " << inClip << ", text " << hexText(s);
        }
    }
    ASSERT_TRUE(target.canariesIntact()) << "round " << round;
}

// The glyph cache is cleared on both sides so cached metrics from other tests cannot leak in, and
// code page 932 is held for the fixture's lifetime.
class PaintBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { kelp::image::glyphCache().clear(); }
    void TearDown() override { kelp::image::glyphCache().clear(); }
    kelp::ScopedAcpForTesting acp_{932};
};

TEST_F(PaintBoundsTest, FakeFontsStayInsideTheMeasuredBox) {
    // The fixed seed makes a failing round reproducible, and its number appears in each message.
    TestRandom random(1234);
    for (int round = 0; round < 400; ++round) {
        // The rasterizer takes ownership, while the raw pointer stays usable for setting advances
        // as long as text lives.
        auto* fake = new texttest::FakeGlyphRasterizer();
        // The coverage depends on the code and the pixel position, so glyph pixels vary and
        // include zero coverage.
        fake->coverageOf = [](int32_t code, int32_t x, int32_t y) {
            return uint8_t((code * 31 + x * 7 + y * 13) & 0xFF);
        };
        TextRasterizer text{std::unique_ptr<texttest::FakeGlyphRasterizer>(fake)};
        // The advance of W varies; the face name keeps the cached metrics apart.
        const int32_t advance = random.range(0, 14);
        fake->advances['W'] = advance;
        ASSERT_TRUE(
            text.setFont("fake" + std::to_string(advance), 16, 0, 400, 0, 0, random.range(0, 1)));
        configure(text, random);
        checkOne(text, random, round);
        // Stops at the first fatal failure so later rounds do not bury it.
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(PaintBoundsTest, RealFontsStayInsideTheMeasuredBox) {
    static const char* const faces[] = {"MS Gothic", "MS PMincho", "serif", "DejaVu Sans",
                                        "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e"};
    TestRandom random(99);
    TextRasterizer text;
    for (int round = 0; round < 150; ++round) {
        // The font changes only every fifth round, while configure resets every other setting each
        // round.
        if (round % 5 == 0) {
            ASSERT_TRUE(text.setFont(faces[random.range(0, int32_t(std::size(faces)) - 1)],
                                     random.range(6, 40), random.range(0, 3) ? 0 : 12,
                                     random.range(0, 1) ? 400 : 700, random.range(0, 1),
                                     random.range(0, 1), random.range(0, 1)));
        }
        configure(text, random);
        checkOne(text, random, round);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
