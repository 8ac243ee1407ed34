// The row kernels that have AVX2 forms, at 1280 x 720, in megapixels of destination written per
// second, each in the same binary as:
//   avx2     the kernel as the player runs it on a processor with AVX2 (both gates on);
//   sse2     the same with the AVX2 gate off (the SSE2 forms);
//   portable both kernel gates off, where the call has a portable form;
//   pixman   pixman_image_composite32 doing the same operation, where it has one (its results
//            differ: it works on premultiplied pixels; only the speed is compared);
//   memcpy   a memcpy moving the operation's byte traffic (reads plus writes), the floor set by
//            the memory system.
// And the nearest-neighbour 640 x 480 -> 1920 x 1080 stretch of a 32-bit sprite image over a
// 32-bit image, as the player runs it and as pixman does it.

#include "imagemodel/image.h"
#include "pixelkernels/cpufeatures.h"
#include "image/draw.h"

#include <algorithm>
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

constexpr int32_t kW = 1280;
constexpr int32_t kH = 720;

// Fills only the first width * bytesPerPixel bytes of each row, found through pixelAddress, so any
// bytes past them in a row are left untouched; the fixed seed gives every run the same pixels.
void fillRandom(ImageBitmap& image, uint32_t seed) {
    std::mt19937 random(seed);
    const int32_t bytes = image.width * image.bytesPerPixel();
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* p = image.pixelAddress(0, y);
        for (int32_t i = 0; i < bytes; ++i) {
            p[i] = uint8_t(random());
        }
    }
}

// Circles of radius 40 on a 100-pixel grid with an 8-pixel soft edge.
void spriteAlpha(ImageBitmap& image, int32_t shift) {
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            // Each pixel's offset from the centre of its 100-pixel cell, with the grid moved
            // diagonally by shift. The remainder runs 0 to 99, so dx runs from -50 to 49 and is 0
            // where (x + shift) % 100 is 50.
            const double dx = (x + shift) % 100 - 50.0, dy = (y + shift) % 100 - 50.0;
            // 32 alpha steps per pixel of distance: at distance 40, (44 - 40) * 32 = 128; below
            // about 36 the value clamps to 255 and beyond 44 it clamps to 0.
            const double edge = (44.0 - std::sqrt(dx * dx + dy * dy)) * 32.0;
            // Only byte 3 of each pixel is overwritten; the other bytes keep their random values.
            image.pixelAddress(x, y)[3] = uint8_t(std::clamp(edge, 0.0, 255.0));
        }
    }
}

std::shared_ptr<ImageBitmap> rgb(int32_t w, int32_t h, uint32_t seed) {
    std::shared_ptr<ImageBitmap> image = newImageBRGB(w, h, 4, true);
    fillRandom(*image, seed);
    return image;
}
std::shared_ptr<ImageBitmap> sprites(int32_t w, int32_t h, uint32_t seed, int32_t shift) {
    std::shared_ptr<ImageBitmap> image = newImageBARGB(w, h, true);
    fillRandom(*image, seed);
    spriteAlpha(*image, shift);
    return image;
}
std::shared_ptr<ImageBitmap> opaque(int32_t w, int32_t h, uint32_t seed) {
    std::shared_ptr<ImageBitmap> image = newImageBARGB(w, h, true);
    fillRandom(*image, seed);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Byte 3 forced to 255 in every pixel, over the random fill, so the whole image is
            // opaque.
            image->pixelAddress(x, y)[3] = 255;
        }
    }
    return image;
}

// Avx2 and Sse2 differ only in the AVX2 gate; Portable turns both kernel gates off; Pixman and
// Memcpy replace the timed body.
enum class Variant { Avx2, Sse2, Portable, Pixman, Memcpy };

struct Op {
    std::string name;
    // For example 9 for a 24-bit blend: 3 bytes read from each image plus 3 written; 12 for 32-bit
    // over 32-bit.
    int32_t traffic; // bytes read plus written per destination pixel
    int32_t w, h;    // destination size
    std::function<void()> kernel;
    // Left empty where pixman has no matching operation; run then skips the pixman column with an
    // error.
    std::function<void()> pixman;
};

