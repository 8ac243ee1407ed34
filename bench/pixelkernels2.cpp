// Scaled, matrix, box-window and noise kernels, in megapixels of destination written per second
// (items per second). Kernel forms run side by side in the same binary:
//   portable   the portable kernel;
//   mmx        the hand-written kernel (SSE2 intrinsics), direct or row-buffered;
//   mmxScalar  the hand-written kernel's scalar twin (the arithmetic without SIMD);
//   pixman     pixman's bilinear or nearest scale of the same size on the same memory
//              (premultiplied arithmetic, so only the speed is comparable).
// The screen's scaled present is the bilinear 640 x 480 -> 1920 x 1080 case.

#include "onethread.h"
#include "imagemodel/image.h"
#include "imagemodel/stretchweights.h"
#include "pixelkernels/bilinearkernels.h"
#include "pixelkernels/boxwindow.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/filteredstretch.h"
#include "pixelkernels/matrixdraw.h"
#include "pixelkernels/nearestkernels.h"
#include "pixelkernels/noisekernels.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(QUAVEN_HAVE_PIXMAN)
#include <pixman.h>
#endif

using namespace kelp::image;

namespace {

// Fills each row's pixel bytes from a Mersenne twister seeded with seed. When spriteAlpha is set
// and pixels are 4 bytes wide, byte 3 of each pixel is then rewritten with the circle pattern.
void fillRandom(ImageBitmap& image, uint32_t seed, bool spriteAlpha = false) {
    std::mt19937 random(seed);
    const int32_t bpp = image.bytesPerPixel();
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* p = image.pixelAddress(0, y);
        for (int32_t i = 0; i < image.width * bpp; ++i) {
            p[i] = uint8_t(random());
        }
        if (spriteAlpha && bpp == 4) {
            // Soft-edged circles: mostly opaque or transparent, some in between.
            for (int32_t x = 0; x < image.width; ++x) {
                // The grid has no shift here, so every 4-byte image carries its circles at the
                // same places. Alpha is 255 within about 36 pixels of a cell centre and 0 from 44
                // on, linear in between (a distance of 40 gives 128).
                const double dx = x % 100 - 50.0, dy = y % 100 - 50.0;
                const double edge = (44.0 - std::sqrt(dx * dx + dy * dy)) * 32.0;
                p[4 * x + 3] = uint8_t(std::clamp(edge, 0.0, 255.0));
            }
        }
    }
}

// Any format other than BRGB or BS gets a 32-bit BARGB image. spriteAlpha is always requested, but
// fillRandom applies it only where bytesPerPixel is 4.
std::unique_ptr<ImageBitmap> image(int32_t format, int32_t w, int32_t h, uint32_t seed) {
    std::unique_ptr<ImageBitmap> out;
    if (format == PixelFormatBRGB) {
        out = newImageBRGB(w, h, 4, false);
    } else if (format == PixelFormatBS) {
        out = newImageBS(w, h);
    } else {
        out = newImageBARGB(w, h, true);
    }
    fillRandom(*out, seed, true);
    return out;
}

