/*
 * Exercises nov::ImageEffector through the effecttest Scene: each test builds a fresh scene, walks
 * the effector through claim, old capture, suspend, new capture and start, then moves the fake
 * clock and checks state, progress, listener calls, completion counts and pixels. The order
 * matters: setTarget must succeed before captureTarget does, and start ends at once when a capture
 * is lacking. Stepped effects are read from the effector's output image, while directly drawn ones
 * such as the cross-fade appear only on the painted screen. Helpers in the anonymous namespaces
 * build comparison pictures and rule gradients.
 */
#include "effecttest.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using effecttest::kBlack;
using effecttest::kWhite;
using effecttest::Scene;
using kelp::image::Argb;
using nov::ImageEffector;

namespace {

// Full alpha with zero colour channels; ORed into pattern so every pattern pixel is opaque.
constexpr Argb kOpaque = 0xFF000000u;

// Whether the first w x h pixels of the output image equal those of the new picture.
::testing::AssertionResult outputShowsNew(const ImageEffector& effector, int32_t w, int32_t h) {
    // Both images are dereferenced unchecked, so this is only called after the new capture exists
    // and the output image has been made; w and h must fit inside both images.
    const auto& out = *effector.outputImage();
    const auto& fresh = *effector.newImage();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const Argb o = kelp::image::readPixelArgb(&out, x, y);
            const Argb n = kelp::image::readPixelArgb(&fresh, x, y);
            // Stops at the first differing pixel and reports its position and both values in hex,
            // so a failing type inside a loop shows where its last frame went wrong.
            if (o != n) {
                return ::testing::AssertionFailure()
                       << "output differs at (" << x << ", " << y << "): " << std::hex << o
                       << " instead of " << n;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A picture that tells positions apart.
Argb pattern(int32_t x, int32_t y) {
    // Red is x*7, green y*5 and blue x+y, each kept to one byte: (17, 11) gives red 119, green 55
    // and blue 28, so neighbouring pixels differ and a shifted or mirrored picture is caught.
    return kOpaque | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 |
           uint32_t((x + y) & 0xFF);
}

} // namespace

// ---- The road of a transition ------------------------------------------------------------------

TEST(ImageEffector, ListenersSeeTheRoadInOrderAndTheScreenStaysFrozenMeanwhile) {
    // prepare leaves the target claimed, suspended and holding both captures, with the box already
    // repainted white.
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    // Between the captures the screen shows the frozen old picture, not the changed scene.
    s.paintScreen();
    // Black here, though the box is now white, shows the screen draws the frozen old capture
    // rather than the children.
    EXPECT_EQ(s.screenAt(10, 10), kBlack);
    // Suspension hides the target's children and marks it opaque; both are expected to flip back
    // once the transition ends.
    EXPECT_FALSE(s.target->childrenVisible());
    EXPECT_TRUE(s.target->isOpaque());
    // The callback is set after start, which still works because a timed type is running when
    // start returns.
    s.startWithCallback(100, 25);
    ASSERT_TRUE(s.runToEnd());
    // Exactly these four calls in this order; an extra set or a missing released fails here.
    EXPECT_EQ(s.journal->calls,
              (std::vector<std::string>{"set", "old", "new", "released"}));
    EXPECT_EQ(s.completions, 1);
    EXPECT_EQ(s.effector.getTarget(), nullptr);
    EXPECT_TRUE(s.target->childrenVisible());
    EXPECT_FALSE(s.target->isOpaque());
    s.paintScreen();
    // The far corner is white after the end, so the box itself paints again.
    EXPECT_EQ(s.screenAt(63, 47), kWhite);
}

TEST(ImageEffector, OnlyOneComponentHoldsTheEffector) {
    Scene s(32, 32);
    Scene other(32, 32);
    ASSERT_TRUE(s.effector.setTarget(s.target));
    // A second scene's target is refused while the first holds the effector, and the holder stays
    // unchanged.
    EXPECT_FALSE(s.effector.setTarget(other.target));
    EXPECT_EQ(s.effector.getTarget(), s.target);
    // The same component claims it again: the listeners hear of it again.
    EXPECT_TRUE(s.effector.setTarget(s.target));
    // Two sets: the first claim plus the re-claim by the same component, which reports again.
    EXPECT_EQ(s.journal->count("set"), 2);
}

// Repeats prepare step by step so the state between the new capture and start can be checked.
TEST(ImageEffector, CaptureWhileSuspendedShowsTheChildrenOnlyForTheCapture) {
    Scene s(32, 32);
    s.box->paint(kBlack);
    ASSERT_TRUE(s.effector.setTarget(s.target));
    ASSERT_TRUE(s.effector.captureTarget(ImageEffector::kCaptureOld));
    s.effector.resetWorkImage();
    s.effector.suspendTarget();
    s.box->paint(kWhite);
    ASSERT_TRUE(s.effector.captureTarget(ImageEffector::kCaptureNew));
    // The new capture sees the white box although the children are hidden, so the capture shows
    // them for its own duration.
    EXPECT_EQ(kelp::image::readPixelArgb(s.effector.newImage().get(), 5, 5), kWhite);
    // They are hidden again afterwards, and the screen below still shows the old black picture.
    EXPECT_FALSE(s.target->childrenVisible());
    s.paintScreen();
    EXPECT_EQ(s.screenAt(5, 5), kBlack);
}

TEST(ImageEffector, WithoutTargetNothingIsCapturedOrDrawn) {
    Scene s(16, 16);
    // With no target, both capture and drawOverlay return false.
    EXPECT_FALSE(s.effector.captureTarget(ImageEffector::kCaptureOld));
    EXPECT_FALSE(s.effector.drawOverlay(s.screen.get()));
    // start without a target prepares nothing and ends inside start.
    s.startWithCallback(100, 25);
    // start still runs its end path: the state is idle and released is reported once although no
    // target was ever set.
    EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
    EXPECT_EQ(s.journal->count("released"), 1);
}

// Instant changes happen entirely inside start: the callback set before start runs there.
TEST(ImageEffector, InstantTypesEndInsideStart) {
    // Pairs of duration and type; besides types expected to be instant, type 25 with duration 0
    // and type 4 with duration -5 show that a non-positive duration also ends inside start.
    const std::pair<int32_t, int32_t> cases[] = {{1000, 0}, {1000, 7}, {1000, 100}, {1000, 37},
                                                 {1000, 150}, {0, 25}, {-5, 4}, {1000, 999}};
    for (const auto& [duration, type] : cases) {
        // Attaches the pair to every failure of this iteration, since the body is the same for
        // each case.
        SCOPED_TRACE(::testing::Message() << "duration " << duration << " type " << type);
        Scene s(24, 16);
        s.prepare(kBlack, kWhite);
        int32_t calls = 0;
        // Set before start, unlike startWithCallback; that is the only way to observe a completion
        // that happens inside start.
        s.effector.setCompletionCallback([&] { ++calls; });
        s.effector.start(duration, type);
        EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(s.journal->count("released"), 1);
        EXPECT_TRUE(outputShowsNew(s.effector, 24, 16));
        EXPECT_TRUE(s.target->childrenVisible());
    }
}

TEST(ImageEffector, StartWithoutBothCapturesReleasesTheSuspendedTarget) {
    Scene s(16, 16);
    ASSERT_TRUE(s.effector.setTarget(s.target));
    // Only the old picture is captured, so start has nothing to run and must end at once.
    ASSERT_TRUE(s.effector.captureTarget(ImageEffector::kCaptureOld));
    s.effector.resetWorkImage();
    s.effector.suspendTarget();
    s.startWithCallback(500, 25);
    // The callback was set after start: the transition ended before it existed.
    EXPECT_EQ(s.completions, 0);
    EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
    // Ending gives the children and the non-opaque state back even though no transition ran.
    EXPECT_TRUE(s.target->childrenVisible());
    EXPECT_FALSE(s.target->isOpaque());
    EXPECT_EQ(s.effector.getTarget(), nullptr);
}

// Every type ends on the new picture, gives the target back and calls its completion once.
TEST(ImageEffector, EveryTypeEndsOnTheNewPictureOnce) {
    // 41 + 41 + 6 = 88 types, each run in its own scene.
    std::vector<int32_t> types;
    for (int32_t t = 0; t <= 40; ++t) {
        types.push_back(t);
    }
    for (int32_t t = 100; t <= 140; ++t) {
        types.push_back(t);
    }
    for (int32_t t : {200, 201, 202, 203, 204, 300}) {
        types.push_back(t);
    }
    for (int32_t type : types) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        Scene s(40, 30);
        // The old picture is the pattern shifted three columns, which changes red by 21 and blue
        // by 3 at every pixel, so any old pixel left behind fails outputShowsNew.
        s.box->picture = [](int32_t x, int32_t y) { return pattern(x + 3, y); };
        // Setting picture directly bypasses paint, so repaint is called by hand before the
        // capture.
        s.box->repaint();
        ASSERT_TRUE(s.effector.setTarget(s.target));
        ASSERT_TRUE(s.effector.captureTarget(ImageEffector::kCaptureOld));
        s.effector.resetWorkImage();
        s.effector.suspendTarget();
        s.box->picture = pattern;
        ASSERT_TRUE(s.effector.captureTarget(ImageEffector::kCaptureNew));
        // The rule type needs a rule image; this one is a fresh 8-bit image of the scene's size,
        // given softness 16.
        if (type == ImageEffector::kRuleTransition) {
            auto rule = kelp::image::newImageBS(40, 30);
            s.effector.setRuleImage(std::move(rule), 16);
        }
        // Captures s by reference; s lives for the whole iteration, so the counter stays valid.
        s.effector.setCompletionCallback([&s] { ++s.completions; });
        s.effector.start(300, type);
        // Paint now and then, as the screen would.
        for (int32_t i = 0; i < 100 && s.effector.getState() != ImageEffector::kIdle; ++i) {
            // Up to 100 steps of 7 ms give 700 ms for a 300 ms effect, and painting between ticks
            // runs drawOverlay for the direct-draw types.
            s.advance(7);
            s.paintScreen();
        }
        ASSERT_EQ(s.effector.getState(), ImageEffector::kIdle);
        EXPECT_EQ(s.completions, 1);
        EXPECT_EQ(s.journal->count("released"), 1);
        EXPECT_TRUE(outputShowsNew(s.effector, 40, 30));
        // After the end neither the prepared state nor the old capture remains, so the next
        // transition needs fresh captures.
        EXPECT_FALSE(s.effector.isPrepared());
        EXPECT_FALSE(s.effector.isOldCaptured());
        s.paintScreen();
        // The screen matches the new pattern, not the shifted old one, at an arbitrary inner
        // point.
        EXPECT_EQ(s.screenAt(17, 11), pattern(17, 11));
        // A second finish does nothing.
        s.effector.finish();
        // finish on an idle effector must not call the completion again.
        EXPECT_EQ(s.completions, 1);
    }
}

// ---- Frames ------------------------------------------------------------------------------------

TEST(ImageEffectorFrames, WipeAtHalfTimeShowsTheLeftHalf) {
    Scene s(640, 480);
    s.prepare(kBlack, kWhite);
    s.startWithCallback(1000, 25);
    s.advance(500);
    // For this type progress is in milliseconds: 500 ms after start reads 500.
    EXPECT_EQ(s.effector.getProgress(), 500);
    s.paintScreen();
    // At 500 of 1000 the edge is at 640 * 500 / 1000 = 320: columns 0 to 319 are new (white), 320
    // onward old (black), on the top, middle and bottom rows.
    for (int32_t y : {0, 240, 479}) {
        EXPECT_EQ(s.screenAt(0, y), kWhite);
        EXPECT_EQ(s.screenAt(319, y), kWhite);
        EXPECT_EQ(s.screenAt(320, y), kBlack);
        EXPECT_EQ(s.screenAt(639, y), kBlack);
    }
    // Half way, so no completion yet.
    EXPECT_EQ(s.completions, 0);
}

// A timed effect skips the drawing of late ticks but still ends on time.
TEST(ImageEffectorFrames, LateTicksDrawNothingAndTheEffectEndsOnTime) {
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    s.startWithCallback(100, 25);
    s.advance(52); // one late pass: only the tick due now draws
    // Progress follows the clock to 52 even though the earlier ticks were not drawn.
    EXPECT_EQ(s.effector.getProgress(), 52);
    s.advance(44);
    // 96 ms in total: still running.
    EXPECT_EQ(s.effector.getState(), ImageEffector::kRunning);
    s.advance(4);
    // Exactly 100 ms: idle and completed once.
    EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
    EXPECT_EQ(s.completions, 1);
}

TEST(ImageEffectorFrames, DitherFirstStepFillsOneCellOfEveryFourByFourExceptColumnZero) {
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    // Type 1 over 1500 ms; step 0 is drawn inside start, since the output is read before any
    // advance.
    s.effector.start(1500, 1);
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // Step 0: the cell with x % 4 == 0 and y % 4 == 0 in each 4x4, except in column 0.
            const bool white = x % 4 == 0 && y % 4 == 0 && x >= 1;
            ASSERT_EQ(s.outputAt(x, y), white ? kWhite : kBlack) << x << ", " << y;
        }
    }
    // Fifteen steps later every cell but (0, 3) and column 0 is new.
    s.advance(100 * 14);
    // Here progress counts steps: 1400 ms at 100 ms per step reaches step 14.
    EXPECT_EQ(s.effector.getProgress(), 14);
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 1; x < 64; ++x) {
            // Only the x % 4 == 0, y % 4 == 3 cell stays old; column 0 is checked separately below
            // and stays black.
            const bool last = x % 4 == 0 && y % 4 == 3;
            ASSERT_EQ(s.outputAt(x, y), last ? kBlack : kWhite) << x << ", " << y;
        }
        ASSERT_EQ(s.outputAt(0, y), kBlack);
    }
}

