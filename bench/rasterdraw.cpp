// The transformed draw: a 1280 x 720 32-bit image rotated by 10 degrees about its centre with
// bilinear sampling, drawn over a 1280 x 720 24-bit or 32-bit destination, opaque, at opacity
// 128 and in every blend mode (mode 1-12 and add-weighted, opaque; multiply also at opacity
// 128). Beside it pixman does the same transform (bilinear filter, OVER, a solid 50% mask for the
// opacity, its operator of the same name for a blend mode: ADD for add and add-weighted) on the
// same formats and, for the normal mode, on its native x8r8g8b8. Pixman works on premultiplied pixels, so only the speed is compared. Rates
// are destination megapixels per second (the whole 1280 x 720 destination per draw).

#include "onethread.h"
#include "imagemodel/image.h"
#include "pixelkernels/cpufeatures.h"
#include "raster/drawquad.h"
#include "raster/spanselect.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <random>

#if defined(QUAVEN_HAVE_PIXMAN)
#include <pixman.h>
#endif

using namespace kelp::image;

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr double kAngle = 10.0 * 3.14159265358979323846 / 180.0;

void fillRandom(ImageBitmap& image, bool alpha) {
    std::mt19937 random(7);
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixelAddress(0, y);
        for (int32_t i = 0; i < image.width * image.bytesPerPixel(); ++i) {
            row[i] = uint8_t(random());
        }
        if (alpha) {
            // An opaque ellipse with a soft edge over transparent corners.
            for (int32_t x = 0; x < image.width; ++x) {
                const double dx = (x - image.width / 2.0) / (image.width / 2.0);
                const double dy = (y - image.height / 2.0) / (image.height / 2.0);
                const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * 20.0;
                row[4 * x + 3] = uint8_t(std::clamp(edge, 0.0, 1.0) * 255.0);
            }
        }
    }
}

std::unique_ptr<ImageBitmap> makeImage(bool argb) {
    std::unique_ptr<ImageBitmap> image;
    if (argb) {
        image = newImageBARGB(kWidth, kHeight, true);
    } else {
        image = newImageBRGB(kWidth, kHeight, 4, false);
    }
    fillRandom(*image, argb);
    return image;
}

kelp::gl::Matrix4 rotation() {
    const float c = float(std::cos(kAngle));
    const float s = float(std::sin(kAngle));
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    kelp::gl::Matrix4 m;
    m.m[0] = c;
    m.m[1] = s;
    m.m[4] = -s;
    m.m[5] = c;
    m.m[12] = cx - (c * cx - s * cy);
    m.m[13] = cy - (s * cx + c * cy);
    return m;
}

