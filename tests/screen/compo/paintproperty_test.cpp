// Painting by dirty rectangles must leave the back buffer exactly as one full repaint of the tree
// would: every change reports enough area, culling by opaque components drops only what cannot
// show, and each rectangle is painted from the right start.
#include "compotest.h"
#include "imagemodel/image.h"
#include "screen/screencomponent.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using compotest::RecordingScreen;
using imagetest::CanaryImage;
using imagetest::TestRandom;
using kelp::image::ImageBitmap;
using kelp::image::PixelFormatBRGB;
using kelp::imagecompo::Component;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::imagecompo::ScreenComponent;
using kelp::screen2d::Canvas;

// Fills the canvas's clip with a pattern in the component's own coordinates (so that a move
// shows), opaque or blended over what lies below with an alpha.
void paintPattern(Canvas& canvas, uint8_t base, int32_t alpha) {
    // The pattern writes pixels directly, so the target must be an ImageBitmap. ASSERT_NE returns
    // from this void function on failure.
    auto* image = dynamic_cast<ImageBitmap*>(canvas.target.get());
    ASSERT_NE(image, nullptr);
    const Rect clip = canvas.clip();
    for (int32_t py = clip.y; py < clip.y + clip.height; ++py) {
        for (int32_t px = clip.x; px < clip.x + clip.width; ++px) {
            // The pattern depends on coordinates relative to the canvas origin, so a moved
            // component yields different pixels.
            const int32_t lx = px - canvas.originX();
            const int32_t ly = py - canvas.originY();
            const uint8_t source[3] = {uint8_t(base + ((lx * 7 + ly * 3) & 31)),
                                       uint8_t(base ^ (lx & 15)), uint8_t(base + ly * 5)};
            uint8_t* p = image->pixelAddress(px, py);
            for (int k = 0; k < 3; ++k) {
                // Blends with weights that sum to 256: destination 100, source 200 and alpha 128
                // give (100 * 128 + 200 * 128) >> 8 = 150.
                p[k] = alpha == 255 ? source[k]
                                    : uint8_t((p[k] * (256 - alpha) + source[k] * alpha) >> 8);
            }
        }
    }
}

class Tile : public Component {
public:
    void paintSelf(Canvas& canvas) override { paintPattern(canvas, base, alpha); }
    // A new look; the opaque flag is set only for fully opaque content (and not always then).
    void restyle(TestRandom& rng) {
        base = uint8_t(rng.next());
        // When range(0, 3) gives 0 the tile becomes translucent with alpha 40..220; otherwise it
        // is fully opaque.
        alpha = rng.range(0, 3) == 0 ? rng.range(40, 220) : 255;
        // Only a 255 alpha may carry the flag. A translucent tile flagged opaque would let culling
        // drop what should show through it.
        setOpaque(alpha == 255 && rng.range(0, 4) != 0);
    }
    uint8_t base = 0;
    int32_t alpha = 255;
};

class BackgroundRoot : public ScreenComponent {
public:
    using ScreenComponent::ScreenComponent;
    // Opaque over its whole clip, so every screen pixel gets a defined value before any tile is
    // drawn.
    void paintSelf(Canvas& canvas) override { paintPattern(canvas, 0x40, 255); }
};

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

std::shared_ptr<kelp::image::Image> unowned(kelp::image::Image& image) {
    // The aliasing constructor with an empty owner points at the image but owns nothing, so the
    // CanaryImage alone frees it.
    return std::shared_ptr<kelp::image::Image>(std::shared_ptr<void>(), &image);
}

Rect randomBounds(TestRandom& rng) {
    // The corner ranges over -8..8, the width over 0..40 and the height over 0..30, so zero-sized
    // tiles occur.
    return Rect{rng.range(-8, 8), rng.range(-8, 8), rng.range(0, 40), rng.range(0, 30)};
}

struct Scene {
    // Members are built in declaration order: buffer before canvas, which points into it, and
    // screen before root, which is given it.
    explicit Scene(uint64_t seed)
        : rng(seed), screen(std::make_shared<RecordingScreen>(kWidth, kHeight)),
          buffer(PixelFormatBRGB, kWidth, kHeight, seed), canvas(unowned(buffer.image()), nullptr),
          root(screen) {
        // paintDirtyRects paints into the canvas the screen points to; with none it paints
        // nothing.
        screen->canvasPtr = &canvas;
        root.setVisible(true);
        root.setOpaque(true);
        const int32_t count = rng.range(3, 14);
        for (int32_t i = 0; i < count; ++i) {
            Ref<Tile> tile = makeComponent<Tile>();
            tile->restyle(rng);
            tile->setBounds(randomBounds(rng));
            tile->setPosition(rng.range(-10, kWidth), rng.range(-10, kHeight));
            tile->setZ(rng.range(0, 4));
            tile->setVisible(rng.range(0, 5) != 0);
            tile->setClipChildren(rng.range(0, 2) != 0);
            // Adds the tile under the root or under an attached tile that is not inside it, so the
            // tree never forms a cycle.
            attachedParent(tile.get()).addChild(tile.get());
            tiles.push_back(tile);
        }
    }

