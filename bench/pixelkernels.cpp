// Pixel kernels through their dispatchers, in megapixels of destination written per second,
// at 640 x 480, 1280 x 720 and 1920 x 1080. Each operation runs in five variants in the same
// binary:
//   portable  the dispatcher with both kernel gates off (portable kernels);
//   simd      the dispatcher with the gates on, as the player runs (hand-written kernels);
//   simd-noavx2  the same with the AVX2 gate shut (the SSE2 or scalar forms);
//   pixman    pixman_image_composite32 doing the same operation on the same memory, where pixman
//             has one (OVER, ADD, SRC, with a solid mask for an opacity; the two-source mixes
//             as SRC of the second source followed by OVER of the first through the mask);
//   memcpy    a memcpy moving half the operation's byte traffic (so that reads plus writes
//             equal the kernel's), the speed limit of the memory system.
// pixman works on premultiplied pixels, so its results differ; only the speed is compared.
//
// The 32-bit sources look like sprites: circles of opaque pixels with soft edges on a
// transparent ground (about 40 % opaque, 45 % transparent, 15 % in between), random colours.

#include "imagemodel/blendop.h"
#include "imagemodel/image.h"
#include "pixelkernels/compositekernels32.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/dispatch24.h"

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

// Width and height in pixels of one benchmark's images; every image of an operation (sources, mask
// and destination) takes the same size.
struct Size {
    int32_t w, h;
};
// Each operation is registered once per size, so every variant name ends in "/640x480",
// "/1280x720" or "/1920x1080".
constexpr Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

// Fills width times bytesPerPixel bytes of each row from a Mersenne twister seeded with seed, so
// every run and every variant sees the same pixels; bytes between the row's end and the pitch are
// not written.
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
            // dx and dy are the offsets from the centre of the 100-pixel cell that holds (x +
            // shift, y + shift). A different shift moves the grid, so two sprite images with
            // different shifts do not line up.
            const double dx = (x + shift) % 100 - 50.0, dy = (y + shift) % 100 - 50.0;
            // Alpha falls linearly with the distance d from the cell centre. A d of about 36.03 or
            // less gives 255 or more and clamps to opaque, d = 40 gives 4 × 32 = 128, and d of 44
            // or more gives 0 or less and clamps to transparent, an 8-pixel soft band.
            const double edge = (44.0 - std::sqrt(dx * dx + dy * dy)) * 32.0;
            // Only byte 3 of each pixel is rewritten, so the random colour bytes from fillRandom
            // stay under the computed alpha.
            image.pixelAddress(x, y)[3] = uint8_t(std::clamp(edge, 0.0, 255.0));
        }
    }
}

std::unique_ptr<ImageBitmap> rgbImage(Size s, uint32_t seed) {
    // Filled with random bytes only, so unlike the sprite images it has no alpha pattern.
    std::unique_ptr<ImageBitmap> image = newImageBRGB(s.w, s.h, 4, false);
    fillRandom(*image, seed);
    return image;
}
std::unique_ptr<ImageBitmap> spriteImage(Size s, uint32_t seed, int32_t shift) {
    // fillRandom must run first, because spriteAlpha then overwrites the random byte 3 with the
    // circle pattern.
    std::unique_ptr<ImageBitmap> image = newImageBARGB(s.w, s.h, true);
    fillRandom(*image, seed);
    spriteAlpha(*image, shift);
    return image;
}
std::unique_ptr<ImageBitmap> greyImage(Size s, uint32_t seed) {
    // One-byte random image, used as a per-pixel mask or as a byte-table source.
    std::unique_ptr<ImageBitmap> image = newImageBS(s.w, s.h);
    fillRandom(*image, seed);
    return image;
}