void report(benchmark::State& state) {
    state.counters["Mpx/s"] = benchmark::Counter(
        double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// argbDst: 32-bit destination; opacity; mode; simd: the SIMD span functions where they exist.
// avx2: the AVX2 forms of the SIMD span functions (else their SSE2 forms).
void rasterDraw(benchmark::State& state, bool argbDst, int32_t opacity, int32_t mode, bool simd,
                bool avx2 = true) {
    const kelp::gl::ScopedSseSpans choice(simd);
    const kelp::util::ScopedAvx2Gate gate(avx2);
    const auto source = makeImage(true);
    const auto destination = makeImage(argbDst);
    const kelp::gl::Matrix4 m = rotation();
    for (auto _ : state) {
        kelp::gl::drawImageTransformed(source.get(), destination.get(), m, 0, 0, kWidth, kHeight,
                                       opacity, mode, true, nullptr);
        benchmark::ClobberMemory();
    }
    report(state);
}

#if defined(QUAVEN_HAVE_PIXMAN)
// format: pixman's destination format; opacity and operator as above.
void pixmanDraw(benchmark::State& state, pixman_format_code_t format, bool halfOpacity,
                pixman_op_t op) {
    const auto source = makeImage(true);
    const bool argbDst = format != PIXMAN_r8g8b8;
    const auto destination = makeImage(argbDst);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                 reinterpret_cast<uint32_t*>(source->pixels), source->pitch());
    pixman_image_t* dst = pixman_image_create_bits(format, kWidth, kHeight,
                                                   reinterpret_cast<uint32_t*>(destination->pixels),
                                                   destination->pitch());
    // pixman maps destination points to source points: the inverse rotation.
    const double c = std::cos(kAngle), s = std::sin(kAngle);
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    pixman_f_transform ft;
    pixman_f_transform_init_identity(&ft);
    ft.m[0][0] = c;
    ft.m[0][1] = s;
    ft.m[0][2] = cx - (c * cx + s * cy);
    ft.m[1][0] = -s;
    ft.m[1][1] = c;
    ft.m[1][2] = cy - (-s * cx + c * cy);
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &ft);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_t* mask = nullptr;
    if (halfOpacity) {
        const pixman_color_t colour = {0, 0, 0, 0x8080};
        mask = pixman_image_create_solid_fill(&colour);
    }
    for (auto _ : state) {
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    report(state);
    if (mask != nullptr) {
        pixman_image_unref(mask);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
#endif

void registerAll() {
    struct Variant {
        const char* name;
        int32_t opacity;
        int32_t mode;
#if defined(QUAVEN_HAVE_PIXMAN)
        pixman_op_t op;
#endif
    };
#if defined(QUAVEN_HAVE_PIXMAN)
#define KELP_OP(o) , o
#else
#define KELP_OP(o)
#endif
    const Variant variants[] = {
        {"opaque", 255, 0 KELP_OP(PIXMAN_OP_OVER)},
        {"opacity128", 128, 0 KELP_OP(PIXMAN_OP_OVER)},
        {"multiply", 255, 2 KELP_OP(PIXMAN_OP_MULTIPLY)},
        {"multiply-opacity128", 128, 2 KELP_OP(PIXMAN_OP_MULTIPLY)},
        {"add", 255, 1 KELP_OP(PIXMAN_OP_ADD)},
        {"screen", 255, 3 KELP_OP(PIXMAN_OP_SCREEN)},
        {"overlay", 255, 4 KELP_OP(PIXMAN_OP_OVERLAY)},
        {"softlight", 255, 5 KELP_OP(PIXMAN_OP_SOFT_LIGHT)},
        {"hardlight", 255, 6 KELP_OP(PIXMAN_OP_HARD_LIGHT)},
        {"colordodge", 255, 7 KELP_OP(PIXMAN_OP_COLOR_DODGE)},
        {"colorburn", 255, 8 KELP_OP(PIXMAN_OP_COLOR_BURN)},
        {"darken", 255, 9 KELP_OP(PIXMAN_OP_DARKEN)},
        {"lighten", 255, 10 KELP_OP(PIXMAN_OP_LIGHTEN)},
        {"difference", 255, 11 KELP_OP(PIXMAN_OP_DIFFERENCE)},
        {"exclusion", 255, 12 KELP_OP(PIXMAN_OP_EXCLUSION)},
        {"addweighted", 255, 20 KELP_OP(PIXMAN_OP_ADD)},
    };
#undef KELP_OP
    for (const Variant& v : variants) {
        for (bool argbDst : {false, true}) {
            for (bool simd : {false, true}) {
                const std::string dst = argbDst ? "Argb32" : "Rgb24";
                const std::string path = simd ? "raster-simd/" : "raster-portable/";
                benchmark::RegisterBenchmark(
                    (path + dst + "/" + v.name).c_str(),
                    [=](benchmark::State& s) { rasterDraw(s, argbDst, v.opacity, v.mode, simd); })
                    ->Unit(benchmark::kMillisecond);
                if (simd) {
                    benchmark::RegisterBenchmark((path + dst + "/" + v.name + "/sse2").c_str(),
                                                 [=](benchmark::State& s) {
                                                     rasterDraw(s, argbDst, v.opacity, v.mode, simd,
                                                                false);
                                                 })
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
#if defined(QUAVEN_HAVE_PIXMAN)
        const pixman_op_t op = v.op;
        const bool half = v.opacity < 255;
        const std::pair<const char*, pixman_format_code_t> formats[] = {
            {"r8g8b8", PIXMAN_r8g8b8},
            {"a8r8g8b8", PIXMAN_a8r8g8b8},
            {"x8r8g8b8", PIXMAN_x8r8g8b8}};
        for (const auto& f : formats) {
            if (v.mode != 0 && f.second == PIXMAN_x8r8g8b8) {
                continue;
            }
            const pixman_format_code_t format = f.second;
            benchmark::RegisterBenchmark(
                (std::string("pixman/") + f.first + "/" + v.name).c_str(),
                [=](benchmark::State& s) { pixmanDraw(s, format, half, op); })
                ->Unit(benchmark::kMillisecond);
        }
#endif
    }
}

} // namespace

int main(int argc, char** argv) {
    quaven::bench::takeOneThreadFlag(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
