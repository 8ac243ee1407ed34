/*
 * Checks the software triangle renderer and the model draw path. A textured cube drawn through a
 * camera must match a stored hash and agree with the SIMD span code within one step per channel.
 * Single triangles test winding, the fill rule, cutting at the eye plane, depth testing, texture
 * lookup by name and clip rectangles. Each test builds a Target (an image cleared to kClear plus
 * an int depth buffer), attaches it to a T3TRenderState, calls drawT3TTriangle or drawT3TModel and
 * then inspects pixels.
 */
#include "fixtures/t3twriter.h"
#include "layers/camera3d.h"
#include "platform/io/memoryinputstream.h"
#include "raster/spanselect.h"
#include "scene3d/meshrenderer.h"
#include "scene3d/t3t/meshmodel.h"
#include "support/image/testimages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace kelp::gl;
using namespace kelp::gl::t3t;

constexpr uint32_t kDark = 0xFF203040u;
constexpr uint32_t kLight = 0xFFE0D0C0u;
constexpr uint32_t kClear = 0xFF000000u;

// A cell is size / cells pixels wide (8 with the defaults); a pixel is dark when its cell column
// plus cell row is even, so (9, 0) lies in cell (1, 0) and is light.
std::shared_ptr<kelp::image::Image> checkerboard(int32_t size = 64, int32_t cells = 8) {
    std::shared_ptr<kelp::image::ImageBARGB> image = kelp::image::newImageBARGB(size, size, true);
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const bool dark = ((x * cells / size) + (y * cells / size)) % 2 == 0;
            const uint32_t colour = dark ? kDark : kLight;
            std::memcpy(image->pixelAddress(x, y), &colour, 4);
        }
    }
    return image;
}

std::shared_ptr<kelp::image::Image> solid(uint32_t colour) {
    std::shared_ptr<kelp::image::ImageBARGB> image = kelp::image::newImageBARGB(4, 4, true);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            std::memcpy(image->pixelAddress(x, y), &colour, 4);
        }
    }
    return image;
}

uint32_t pixel(const kelp::image::Image& image, int32_t x, int32_t y) {
    uint32_t value;
    std::memcpy(&value, image.pixelAddress(x, y), 4);
    return value;
}

void fill(kelp::image::Image& image, uint32_t colour) {
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            std::memcpy(image.pixelAddress(x, y), &colour, 4);
        }
    }
}

int countNot(const kelp::image::Image& image, uint32_t colour) {
    int n = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            n += pixel(image, x, y) != colour ? 1 : 0;
        }
    }
    return n;
}

// 64-bit FNV-1a over width * 4 bytes from the start of each row, so only the bytes of visible
// pixels are hashed.
uint64_t fnv1a(const kelp::image::Image& image) {
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixelAddress(0, y);
        for (int32_t i = 0; i < image.width * 4; ++i) {
            h = (h ^ row[i]) * 1099511628211ull;
        }
    }
    return h;
}

// A target with its own depth buffer, cleared.
struct Target {
    // The depth vector holds one int32_t per pixel, which is why attach uses a pitch of width * 4
    // bytes.
    Target(int32_t w, int32_t h)
        : image(kelp::image::newImageBARGB(w, h, true)), depth(size_t(w) * h) {
        fill(*image, kClear);
        clearDepth();
    }
    // Sets every entry to 0x7FFFFFFF, the largest int32_t.
    void clearDepth() { std::fill(depth.begin(), depth.end(), 0x7FFFFFFF); }
    // The state gets raw pointers to this image and depth buffer, so the Target must outlive any
    // draw; passing false for depthTest turns off depth checks.
    void attach(T3TRenderState& state, bool depthTest = true) {
        state.target = image.get();
        state.depthPixels = depth.data();
        state.depthPitch = image->width * 4;
        state.depthWidth = image->width;
        state.depthHeight = image->height;
        state.depthTest = depthTest;
    }
    std::shared_ptr<kelp::image::Image> image;
    std::vector<int32_t> depth;
};

