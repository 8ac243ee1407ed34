// The component tree's per-frame bookkeeping and per-event hit testing: recording and merging
// the dirty rectangles of a busy frame (each merge candidate runs two opaque-cover searches),
// and finding the component under the pointer, on trees of 50 and 300 components over a
// 1280 x 720 screen.
#include "screen/inputablecomponent.h"
#include "screen/screencomponent.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::imagecompo::ScreenComponent;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

class NullScreen : public kelp::screen2d::Screen2D {
public:
    kelp::screen2d::Canvas* canvas() override { return nullptr; }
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
};

// A deterministic generator for the scene.
struct Lcg {
    uint32_t state;
    int32_t range(int32_t lo, int32_t hi) {
        state = state * 1664525u + 1013904223u;
        return lo + int32_t((state >> 8) % uint32_t(hi - lo + 1));
    }
};

// Windows of widgets: about a tenth of the components are containers directly under the root,
// the rest sit in them; a third of them are opaque.
struct Scene {
    explicit Scene(int32_t count) : root(std::make_shared<NullScreen>()) {
        root.setVisible(true);
        Lcg rng{12345};
        std::vector<InputableComponent*> containers;
        for (int32_t i = 0; i < count; ++i) {
            Ref<InputableComponent> c = makeComponent<InputableComponent>();
            const bool container = containers.empty() || i % 10 == 0;
            InputableComponent& parent =
                container ? root
                          : *containers[size_t(rng.range(0, int32_t(containers.size()) - 1))];
            const int32_t w = container ? rng.range(200, 600) : rng.range(20, 150);
            const int32_t h = container ? rng.range(150, 400) : rng.range(16, 60);
            const int32_t maxX = std::max(parent.bounds().width - w, 0);
            const int32_t maxY = std::max(parent.bounds().height - h, 0);
            c->setBounds(Rect{0, 0, w, h});
            c->setPosition(rng.range(0, maxX), rng.range(0, maxY));
            c->setZ(rng.range(0, 5));
            c->setOpaque(rng.range(0, 2) == 0);
            c->setVisible(true);
            parent.addChild(c.get());
            if (container) {
                containers.push_back(c.get());
            }
        }
        root.paintDirtyRects();
        root.flush();
    }
    ScreenComponent root;
};

void BM_DirtyFrame(benchmark::State& state) {
    Scene scene(int32_t(state.range(0)));
    Lcg rng{777};
    std::vector<Rect> rects;
    for (int i = 0; i < 128; ++i) {
        rects.push_back(Rect{rng.range(0, kWidth - 60), rng.range(0, kHeight - 60),
                             rng.range(4, 60), rng.range(4, 60)});
    }
    size_t kept = 0;
    for (auto _ : state) {
        for (const Rect& r : rects) {
            scene.root.invalidateRect(r);
        }
        scene.root.paintDirtyRects(); // merges; the null screen has nothing to paint into
        kept += scene.root.dirtyRects().size();
        scene.root.flush();
    }
    state.counters["rects after merge"] =
        benchmark::Counter(double(kept) / double(state.iterations()));
}
BENCHMARK(BM_DirtyFrame)->Arg(50)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_HitTestDeep(benchmark::State& state) {
    Scene scene(int32_t(state.range(0)));
    Lcg rng{99};
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int i = 0; i < 1024; ++i) {
        points.emplace_back(rng.range(0, kWidth - 1), rng.range(0, kHeight - 1));
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = points[i++ & 1023];
        int32_t x = 0;
        int32_t y = 0;
        benchmark::DoNotOptimize(scene.root.hitTestDeep(p.first, p.second, &x, &y, 1));
    }
}
BENCHMARK(BM_HitTestDeep)->Arg(50)->Arg(300)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