// Reports items per second; the 1920 × 1080 scale counts 2,073,600 items per iteration.
void run(benchmark::State& state, int64_t pixels, const std::function<void()>& body) {
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

// ---- Bilinear 640 x 480 -> 1920 x 1080 ----------------------------------------------------

constexpr int32_t kSrcW = 640, kSrcH = 480, kDstW = 1920, kDstH = 1080;

// MmxRows and MmxRowsScalar share one case below and differ only in which row-buffered kernel is
// picked.
enum class Form { Portable, Mmx, MmxRows, MmxRowsScalar, Pixman };

// Images, weight tables and row buffers are built once, outside timing. Every form except Pixman
// only assigns body and reaches the single run at the end.
void bilinear(benchmark::State& state, int32_t srcFormat, Form form) {
    auto src = image(srcFormat, kSrcW, kSrcH, 1);
    auto dst = image(PixelFormatBRGB, kDstW, kDstH, 2);
    // Column weights for 640 → 1920 and row weights for 480 → 1080 are computed here, outside the
    // timed loop. The Mmx forms read them; the portable call does not take them.
    StretchWeights columns(0, kDstW, 0, kSrcW, 0, kDstW, 0, kSrcW);
    StretchWeights rows(0, kDstH, 0, kSrcH, 0, kDstH, 0, kSrcH);
    // Two scratch rows of kDstW × 4 bytes, 7,680 bytes each at 1920 wide, passed only to the
    // row-buffered kernels.
    std::vector<uint8_t> b0(size_t(kDstW) * 4), b1(size_t(kDstW) * 4);
    uint8_t* d = dst->pixelAddress(0, 0);
    const uint8_t* s = src->pixelAddress(0, 0);
    const bool argb = srcFormat == PixelFormatBARGB;
    std::function<void()> body;
    switch (form) {
    case Form::Portable:
        // The lambdas capture function-scope locals by reference, which stay valid because run is
        // called before this function returns.
        body = [&] {
            (argb ? stretchFilteredRgbFromArgb : stretchFilteredRgbFromRgb)(
                d, dst->pitch(), 0, 0, kDstW, kDstH, 0, 0, kDstW, kDstH, s, src->pitch(), 0, 0,
                kSrcW, kSrcH, 0, 0, kSrcW, kSrcH);
        };
        break;
    case Form::Mmx:
        body = [&] {
            (argb ? bilinearArgb32OverRgb24Mmx : bilinearRgb24Mmx)(
                d, dst->pitch(), kDstW, kDstH, s, src->pitch(), columns.data(), rows.data());
        };
        break;
    case Form::MmxRows:
    // The braces give simd its own scope inside the switch. That scope ends before run is called,
    // so simd is captured by value rather than by reference.
    case Form::MmxRowsScalar: {
        const bool simd = form == Form::MmxRows;
        body = [&, simd] {
            // The kernel is picked inside the timed body, from argb and simd, on every iteration.
            auto kernel = argb ? (simd ? bilinearRowsArgb32OverRgb24Mmx
                                       : bilinearRowsArgb32OverRgb24MmxScalar)
                               : (simd ? bilinearRowsRgb24Mmx : bilinearRowsRgb24MmxScalar);
            kernel(d, dst->pitch(), kDstW, kDstH, s, src->pitch(), columns.data(), rows.data(),
                   b0.data(), b1.data());
        };
        break;
    }
    case Form::Pixman: {
#if defined(QUAVEN_HAVE_PIXMAN)
        // Wraps the existing pixels without copying, so pixman reads and writes the same memory as
        // the other forms.
        pixman_image_t* ps = pixman_image_create_bits(
            argb ? PIXMAN_a8r8g8b8 : PIXMAN_r8g8b8, kSrcW, kSrcH,
            reinterpret_cast<uint32_t*>(src->pixelAddress(0, 0)), src->pitch());
        pixman_image_t* pd = pixman_image_create_bits(PIXMAN_r8g8b8, kDstW, kDstH,
                                                      reinterpret_cast<uint32_t*>(d), dst->pitch());
        pixman_transform_t t;
        // pixman's transform maps destination to source coordinates, so the scale is source over
        // destination in 16.16 fixed point: 640/1920 = 1/3 across and 480/1080 = 4/9 down.
        pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSrcW) / kDstW),
                                    pixman_double_to_fixed(double(kSrcH) / kDstH));
        pixman_image_set_transform(ps, &t);
        pixman_image_set_filter(ps, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // PAD repeats the edge pixels for bilinear samples that fall past the source border.
        pixman_image_set_repeat(ps, PIXMAN_REPEAT_PAD);
        run(state, int64_t(kDstW) * kDstH, [&] {
            // A 32-bit source is blended with OVER; a 24-bit source is a plain SRC copy.
            pixman_image_composite32(argb ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0,
                                     0, 0, 0, 0, kDstW, kDstH);
        });
        // Both images are released after timing. The return below skips the run at the end, since
        // body was never set.
        pixman_image_unref(ps);
        pixman_image_unref(pd);
#else
        state.SkipWithError("built without pixman");
#endif
        return;
    }
    }
    run(state, int64_t(kDstW) * kDstH, body);
}

// ---- Nearest stretch 640 x 480 -> 1920 x 1080 onto 32-bit ----------------------------------