// Screen-space vertex with w = 1, depth 0.5 and texture coordinates at the centre; with solid
// textures only the position matters.
RasterVertex at(float x, float y, float z = 0.5f, float u = 0.5f, float v = 0.5f) {
    return RasterVertex{x, y, z, 1, u, v};
}

std::shared_ptr<T3TModel> loadModel(const std::string& bytes) {
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    return loadMeshModelFromStream(in);
}

// The cube turned by RX 30 and RY 45 degrees (y first, then x, as the mesh layer orders its
// turns), centred at (320, 240, 0), seen through camera 0 of a 640 x 480 screen.
Matrix4 turnedCubeMatrix() {
    nov::Camera3DManager cameras(640, 480);
    Matrix4 m = matrix4::rotationY(45 * 0.017453292f);
    // With row vectors the left factor applies first, so y is turned before x; 0.017453292 is pi /
    // 180, which turns degrees into radians.
    matrix4::multiply(m, matrix4::rotationX(30 * 0.017453292f), m);
    Matrix4 move;
    makeTranslationMatrix(move, 320, 240, 0);
    // The move comes after both turns, so the cube turns about its own centre before moving to
    // (320, 240, 0), and camera 0's view is applied last.
    matrix4::multiply(m, move, m);
    Matrix4 out;
    multiplyMatrix(out, m, cameras.getViewMatrix(0));
    return out;
}

std::shared_ptr<kelp::image::Image> renderCube(bool sse) {
    // Chooses portable or SIMD spans for as long as this object lives, which covers the whole
    // draw.
    ScopedSseSpans spans(sse);
    auto model = loadModel(quaven::fixtures::t3tTexturedCube("checker"));
    EXPECT_TRUE(model);
    Target target(640, 480);
    T3TRenderState state(turnedCubeMatrix());
    state.addTexture("checker", checkerboard());
    target.attach(state);
    drawT3TModel(state, *model);
    // Setting QUAVEN_DUMP_CUBE to a path writes the frame as a binary PPM, taking bits 16-23, 8-15
    // and 0-7 of each pixel as red, green and blue.
    if (const char* dump = std::getenv("QUAVEN_DUMP_CUBE")) {
        std::FILE* f = std::fopen(dump, "wb");
        std::fprintf(f, "P6 640 480 255\n");
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                const uint32_t p = pixel(*target.image, x, y);
                const uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                std::fwrite(rgb, 1, 3, f);
            }
        }
        std::fclose(f);
    }
    return target.image;
}

TEST(MeshRenderer, TurnedCheckerboardCubeMatchesTheReviewedPicture) {
    auto portable = renderCube(false);
    // The reviewed picture: three faces of the cube, each an 8 x 8 checkerboard, centred on
    // the screen centre.
    EXPECT_EQ(fnv1a(*portable), 0x779bb42163a7cb03ull) << std::hex << fnv1a(*portable);
    // Besides the hash, looser checks show what went wrong when it differs: the corner stays
    // clear, the centre is covered, and between 40000 and 110000 of the 307200 pixels are covered.
    EXPECT_EQ(pixel(*portable, 0, 0), kClear);
    EXPECT_NE(pixel(*portable, 320, 240), kClear);
    const int covered = countNot(*portable, kClear);
    EXPECT_GT(covered, 40000);
    EXPECT_LT(covered, 110000);

    // The processor's spans may differ from the portable ones by at most 1 per channel.
    auto simd = renderCube(true);
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            const uint32_t a = pixel(*portable, x, y);
            const uint32_t b = pixel(*simd, x, y);
            // All four bytes are compared, alpha included, and the first byte that differs by more
            // than 1 stops the test.
            for (int shift = 0; shift < 32; shift += 8) {
                const int da = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
                ASSERT_LE(std::abs(da), 1) << x << "," << y;
            }
        }
    }
}

TEST(MeshRenderer, CubeBoundsAreTheBoxOfItsPoints) {
    auto model = loadModel(quaven::fixtures::t3tTexturedCube("checker"));
    ASSERT_TRUE(model);
    const ModelBounds b = computeModelBounds(*model);
    for (int axis = 0; axis < 3; ++axis) {
        // The cube's points reach plus and minus 100 on each axis, an edge of 200 after loading.
        EXPECT_FLOAT_EQ(b.min[axis], -100);
        EXPECT_FLOAT_EQ(b.max[axis], 100);
    }
    // A model with no points gets a box of zeros on every axis.
    const ModelBounds empty = computeModelBounds(T3TModel{});
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(empty.min[axis], 0);
        EXPECT_EQ(empty.max[axis], 0);
    }
}