#if defined(QUAVEN_HAVE_PIXMAN)
// Owns one pixman reference. The bitmap constructor hands pixman the bitmap's own pixels and
// pitch, so kernel and pixman variants work on the same memory, and the bitmap must outlive the
// wrapper.
struct PixmanImage {
    pixman_image_t* image = nullptr;
    explicit PixmanImage(pixman_image_t* i) : image(i) {}
    PixmanImage(const ImageBitmap& bitmap) {
        // BRGB maps to PIXMAN_r8g8b8 and BARGB to PIXMAN_a8r8g8b8; every other format is taken as
        // a one-byte PIXMAN_a8, which is how the grey mask reaches pixman.
        const pixman_format_code_t format = bitmap.pixelFormat() == PixelFormatBRGB ? PIXMAN_r8g8b8
                                            : bitmap.pixelFormat() == PixelFormatBARGB
                                                ? PIXMAN_a8r8g8b8
                                                : PIXMAN_a8;
        image =
            pixman_image_create_bits(format, bitmap.width, bitmap.height,
                                     reinterpret_cast<uint32_t*>(bitmap.pixels), bitmap.pitch());
    }
    // Drops the one reference held; the null check covers a create that returned null.
    ~PixmanImage() {
        if (image != nullptr) {
            pixman_image_unref(image);
        }
    }
    // Copying is removed because two copies would each unref the same pixman image in their
    // destructors.
    PixmanImage(const PixmanImage&) = delete;
    PixmanImage& operator=(const PixmanImage&) = delete;
};

// A solid pixman image with 16-bit channels, used as a constant mask or as a fill colour.
// Eight-bit values are widened by multiplying by 257, so 128 becomes 32896 (0x8080) and 255
// becomes 65535. The caller wraps the result with PixmanImage's explicit constructor, which takes
// over the reference.
pixman_image_t* solid(uint16_t alpha, uint16_t grey = 0) {
    const pixman_color_t colour = {grey, grey, grey, alpha};
    return pixman_image_create_solid_fill(&colour);
}
#endif