TEST(ImageEffectorFrames, BlindsLeaveTheSixteenthColumnOrRowToTheEnd) {
    for (int32_t type : {2, 3}) {
        Scene s(64, 48);
        s.prepare(kBlack, kWhite);
        s.effector.start(1500, type);
        s.advance(100 * 14);
        // Type 2 is checked along row 20 and type 3 down column 20; after step 14 only positions
        // with i % 16 == 15 (15, 31, 47, ...) are still old.
        for (int32_t i = 0; i < (type == 2 ? 64 : 48); ++i) {
            const Argb v = type == 2 ? s.outputAt(i, 20) : s.outputAt(20, i);
            EXPECT_EQ(v, i % 16 == 15 ? kBlack : kWhite) << "type " << type << " at " << i;
        }
    }
}

TEST(ImageEffectorFrames, InterlacedColumnsFromBothSides) {
    // Even width 640: 319 steps; columns 638 and 1 come with the final copy.
    Scene s(640, 8);
    s.prepare(kBlack, kWhite);
    // stepCount is static, so the count is known before start: 319 for width 640.
    EXPECT_EQ(ImageEffector::stepCount(5, 640, 8), 319);
    // 3190 ms over 319 steps gives 10 ms per step.
    s.effector.start(3190, 5);
    // 3180 ms reaches step 318, the last one before the end.
    s.advance(3180);
    EXPECT_EQ(s.effector.getProgress(), 318);
    for (int32_t x = 0; x < 640; ++x) {
        // Every column is new except 1 and 638.
        ASSERT_EQ(s.outputAt(x, 3), (x == 1 || x == 638) ? kBlack : kWhite) << x;
    }
    // The next 10 ms ends the effect and the final copy turns column 638 white.
    s.advance(10);
    EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
    EXPECT_EQ(s.outputAt(638, 3), kWhite);

    // Odd width: the last column comes at step 0.
    Scene odd(7, 4);
    odd.prepare(kBlack, kWhite);
    // Width 7: step 0 already turns columns 0, 5 and 6 new while column 1 stays old.
    odd.effector.start(1000, 5);
    EXPECT_EQ(odd.outputAt(6, 0), kWhite);
    EXPECT_EQ(odd.outputAt(0, 0), kWhite);
    EXPECT_EQ(odd.outputAt(5, 0), kWhite);
    EXPECT_EQ(odd.outputAt(1, 0), kBlack);
}

