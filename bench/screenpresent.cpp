// Presenting the back buffer through the SDL software renderer: a full 1280 x 720 frame and a
// frame with three small dirty rectangles (upload + copy + present), per frame.

#include "imagemodel/image.h"
#include "screen/screensettings.h"
#include "screen/texturepresentersdl.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using kelp::screen2d::SurfaceFormat;
using kelp::screen2d::TexturePresenterSdl;

// Holds a 1280 x 720 32-bit SDL surface, a software renderer that draws into it, and a back buffer
// filled with a test pattern; the presenter is set up later by the benchmark.
struct Target {
    Target() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGB888);
        renderer = SDL_CreateSoftwareRenderer(surface);
        std::shared_ptr<kelp::image::ImageBRGB> img =
            kelp::image::newImageBRGB(1280, 720, 4, false);
        // Each pixel gets three bytes. The casts wrap every 256 columns or rows, so x = 300 stores
        // 44.
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 1280; ++x) {
                uint8_t* p = img->pixelAddress(x, y);
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = uint8_t(x ^ y);
            }
        }
        backBuffer = img;
    }
    // The presenter is destroyed before the renderer and surface it was built with, so it never
    // outlives them.
    ~Target() {
        presenter.reset();
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::shared_ptr<kelp::image::Image> backBuffer;
    std::unique_ptr<TexturePresenterSdl> presenter;
};

void presentFrames(benchmark::State& state, bool full) {
    Target t;
    t.presenter = std::make_unique<TexturePresenterSdl>(t.renderer, t.backBuffer);
    // The argument picks the texture layout (1 or 2). If start fails, the run is skipped before
    // any timing.
    if (!t.presenter->start(SurfaceFormat(state.range(0)))) {
        state.SkipWithError("no texture");
        return;
    }
    const Rect r{0, 0, 1280, 720};
    // One untimed present puts a frame on screen before the loop.
    t.presenter->present(r);
    for (auto _ : state) {
        if (full) {
            t.presenter->updateAll();
        } else {
            // The three rectangles cover 1024 + 768 + 1536 = 3328 pixels, against 921,600 for a
            // full frame.
            t.presenter->updateRect(100, 100, 32, 32);
            t.presenter->updateRect(600, 400, 48, 16);
            t.presenter->updateRect(1000, 650, 64, 24);
        }
        t.presenter->present(r);
        t.presenter->flip();
    }
    // One item per iteration, so the reported rate is frames per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_PresentFullFrame(benchmark::State& state) {
    presentFrames(state, true);
}
void BM_PresentThreeDirtyRects(benchmark::State& state) {
    presentFrames(state, false);
}

// Argument: the texture layout (1 the back buffer's own, 2 converted to 32-bit).
BENCHMARK(BM_PresentFullFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentThreeDirtyRects)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
