// One typical frame of the player's software renderer through the drawing operations: ten
// 1280 x 720 layers drawn into a 24-bit back buffer (a 4-byte-aligned, bottom-up BRGB image as
// the screen uses). The time column is the time per frame. Side by side in one binary:
//   portable  both kernel gates off: the portable kernels;
//   mmx       the hand-written kernels (SSE2 intrinsics), SSE gate off;
//   sse       both gates on, as the player runs;
//   memcpy    ten plain copies of a 1280 x 720 x 3 frame: the memory-bandwidth floor.
// Each frame is timed on its own: the counters p50_ms, p90_ms and p99_ms give the per-frame
// distribution (median, 90th and 99th percentile) over the run, beside the mean time column;
// cpu_p50_ms, cpu_p90_ms and cpu_p99_ms give the same for the thread's processor time, which a
// machine loaded by other work disturbs less than the wall-clock times.
// sse is run twice: with the AVX2 row kernels (sse, as the player runs on a processor that has
// AVX2) and without them (sse_noavx2).
// Then each layer on its own (layer/N, N counted from 0, both gates on).
//
// The layers, in drawing order:
//    1 opaque 24-bit background (copy)
//    2 opaque 32-bit layer, alpha 255 everywhere
//    3 32-bit sprite sheet with soft-edged alpha
//    4 the same at opacity 160
//    5 24-bit layer at opacity 128 (a fade)
//    6 translucent colour layer (fillRect)
//    7 colour layer in screen mode, translucent
//    8 colour layer in multiply mode, opaque
//    9 24-bit layer added at opacity 100
//   10 24-bit cross-fade of two images at weight 100 (a transition)

#include "imagemodel/image.h"
#include "pixelkernels/cpufeatures.h"
#include "image/draw.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

using namespace kelp::image;

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

void fillRandom(ImageBitmap& image, uint32_t seed) {
    std::mt19937 random(seed);
    const int32_t bpp = image.bytesPerPixel();
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* p = image.pixelAddress(0, y);
        for (int32_t i = 0; i < image.width * bpp; ++i) {
            p[i] = uint8_t(random());
        }
    }
}

// Sprites: soft-edged circles on a transparent sheet (mostly opaque or transparent pixels,
// some in between), or an opaque sheet.
void setAlpha(ImageBitmap& image, bool sprites) {
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* p = image.pixelAddress(0, y);
        for (int32_t x = 0; x < image.width; ++x) {
            if (!sprites) {
                p[4 * x + 3] = 255;
                continue;
            }
            const double dx = x % 160 - 80.0, dy = y % 160 - 80.0;
            const double edge = (70.0 - std::sqrt(dx * dx + dy * dy)) * 24.0;
            p[4 * x + 3] = uint8_t(std::clamp(edge, 0.0, 255.0));
        }
    }
}

struct Frame {
    std::unique_ptr<ImageBRGB> back = newImageBRGB(kWidth, kHeight, 4, true);
    std::unique_ptr<ImageBRGB> background = newImageBRGB(kWidth, kHeight, 4, false);
    std::unique_ptr<ImageBARGB> opaque = newImageBARGB(kWidth, kHeight, true);
    std::unique_ptr<ImageBARGB> sprites = newImageBARGB(kWidth, kHeight, true);
    std::unique_ptr<ImageBRGB> fade = newImageBRGB(kWidth, kHeight, 4, false);
    std::unique_ptr<ImageBRGB> light = newImageBRGB(kWidth, kHeight, 4, false);
    std::unique_ptr<ImageBRGB> before = newImageBRGB(kWidth, kHeight, 4, false);
    std::unique_ptr<ImageBRGB> after = newImageBRGB(kWidth, kHeight, 4, false);

    Frame() {
        uint32_t seed = 1;
        for (ImageBitmap* image : std::initializer_list<ImageBitmap*>{
                 back.get(), background.get(), opaque.get(), sprites.get(), fade.get(), light.get(),
                 before.get(), after.get()}) {
            fillRandom(*image, seed++);
        }
        setAlpha(*opaque, false);
        setAlpha(*sprites, true);
    }

    static constexpr int kLayers = 10;

    void layer(int index) {
        ImageBitmap* d = back.get();
        switch (index) {
        case 0:
            drawImage(d, background.get(), 0, 0, 0, 0, kWidth, kHeight);
            break;
        case 1:
            drawImage(d, opaque.get(), 0, 0, 0, 0, kWidth, kHeight);
            break;
        case 2:
            drawImage(d, sprites.get(), 0, 0, 0, 0, kWidth, kHeight);
            break;
        case 3:
            drawImageOpacity(d, sprites.get(), 0, 0, 0, 0, kWidth, kHeight, 160);
            break;
        case 4:
            drawImageOpacity(d, fade.get(), 0, 0, 0, 0, kWidth, kHeight, 128);
            break;
        case 5:
            fillRect(d, 0, 0, kWidth, kHeight, 0x60203040);
            break;
        case 6:
            fillRectBlend(d, 0, 0, kWidth, kHeight, 0x80C0A080, BlendScreen);
            break;
        case 7:
            fillRectBlend(d, 0, 0, kWidth, kHeight, 0xFFE0E0F0, BlendMultiply);
            break;
        case 8:
            drawImageAddOpacity(d, light.get(), 0, 0, 0, 0, kWidth, kHeight, 100);
            break;
        default:
            drawImageCrossFade(d, before.get(), after.get(), 0, 0, 0, 0, 0, 0, kWidth, kHeight,
                               100);
            break;
        }
    }

    void draw() {
        for (int i = 0; i < kLayers; ++i) {
            layer(i);
        }
    }
};

enum class Form { Portable, Mmx, Sse, SseNoAvx2 };

// The q-quantile (0..1) of the sorted times, nearest rank.
double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) {
        return 0;
    }
    const size_t rank = size_t(std::ceil(q * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void frame(benchmark::State& state, Form form) {
    kelp::util::ScopedKernelGates gates(form != Form::Portable,
                                        form == Form::Sse || form == Form::SseNoAvx2);
    kelp::util::ScopedAvx2Gate avx2(form != Form::SseNoAvx2);
    Frame f;
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        f.draw();
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        cpuTimes.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    state.SetItemsProcessed(state.iterations());
    state.counters["Mpx/s"] = benchmark::Counter(
        double(state.iterations()) * 10 * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    state.counters["p50_ms"] = quantile(times, 0.50);
    state.counters["p90_ms"] = quantile(times, 0.90);
    state.counters["p99_ms"] = quantile(times, 0.99);
    state.counters["cpu_p50_ms"] = quantile(cpuTimes, 0.50);
    state.counters["cpu_p90_ms"] = quantile(cpuTimes, 0.90);
    state.counters["cpu_p99_ms"] = quantile(cpuTimes, 0.99);
}

// One layer of the frame on its own, as the player runs (both gates on): where the time goes.
void layer(benchmark::State& state) {
    kelp::util::ScopedKernelGates gates(true, true);
    Frame f;
    const int index = int(state.range(0));
    for (auto _ : state) {
        f.layer(index);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void memcpyFloor(benchmark::State& state) {
    const size_t bytes = size_t(kWidth) * kHeight * 3;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 2);
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(frame, portable, Form::Portable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, mmx, Form::Mmx)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, sse, Form::Sse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(frame, sse_noavx2, Form::SseNoAvx2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(layer)->Name("layer")->DenseRange(0, Frame::kLayers - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyFloor)->Name("frame/memcpy")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