// The blocks of the spiral, walked around each ring's border clockwise from its top-left.
TEST(ImageEffectorFrames, SpiralVisitsEveryBlockOnceClockwiseOuterRingFirst) {
    // For ring r, lo = r and hi = 7 - r: top edge left to right, right edge down, bottom edge
    // right to left, left edge up; the rings give 28 + 20 + 12 + 4 = 64 blocks of the 8x8 grid.
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t ring = 0; ring < 4; ++ring) {
        const int32_t lo = ring;
        const int32_t hi = 7 - ring;
        std::vector<std::pair<int32_t, int32_t>> border;
        for (int32_t i = lo; i < hi; ++i) border.push_back({i, lo});
        for (int32_t j = lo; j < hi; ++j) border.push_back({hi, j});
        for (int32_t i = hi; i > lo; --i) border.push_back({i, hi});
        for (int32_t j = hi; j > lo; --j) border.push_back({lo, j});
        if (border.empty()) border.push_back({lo, lo});
        expected.insert(expected.end(), border.begin(), border.end());
    }
    ASSERT_EQ(expected.size(), 64u);

    Scene s(64, 64);
    s.prepare(kBlack, kWhite);
    // 640 ms over 64 blocks is one block per 10 ms, the first drawn inside start.
    s.effector.start(640, 9);
    std::set<std::pair<int32_t, int32_t>> seen;
    for (size_t stepIndex = 0; stepIndex < 64; ++stepIndex) {
        if (stepIndex > 0) {
            s.advance(10);
        }
        std::vector<std::pair<int32_t, int32_t>> fresh;
        for (int32_t j = 0; j < 8; ++j) {
            for (int32_t i = 0; i < 8; ++i) {
                // Samples the centre of each 8x8 block; a block counts once, the first time it is
                // white.
                if (s.outputAt(i * 8 + 3, j * 8 + 3) == kWhite && !seen.count({i, j})) {
                    fresh.push_back({i, j});
                }
            }
        }
        // Exactly one new block per step, in the expected ring order.
        ASSERT_EQ(fresh.size(), 1u) << "step " << stepIndex;
        EXPECT_EQ(fresh[0], expected[stepIndex]) << "step " << stepIndex;
        seen.insert(fresh[0]);
    }
}