// Chooses the timed body, sets the gates for the variant, runs the body once per iteration and
// reports destination pixels, so every column, memcpy included, is in the same unit.
void run(benchmark::State& state, const Op& op, Variant variant) {
    std::function<void()> body = op.kernel;
    std::vector<uint8_t> from, to;
    if (variant == Variant::Pixman) {
        if (!op.pixman) {
            state.SkipWithError("no pixman operation");
            return;
        }
        body = op.pixman;
    } else if (variant == Variant::Memcpy) {
        // The traffic split evenly into bytes read and bytes written. For the 9-byte blend, 1280 *
        // 720 * 9 / 2 = 4,147,200 bytes are copied. size_t(op.w) makes the whole product size_t,
        // so it cannot overflow int32_t.
        const size_t half = size_t(op.w) * op.h * op.traffic / 2;
        from.assign(half, 1);
        // Different fill values for the two buffers, written before timing starts.
        to.assign(half, 2);
        // Captures from, to and half by reference; they live until run returns, after the timing
        // loop.
        body = [&] { std::memcpy(to.data(), from.data(), half); };
    }
    // Both kernel gates are on for every variant except Portable.
    kelp::util::ScopedKernelGates gates(variant != Variant::Portable, variant != Variant::Portable);
    // The AVX2 gate is on only for the Avx2 variant.
    kelp::util::ScopedAvx2Gate avx2(variant == Variant::Avx2);
    for (auto _ : state) {
        body();
        // Keeps the destination writes of one iteration from being dropped as unused before the
        // next.
        benchmark::ClobberMemory();
    }
    // kIsRate divides by elapsed time, so w * h * iterations / 1e6 becomes megapixels per second.
    state.counters["Mpx/s"] = benchmark::Counter(
        double(op.w) * op.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

#if defined(QUAVEN_HAVE_PIXMAN)
// Wraps the bitmap's own pixel memory rather than a copy, so the bitmap must outlive it. Copying
// is deleted so the single unref in the destructor runs once.
struct PixmanImage {
    pixman_image_t* image = nullptr;
    explicit PixmanImage(const ImageBitmap& bitmap) {
        // Only the 24-bit BRGB format maps to r8g8b8; every other format is treated as a8r8g8b8.
        const pixman_format_code_t format =
            bitmap.pixelFormat() == PixelFormatBRGB ? PIXMAN_r8g8b8 : PIXMAN_a8r8g8b8;
        image =
            pixman_image_create_bits(format, bitmap.width, bitmap.height,
                                     reinterpret_cast<uint32_t*>(bitmap.pixels), bitmap.pitch());
    }
    ~PixmanImage() { pixman_image_unref(image); }
    PixmanImage(const PixmanImage&) = delete;
    PixmanImage& operator=(const PixmanImage&) = delete;
};

// A solid black fill whose 16-bit alpha serves as a constant mask; 0x8000 is about half of 0xFFFF.
// The caller owns the returned reference.
pixman_image_t* solid(uint16_t alpha) {
    const pixman_color_t colour = {0, 0, 0, alpha};
    return pixman_image_create_solid_fill(&colour);
}
#endif

// Each block builds its images once. The lambdas capture the shared_ptrs by value, so the images
// live as long as the returned operations.
std::vector<Op> operations() {
    std::vector<Op> ops;
    {
        auto d = rgb(kW, kH, 1), s = rgb(kW, kH, 2);
        ops.push_back({"AddRgb24Opacity100", 9, kW, kH,
                       [=] { drawImageAddOpacity(d.get(), s.get(), 0, 0, 0, 0, kW, kH, 100); },
                       nullptr});
    }
    {
        auto d = rgb(kW, kH, 3);
        ops.push_back({"FillScreenRgb24Alpha128", 6, kW, kH,
                       [=] { fillRectBlend(d.get(), 0, 0, kW, kH, 0x80C0A080, BlendScreen); },
                       nullptr});
        ops.push_back({"FillMultiplyRgb24Opaque", 6, kW, kH,
                       [=] { fillRectBlend(d.get(), 0, 0, kW, kH, 0xFFE0E0F0, BlendMultiply); },
                       nullptr});
    }
    {
        auto d = rgb(kW, kH, 4), s = rgb(kW, kH, 5);
        std::function<void()> pixman;
#if defined(QUAVEN_HAVE_PIXMAN)
        // Held through shared_ptr so the copyable std::function can share the non-copyable
        // wrapper.
        auto ps = std::make_shared<PixmanImage>(*s);
        auto pd = std::make_shared<PixmanImage>(*d);
        // pixman_image_unref is the deleter, so the mask is released when the last lambda copy
        // goes.
        std::shared_ptr<pixman_image_t> mask(solid(0x8000), pixman_image_unref);
        pixman = [=] {
            pixman_image_composite32(PIXMAN_OP_OVER, ps->image, mask.get(), pd->image, 0, 0, 0, 0,
                                     0, 0, kW, kH);
        };
#endif
        // Opacity 128 is matched on the pixman side by the mask of alpha 0x8000.
        ops.push_back({"BlitRgb24Opacity128", 9, kW, kH,
                       [=] { drawImageOpacity(d.get(), s.get(), 0, 0, 0, 0, kW, kH, 128); },
                       pixman});
    }
    {
        auto d = rgb(kW, kH, 6), s = sprites(kW, kH, 7, 0);
        std::function<void()> pixman;
#if defined(QUAVEN_HAVE_PIXMAN)
        auto ps = std::make_shared<PixmanImage>(*s);
        auto pd = std::make_shared<PixmanImage>(*d);
        pixman = [=] {
            pixman_image_composite32(PIXMAN_OP_OVER, ps->image, nullptr, pd->image, 0, 0, 0, 0, 0,
                                     0, kW, kH);
        };
#endif
        // Traffic 10: 4 bytes read from the source, 3 read from the destination, 3 written.
        ops.push_back({"BlendArgb32OverRgb24", 10, kW, kH,
                       [=] { drawImage(d.get(), s.get(), 0, 0, 0, 0, kW, kH); }, pixman});
    }
    {
        auto d = rgb(kW, kH, 8), s = opaque(kW, kH, 9);
        std::function<void()> pixman;
#if defined(QUAVEN_HAVE_PIXMAN)
        auto ps = std::make_shared<PixmanImage>(*s);
        auto pd = std::make_shared<PixmanImage>(*d);
        pixman = [=] {
            pixman_image_composite32(PIXMAN_OP_SRC, ps->image, nullptr, pd->image, 0, 0, 0, 0, 0, 0,
                                     kW, kH);
        };
#endif
        // Opaque 32-bit pixels onto 24-bit: the draw that is a conversion.
        ops.push_back({"OpaqueArgb32OntoRgb24", 7, kW, kH,
                       [=] { drawImage(d.get(), s.get(), 0, 0, 0, 0, kW, kH); }, pixman});
    }
    {
        auto d = rgb(kW, kH, 14), s = opaque(kW, kH, 15);
        std::function<void()> pixman;
#if defined(QUAVEN_HAVE_PIXMAN)
        auto ps = std::make_shared<PixmanImage>(*s);
        auto pd = std::make_shared<PixmanImage>(*d);
        pixman = [=] {
            pixman_image_composite32(PIXMAN_OP_SRC, ps->image, nullptr, pd->image, 0, 0, 0, 0, 0, 0,
                                     kW, kH);
        };
#endif
        // The copy of a 32-bit image into a 24-bit one (the alpha dropped).
        ops.push_back({"ConvertArgb32ToRgb24", 7, kW, kH,
                       [=] { copyImage(d.get(), s.get(), 0, 0, 0, 0, kW, kH); }, pixman});
        auto c = rgb(kW, kH, 16), f = rgb(kW, kH, 17);
        ops.push_back({"CopyRgb24", 6, kW, kH,
                       [=] { copyImage(c.get(), f.get(), 0, 0, 0, 0, kW, kH); }, nullptr});
    }
    {
        // The destination grid is shifted by 37 so its circles do not line up with the source's.
        auto d = sprites(kW, kH, 10, 37), s = sprites(kW, kH, 11, 0);
        std::function<void()> pixman;
#if defined(QUAVEN_HAVE_PIXMAN)
        auto ps = std::make_shared<PixmanImage>(*s);
        auto pd = std::make_shared<PixmanImage>(*d);
        pixman = [=] {
            pixman_image_composite32(PIXMAN_OP_OVER, ps->image, nullptr, pd->image, 0, 0, 0, 0, 0,
                                     0, kW, kH);
        };
#endif
        ops.push_back({"CompositeArgb32", 12, kW, kH,
                       [=] { drawImage(d.get(), s.get(), 0, 0, 0, 0, kW, kH); }, pixman});
    }
    {
        constexpr int32_t kSw = 640, kSh = 480, kDw = 1920, kDh = 1080;
        auto d = sprites(kDw, kDh, 12, 37), s = sprites(kSw, kSh, 13, 0);
        std::function<void()> pixman;
#if defined(QUAVEN_HAVE_PIXMAN)
        auto ps = std::make_shared<PixmanImage>(*s);
        auto pd = std::make_shared<PixmanImage>(*d);
        pixman_transform_t t;
        // Pixman maps destination points to source points, so the factors are source over
        // destination: 640 / 1920 = 1/3 and 480 / 1080 ≈ 0.444.
        pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSw) / kDw),
                                    pixman_double_to_fixed(double(kSh) / kDh));
        // The transform and filter are set once, before any composite runs.
        pixman_image_set_transform(ps->image, &t);
        pixman_image_set_filter(ps->image, PIXMAN_FILTER_NEAREST, nullptr, 0);
        pixman = [=] {
            pixman_image_composite32(PIXMAN_OP_OVER, ps->image, nullptr, pd->image, 0, 0, 0, 0, 0,
                                     0, kDw, kDh);
        };
#endif
        // Traffic 8 counts 4 bytes read and 4 written per destination pixel, and the rate uses the
        // 1920 x 1080 destination.
        ops.push_back(
            {"NearestArgb32OverArgb32_640x480_to_1920x1080", 8, kDw, kDh,
             [=] { drawImageStretch(d.get(), s.get(), 0, 0, kDw, kDh, 0, 0, kSw, kSh, 255); },
             pixman});
    }
    return ops;
}

const std::vector<Op>& allOperations() {
    // Built on the first call only; the vector never changes afterwards, so pointers to its
    // elements stay valid.
    static const std::vector<Op> ops = operations();
    return ops;
}

} // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        Variant variant;
    } variants[] = {{"avx2", Variant::Avx2},
                    {"sse2", Variant::Sse2},
                    {"portable", Variant::Portable},
                    {"pixman", Variant::Pixman},
                    {"memcpy", Variant::Memcpy}};
    for (const Op& op : allOperations()) {
        for (const auto& v : variants) {
            // Points into the static vector, which outlives every registered benchmark.
            const Op* p = &op;
            const Variant variant = v.variant;
            benchmark::RegisterBenchmark(
                (op.name + "/" + v.name).c_str(),
                [p, variant](benchmark::State& state) { run(state, *p, variant); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
