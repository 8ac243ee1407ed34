/*
 * Checks the SDL texture presenter against a software renderer whose 800 x 600 target is read back
 * as B, G, R bytes after each present. The fixture fills a 640 x 480 back buffer with three
 * coordinate patterns. Each parameterised test then calls start with one texture format and
 * uploads rows through updateAll or updateRect. It calls present with a target rectangle and
 * compares the read-back bytes with what the patterns predict. The tests also cover dirty-row
 * counting, render reset events, partial presents, a failed upload, filtered scaling, the format
 * mapping and back buffers that cannot be started.
 */
#include "imagemodel/image.h"
#include "screen/screensettings.h"
#include "screen/texturepresentersdl.h"

#include <SDL.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using kelp::screen2d::presentRect;
using kelp::screen2d::StretchCenter;
using kelp::screen2d::SurfaceFormat;
using kelp::screen2d::TexturePresenterSdl;

// Channel patterns computed from the coordinates and wrapped to a byte, so a shifted or swapped
// pixel shows up as a mismatch; patternB(40, 3) = uint8_t(283) = 27.
uint8_t patternB(int x, int y) {
    return uint8_t(x * 7 + y);
}
// x / 5 is integer division: patternG(12, 2) = 6 + 2 = 8.
uint8_t patternG(int x, int y) {
    return uint8_t(y * 3 + x / 5);
}
// patternR(5, 3) = 5 ^ 3 = 6.
uint8_t patternR(int x, int y) {
    return uint8_t(x ^ y);
}

// A software renderer drawing into an 800 x 600 surface, and a 640 x 480 back buffer pattern.
struct SdlPresent : ::testing::TestWithParam<SurfaceFormat> {
    // A fatal ASSERT here ends SetUp, and gtest then skips the test body.
    void SetUp() override {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        std::shared_ptr<kelp::image::ImageBRGB> img = kelp::image::newImageBRGB(640, 480, 4, false);
        // Bytes 0, 1 and 2 of each pixel take B, G and R, which is the order readBack and the
        // comparisons use.
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                uint8_t* p = img->pixelAddress(x, y);
                p[0] = patternB(x, y);
                p[1] = patternG(x, y);
                p[2] = patternR(x, y);
            }
        }
        // Kept as the base Image the presenter is given, so a test that writes through backBuffer
        // changes what the next upload reads.
        backBuffer = img;
    }
    // The presenter is destroyed before the renderer it was built with, so its destructor runs
    // while that renderer still exists.
    void TearDown() override {
        presenter.reset();
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (surface != nullptr) {
            SDL_FreeSurface(surface);
        }
    }
    // The whole target read back as bytes B, G, R.
    std::vector<uint8_t> readBack() {
        // BGR24 is 3 bytes a pixel, so the pitch is 2400; a null rectangle reads the whole target.
        // EXPECT rather than ASSERT, because this helper returns a value.
        std::vector<uint8_t> out(800 * 600 * 3);
        EXPECT_EQ(
            SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_BGR24, out.data(), 800 * 3), 0)
            << SDL_GetError();
        return out;
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::shared_ptr<kelp::image::Image> backBuffer;
    std::unique_ptr<TexturePresenterSdl> presenter;
};

