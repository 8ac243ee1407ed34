// One frame of the layer path as the player paints it: ten 1280 x 720 image layers (opaque,
// translucent, with opacity, rotated, scaled, bilinear, with a box blur and with a colour
// overlay) under a graph area, painted through the component tree's dirty rectangles into a
// 24-bit back buffer. "full" repaints the whole screen each frame; "sprite" moves one 128 x 128
// sprite layer by a pixel each frame, so only its old and new places are painted. The counters
// p50_ms and p99_ms give the per-frame distribution (median and 99th percentile);
// cpu_p50_ms and cpu_p99_ms give the same for the thread's processor time, which a machine
// loaded by other work disturbs less than the wall-clock times.
#include "imagemodel/image.h"
#include "layers/filterhooks.h"
#include "layers/imagelayerbase.h"
#include "pixelkernels/cpufeatures.h"
#include "platform/frame/parallelbands.h"
#include "raster/spanblocksavx2.h"
#include "screen/canvas.h"
#include "screen/screen2d.h"
#include "screen/screencomponent.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

class BufferScreen : public kelp::screen2d::Screen2D {
public:
    BufferScreen()
        : canvas_(std::shared_ptr<kelp::image::Image>(
                      kelp::image::newImageBRGB(kWidth, kHeight, 4, false)),
                  nullptr) {}
    kelp::screen2d::Canvas* canvas() override { return &canvas_; }
    bool busy() override { return false; }
    bool needsFullRedraw() override { return false; }
    void updateRect(int32_t, int32_t, int32_t, int32_t) override {}
    void updateAll() override {}
    void endUpdate() override {}
    void flip() override {}
    bool supportsPartialUpdate() override { return true; }
    int32_t width() override { return kWidth; }
    int32_t height() override { return kHeight; }
    kelp::screen2d::Screen2DInput* input() override { return nullptr; }

private:
    kelp::screen2d::Canvas canvas_;
};

// An image layer whose picture is given directly (the plain image layer takes it from a
// scenario resource; everything after that is the same path).
class PictureLayer : public nov::ImageLayerBase {
public:
    explicit PictureLayer(std::shared_ptr<kelp::image::Image> picture)
        : ImageLayerBase(nullptr, nullptr) {
        setSourceImage(std::move(picture));
    }
    const char* getTypeName() const override { return "PictureLayer"; }
    void save(kelp::io::OutputStream&) override {}
};

std::shared_ptr<kelp::image::Image> picture(int32_t w, int32_t h, int32_t alpha, bool rgb,
                                            uint32_t seed) {
    std::shared_ptr<kelp::image::ImageBitmap> image;
    if (rgb) {
        image = kelp::image::newImageBRGB(w, h, 4, false);
    } else {
        image = kelp::image::newImageBARGB(w, h, true);
    }
    const int32_t bpp = image->bytesPerPixel();
    uint32_t state = seed;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = image->pixels + int64_t(y) * image->pitch();
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t* p = row + int64_t(x) * bpp;
            p[0] = uint8_t(x + (state >> 28));
            p[1] = uint8_t(y + (state >> 27));
            p[2] = uint8_t((x ^ y) + seed);
            if (bpp == 4) {
                p[3] = uint8_t(alpha);
            }
        }
    }
    return image;
}

struct Scene {
    Scene() : screen(std::make_shared<BufferScreen>()) {
        root = kelp::imagecompo::makeComponent<kelp::imagecompo::ScreenComponent>(screen);
        root->setVisible(true);
        graph = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        graph->setBounds(Rect{0, 0, kWidth, kHeight});
        graph->setVisible(true);
        root->addChild(graph.get());
        struct Spec {
            int32_t alpha;
            bool rgb;
            double opacity;
            double angle;
            double scale;
            int32_t interpolation;
            const char* filter;
        };
        const Spec specs[10] = {
            {255, true, 1.0, 0, 1.0, 0, nullptr},    // opaque background
            {160, false, 1.0, 0, 1.0, 0, nullptr},   // translucent
            {255, false, 0.5, 0, 1.0, 0, nullptr},   // opacity
            {255, true, 1.0, 10, 1.0, 0, nullptr},   // rotated
            {200, false, 1.0, -20, 0.8, 0, nullptr}, // rotated and scaled, translucent
            {255, true, 0.7, 5, 1.0, 1, nullptr},    // bilinear
            {255, false, 1.0, 0, 1.0, 0, "BOX_BLUR_FILTER"},
            {220, false, 1.0, 0, 1.0, 0, "COLOR_OVERLAY_FILTER"},
            {128, false, 1.0, 30, 0.6, 1, nullptr},
            {90, false, 1.0, 0, 1.0, 0, nullptr},
        };
        for (int32_t i = 0; i < 10; ++i) {
            const Spec& s = specs[i];
            auto layer = nov::makeComponentLayer<PictureLayer>(
                picture(kWidth, kHeight, s.alpha, s.rgb, uint32_t(i + 1)));
            if (s.filter != nullptr) {
                auto* sequence = layer->filterSequence();
                nov::filterhooks::addFilterByName(sequence, s.filter, 0, 0, 100, nullptr);
                if (s.filter[0] == 'B') {
                    nov::filterhooks::setFilterParam(sequence, 0, 0, 2);
                    nov::filterhooks::setFilterParam(sequence, 0, 1, 2);
                } else {
                    nov::filterhooks::setFilterParam(sequence, 0, 0, 255);
                    nov::filterhooks::setFilterParam(sequence, 0, 3, 100);
                }
            }
            layer->setAttribute(nov::attr::kVisible, 1);
            layer->setAttribute(nov::attr::kZ, -i);
            layer->setAttribute(nov::attr::kOpacity, s.opacity);
            layer->setAttribute(nov::attr::kAngle, s.angle);
            layer->setAttribute(nov::attr::kSx, s.scale);
            layer->setAttribute(nov::attr::kSy, s.scale);
            layer->setAttribute(nov::attr::kSox, kWidth / 2);
            layer->setAttribute(nov::attr::kSoy, kHeight / 2);
            layer->setAttribute(nov::attr::kInterpolationMode, s.interpolation);
            layer->applyAttributes();
            graph->addChild(layer.get());
            layers.push_back(layer);
        }
        sprite = nov::makeComponentLayer<PictureLayer>(picture(128, 128, 255, false, 77));
        sprite->setAttribute(nov::attr::kVisible, 1);
        sprite->setAttribute(nov::attr::kZ, -100);
        sprite->setAttribute(nov::attr::kY, 300);
        sprite->applyAttributes();
        graph->addChild(sprite.get());
        frame(); // the first paint prepares the filtered pictures
    }
    ~Scene() {
        sprite.reset();
        layers.clear();
    }