TEST(ImageEffectorFrames, StaggeredSweepsCoverEveryLineBeforeTheEnd) {
    for (int32_t type : {33, 34, 35, 36}) {
        SCOPED_TRACE(type);
        Scene s(96, 64);
        s.prepare(kBlack, kWhite);
        const int32_t steps = ImageEffector::stepCount(type, 96, 64);
        // 33 and 34 use width: 96 / 16 + 15 = 21; 35 and 36 use height: 64 / 16 + 15 = 19.
        EXPECT_EQ(steps, type <= 34 ? 96 / 16 + 15 : 64 / 16 + 15);
        s.effector.start(steps * 10, type);
        // Stops one step short of the end, so the final copy cannot be what paints the last lines.
        s.advance(10 * uint64_t(steps - 1));
        ASSERT_EQ(s.effector.getProgress(), steps - 1);
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 96; ++x) {
                ASSERT_EQ(s.outputAt(x, y), kWhite) << x << ", " << y;
            }
        }
    }
}

TEST(ImageEffectorFrames, CrossFadeIsDrawnWhileTheTargetPaints) {
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    s.effector.start(1000, 4);
    s.advance(500);
    // The blend is drawn when the target paints, not stored in the output image.
    EXPECT_TRUE(s.effector.isDirectDraw());
    s.paintScreen();
    const Argb mid = s.screenAt(30, 30);
    // Half way from black to white, the red channel is about 127.
    EXPECT_NEAR(int32_t(kelp::image::argbRed(mid)), 127, 1);
    // The output image itself still holds the old picture.
    EXPECT_EQ(s.outputAt(30, 30), kBlack);
}