    // The root or an attached tile that is not t nor inside it.
    Component& attachedParent(Component* t) {
        // The root is always a candidate, so the list is never empty and the index range below is
        // valid.
        std::vector<Component*> candidates{&root};
        for (const Ref<Tile>& other : tiles) {
            if (other.get() != t && other->parent() != nullptr &&
                !t->isSelfOrDescendant(other.get())) {
                candidates.push_back(other.get());
            }
        }
        return *candidates[size_t(rng.range(0, int32_t(candidates.size()) - 1))];
    }

    void mutate() {
        Tile& t = *tiles[size_t(rng.range(0, int32_t(tiles.size()) - 1))];
        // range(0, 10) gives eleven outcomes; 10 falls to the default case.
        switch (rng.range(0, 10)) {
        case 0:
            t.setPosition(rng.range(-10, kWidth), rng.range(-10, kHeight));
            break;
        case 1:
            t.setBounds(randomBounds(rng));
            break;
        case 2:
            t.setVisible(!t.isVisible());
            break;
        case 3:
            t.setChildrenVisible(!t.childrenVisible());
            break;
        case 4:
            t.setZ(rng.range(0, 4));
            break;
        case 5:
            if (t.parent() != nullptr) {
                t.parent()->bringChildToFront(&t);
            }
            break;
        case 6:
            t.restyle(rng);
            // restyle only changes fields, so the area is reported by an explicit repaint.
            t.repaint();
            break;
        case 7:
            if (rng.range(0, 1) == 0) {
                t.setPendingPosition(rng.range(-10, kWidth), rng.range(-10, kHeight));
            }
            if (rng.range(0, 1) == 0) {
                t.setPendingBounds(randomBounds(rng));
            }
            if (rng.range(0, 2) == 0) {
                t.setPendingVisible(!t.isVisible());
            }
            if (rng.range(0, 3) == 0) {
                t.setPendingChildrenVisible(!t.childrenVisible());
            }
            // The pending setters take effect together here.
            t.commitPendingChanges();
            break;
        case 8:
            if (t.parent() != nullptr) {
                // A removed tile takes its subtree with it; a later pick of this case attaches it
                // again.
                t.parent()->removeChild(&t);
            } else {
                attachedParent(&t).addChild(&t);
            }
            break;
        case 9:
            // The owner reports the area before and after a change of clipping.
            t.invalidate();
            t.setClipChildren(!t.clipChildren());
            t.invalidate();
            break;
        default:
            t.setSizeAndPosition(rng.range(0, 40), rng.range(0, 30), rng.range(-10, kWidth),
                                 rng.range(-10, kHeight));
            break;
        }
    }

    // The whole tree painted once, back to front, into a fresh buffer.
    ::testing::AssertionResult matchesFullRepaint() {
        CanaryImage reference(PixelFormatBRGB, kWidth, kHeight, 99);
        Canvas full(unowned(reference.image()), nullptr);
        // A null marker walks the whole tree, drawing every visible component.
        root.paintTree(full, nullptr);
        return imagetest::pixelsEqual(reference.image(), buffer.image());
    }

    TestRandom rng;
    std::shared_ptr<RecordingScreen> screen;
    CanaryImage buffer;
    Canvas canvas;
    BackgroundRoot root;
    std::vector<Ref<Tile>> tiles;
};

TEST(PaintPropertyTest, PaintingDirtyRectanglesEqualsOneFullRepaint) {
    // Changes are painted only when range(0, 3) gives 0, so several changes often pile up between
    // frames.
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Scene scene(seed);
        // A new root has the whole screen dirty, so the first frame paints everything.
        scene.root.paintDirtyRects();
        scene.root.flush();
        ASSERT_TRUE(scene.matchesFullRepaint());
        for (int step = 0; step < 60; ++step) {
            scene.mutate();
            if (scene.rng.range(0, 3) == 0) {
                scene.root.paintDirtyRects();
                scene.root.flush();
                ASSERT_TRUE(scene.matchesFullRepaint()) << "after step " << step;
            }
        }
        scene.root.paintDirtyRects();
        scene.root.flush();
        ASSERT_TRUE(scene.matchesFullRepaint());
        // The canary check confirms no write landed outside the image.
        ASSERT_TRUE(scene.buffer.canariesIntact());
    }
}

} // namespace