// One benchmark body: runs op once per iteration and reports destination megapixels per second.
void run(benchmark::State& state, Size s, const std::function<void()>& op) {
    // Only op runs inside the timed loop; the images were built before run is called.
    for (auto _ : state) {
        op();
        // ClobberMemory stops the compiler from treating the destination writes as dead between
        // iterations.
        benchmark::ClobberMemory();
    }
    // kIsRate divides the total by the elapsed time. For example, 1280 × 720 = 921,600 pixels per
    // iteration over 1,000 iterations counts 921.6 Mpx, reported per second.
    state.counters["Mpx/s"] = benchmark::Counter(
        double(s.w) * s.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The four variants of one operation. traffic: bytes read plus written per destination pixel.
struct Operation {
    // Prefix of every registered variant name, e.g. "FillRgb24Opaque/simd/1280x720".
    std::string name;
    // The figures count 4 bytes for each 32-bit pixel, 3 for each 24-bit and 1 for grey.
    // BlendArgb32OverRgb24's 10 is 4 read from the sprite plus 3 read and 3 written on the
    // destination. Only the memcpy variant reads this field.
    double traffic;
    // Builds the images and returns the kernel call (through the dispatcher) and, where pixman
    // has the operation, pixman's call.
    std::function<void(Size, std::function<void()>& kernel, std::function<void()>& pixman)> setup;
};

// setup runs inside each benchmark body rather than here, so images are built only for the
// variants that the filter selects to run.
void registerOperation(const Operation& operation) {
    for (const Size s : kSizes) {
        const std::string size = "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
        // simd-noavx2: the SIMD forms with the AVX2 gate shut (their SSE2 or scalar forms).
        for (const char* form : {"portable", "simd", "simd-noavx2"}) {
            // portable closes both kernel gates; simd and simd-noavx2 open them.
            const bool gates = std::string(form) != "portable";
            // Only simd-noavx2 shuts the AVX2 gate; portable leaves it open with both kernel gates
            // closed.
            const bool avx2 = std::string(form) != "simd-noavx2";
            // The lambda copies operation and s, so it stays valid after the vector from
            // operations() is gone.
            benchmark::RegisterBenchmark((operation.name + "/" + form + size).c_str(),
                                         [operation, s, gates, avx2](benchmark::State& state) {
                                             std::function<void()> kernel, pixman;
                                             operation.setup(s, kernel, pixman);
                                             // The gates are set after setup, so image building
                                             // happens before they change, and they are held until
                                             // run returns.
                                             kelp::util::ScopedKernelGates scoped(gates, gates);
                                             kelp::util::ScopedAvx2Gate avx2Gate(avx2);
                                             run(state, s, kernel);
                                         });
        }
#if defined(QUAVEN_HAVE_PIXMAN)
        benchmark::RegisterBenchmark((operation.name + "/pixman" + size).c_str(),
                                     [operation, s](benchmark::State& state) {
                                         std::function<void()> kernel, pixman;
                                         operation.setup(s, kernel, pixman);
                                         // Operations without a pixman counterpart, such as
                                         // ByteTableGray8, leave pixman empty, and the benchmark
                                         // is reported as skipped instead of run.
                                         if (!pixman) {
                                             state.SkipWithError("no pixman operation");
                                             return;
                                         }
                                         run(state, s, pixman);
                                     });
#endif
        benchmark::RegisterBenchmark(
            (operation.name + "/memcpy" + size).c_str(), [operation, s](benchmark::State& state) {
                // Half the traffic, because memcpy both reads and writes each byte. At 640 × 480
                // with traffic 10 it copies 1,536,000 bytes, and reading plus writing makes
                // 3,072,000 = 307,200 × 10.
                const size_t bytes = size_t(double(s.w) * s.h * operation.traffic / 2);
                // The constructors write both buffers, so their pages are touched before timing
                // starts.
                std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
                run(state, s, [&] { std::memcpy(to.data(), from.data(), bytes); });
            });
    }
}

// Keeps images alive inside the returned callables.
template <typename T>
std::shared_ptr<T> share(std::unique_ptr<T> p) {
    // std::function needs copyable callables and a unique_ptr cannot be copied. Each image
    // therefore becomes shared, which lets the lambdas hold it alive after setup returns.
    return std::shared_ptr<T>(std::move(p));
}

// Seeds are fixed per operation, so every variant of one operation starts from the same pixels.
std::vector<Operation> operations() {
    std::vector<Operation> ops;
    ops.push_back({"BlendArgb32OverRgb24", 10, [](Size s, auto& kernel, auto& pixman) {
                       auto src = share(spriteImage(s, 1, 0));
                       auto dst = share(rgbImage(s, 2));
                       kernel = [=] {
                           // The last argument 255 is the opacity that BlitRgb24Opacity128 sets to
                           // 128; the whole source lands at 0,0.
                           dispatchBlendArgb32OverRgb24(
                               BlitJob(dst.get(), src.get(), 0, 0, 0, 0, s.w, s.h, 255));
                       };
#if defined(QUAVEN_HAVE_PIXMAN)
                       auto ps = std::make_shared<PixmanImage>(*src);
                       auto pd = std::make_shared<PixmanImage>(*dst);
                       // This lambda holds only the wrappers. The bitmaps they point into stay
                       // alive through the kernel callable, which the pixman benchmark body also
                       // keeps until run returns.
                       pixman = [=] {
                           // No mask: a plain OVER of the sprite onto the 24-bit destination.
                           pixman_image_composite32(PIXMAN_OP_OVER, ps->image, nullptr, pd->image,
                                                    0, 0, 0, 0, 0, 0, s.w, s.h);
                       };
#else
                       (void)pixman;
#endif
                   }});
    // Traffic 9: two 24-bit pixels read and one written.
    ops.push_back({"BlitRgb24Opacity128", 9, [](Size s, auto& kernel, auto& pixman) {
                       auto src = share(rgbImage(s, 3));
                       auto dst = share(rgbImage(s, 4));
                       kernel = [=] {
                           dispatchBlitRgb24(
                               BlitJob(dst.get(), src.get(), 0, 0, 0, 0, s.w, s.h, 128));
                       };
#if defined(QUAVEN_HAVE_PIXMAN)
                       auto ps = std::make_shared<PixmanImage>(*src);
                       auto pd = std::make_shared<PixmanImage>(*dst);
                       // A solid mask of 128, widened to 16 bits, makes the OVER of an opaque
                       // source a half-weight mix, pixman's counterpart of opacity 128.
                       auto mask = std::make_shared<PixmanImage>(solid(128 * 257));
                       pixman = [=] {
                           pixman_image_composite32(PIXMAN_OP_OVER, ps->image, mask->image,
                                                    pd->image, 0, 0, 0, 0, 0, 0, s.w, s.h);
                       };
#else
                       (void)pixman;
#endif
                   }});
    // Traffic 12: one 32-bit pixel read from each image and one written back.
    ops.push_back({"CompositeArgb32", 12, [](Size s, auto& kernel, auto& pixman) {
                       auto src = share(spriteImage(s, 5, 0));
                       // Shift 37 offsets the destination's circles from the source's, so the
                       // overlaps mix opaque, soft and transparent pixels on both sides.
                       auto dst = share(spriteImage(s, 6, 37));
                       // The destination is composited onto again at every iteration (the
                       // same for every variant), so the figures are those of its steady state.
                       kernel = [=] {
                           // The hand-written kernel is taken whenever mmxKernelsAllowed returns
                           // true; otherwise each pixel goes through compositeArgbOverArgb one at
                           // a time.
                           if (kelp::util::mmxKernelsAllowed()) {
                               compositeArgb32Mmx(dst->pixels, dst->pitch(), src->pixels,
                                                  src->pitch(), s.w, s.h);
                               return;
                           }
                           // Rows are addressed through pixelAddress, so any pitch padding between
                           // rows is skipped.
                           for (int32_t y = 0; y < s.h; ++y) {
                               uint8_t* d = dst->pixelAddress(0, y);
                               const uint8_t* p = src->pixelAddress(0, y);
                               for (int32_t x = 0; x < s.w; ++x) {
                                   compositeArgbOverArgb(d + 4 * x, p + 4 * x);
                               }
                           }
                       };
#if defined(QUAVEN_HAVE_PIXMAN)
                       auto ps = std::make_shared<PixmanImage>(*src);
                       auto pd = std::make_shared<PixmanImage>(*dst);
                       pixman = [=] {
                           pixman_image_composite32(PIXMAN_OP_OVER, ps->image, nullptr, pd->image,
                                                    0, 0, 0, 0, 0, 0, s.w, s.h);
                       };
#else
                       (void)pixman;
#endif
                   }});
    // Traffic 3: an opaque fill only writes each 3-byte pixel.
    ops.push_back({"FillRgb24Opaque", 3, [](Size s, auto& kernel, auto& pixman) {
                       auto dst = share(rgbImage(s, 7));
                       kernel = [=] {
                           // The top byte 0xFF of the colour makes this the opaque case;
                           // FillRgb24Alpha128 passes 0x80 there.
                           dispatchFillBlendRgb24(FillJob(dst.get(), 0, 0, s.w, s.h, 0xFF336699u));
                       };
#if defined(QUAVEN_HAVE_PIXMAN)
                       auto pd = std::make_shared<PixmanImage>(*dst);
                       auto colour = std::make_shared<PixmanImage>(solid(0xFFFF, 0x6666));
                       pixman = [=] {
                           // SRC of a solid image is pixman's plain fill. Its grey is not the
                           // kernel's colour, since only the speed is compared.
                           pixman_image_composite32(PIXMAN_OP_SRC, colour->image, nullptr,
                                                    pd->image, 0, 0, 0, 0, 0, 0, s.w, s.h);
                       };
#else
                       (void)pixman;
#endif
                   }});
    // Traffic 6: a blended fill reads and writes each 3-byte pixel.
    ops.push_back({"FillRgb24Alpha128", 6, [](Size s, auto& kernel, auto& pixman) {
                       auto dst = share(rgbImage(s, 8));
                       kernel = [=] {
                           dispatchFillBlendRgb24(FillJob(dst.get(), 0, 0, s.w, s.h, 0x80336699u));
                       };
#if defined(QUAVEN_HAVE_PIXMAN)
                       auto pd = std::make_shared<PixmanImage>(*dst);
                       // 0x8080 is 0x80 widened by 257, the same alpha as the top byte of the
                       // kernel's colour.
                       auto colour = std::make_shared<PixmanImage>(solid(0x8080, 0x3333));
                       pixman = [=] {
                           pixman_image_composite32(PIXMAN_OP_OVER, colour->image, nullptr,
                                                    pd->image, 0, 0, 0, 0, 0, 0, s.w, s.h);
                       };
#else
                       (void)pixman;
#endif
                   }});
    // Traffic 9: two 24-bit sources read and one destination written; the destination's old pixels
    // are not read.
    ops.push_back({"CrossFadeRgb24", 9, [](Size s, auto& kernel, auto& pixman) {
                       auto a = share(rgbImage(s, 9));
                       auto b = share(rgbImage(s, 10));
                       auto dst = share(rgbImage(s, 11));
                       kernel = [=] {
                           // The last argument, 100, is the kernel's fade weight; pixman's mask
                           // below uses 155 = 255 − 100.
                           dispatchCrossFadeRgb24(TwoSourceJob(dst.get(), a.get(), b.get(), 0, 0, 0,
                                                               0, 0, 0, s.w, s.h, int32_t(100)));
                       };
#if defined(QUAVEN_HAVE_PIXMAN)
                       auto pa = std::make_shared<PixmanImage>(*a);
                       auto pb = std::make_shared<PixmanImage>(*b);
                       auto pd = std::make_shared<PixmanImage>(*dst);
                       auto weight = std::make_shared<PixmanImage>(solid(155 * 257));
                       pixman = [=] {
                           // pixman has no two-source mix, so b is first copied into the
                           // destination and then a is laid over it through the solid mask. With
                           // an opaque a, the result is a × 155/255 + b × 100/255.
                           pixman_image_composite32(PIXMAN_OP_SRC, pb->image, nullptr, pd->image, 0,
                                                    0, 0, 0, 0, 0, s.w, s.h);
                           pixman_image_composite32(PIXMAN_OP_OVER, pa->image, weight->image,
                                                    pd->image, 0, 0, 0, 0, 0, 0, s.w, s.h);
                       };
#else
                       (void)pixman;
#endif
                   }});
    // Traffic 10: two 24-bit sources and a 1-byte mask read, and one 24-bit pixel written.
    ops.push_back({"MaskMixRgb24", 10, [](Size s, auto& kernel, auto& pixman) {
                       auto a = share(rgbImage(s, 12));
                       auto b = share(rgbImage(s, 13));
                       auto mask = share(greyImage(s, 14));
                       auto dst = share(rgbImage(s, 15));
                       kernel = [=] {
                           dispatchMaskMixRgb24(
                               TwoSourceJob(dst.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, s.w, s.h,
                                            static_cast<const Image*>(mask.get())));
                       };
#if defined(QUAVEN_HAVE_PIXMAN)
                       auto pa = std::make_shared<PixmanImage>(*a);
                       auto pb = std::make_shared<PixmanImage>(*b);
                       auto pm = std::make_shared<PixmanImage>(*mask);
                       auto pd = std::make_shared<PixmanImage>(*dst);
                       pixman = [=] {
                           pixman_image_composite32(PIXMAN_OP_SRC, pb->image, nullptr, pd->image, 0,
                                                    0, 0, 0, 0, 0, s.w, s.h);
                           // Same two passes as the cross-fade, with the grey image as a per-pixel
                           // PIXMAN_a8 mask in place of the solid weight.
                           pixman_image_composite32(PIXMAN_OP_OVER, pa->image, pm->image, pd->image,
                                                    0, 0, 0, 0, 0, 0, s.w, s.h);
                       };
#else
                       (void)pixman;
#endif
                   }});
    // Traffic 2: one grey byte read and one written. The pixman callable is never set, so this
    // operation's pixman variant is skipped.
    ops.push_back({"ByteTableGray8", 2, [](Size s, auto& kernel, auto&) {
                       auto src = share(greyImage(s, 16));
                       auto dst = share(greyImage(s, 17));
                       kernel = [=] {
                           dispatchByteTableGray8(ByteTableJob(dst.get(), src.get(), 0, 0, 0, 0,
                                                               s.w, s.h, 0, 255, 60, 190));
                       };
                   }});
    return ops;
}

} // namespace

// Every benchmark is registered before benchmark::Initialize, so its filter flags can select among
// them.
int main(int argc, char** argv) {
    for (const Operation& operation : operations()) {
        registerOperation(operation);
    }
    benchmark::Initialize(&argc, argv);
    // Any argument Google Benchmark did not consume ends the program with status 1 before anything
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
