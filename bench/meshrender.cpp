// The software mesh renderer: one paint of a textured flat grid model of about 1k, 10k or 50k
// triangles covering a quarter of a 640 x 480 or 1280 x 720 32-bit target, seen through the
// default camera, depth-tested, nearest sampling, opaque. Each size is measured in three parts:
// the vertex transform alone, the set-up alone (transform, clipping, projection, culling and
// edge stepping with a span function that draws nothing) and the whole paint with the portable
// or the processor's spans; span fill = whole paint - set-up. On a busy machine that difference
// is noisy, so the spans of one paint are also recorded and replayed alone ("spans/..."): the
// span fill of one paint through the portable or the processor's span functions, nothing else. The counter "allocs" is the
// number of allocations per paint after the first (the renderer keeps its vertex list).

#include "fixtures/t3twriter.h"
#include "imagemodel/image.h"
#include "layers/camera3d.h"
#include "platform/io/memoryinputstream.h"
#include "raster/spanselect.h"
#include "scene3d/meshrenderer.h"
#include "scene3d/t3t/meshmodel.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace kelp::gl;
using namespace kelp::gl::t3t;

enum class Stage { Transform, Setup, Paint, Spans };

struct Scene {
    Scene(int32_t width, int32_t height, int32_t triangles)
        : target(kelp::image::newImageBARGB(width, height, true)),
          depth(size_t(width) * size_t(height)), state(Matrix4{}) {
        // A square of a quarter of the screen's area, n x n quads of two triangles.
        const int n = int(std::lround(std::sqrt(triangles / 2.0)));
        const float side = float(std::sqrt(0.25 * width * height));
        const std::string file = quaven::fixtures::t3tModelFile(
            {quaven::fixtures::t3tGridMesh("checker", n, side / 100)});
        kelp::io::MemoryInputStream in(file.data(), file.size());
        model = loadMeshModelFromStream(in);
        triangleCount = 2 * n * n;

        std::shared_ptr<kelp::image::ImageBARGB> texture =
            kelp::image::newImageBARGB(256, 256, true);
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t x = 0; x < 256; ++x) {
                const uint32_t colour = ((x / 32 + y / 32) % 2) ? 0xFFE0D0C0u : 0xFF203040u;
                std::memcpy(texture->pixelAddress(x, y), &colour, 4);
            }
        }
        state.addTexture("checker", texture);
        nov::Camera3DManager cameras(width, height);
        Matrix4 place;
        makeTranslationMatrix(place, width / 2.0f, height / 2.0f, 0);
        multiplyMatrix(state.matrix, place, cameras.getViewMatrix(0));
        state.target = target.get();
        state.depthPixels = depth.data();
        state.depthPitch = width * 4;
        state.depthWidth = width;
        state.depthHeight = height;
        state.depthTest = true;
    }

    std::shared_ptr<kelp::image::Image> target;
    std::vector<int32_t> depth;
    T3TRenderState state;
    std::shared_ptr<T3TModel> model;
    int triangleCount = 0;
};

void noSpan(const SpanContext&, int32_t, int32_t, int32_t, const RasterVertex&,
            const RasterVertex&) {}

// The spans of one paint, recorded through the span override.
struct RecordedSpan {
    int32_t y, x0, x1;
    RasterVertex left, right;
};
std::vector<RecordedSpan>* recording = nullptr;
SpanContext recordedContext;

void recordSpan(const SpanContext& c, int32_t y, int32_t x0, int32_t x1, const RasterVertex& left,
                const RasterVertex& right) {
    recordedContext = c;
    recording->push_back({y, x0, x1, left, right});
}

void BM_MeshPaint(benchmark::State& s, int32_t width, int32_t height, int32_t triangles,
                  Stage stage, bool sse, bool bilinear, int32_t opacity) {
    Scene scene(width, height, triangles);
    if (!scene.model) {
        s.SkipWithError("model did not load");
        return;
    }
    ScopedSseSpans spans(sse);
    scene.state.bilinear = bilinear;
    scene.state.opacity = opacity;
    scene.state.spanOverride = stage == Stage::Setup ? &noSpan : nullptr;
    std::vector<RecordedSpan> spansOfOnePaint;
    SpanFunction replay = nullptr;
    if (stage == Stage::Spans) {
        recording = &spansOfOnePaint;
        scene.state.spanOverride = &recordSpan;
        std::fill(scene.depth.begin(), scene.depth.end(), 0x7FFFFFFF);
        drawT3TModel(scene.state, *scene.model);
        recording = nullptr;
        const int32_t flags = scene.state.target->channelFlags();
        replay = pickSpanFunctionDepth(false, flags, 3, opacity < 255, bilinear);
    }
    auto paint = [&] {
        if (stage == Stage::Spans) {
            std::fill(scene.depth.begin(), scene.depth.end(), 0x7FFFFFFF);
            for (const RecordedSpan& r : spansOfOnePaint) {
                replay(recordedContext, r.y, r.x0, r.x1, r.left, r.right);
            }
            return;
        }
        std::fill(scene.depth.begin(), scene.depth.end(), 0x7FFFFFFF);
        if (stage == Stage::Transform) {
            for (const auto& mesh : scene.model->meshes) {
                transformT3TMeshVertices(scene.state, *mesh);
            }
        } else {
            drawT3TModel(scene.state, *scene.model);
        }
    };
    paint();
    const long before = allocations.load();
    for (auto _ : s) {
        paint();
        benchmark::ClobberMemory();
    }
    s.counters["allocs"] =
        benchmark::Counter(double(allocations.load() - before), benchmark::Counter::kAvgIterations);
    s.counters["triangles/s"] = benchmark::Counter(double(scene.triangleCount),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    s.counters["pixels/s"] =
        benchmark::Counter(0.25 * width * height, benchmark::Counter::kIsIterationInvariantRate);
}

void registerAll() {
    struct Size {
        int32_t width, height;
    };
    for (Size size : {Size{640, 480}, Size{1280, 720}}) {
        for (int32_t triangles : {1000, 10000, 50000}) {
            const std::string base = "mesh/" + std::to_string(size.width) + "x" +
                                     std::to_string(size.height) + "/" + std::to_string(triangles);
            auto add = [&](const std::string& name, Stage stage, bool sse, bool bilinear,
                           int32_t opacity) {
                benchmark::RegisterBenchmark((base + "/" + name).c_str(), BM_MeshPaint, size.width,
                                             size.height, triangles, stage, sse, bilinear, opacity)
                    ->Unit(benchmark::kMillisecond);
            };
            add("transform", Stage::Transform, false, false, 255);
            add("setup", Stage::Setup, false, false, 255);
            add("paint/portable", Stage::Paint, false, false, 255);
            add("paint/simd", Stage::Paint, true, false, 255);
            add("spans/portable", Stage::Spans, false, false, 255);
            add("spans/simd", Stage::Spans, true, false, 255);
            if (triangles == 10000) {
                add("paint/portable/bilinear", Stage::Paint, false, true, 255);
                add("paint/simd/bilinear", Stage::Paint, true, true, 255);
                add("paint/simd/translucent", Stage::Paint, true, false, 128);
                add("spans/portable/bilinear", Stage::Spans, false, true, 255);
                add("spans/simd/bilinear", Stage::Spans, true, true, 255);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