    void frame() {
        root->paintDirtyRects();
        root->flush();
    }
    void moveSprite() {
        x = (x + 1) % (kWidth - 128);
        sprite->setAttribute(nov::attr::kX, x);
        sprite->applyAttributes();
    }

    std::shared_ptr<BufferScreen> screen;
    kelp::imagecompo::Ref<kelp::imagecompo::ScreenComponent> root;
    kelp::imagecompo::Ref<kelp::imagecompo::Component> graph;
    std::vector<std::shared_ptr<PictureLayer>> layers;
    std::shared_ptr<PictureLayer> sprite;
    int32_t x = 0;
};

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) {
        return 0;
    }
    return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Times frame() once per iteration and reports the per-frame median and 99th percentile.
template <typename Frame>
void timeFrames(benchmark::State& state, Frame frame) {
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        frame();
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        cpuTimes.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    state.counters["p50_ms"] = quantile(times, 0.50);
    state.counters["p99_ms"] = quantile(times, 0.99);
    state.counters["cpu_p50_ms"] = quantile(cpuTimes, 0.50);
    state.counters["cpu_p99_ms"] = quantile(cpuTimes, 0.99);
}

void run(benchmark::State& state, bool full) {
    Scene scene;
    timeFrames(state, [&] {
        if (full) {
            scene.root->markWholeScreenDirty();
        } else {
            scene.moveSprite();
        }
        scene.frame();
    });
}

void full(benchmark::State& state) {
    run(state, true);
}

// The full repaint with only layer N of the ten shown (N counted from 0 in the order above),
// to see what each layer costs.
void oneLayer(benchmark::State& state) {
    Scene scene;
    for (size_t i = 0; i < scene.layers.size(); ++i) {
        scene.layers[i]->setAttribute(nov::attr::kVisible, int64_t(i) == state.range(0) ? 1 : 0);
        scene.layers[i]->applyAttributes();
    }
    scene.frame();
    timeFrames(state, [&] {
        scene.root->markWholeScreenDirty();
        scene.frame();
    });
}

void sprite(benchmark::State& state) {
    run(state, false);
}

// The full frame with the AVX2 forms switched off (the SSE2 span functions, one pixel a step).
void fullSse2(benchmark::State& state) {
    const kelp::util::ScopedAvx2Gate gate(false);
    run(state, true);
}

// The full frame with the turned layers' texels read by plain loads where this processor would
// use the gather instruction (the same as full where it would not).
void fullPlainLoads(benchmark::State& state) {
    const uint8_t saved = kelp::gl::spanblock::useHardwareGather;
    kelp::gl::spanblock::useHardwareGather = 0;
    run(state, true);
    kelp::gl::spanblock::useHardwareGather = saved;
}

// The full frame drawn on the calling thread alone (the worker threads switched off).
void fullOneThread(benchmark::State& state) {
    kelp::core::ParallelBands& pool = kelp::core::ParallelBands::shared();
    pool.setEnabled(false);
    run(state, true);
    pool.setEnabled(true);
}

// The one-thread frame with the block paths eight pixels a step where this processor could take
// sixteen (the same as one_thread where it could not).
void fullOneThreadEightPixelBlocks(benchmark::State& state) {
    const uint8_t saved = kelp::gl::spanblock::useWideBlocks;
    kelp::gl::spanblock::useWideBlocks = 0;
    fullOneThread(state);
    kelp::gl::spanblock::useWideBlocks = saved;
}

// The floor the frame is measured against: ten copies of a whole 1280 x 720 24-bit frame.
void memcpyFloor(benchmark::State& state) {
    auto from = kelp::image::newImageBRGB(kWidth, kHeight, 4, false);
    auto to = kelp::image::newImageBRGB(kWidth, kHeight, 4, false);
    std::memset(from->pixels, 7, size_t(from->pitch()) * kHeight);
    timeFrames(state, [&] {
        for (int copy = 0; copy < 10; ++copy) {
            std::memcpy(to->pixels, from->pixels, size_t(from->pitch()) * kHeight);
            benchmark::ClobberMemory();
        }
    });
}

} // namespace

BENCHMARK(memcpyFloor)
    ->Name("layers_frame/memcpy_floor_ten_frames")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(fullSse2)->Name("layers_frame/full/sse2")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(fullPlainLoads)
    ->Name("layers_frame/full/plain_loads")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(fullOneThread)
    ->Name("layers_frame/full/one_thread")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(fullOneThreadEightPixelBlocks)
    ->Name("layers_frame/full/one_thread/eight_pixel_blocks")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(full)->Name("layers_frame/full")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(oneLayer)
    ->Name("layers_frame/layer")
    ->DenseRange(0, 9)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);
BENCHMARK(sprite)->Name("layers_frame/sprite")->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