void nearest(benchmark::State& state, int32_t srcFormat, bool usePixman) {
    // The destination here is 32-bit, unlike the bilinear case.
    auto src = image(srcFormat, kSrcW, kSrcH, 3);
    auto dst = image(PixelFormatBARGB, kDstW, kDstH, 4);
    if (usePixman) {
#if defined(QUAVEN_HAVE_PIXMAN)
        pixman_image_t* ps = pixman_image_create_bits(
            srcFormat == PixelFormatBARGB ? PIXMAN_a8r8g8b8 : PIXMAN_r8g8b8, kSrcW, kSrcH,
            reinterpret_cast<uint32_t*>(src->pixelAddress(0, 0)), src->pitch());
        pixman_image_t* pd = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, kDstW, kDstH, reinterpret_cast<uint32_t*>(dst->pixelAddress(0, 0)),
            dst->pitch());
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSrcW) / kDstW),
                                    pixman_double_to_fixed(double(kSrcH) / kDstH));
        pixman_image_set_transform(ps, &t);
        // Nearest filter on the same 1/3 by 4/9 transform; no repeat mode is set here, unlike the
        // bilinear case.
        pixman_image_set_filter(ps, PIXMAN_FILTER_NEAREST, nullptr, 0);
        run(state, int64_t(kDstW) * kDstH, [&] {
            pixman_image_composite32(srcFormat == PixelFormatBARGB ? PIXMAN_OP_OVER : PIXMAN_OP_SRC,
                                     ps, nullptr, pd, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
        });
        pixman_image_unref(ps);
        pixman_image_unref(pd);
#else
        state.SkipWithError("built without pixman");
#endif
        return;
    }
    // The same OVER-or-SRC split by source format as pixman's call, through the portable nearest
    // stretch over the full source and destination.
    run(state, int64_t(kDstW) * kDstH, [&] {
        (srcFormat == PixelFormatBARGB ? stretchNearestArgbFromArgb : stretchNearestArgbFromRgb)(
            dst->pixelAddress(0, 0), dst->pitch(), kDstW, kDstH, src->pixelAddress(0, 0),
            src->pitch(), kSrcW, kSrcH, 0, 0, 0, 0);
    });
}

// ---- Box blur on 1280 x 720 -----------------------------------------------------------------

// form: 0 the 64-bit form, 1 SSE2, 2 AVX2 (where the processor has it).
void boxBlur(benchmark::State& state, int32_t format, int32_t radius, int32_t form = 2) {
    // useBoxWindowSimd is a global shared by every benchmark in the process, so its value is saved
    // here and put back after the run. Form 0 clears it; forms 1 and 2 set it.
    const uint8_t savedSimd = useBoxWindowSimd;
    useBoxWindowSimd = form > 0 ? 1 : 0;
    // The AVX2 gate is open only for form 2, so form 1 measures the SSE2 path with the SIMD flag
    // on.
    const kelp::util::ScopedAvx2Gate gate(form == 2);
    constexpr int32_t w = 1280, h = 720;
    auto src = image(format, w, h, 5);
    auto dst = image(format, w, h, 6);
    // Pixels in the square window: radius 2 gives 5 × 5 = 25, radius 16 gives 33 × 33 = 1,089, and
    // radius 1024 gives 2,049 × 2,049 = 4,198,401.
    const int32_t area = (2 * radius + 1) * (2 * radius + 1);
    // Built once, with the whole 1280 × 720 image as both source and destination rectangle and the
    // same radius across and down.
    const ExpandJob job(dst.get(), src.get(), 0, 0, w, h, 0, 0, w, h, 0, 0, radius, radius, area);
    // The cell function is chosen from format inside the timed body; any format other than BARGB
    // or BRGB goes to the grey one.
    run(state, int64_t(w) * h, [&] {
        (format == PixelFormatBARGB  ? expandCellArgbFromArgb
         : format == PixelFormatBRGB ? expandCellRgbFromRgb
                                     : expandCellGray8)(job);
    });
    // Restored only after run returns, so the flag holds for every timed iteration.
    useBoxWindowSimd = savedSimd;
}

// One frame copy of the blurred size, the reference of the blur's budget.
void frameCopy(benchmark::State& state, int32_t format) {
    constexpr int32_t w = 1280, h = 720;
    auto src = image(format, w, h, 5);
    auto dst = image(format, w, h, 6);
    // Row bytes without pitch padding, e.g. 1280 × 4 = 5,120 for 4-byte pixels. Copying row by row
    // through pixelAddress steps over whatever padding the pitch adds.
    const size_t row = size_t(w) * size_t(src->bytesPerPixel());
    run(state, int64_t(w) * h, [&] {
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(dst->pixelAddress(0, y), src->pixelAddress(0, y), row);
        }
    });
}

// The exact 24-bit kernel itself at any radius (the cells take the fast form for small windows).
void boxBlurExact(benchmark::State& state, int32_t radius) {
    constexpr int32_t w = 1280, h = 720;
    auto src = image(PixelFormatBRGB, w, h, 5);
    auto dst = image(PixelFormatBRGB, w, h, 6);
    // Same window area as boxBlur; at radius 64 it is 129 × 129 = 16,641.
    const int32_t area = (2 * radius + 1) * (2 * radius + 1);
    run(state, int64_t(w) * h, [&] {
        // Calls the 24-bit expand routine directly on raw pointers and pitches, bypassing the
        // ExpandJob cells and their choice of a fast form.
        expandRgbFromRgb(dst->pixelAddress(0, 0), dst->pitch(), w, h, src->pixelAddress(0, 0),
                         src->pitch(), w, h, 0, 0, radius, radius, area);
    });
}

