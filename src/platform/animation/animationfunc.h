#pragma once

#include "platform/animation/animationvalues.h"

#include <cstdint>
#include <vector>

namespace kelp::animation {

// A value curve over time.
class AnimationFunc {
public:
    virtual ~AnimationFunc() = default;
    virtual double valueAt(std::int64_t time) = 0;
};

// A curve through key values at key times. The interval containing the last asked time is kept,
// so that walking forward or backward through time costs a constant amount per call; the
// per-interval coefficients are recomputed only when the interval changes.
class AnimationFuncMultiInterval : public AnimationFunc {
public:
    double valueAt(std::int64_t time) override;

    void addValue(double value) { values_.push_back(value); }
    void addKeyTime(std::int64_t time) { keyTimes_.push_back(time); }
    // Replaces the first value (the placeholder of a curve that starts from the base value).
    void setFirstValue(double value);

    std::int32_t getInterval() const { return interval_; }
    // Sets the interval index and recomputes its coefficients.
    void setInterval(std::int32_t interval);

    const std::vector<double>& getValues() const { return values_; }
    const std::vector<std::int64_t>& getKeyTimes() const { return keyTimes_; }

protected:
    virtual void onIntervalChanged() = 0;
    // The value inside interval interval_, which has a following key.
    virtual double valueInInterval(std::int64_t time) = 0;

    void locate(std::int64_t time);
    bool hasNextKey() const;

    std::int32_t interval_ = -1;
    std::vector<double> values_;
    std::vector<std::int64_t> keyTimes_;
};

class AnimationFuncLinear : public AnimationFuncMultiInterval {
protected:
    void onIntervalChanged() override;
    double valueInInterval(std::int64_t time) override;

private:
    double difference_ = 0.0;
    double length_ = 0.0;
};

class AnimationFuncDiscrete : public AnimationFuncMultiInterval {
protected:
    void onIntervalChanged() override {}
    double valueInInterval(std::int64_t) override { return values_[interval_]; }
};

// Cubic Bezier intervals: time and value both follow the curve of one parameter s in [0, 1];
// the parameter for a time is found by Newton's method.
class AnimationFuncSpline : public AnimationFuncMultiInterval {
public:
    void addControlPoints(const SplineControlPoints& points) { points_.push_back(points); }

protected:
    void onIntervalChanged() override;
    double valueInInterval(std::int64_t time) override;

private:
    double solveParameter(double time);

    std::vector<SplineControlPoints> points_;
    // Value polynomial b0 + b1 s + b2 s^2 + b3 s^3.
    double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0, b3_ = 0.0;
    // Time polynomial t0 + a1 s + a2 s^2 + a3 s^3, and its monic form when a3 is usable.
    double t0_ = 0.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0;
    double a2n_ = 0.0, a1n_ = 0.0;
    bool cubic_ = false;
    // A zero-length or otherwise unusable interval: its end value.
    bool degenerate_ = false;
    double endValue_ = 0.0;
    double guess_ = 0.5;
    double lastParameter_ = 0.0;
};

} // namespace kelp::animation