TEST(MeshRenderer, OnlyClockwiseTrianglesAreDrawn) {
    auto texture = solid(0xFFFF0000u);
    struct Case {
        RasterVertex a, b, c;
        bool drawn;
    };
    // The first two cases are one triangle in opposite vertex orders, and only the first order
    // draws; the last case uses the drawn order but lies behind the eye.
    const Case cases[] = {
        {at(10, 10), at(50, 10), at(50, 50), true},
        {at(10, 10), at(50, 50), at(50, 10), false},
        {at(10, 10), at(50, 10), at(90, 10), false},                      // all y equal
        {at(10, 10.6f), at(50, 10.7f), at(30, 10.9f), false},             // under one scanline
        {at(10, 10, -0.5f), at(50, 10, -0.5f), at(50, 50, -0.5f), false}, // behind the eye
    };
    for (const Case& c : cases) {
        Target target(64, 64);
        T3TRenderState state(Matrix4{});
        target.attach(state);
        drawT3TTriangle(c.a, c.b, c.c, state, *texture);
        // Each case gets a fresh target, so any covered pixel comes from that triangle alone.
        EXPECT_EQ(countNot(*target.image, kClear) > 0, c.drawn);
    }
}

TEST(MeshRenderer, TopLeftFillRuleCoversEachPixelOnce) {
    // Two triangles sharing a diagonal cover a 20 x 20 square exactly: with a translucent
    // colour a pixel drawn twice would come out brighter.
    auto texture = solid(0xFFFFFFFFu);
    Target target(64, 64);
    T3TRenderState state(Matrix4{});
    // Depth testing is off so the second triangle can't be hidden along the shared edge; only the
    // fill rule prevents double coverage there.
    target.attach(state, false);
    state.opacity = 128;
    drawT3TTriangle(at(10, 10), at(30, 10), at(30, 30), state, *texture);
    drawT3TTriangle(at(10, 10), at(30, 30), at(10, 30), state, *texture);
    // (20, 15) lies in the first triangle only, so its colour is the result of one translucent
    // draw, which every pixel of the square must match.
    const uint32_t once = pixel(*target.image, 20, 15);
    EXPECT_NE(once, kClear);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // The square runs from 10 up to but not including 30 on both axes: pixels on the left
            // and top edges are filled, pixels on the right and bottom edges are not.
            const bool inside = x >= 10 && x < 30 && y >= 10 && y < 30;
            ASSERT_EQ(pixel(*target.image, x, y), inside ? once : kClear) << x << "," << y;
        }
    }
}

TEST(MeshRenderer, ATriangleCrossingTheEyePlaneIsCutThere) {
    auto texture = solid(0xFF00FF00u);
    Target target(64, 64);
    T3TRenderState state(Matrix4{});
    target.attach(state);
    // Homogeneous points: one behind the eye (z < 0).
    drawT3TTriangle(RasterVertex{10, 10, 0.5f, 1, 0, 0}, RasterVertex{50, 10, 0.5f, 1, 1, 0},
                    RasterVertex{30, 50, -0.5f, 1, 0, 1}, state, *texture);
    // The part near the third vertex is dropped: fewer than half of the 40 x 40 box is drawn, and
    // (30, 45), close to that vertex, stays clear.
    const int drawn = countNot(*target.image, kClear);
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 40 * 40 / 2);
    EXPECT_EQ(pixel(*target.image, 30, 45), kClear);
}

