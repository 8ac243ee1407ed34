/*
 * Fills AnimationValues from from/to, by or to values, and spreads key times evenly over the
 * duration when there is not one per value.
 */
#include "platform/animation/animationvalues.h"

#include <limits>

namespace kelp::animation {

namespace {

// i * d / n without overflow of the product; the quotient fits since i < n (or i == n).
std::int64_t spread(std::size_t i, std::int64_t d, std::size_t n) {
    // The product is taken in 128 bits because the index times a large duration can exceed int64.
    const __int128 product = static_cast<__int128>(i) * d;
    return static_cast<std::int64_t>(product / static_cast<__int128>(n));
}

} // namespace

void AnimationValues::setFromTo(double from, double to) {
    values = {from, to};
    keyTimes.clear();
}

void AnimationValues::setBy(double by) {
    values = {0.0, by};
    absolute = 0;
    keyTimes.clear();
}

void AnimationValues::setTo(double to) {
    values = {to};
    absolute = 1;
    keyTimes.clear();
}

void AnimationValues::prepareKeyTimes() {
    const std::size_t n = values.size();
    // Caller key times are kept only when their count matches the values; otherwise they are
    // replaced.
    if (keyTimes.size() == n) {
        return;
    }
    keyTimes.clear();
    if (n == 0) {
        return;
    }
    keyTimes.reserve(n);
    // For example, 4 values over 300 give 0, 75, 150, 225 when discrete, so the last value holds
    // for its own step. Linear or spline gives 0, 100, 200, 300.
    if (interpolation == kDiscrete) {
        for (std::size_t i = 0; i < n; ++i) {
            keyTimes.push_back(spread(i, duration, n));
        }
        return;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        keyTimes.push_back(spread(i, duration, n - 1));
    }
    keyTimes.push_back(duration);
}

} // namespace kelp::animation
