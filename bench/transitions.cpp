// Screen transitions and layer filters at 1280 x 720.
//
// transition/<type>: one tick of the effect (the timer task's step) plus the paint of the
// target into a 24-bit back buffer, as the screen does each frame; per-tick times give the
// counters p50_ms and p99_ms. The types stand for the effect classes: 2 single columns, 25 a
// wipe band, 10 a scaled full frame, 4 the cross-fade drawn while painting, 30 the push (two
// full blits while painting), 300 the rule (mask mapping plus the masked mix), 21 the noise
// dissolve (720 row blits with opacity).
//
// filter/<kind>: prepare plus a full update of a 1280 x 720 32-bit picture through a box blur
// (radius 2, 8, 16), a horizontal wave, the noise overlay and a chain of three filters;
// filterdirty: the update of one 64 x 64 rectangle after a prepare.

#include "image/draw.h"
#include "layers/imageeffector.h"
#include "layers/imagefilter.h"
#include "platform/frame/nanoclock.h"
#include "platform/frame/timertask.h"
#include "screen/canvas.h"
#include "screen/component.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kW = 1280;
constexpr int32_t kH = 720;

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) {
        return 0;
    }
    const size_t rank = size_t(std::ceil(q * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Paints its current image at the origin into the canvas target, at the image's full size. The
// transition swaps image between captures.
class Picture : public kelp::imagecompo::Component {
public:
    void paintSelf(kelp::screen2d::Canvas& canvas) override {
        auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
        kelp::image::drawImage(target, image.get(), 0, 0, 0, 0, image->width, image->height);
    }
    std::shared_ptr<kelp::image::ImageBRGB> image;
};

// Draws the effector's overlay only while the effector targets this component.
class Target : public kelp::imagecompo::Component {
public:
    void paintSelf(kelp::screen2d::Canvas& canvas) override {
        if (effector->getTarget() == this) {
            effector->drawOverlay(dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get()));
        }
    }
    nov::ImageEffector* effector = nullptr;
};

// Writes three bytes per pixel, with the seed varying the pattern. For example, seed 7 at y = 40
// stores uint8_t(280) = 24 in the second byte.
std::shared_ptr<kelp::image::ImageBRGB> gradient(int seed) {
    std::shared_ptr<kelp::image::ImageBRGB> image = kelp::image::newImageBRGB(kW, kH, 4, false);
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* p = image->pixelAddress(0, y);
        for (int32_t x = 0; x < kW; ++x, p += 3) {
            p[0] = uint8_t(x + seed);
            p[1] = uint8_t(y * seed);
            p[2] = uint8_t((x ^ y) + seed);
        }
    }
    return image;
}

// Replaces the nanosecond clock source with one that returns now, so time advances only through
// tick. The global timer tasks are reset on entry and exit, and the destructor restores the
// previous clock source.
struct Clock {
    Clock() {
        previous = kelp::core::setNanoClockSourceForTesting([this] { return now; });
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
    }
    ~Clock() {
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
        kelp::core::setNanoClockSourceForTesting(std::move(previous));
    }
    // Converts milliseconds to nanoseconds (5 ms gives 5,000,000 ns), then runs every timer task
    // due by the new time.
    void tick(uint64_t ms) {
        now += ms * 1'000'000u;
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(now);
    }
    uint64_t now = 1'000'000'000'000u;
    std::function<uint64_t()> previous;
};

