#pragma once

#include <cstdint>
#include <vector>

namespace kelp::animation {

class AnimationTargetElement;

// Control points of one cubic Bezier interval: (x1, y1) and (x2, y2) in the unit square, x
// along the interval's time and y along its value change.
struct SplineControlPoints {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 1.0;
    double y2 = 1.0;

    friend bool operator==(const SplineControlPoints&, const SplineControlPoints&) = default;
};

// The description of one animation. Times are signed nanoseconds on the timer-task clock.
struct AnimationValues {
    enum Interpolation : std::int32_t { kDiscrete = 0, kLinear = 1, kSpline = 2 };

    std::int64_t delay = 0;
    std::int64_t duration = 0;
    // 1: after the end the attribute returns to its base value.
    std::int32_t restore = 0;
    // 1: the curve gives the value; otherwise the curve's value is added to the base value.
    std::int32_t absolute = 1;
    std::int32_t interpolation = kLinear;
    AnimationTargetElement* target = nullptr;
    std::int32_t attribute = 0;
    std::vector<double> values;
    std::vector<std::int64_t> keyTimes;
    std::vector<SplineControlPoints> splinePoints;

    // Each setter replaces the values and clears the key times.
    void setFromTo(double from, double to);
    // Values [0, by], added to the base value.
    void setBy(double by);
    // Values [to], set as they are: the curve starts from the attribute's value at the begin.
    void setTo(double to);

    // Spreads the key times evenly over the duration unless there is one per value already.
    void prepareKeyTimes();
};

} // namespace kelp::animation