// ---- Noise on 1280 x 720 --------------------------------------------------------------------

void noise(benchmark::State& state, NoiseFamily family, int32_t format, int32_t mode,
           bool partial) {
    constexpr int32_t w = 1280, h = 720;
    auto dst = image(format, w, h, 7);
    // The gate function is picked once, from the family, the mode and whether the image is 32-bit,
    // outside the timed loop; the timed body only calls it.
    const NoiseGate gate = fillNoiseGateFor(family, mode, format == PixelFormatBARGB);
    // Random colour channels; the amount is either the colour's full alpha or random bits.
    const NoiseJob job(dst.get(), 0, 0, w, h, 0xFF808080, 0, 8, 16, partial ? 24 : 56, 77);
    // dst is reused on each iteration, so the noise lands on what the previous iteration wrote.
    run(state, int64_t(w) * h, [&] { gate(*dst, job); });
}

// ---- Matrix draw: a 30-degree turn of a 1280 x 720 image ----------------------------------

void matrix(benchmark::State& state, bool mmx) {
    auto src = image(PixelFormatBRGB, 1280, 720, 8);
    auto dst = image(PixelFormatBRGB, 1920, 1080, 9);
    // 0.5236 radians is π/6 to four places, the 30-degree turn.
    const float c = std::cos(0.5236f), s = std::sin(0.5236f);
    Matrix3 m;
    m.m[0] = c, m.m[1] = s, m.m[3] = -s, m.m[4] = c, m.m[6] = 500, m.m[7] = 0;
    MatrixSetup setup;
    // Run once outside the timed loop. It fills the pitches, start coordinates and per-pixel steps
    // that both forms read, so the two differ only in their inner loop.
    setupMatrixDraw(setup, MatrixJob(dst.get(), src.get(), m, 0, 0, 1280, 720, 255));
    // The pixels counted are setup.width × setup.height from the setup, not the full 1920 × 1080
    // destination.
    run(state, int64_t(setup.width) * setup.height, [&] {
        if (mmx) {
            // The hand-written kernel takes the setup's fields one by one, with the source window
            // end passed as srcX + srcWidth and srcY + srcHeight.
            matrixRgb24Mmx(setup.dst, setup.width, setup.height, setup.dstPitch, setup.src,
                           setup.srcPitch, setup.srcX, setup.srcY, setup.srcX + setup.srcWidth,
                           setup.srcY + setup.srcHeight, setup.uStart, setup.vStart, setup.duDx,
                           setup.dvDx, setup.duDy, setup.dvDy);
        } else {
            matrixDrawRgbFromRgb(setup);
        }
    });
}