TEST(ImageEffectorFrames, PushMovesBothPictures) {
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    s.effector.start(1000, 30); // old leaves to the left, new follows from the right
    s.advance(252); // ticks come every 4 ms: progress 252, b = 16
    s.paintScreen();
    // At b = 16 the new picture fills the rightmost 16 columns, from 64 - 16 = 48 on; column 47
    // still shows the old one.
    EXPECT_EQ(s.screenAt(47, 10), kBlack);
    EXPECT_EQ(s.screenAt(48, 10), kWhite);
}

TEST(ImageEffectorFrames, ShakeTakesTwoStepsAndBlackensTheUncoveredBand) {
    Scene s(32, 64);
    s.prepare(kBlack, kWhite);
    s.effector.start(200, 200);
    // Two steps over 200 ms: one every 100 ms, step 0 drawn inside start.
    EXPECT_EQ(s.effector.getInterval(), 100);
    // Step 0: new moved up by 16, the bottom 16 rows black.
    EXPECT_EQ(s.outputAt(5, 47), kWhite);
    EXPECT_EQ(s.outputAt(5, 48), kBlack);
    s.advance(100);
    // Step 1: the black band is now the top 16 rows and the new picture starts at row 16.
    EXPECT_EQ(s.outputAt(5, 15), kBlack);
    EXPECT_EQ(s.outputAt(5, 16), kWhite);
    s.advance(100);
    EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
}