TEST(MeshRenderer, DepthTestedDrawsHideEachOtherInEitherOrder) {
    auto nearTexture = solid(0xFF0000FFu);
    auto farTexture = solid(0xFFFF0000u);
    for (bool nearFirst : {true, false}) {
        Target target(64, 64);
        T3TRenderState state(Matrix4{});
        target.attach(state);
        // The near triangle at depth 0.25 covers (30, 5); the far one at 0.75 covers it too but is
        // alone at (55, 30), since the near one stops at x = 40.
        auto drawNear = [&] {
            drawT3TTriangle(at(0, 0, 0.25f), at(40, 0, 0.25f), at(40, 40, 0.25f), state,
                            *nearTexture);
        };
        auto drawFar = [&] {
            drawT3TTriangle(at(0, 0, 0.75f), at(60, 0, 0.75f), at(60, 60, 0.75f), state,
                            *farTexture);
        };
        if (nearFirst) {
            drawNear();
            drawFar();
        } else {
            drawFar();
            drawNear();
        }
        // The smaller z wins at (30, 5) whether it is drawn before or after the far triangle.
        EXPECT_EQ(pixel(*target.image, 30, 5), 0xFF0000FFu) << nearFirst;
        EXPECT_EQ(pixel(*target.image, 55, 30), 0xFFFF0000u) << nearFirst;
    }
}

TEST(MeshRenderer, SubsetsDrawWholeTrianglesWithTheirTexturesOnly) {
    // Two triangles side by side; the subset's seventh index is ignored.
    quaven::fixtures::T3TMeshSource source;
    source.textureName = "red";
    // After loading, positions are scaled by 100 with y reversed, so with the identity matrix the
    // triangles land at (0,0)-(20,0)-(20,20) and (30,0)-(50,0)-(50,20) in pixels.
    source.vertices = {{0, 0, 0, 0, 0},    {0.2f, 0, 0, 1, 0}, {0.2f, -0.2f, 0, 1, 1},
                       {0.3f, 0, 0, 0, 0}, {0.5f, 0, 0, 1, 0}, {0.5f, -0.2f, 0, 1, 1}};
    source.indices = {0, 1, 2, 3, 4, 5, 0};
    auto model = loadModel(quaven::fixtures::t3tModelFile({source}));
    ASSERT_TRUE(model);
    auto texture = solid(0xFFFF0000u);
    {
        Target target(64, 64);
        T3TRenderState state(Matrix4{});
        state.addTexture("red", texture);
        state.addTexture("red", solid(0xFF00FF00u)); // the first image stays
        target.attach(state);
        drawT3TModel(state, *model);
        // (18, 5) and (48, 5) fall inside the two triangles; (5, 18) is below the first one's
        // diagonal.
        EXPECT_EQ(pixel(*target.image, 18, 5), 0xFFFF0000u);
        EXPECT_EQ(pixel(*target.image, 48, 5), 0xFFFF0000u);
        EXPECT_EQ(pixel(*target.image, 5, 18), kClear);
    }
    {
        // No texture of that name: nothing drawn.
        Target target(64, 64);
        T3TRenderState state(Matrix4{});
        state.addTexture("blue", texture);
        target.attach(state);
        drawT3TModel(state, *model);
        EXPECT_EQ(countNot(*target.image, kClear), 0);
    }
    {
        // A depth buffer smaller than the target is refused.
        Target target(64, 64);
        T3TRenderState state(Matrix4{});
        state.addTexture("red", texture);
        target.attach(state);
        // One row short of the 64-row target, and the whole model is skipped, not just the last
        // row.
        state.depthHeight = 63;
        drawT3TModel(state, *model);
        EXPECT_EQ(countNot(*target.image, kClear), 0);
    }
}

TEST(MeshRenderer, ClippingKeepsDrawingInsideTheClipRectangle) {
    auto texture = solid(0xFFFFFFFFu);
    Target target(64, 64);
    // The clip rectangle is x, y, width, height, so pixels 8 to 23 on both axes may be drawn.
    target.image->setClipRect(Rect{8, 8, 16, 16});
    T3TRenderState state(Matrix4{});
    target.attach(state);
    // The triangle reaches far past every edge of the target; inside the clip only its half with x
    // >= y is drawn, the diagonal included.
    drawT3TTriangle(at(-100, -100), at(200, -100), at(200, 200), state, *texture);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24 && x >= y;
            ASSERT_EQ(pixel(*target.image, x, y) != kClear, inside) << x << "," << y;
        }
    }
}

} // namespace