// Each entry pairs a name with a lambda that fixes the arguments. The names give
// destination<-source format and kernel form, and a box blur name without a form suffix runs
// boxBlur's default form 2.
void registerAll() {
    struct B {
        const char* name;
        std::function<void(benchmark::State&)> fn;
    };
    const B list[] = {
        {"bilinear_640x480_to_1920x1080/rgb24<-rgb24/portable",
         [](benchmark::State& s) { bilinear(s, PixelFormatBRGB, Form::Portable); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-rgb24/mmx_direct",
         [](benchmark::State& s) { bilinear(s, PixelFormatBRGB, Form::Mmx); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-rgb24/mmx_rows",
         [](benchmark::State& s) { bilinear(s, PixelFormatBRGB, Form::MmxRows); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-rgb24/mmxScalar_rows",
         [](benchmark::State& s) { bilinear(s, PixelFormatBRGB, Form::MmxRowsScalar); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-rgb24/pixman",
         [](benchmark::State& s) { bilinear(s, PixelFormatBRGB, Form::Pixman); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-argb32/portable",
         [](benchmark::State& s) { bilinear(s, PixelFormatBARGB, Form::Portable); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-argb32/mmx_direct",
         [](benchmark::State& s) { bilinear(s, PixelFormatBARGB, Form::Mmx); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-argb32/mmx_rows",
         [](benchmark::State& s) { bilinear(s, PixelFormatBARGB, Form::MmxRows); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-argb32/mmxScalar_rows",
         [](benchmark::State& s) { bilinear(s, PixelFormatBARGB, Form::MmxRowsScalar); }},
        {"bilinear_640x480_to_1920x1080/rgb24<-argb32/pixman",
         [](benchmark::State& s) { bilinear(s, PixelFormatBARGB, Form::Pixman); }},
        {"nearest_640x480_to_1920x1080/argb32<-rgb24/portable",
         [](benchmark::State& s) { nearest(s, PixelFormatBRGB, false); }},
        {"nearest_640x480_to_1920x1080/argb32<-rgb24/pixman",
         [](benchmark::State& s) { nearest(s, PixelFormatBRGB, true); }},
        {"nearest_640x480_to_1920x1080/argb32<-argb32/portable",
         [](benchmark::State& s) { nearest(s, PixelFormatBARGB, false); }},
        {"nearest_640x480_to_1920x1080/argb32<-argb32/pixman",
         [](benchmark::State& s) { nearest(s, PixelFormatBARGB, true); }},
        {"boxblur_1280x720/argb32/radius2/64bit",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 2, 0); }},
        {"boxblur_1280x720/argb32/radius2/sse2",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 2, 1); }},
        {"boxblur_1280x720/argb32/radius2",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 2); }},
        {"boxblur_1280x720/argb32/radius16/64bit",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 16, 0); }},
        {"boxblur_1280x720/argb32/radius16/sse2",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 16, 1); }},
        {"boxblur_1280x720/rgb24/radius16/64bit",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBRGB, 16, 0); }},
        {"boxblur_1280x720/rgb24/radius16/sse2",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBRGB, 16, 1); }},
        {"boxblur_1280x720/grey/radius16/64bit",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBS, 16, 0); }},
        {"boxblur_1280x720/grey/radius16/sse2",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBS, 16, 1); }},
        {"boxblur_1280x720/grey/radius16",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBS, 16); }},
        {"boxblur_1280x720/argb32/radius128",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 128); }},
        {"boxblur_1280x720/argb32/radius256",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 256); }},
        {"framecopy_1280x720/argb32", [](benchmark::State& s) { frameCopy(s, PixelFormatBARGB); }},
        {"framecopy_1280x720/rgb24", [](benchmark::State& s) { frameCopy(s, PixelFormatBRGB); }},
        {"framecopy_1280x720/grey", [](benchmark::State& s) { frameCopy(s, PixelFormatBS); }},
        {"boxblur_1280x720/argb32/radius4",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 4); }},
        {"boxblur_1280x720/argb32/radius16",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 16); }},
        {"boxblur_1280x720/rgb24/radius4",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBRGB, 4); }},
        {"boxblur_1280x720/rgb24/radius16",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBRGB, 16); }},
        {"boxblur_1280x720/argb32/radius64",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 64); }},
        {"boxblur_1280x720/argb32/radius512",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 512); }},
        {"boxblur_1280x720/argb32/radius1024",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBARGB, 1024); }},
        {"boxblur_1280x720/rgb24/radius256",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBRGB, 256); }},
        {"boxblur_1280x720/grey/radius256",
         [](benchmark::State& s) { boxBlur(s, PixelFormatBS, 256); }},
        {"boxblur_1280x720/rgb24_exact/radius4", [](benchmark::State& s) { boxBlurExact(s, 4); }},
        {"boxblur_1280x720/rgb24_exact/radius16", [](benchmark::State& s) { boxBlurExact(s, 16); }},
        {"boxblur_1280x720/rgb24_exact/radius64", [](benchmark::State& s) { boxBlurExact(s, 64); }},
        {"noise_1280x720/rgb24/mode0_full",
         [](benchmark::State& s) { noise(s, NoiseFamily::Composited, PixelFormatBRGB, 0, false); }},
        {"noise_1280x720/rgb24/mode5_partial",
         [](benchmark::State& s) { noise(s, NoiseFamily::Composited, PixelFormatBRGB, 5, true); }},
        {"noise_1280x720/argb32/mode0_partial",
         [](benchmark::State& s) { noise(s, NoiseFamily::Composited, PixelFormatBARGB, 0, true); }},
        {"noise_1280x720/argb32/mode5_partial",
         [](benchmark::State& s) { noise(s, NoiseFamily::Composited, PixelFormatBARGB, 5, true); }},
        {"matrix_turn30_1280x720/rgb24<-rgb24/portable",
         [](benchmark::State& s) { matrix(s, false); }},
        {"matrix_turn30_1280x720/rgb24<-rgb24/mmx", [](benchmark::State& s) { matrix(s, true); }},
    };
    for (const B& b : list) {
        // Unit sets how times are printed; the items-per-second rate from run is still derived
        // from the measured time.
        benchmark::RegisterBenchmark(b.name, b.fn)->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must come before benchmark::Initialize; when the flag is given, the shared drawing pool is
    // switched off for every benchmark registered below.
    quaven::bench::takeOneThreadFlag(argc, argv);
    // Registration precedes Initialize so the benchmark filter can see the names.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