TEST(ImageEffectorFrames, NoiseDissolveOutShowsTheOldPictureFirst) {
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    // The noise state is static and shared, so it is seeded before start to make the frames
    // reproducible.
    ImageEffector::setNoiseState(1);
    s.effector.start(1000, 121);
    // At progress 0 the amplitude is 0: nothing drawn, the output is the old picture.
    EXPECT_EQ(s.outputAt(10, 10), kBlack);
    s.advance(500);
    // Half way: the old picture (black) fades at half opacity over black.
    EXPECT_EQ(s.outputAt(0, 0) & 0xFFFFFFu, 0u);
}

TEST(ImageEffectorFrames, NoiseGeneratorCarriesOn) {
    // Reset first so the sequence does not depend on tests run before.
    ImageEffector::setNoiseState(1);
    // The generator of the C library's rand(): 41, 18467, 6334 from a state of 1.
    EXPECT_EQ(ImageEffector::nextNoise(), 41u);
    EXPECT_EQ(ImageEffector::nextNoise(), 18467u);
    EXPECT_EQ(ImageEffector::nextNoise(), 6334u);
}

TEST(ImageEffectorFrames, StepsWithoutIntervalRunBackToBack) {
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    s.startWithCallback(10, 2); // 15 steps in 10 ms: an interval of 0
    // An interval of 0 means no wait between steps.
    EXPECT_EQ(s.effector.getInterval(), 0);
    s.advance(1);
    // One millisecond runs every remaining step in a single pass.
    EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
    EXPECT_EQ(s.completions, 1);
}

// ---- Rule transitions --------------------------------------------------------------------------

namespace {

std::shared_ptr<kelp::image::ImageBS> horizontalRule(int32_t w, int32_t h) {
    // Each column holds x * 255 / (w - 1): 0 at the left edge, 255 at the right; w must be at
    // least 2 for the division.
    std::shared_ptr<kelp::image::ImageBS> rule = kelp::image::newImageBS(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            *rule->pixelAddress(x, y) = uint8_t(x * 255 / (w - 1));
        }
    }
    return rule;
}

} // namespace

TEST(ImageEffectorRule, HardRuleAtHalfTimeSplitsTheScreen) {
    Scene s(640, 480);
    s.prepare(kBlack, kWhite);
    // Softness 0 gives a hard edge.
    s.effector.setRuleImage(horizontalRule(640, 480), 0);
    s.effector.start(1000, ImageEffector::kRuleTransition);
    s.advance(500);
    s.paintScreen();
    for (int32_t y : {0, 200, 479}) {
        EXPECT_EQ(s.screenAt(0, y), kWhite);
        // Column 300 has rule value 119 and column 340 has 135, on either side of the half-time
        // edge.
        EXPECT_EQ(s.screenAt(300, y), kWhite);
        EXPECT_EQ(s.screenAt(340, y), kBlack);
        EXPECT_EQ(s.screenAt(639, y), kBlack);
    }
}