void transition(benchmark::State& state) {
    const int32_t type = int32_t(state.range(0));
    Clock clock;
    nov::ImageEffector effector(kW, kH);
    auto root = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
    root->setBounds(Rect{0, 0, kW, kH});
    root->setVisible(true);
    auto target = kelp::imagecompo::makeComponent<Target>();
    target->effector = &effector;
    target->setBounds(Rect{0, 0, kW, kH});
    target->setVisible(true);
    root->addChild(target.get());
    auto picture = kelp::imagecompo::makeComponent<Picture>();
    picture->setBounds(Rect{0, 0, kW, kH});
    picture->setVisible(true);
    target->addChild(picture.get());
    auto oldPicture = gradient(1);
    auto newPicture = gradient(7);
    std::shared_ptr<kelp::image::ImageBS> rule = kelp::image::newImageBS(kW, kH);
    // The rule mask is a diagonal ramp (x + y) * 255 / 2000. It is 0 at the top left and 1998 *
    // 255 / 2000 = 254 at the bottom right.
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            *rule->pixelAddress(x, y) = uint8_t((x + y) * 255 / (kW + kH));
        }
    }
    std::shared_ptr<kelp::image::Image> backBuffer = kelp::image::newImageBRGB(kW, kH, 4, false);
    kelp::screen2d::Canvas canvas(backBuffer, nullptr);

    const int32_t duration = 1000; // a run ends now and then; restarts are not timed
    // The order matters: the picture must show the old image when the old frame is captured and
    // the new image when the new frame is captured. Only the rule transition gets the rule image.
    auto restart = [&] {
        effector.finish();
        picture->image = oldPicture;
        effector.setTarget(target.get());
        effector.captureTarget(nov::ImageEffector::kCaptureOld);
        effector.resetWorkImage();
        effector.suspendTarget();
        picture->image = newPicture;
        effector.captureTarget(nov::ImageEffector::kCaptureNew);
        if (type == nov::ImageEffector::kRuleTransition) {
            effector.setRuleImage(rule, 32);
        }
        effector.start(duration, type);
    };
    restart();
    // At least 1 ms, so every tick moves the clock even when the interval is 0.
    const uint64_t step = std::max<int32_t>(effector.getInterval(), 1);
    std::vector<double> times;
    for (auto _ : state) {
        // Once the effect has run its duration and gone idle, it is restarted with timing paused.
        if (effector.getState() == nov::ImageEffector::kIdle) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        // Each tick is also timed by itself, so the percentiles can be computed after the loop.
        const auto start = std::chrono::steady_clock::now();
        clock.tick(step);
        // The clip is reset to the full frame before every paint.
        backBuffer->setClipRect(Rect{0, 0, kW, kH});
        root->paintVisible(canvas);
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
    }
    effector.finish();
    // quantile expects sorted input.
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = quantile(times, 0.50);
    state.counters["p99_ms"] = quantile(times, 0.99);
}

// Four bytes per pixel. The last byte runs from 128 to 255; x = 200 gives 128 + 72 = 200.
std::shared_ptr<kelp::image::Image> argbPicture() {
    std::shared_ptr<kelp::image::ImageBARGB> image = kelp::image::newImageBARGB(kW, kH, true);
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* p = image->pixelAddress(0, y);
        for (int32_t x = 0; x < kW; ++x, p += 4) {
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
            p[3] = uint8_t(128 + (x & 127));
        }
    }
    return image;
}

// Kinds 0 to 5 map to the header's list, with any kind above 4 building the three-filter chain.
// Each filter is created from its tag, given its parameters by index, and added with the next id
// over the range from 0 to getAttributeEnd().
std::shared_ptr<nov::imagefilter::FilterSequence> sequenceOf(int kind) {
    auto s = std::make_shared<nov::imagefilter::FilterSequence>();
    auto add = [&](const char* tag, std::vector<std::pair<int32_t, int32_t>> params) {
        auto f = nov::imagefilter::createFilter(tag, nullptr);
        for (const auto& [i, v] : params) {
            f->setParam(i, v);
        }
        s->addFilter(f, s->nextFilterId(), 0, s->getAttributeEnd());
    };
    switch (kind) {
    case 0:
        add("BOX_BLUR_FILTER", {{0, 2}, {1, 2}});
        break;
    case 1:
        add("BOX_BLUR_FILTER", {{0, 8}, {1, 8}});
        break;
    case 2:
        add("BOX_BLUR_FILTER", {{0, 16}, {1, 16}});
        break;
    case 3:
        add("HOR_WAVE_FILTER", {{0, 12}, {1, 90}});
        break;
    case 4:
        add("NOISE_OVERLAY_FILTER", {{0, 5}, {1, 1}, {2, 2}, {3, 3}, {8, 96}});
        break;
    default:
        add("BOX_BLUR_FILTER", {{0, 4}, {1, 4}});
        add("VER_WAVE_FILTER", {{0, 6}, {1, 64}});
        add("COLOR_OVERLAY_FILTER", {{0, 255}, {3, 80}});
        break;
    }
    return s;
}

void filter(benchmark::State& state) {
    auto source = argbPicture();
    auto s = sequenceOf(int(state.range(0)));
    for (auto _ : state) {
        auto result = s->prepare(source);
        // The update starts at the negated origin of the prepared result and spans its full width
        // and height, so it covers the whole result.
        s->update(-result->originX, -result->originY, result->width, result->height);
        benchmark::ClobberMemory();
    }
    // Each iteration counts 0.9216 Mpx (1280 x 720), reported as a rate per second.
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * kW * kH / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void filterDirty(benchmark::State& state) {
    auto source = argbPicture();
    auto s = sequenceOf(int(state.range(0)));
    for (auto _ : state) {
        // The prepare runs untimed, so only the 64 x 64 update (4096 pixels) at (600, 300) is
        // measured.
        state.PauseTiming();
        s->prepare(source);
        state.ResumeTiming();
        s->update(600, 300, 64, 64);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(transition)->Arg(2)->Arg(25)->Arg(10)->Arg(4)->Arg(30)->Arg(300)->Arg(21)
    ->Unit(benchmark::kMillisecond);
// 0 to 5 covers every branch of sequenceOf.
BENCHMARK(filter)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(filterDirty)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
