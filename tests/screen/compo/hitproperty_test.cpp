// Hit testing must agree with painting: on a tree of plain inputable components, the component
// hit at a point is the one whose content shows there (frontmost, deepest, cut by clipping
// ancestors, hidden subtrees left out).
#include "compotest.h"
#include "imagemodel/image.h"
#include "screen/inputablecomponent.h"
#include "support/image/testrandom.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using imagetest::TestRandom;
using kelp::image::ImageBitmap;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::kHitPosition;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::screen2d::Canvas;

// Paints its number into every pixel it is given.
class NumberedInput : public InputableComponent {
public:
    // Stores the number painted and later compared against the pixels; the root uses 0 and the
    // random children 1 to count.
    explicit NumberedInput(uint32_t number) : number(number) {}
    void paintSelf(Canvas& canvas) override {
        // Writes only the pixels inside the clip the canvas hands over. Whatever stays at a point
        // is the number of the last component painted there.
        auto* image = dynamic_cast<ImageBitmap*>(canvas.target.get());
        const Rect clip = canvas.clip();
        for (int32_t y = clip.y; y < clip.y + clip.height; ++y) {
            for (int32_t x = clip.x; x < clip.x + clip.width; ++x) {
                uint8_t* p = image->pixelAddress(x, y);
                p[0] = uint8_t(number);
                p[1] = uint8_t(number >> 8);
                p[2] = 0x5A;
            }
        }
    }
    uint32_t number;
};

TEST(HitPropertyTest, TheComponentHitIsTheOneThatShowsAtThePoint) {
    constexpr int32_t kWidth = 64;
    constexpr int32_t kHeight = 48;
    // Builds two hundred random trees. The seed shown in the trace replays the same tree when a
    // check fails.
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TestRandom rng(seed);
        NumberedInput root(0);
        root.setVisible(true);
        root.setBounds(Rect{0, 0, kWidth, kHeight});
        std::vector<NumberedInput*> all{&root};
        const int32_t count = rng.range(2, 20);
        for (int32_t i = 1; i <= count; ++i) {
            Ref<NumberedInput> c = makeComponent<NumberedInput>(uint32_t(i));
            c->setBounds(
                Rect{rng.range(-5, 5), rng.range(-5, 5), rng.range(0, 40), rng.range(0, 30)});
            c->setPosition(rng.range(-10, kWidth), rng.range(-10, kHeight));
            c->setZ(rng.range(0, 3));
            c->setVisible(rng.range(0, 5) != 0);
            c->setClipChildren(rng.range(0, 2) != 0);
            c->setChildrenVisible(rng.range(0, 6) != 0);
            // Places each new component under one already in all (the root or an earlier child),
            // so trees of varied depth and shape appear.
            all[size_t(rng.range(0, int32_t(all.size()) - 1))]->addChild(c.get());
            all.push_back(c.get());
        }

        auto target = std::shared_ptr<kelp::image::Image>(
            kelp::image::newImageBRGB(kWidth, kHeight, 4, false));
        Canvas canvas(target, nullptr);
        root.paintTree(canvas, nullptr);
        auto& image = dynamic_cast<ImageBitmap&>(*target);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = image.pixelAddress(x, y);
                // The root covers the whole image and paints first, so every pixel holds a number
                // and a hit must always be found.
                const uint32_t shown = uint32_t(p[0]) | uint32_t(p[1]) << 8;
                int32_t localX = 0;
                int32_t localY = 0;
                auto* hit = dynamic_cast<NumberedInput*>(
                    root.hitTestDeep(x, y, &localX, &localY, kHitPosition));
                ASSERT_NE(hit, nullptr) << x << "," << y;
                ASSERT_EQ(hit->number, shown) << "at " << x << "," << y;
                // The point comes back in the hit component's own coordinates.
                int32_t dx = 0;
                int32_t dy = 0;
                // offsetBetween gives the shift from root to hit coordinates. Adding it to the
                // screen point must reproduce the local point hitTestDeep returned, and that point
                // must lie within the hit's bounds.
                ASSERT_TRUE(kelp::imagecompo::Component::offsetBetween(&root, hit, dx, dy));
                ASSERT_EQ(localX, x + dx);
                ASSERT_EQ(localY, y + dy);
                ASSERT_TRUE(hit->bounds().containsPoint(localX, localY));
            }
        }
    }
}

} // namespace