TEST(ImageEffectorRule, SoftRuleBlendsABandOfSoftnessLevels) {
    Scene s(256, 4);
    s.prepare(kBlack, kWhite);
    std::shared_ptr<kelp::image::ImageBS> rule = kelp::image::newImageBS(256, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            *rule->pixelAddress(x, y) = uint8_t(x);
        }
    }
    // Softness 64 widens the edge into a band of 64 levels.
    s.effector.setRuleImage(rule, 64);
    s.effector.start(1000, ImageEffector::kRuleTransition);
    // At progress 0 the mask is all old.
    s.paintScreen();
    EXPECT_EQ(s.screenAt(0, 0), kBlack);
    s.advance(500);
    const int32_t b = (64 + 255) * 500 / 1000; // 159
    const auto& mask = *s.effector.maskImage();
    // Values up to b - 64 = 95 give mask 0, values from 159 give 255 and values between ramp
    // linearly: v = 127 gives 255 * 32 / 64 = 127.
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t m = *mask.pixelAddress(v, 1);
        if (v <= b - 64) {
            ASSERT_EQ(m, 0) << v;
        } else if (v >= b) {
            ASSERT_EQ(m, 255) << v;
        } else {
            ASSERT_EQ(m, 255 * (v - (b - 64)) / 64) << v;
        }
    }
    s.paintScreen();
    // Mask 0 shows the new picture and mask 255 the old one.
    EXPECT_EQ(s.screenAt(b - 64, 0), kWhite);
    EXPECT_EQ(s.screenAt(b, 0), kBlack);
    const int32_t mid = kelp::image::argbRed(s.screenAt(b - 32, 0));
    // In the middle of the band the blend lies between black and white.
    EXPECT_GT(mid, 100);
    EXPECT_LT(mid, 155);
}

TEST(ImageEffectorRule, ColourRuleIsConvertedToGrey) {
    // The same gradient as a 24-bit picture gives the same mask as the 8-bit one.
    Scene grey(64, 8);
    grey.prepare(kBlack, kWhite);
    // Softness 8 at 400 ms, the same for both scenes.
    grey.effector.setRuleImage(horizontalRule(64, 8), 8);
    grey.effector.start(1000, ImageEffector::kRuleTransition);
    grey.advance(400);

    Scene colour(64, 8);
    colour.prepare(kBlack, kWhite);
    std::shared_ptr<kelp::image::ImageBRGB> rgb = kelp::image::newImageBRGB(64, 8, 4, false);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // The same values horizontalRule gives for width 64, with equal red, green and blue.
            const uint8_t v = uint8_t(x * 255 / 63);
            kelp::image::writePixelArgb(rgb.get(), x, y, kelp::image::makeArgb(255, v, v, v));
        }
    }
    colour.effector.setRuleImage(rgb, 8);
    colour.effector.start(1000, ImageEffector::kRuleTransition);
    colour.advance(400);
    // A 24-bit rule still yields an 8-bit mask.
    ASSERT_TRUE(colour.effector.maskImage());
    for (int32_t x = 0; x < 64; ++x) {
        EXPECT_EQ(*colour.effector.maskImage()->pixelAddress(x, 2),
                  *grey.effector.maskImage()->pixelAddress(x, 2))
            << x;
    }
}

TEST(ImageEffectorRule, RuleOnAnOffsetTargetReadsTheMaskAtTargetPositions) {
    Scene s(64, 32);
    // The target sits at (10, 4) of the screen: the mask must still be read from its own (0, 0).
    s.target->setPosition(10, 4);
    s.target->setBounds(Rect{0, 0, 40, 20});
    s.box->setBounds(Rect{0, 0, 40, 20});
    s.prepare(kBlack, kWhite);
    // The rule matches the target's 40x20 size, not the screen's.
    s.effector.setRuleImage(horizontalRule(40, 20), 0);
    s.effector.start(1000, ImageEffector::kRuleTransition);
    s.advance(500);
    s.paintScreen();
    // Target-local x = 15 has rule value 98 and x = 25 has 163, either side of the half-time edge;
    // the screen points add the target's offset (10, 4).
    EXPECT_EQ(s.screenAt(10 + 0, 4 + 5), kWhite);
    EXPECT_EQ(s.screenAt(10 + 15, 4 + 5), kWhite);
    EXPECT_EQ(s.screenAt(10 + 25, 4 + 5), kBlack);
    EXPECT_EQ(s.screenAt(10 + 39, 4 + 19), kBlack);
}