TEST_P(SdlPresent, CenteredPatternIsByteExactWithBlackBands) {
    presenter = std::make_unique<TexturePresenterSdl>(renderer, backBuffer);
    ASSERT_TRUE(presenter->start(GetParam()));
    EXPECT_EQ(presenter->textureFormat(), GetParam());
    // Unscaled and centred: (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60.
    const Rect r = presentRect(StretchCenter, 800, 600, 640, 480);
    ASSERT_EQ(r, (Rect{80, 60, 640, 480}));
    presenter->updateAll();
    presenter->present(r);
    const std::vector<uint8_t> px = readBack();
    presenter->flip();
    int wrong = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            // Byte offset of pixel (x, y) in the read-back; (80, 60) gives 60 * 2400 + 240 =
            // 144240, where pixel (0, 0) of the back buffer should land.
            const uint8_t* p = &px[size_t(y) * 800 * 3 + size_t(x) * 3];
            const int bx = x - 80;
            const int by = y - 60;
            const bool inside = bx >= 0 && bx < 640 && by >= 0 && by < 480;
            const uint8_t b = inside ? patternB(bx, by) : 0;
            const uint8_t g = inside ? patternG(bx, by) : 0;
            const uint8_t rr = inside ? patternR(bx, by) : 0;
            if (p[0] != b || p[1] != g || p[2] != rr) {
                // Only the first four mismatches are reported; wrong still counts every one for
                // the final check.
                if (++wrong < 5) {
                    ADD_FAILURE() << "pixel (" << x << "," << y << ")";
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(SdlPresent, OnlyDirtyRowsAreUploadedAndResetsUploadEverything) {
    presenter = std::make_unique<TexturePresenterSdl>(renderer, backBuffer);
    ASSERT_TRUE(presenter->start(GetParam()));
    const Rect r{80, 60, 640, 480};
    // A freshly started presenter needs a full redraw, so its first present uploads all 480 rows
    // and clears the flag.
    EXPECT_TRUE(presenter->needsFullRedraw());
    presenter->present(r);
    EXPECT_EQ(presenter->lastUploadedRows(), 480);
    EXPECT_FALSE(presenter->needsFullRedraw());

    // Three small rectangles: two overlapping bands and one apart; out-of-range parts dropped.
    backBuffer->pixelAddress(12, 101)[0] = 0xEE;
    // Rows 100-104 and 102-111 overlap into rows 100-111, which is 12 rows. Rows 479-487 are
    // clipped to row 479, 1 row. The rectangle at -50 is wholly outside and is dropped. That
    // totals 13. Pixel (12, 101) lies in the first rectangle.
    presenter->updateRect(10, 100, 5, 5);
    presenter->updateRect(20, 102, 5, 10);
    presenter->updateRect(0, 479, 9, 9);
    presenter->updateRect(-50, -50, 10, 10);
    presenter->present(r);
    EXPECT_EQ(presenter->lastUploadedRows(), 12 + 1);
    EXPECT_EQ(readBack()[size_t(60 + 101) * 800 * 3 + size_t(80 + 12) * 3], 0xEE);

    // Nothing was marked since the last present, so nothing is uploaded.
    presenter->present(r);
    EXPECT_EQ(presenter->lastUploadedRows(), 0);

    // Both SDL render reset events, targets reset and device reset, make the presenter ask for a
    // full redraw.
    SDL_Event reset{};
    reset.type = SDL_RENDER_TARGETS_RESET;
    presenter->handleRenderEvent(reset);
    EXPECT_TRUE(presenter->needsFullRedraw());
    presenter->present(r);
    EXPECT_EQ(presenter->lastUploadedRows(), 480);
    EXPECT_FALSE(presenter->needsFullRedraw());

    reset.type = SDL_RENDER_DEVICE_RESET;
    presenter->handleRenderEvent(reset);
    EXPECT_TRUE(presenter->needsFullRedraw());
    presenter->present(r);
    EXPECT_EQ(presenter->lastUploadedRows(), 480);
    // After the device reset the full upload brings back the 0xEE byte, which the back buffer
    // still holds.
    EXPECT_EQ(readBack()[size_t(60 + 101) * 800 * 3 + size_t(80 + 12) * 3], 0xEE);
}

TEST_P(SdlPresent, PartialPresentsCopyOnlyTheDirtyAreasAndEqualAFullPresent) {
    // The software renderer keeps its target: with the same unscaled present rectangle only the
    // uploaded areas are copied, and the target equals what a full present draws. A moved or
    // scaled present rectangle, or lost contents, copy everything again.
    presenter = std::make_unique<TexturePresenterSdl>(renderer, backBuffer);
    ASSERT_TRUE(presenter->start(GetParam()));
    const Rect r{80, 60, 640, 480};
    presenter->present(r);
    // The first present after start copies everything, so it is not partial.
    EXPECT_FALSE(presenter->lastPresentPartial());

    // The expected target is black except for the back buffer's top-left width x height pixels,
    // placed at (at.x, at.y). It only holds for unscaled rectangles.
    auto expectedTarget = [&](const Rect& at) {
        std::vector<uint8_t> out(800 * 600 * 3, 0);
        for (int y = 0; y < at.height; ++y) {
            for (int x = 0; x < at.width; ++x) {
                const uint8_t* p = backBuffer->pixelAddress(x, y);
                std::copy(p, p + 3, &out[size_t(at.y + y) * 800 * 3 + size_t(at.x + x) * 3]);
            }
        }
        return out;
    };
    // Pixels 100-131 x 100-131, 600-639 x 400-415 and the full-width rows 470-479; only the B and
    // R bytes are changed.
    const Rect dirty[] = {{100, 100, 32, 32}, {600, 400, 40, 16}, {0, 470, 640, 10}};
    for (const Rect& d : dirty) {
        for (int y = d.y; y < d.y + d.height; ++y) {
            for (int x = d.x; x < d.x + d.width; ++x) {
                backBuffer->pixelAddress(x, y)[0] = uint8_t(x * 13 + y);
                backBuffer->pixelAddress(x, y)[2] = uint8_t(y * 5);
            }
        }
        presenter->updateRect(d.x, d.y, d.width, d.height);
    }
    presenter->present(r);
    EXPECT_TRUE(presenter->lastPresentPartial());
    EXPECT_EQ(readBack(), expectedTarget(r));
    presenter->flip();

    // Nothing dirty: nothing copied, the target stays.
    presenter->present(r);
    EXPECT_TRUE(presenter->lastPresentPartial());
    EXPECT_EQ(readBack(), expectedTarget(r));

    // A moved rectangle clears the old place.
    const Rect moved{0, 0, 640, 480};
    presenter->updateRect(1, 1, 2, 2);
    presenter->present(moved);
    EXPECT_FALSE(presenter->lastPresentPartial());
    EXPECT_EQ(readBack(), expectedTarget(moved));

    // Scaled presents always copy everything.
    const Rect scaled{0, 0, 800, 600};
    // The first scaled present follows a move; the second has the same scaled rectangle and still
    // copies everything.
    presenter->present(scaled);
    presenter->updateRect(1, 1, 2, 2);
    presenter->present(scaled);
    EXPECT_FALSE(presenter->lastPresentPartial());

    // Lost contents: a full present first, partial ones after it.
    presenter->present(moved);
    presenter->contentsLost();
    presenter->present(moved);
    EXPECT_FALSE(presenter->lastPresentPartial());
    presenter->updateRect(1, 1, 2, 2);
    presenter->present(moved);
    EXPECT_TRUE(presenter->lastPresentPartial());
}

TEST_P(SdlPresent, AFailedUploadIsMadeGoodByTheNextPresent) {
    presenter = std::make_unique<TexturePresenterSdl>(renderer, backBuffer);
    ASSERT_TRUE(presenter->start(GetParam()));
    const Rect r{80, 60, 640, 480};
    presenter->present(r);
    // Target byte of back buffer pixel (30, 200), offset by the present rectangle's origin (80,
    // 60).
    const size_t at = size_t(60 + 200) * 800 * 3 + size_t(80 + 30) * 3;
    const uint8_t before = readBack()[at];

    // The rows of this change cannot be written (the texture refuses the lock or update).
    backBuffer->pixelAddress(30, 200)[0] = uint8_t(before + 1);
    presenter->failUploadsForTesting(1);
    presenter->updateRect(30, 200, 1, 1);
    presenter->present(r);
    // The refused upload counts no rows and leaves the old byte on the target.
    EXPECT_EQ(presenter->lastUploadedRows(), 0);
    EXPECT_EQ(readBack()[at], before);
    EXPECT_FALSE(presenter->needsFullRedraw()) << "no frame is asked for on its own";

    // The next present, whatever it announces, uploads the whole frame.
    presenter->updateRect(0, 0, 1, 1);
    presenter->present(r);
    EXPECT_EQ(presenter->lastUploadedRows(), 480);
    EXPECT_EQ(readBack()[at], uint8_t(before + 1));
}

// Each TEST_P runs once per format; start(GetParam()) must report the same format from
// textureFormat.
INSTANTIATE_TEST_SUITE_P(TextureFormats, SdlPresent,
                         ::testing::Values(SurfaceFormat::Rgb888, SurfaceFormat::Xrgb8888,
                                           SurfaceFormat::Argb8888));

// A picture presented larger or smaller than the back buffer is filtered: a hard black and white
// edge becomes a ramp of greys instead of uneven doubled pixels. At its own size it stays exact
// (see CenteredPatternIsByteExactWithBlackBands).
TEST(SdlPresentScaling, ScaledPresentationIsFiltered) {
    // Uses its own 64 x 64 target instead of the fixture, and cleans up by hand at the end.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(s, nullptr);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    ASSERT_NE(r, nullptr);
    {
        // Columns 0-3 black, 4-7 white.
        std::shared_ptr<kelp::image::ImageBRGB> img = kelp::image::newImageBRGB(8, 8, 4, false);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Sets only bytes 0-2 of each pixel to 0 or 255.
                std::fill_n(img->pixelAddress(x, y), 3, uint8_t(x < 4 ? 0 : 255));
            }
        }
        TexturePresenterSdl p(r, img);
        ASSERT_TRUE(p.start(SurfaceFormat::Xrgb8888));
        const struct {
            const char* name;
            Rect dst;
        } cases[] = {{"doubled", {0, 0, 16, 16}}, {"three times less one", {0, 0, 23, 23}}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            p.updateAll();
            p.present(c.dst);
            std::vector<uint8_t> row(size_t(c.dst.width) * 3);
            // Reads the middle row of the destination, e.g. row 8 for height 16, with a pitch of
            // width * 3 bytes.
            const SDL_Rect line{0, c.dst.height / 2, c.dst.width, 1};
            ASSERT_EQ(
                SDL_RenderReadPixels(r, &line, SDL_PIXELFORMAT_BGR24, row.data(), int(row.size())),
                0);
            int greys = 0;
            for (int x = 0; x < c.dst.width; ++x) {
                const uint8_t v = row[size_t(x) * 3];
                // A B byte strictly between 20 and 235 counts as grey. At least one grey is
                // required, while the first pixel stays pure black and the last pure white.
                greys += v > 20 && v < 235 ? 1 : 0;
            }
            EXPECT_GE(greys, 1) << "no filtered pixel at the edge";
            EXPECT_EQ(row[0], 0);
            EXPECT_EQ(row[row.size() - 3], 255);
        }
        // Back at its own size the copy is exact again: no grey at the edge.
        p.updateAll();
        p.present({0, 0, 8, 8});
        std::vector<uint8_t> row(8 * 3);
        const SDL_Rect line{0, 4, 8, 1};
        ASSERT_EQ(SDL_RenderReadPixels(r, &line, SDL_PIXELFORMAT_BGR24, row.data(), 24), 0);
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(row[size_t(x) * 3], x < 4 ? 0 : 255) << x;
        }
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
}

// Codes 0 to 11 are cast to SurfaceFormat. A destination format must map to an SDL format that
// maps back to it and has the same bytes per pixel; any other code must map to
// SDL_PIXELFORMAT_UNKNOWN.
TEST(SdlPresentFormats, MappingIsExplicit) {
    using kelp::screen2d::sdlPixelFormatOf;
    using kelp::screen2d::surfaceFormatOfImage;
    using kelp::screen2d::surfaceFormatOfSdl;
    EXPECT_EQ(surfaceFormatOfImage(*kelp::image::newImageBRGB(2, 2, 1, false)),
              SurfaceFormat::Rgb888);
    EXPECT_EQ(surfaceFormatOfImage(*kelp::image::newImageBARGB(2, 2, true)),
              SurfaceFormat::Argb8888);
    EXPECT_EQ(surfaceFormatOfImage(*kelp::image::newImageBI(2, 2)), SurfaceFormat::None);
    for (int code = 0; code <= 11; ++code) {
        const auto f = SurfaceFormat(code);
        const uint32_t sdl = sdlPixelFormatOf(f);
        if (kelp::screen2d::isDestinationFormat(f)) {
            EXPECT_EQ(surfaceFormatOfSdl(sdl), f) << code;
            EXPECT_EQ(int32_t(SDL_BYTESPERPIXEL(sdl)), kelp::screen2d::surfaceFormatBytes(f))
                << code;
        } else {
            EXPECT_EQ(sdl, uint32_t(SDL_PIXELFORMAT_UNKNOWN)) << code;
        }
    }
}

TEST(SdlPresentFormats, RefusesBackBufferWithoutLayout) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    {
        // A newImageBI back buffer maps to SurfaceFormat::None (see MappingIsExplicit), so start
        // refuses it.
        TexturePresenterSdl p(r,
                              std::shared_ptr<kelp::image::Image>(kelp::image::newImageBI(4, 4)));
        EXPECT_FALSE(p.start());
        p.present({0, 0, 8, 8}); // no texture: nothing happens
        // A null back buffer is refused the same way.
        TexturePresenterSdl none(r, nullptr);
        EXPECT_FALSE(none.start());
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
}

} // namespace