TEST(ImageEffectorRule, WithoutRuleTheOldPictureStaysUntilTheEnd) {
    Scene s(32, 16);
    s.prepare(kBlack, kWhite);
    s.startWithCallback(100, ImageEffector::kRuleTransition);
    s.advance(80);
    s.paintScreen();
    // At 80 of 100 ms the corner still shows the old picture, since no rule image was set.
    EXPECT_EQ(s.screenAt(31, 15), kBlack);
    ASSERT_TRUE(s.runToEnd());
    s.paintScreen();
    // The end still shows the new picture.
    EXPECT_EQ(s.screenAt(31, 15), kWhite);
}

// ---- Pause, resume, finish ---------------------------------------------------------------------

TEST(ImageEffectorControl, PauseStopsTheClockAndResumeGoesOn) {
    Scene s(640, 16);
    s.prepare(kBlack, kWhite);
    s.startWithCallback(1000, 25);
    s.advance(200);
    s.effector.pause();
    EXPECT_EQ(s.effector.getState(), ImageEffector::kPaused);
    // 500 ms while paused leave progress at 200.
    s.advance(500);
    EXPECT_EQ(s.effector.getProgress(), 200);
    s.effector.resume();
    EXPECT_EQ(s.effector.getState(), ImageEffector::kRunning);
    s.advance(300);
    // Paused time is not counted: 200 + 300 = 500.
    EXPECT_EQ(s.effector.getProgress(), 500);
    // This type draws into the output image, with the edge at 320 as in the wipe test.
    EXPECT_EQ(s.outputAt(319, 3), kWhite);
    EXPECT_EQ(s.outputAt(320, 3), kBlack);
    s.advance(500);
    EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
    EXPECT_EQ(s.completions, 1);
}

TEST(ImageEffectorControl, FinishJumpsToTheNewPictureAndCallsBackOnce) {
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    s.startWithCallback(1000, 14);
    s.advance(100);
    // finish at 100 ms calls back at once and leaves the new picture.
    s.effector.finish();
    EXPECT_EQ(s.completions, 1);
    EXPECT_TRUE(outputShowsNew(s.effector, 64, 48));
    s.effector.finish();
    s.advance(2000);
    // A second finish and later ticks do not call back again.
    EXPECT_EQ(s.completions, 1);
    // A start while running or paused is ignored.
    s.prepare(kBlack, kWhite);
    s.effector.start(1000, 25);
    s.effector.pause();
    // Ignored: the state stays paused.
    s.effector.start(10, 0);
    EXPECT_EQ(s.effector.getState(), ImageEffector::kPaused);
}

TEST(ImageEffectorControl, TargetDestroyedDuringATransitionEndsIt) {
    Scene s(64, 48);
    s.prepare(kBlack, kWhite);
    s.startWithCallback(1000, 25);
    s.advance(100);
    s.root->removeChild(s.target); // the last reference: the target is destroyed
    // Both pointers now dangle and are cleared so nothing reads them.
    s.target = nullptr;
    s.box = nullptr;
    // The next tick finds the target gone, ends the transition and calls back once.
    s.advance(4);
    EXPECT_EQ(s.effector.getState(), ImageEffector::kIdle);
    EXPECT_EQ(s.completions, 1);
    EXPECT_EQ(s.effector.getTarget(), nullptr);
}

TEST(ImageEffectorControl, DetachGivesTheTargetBackWithoutATransition) {
    Scene s(32, 32);
    s.box->paint(kBlack);
    ASSERT_TRUE(s.effector.setTarget(s.target));
    ASSERT_TRUE(s.effector.captureTarget(ImageEffector::kCaptureOld));
    s.effector.resetWorkImage();
    s.effector.suspendTarget();
    // Detaching without start releases the suspended target.
    s.effector.detachTarget();
    EXPECT_EQ(s.effector.getTarget(), nullptr);
    EXPECT_FALSE(s.effector.isSuspended());
    EXPECT_TRUE(s.target->childrenVisible());
    // Listeners hear released once, as after a transition.
    EXPECT_EQ(s.journal->count("released"), 1);
    // The old capture is kept.
    EXPECT_TRUE(s.effector.isOldCaptured());
}
