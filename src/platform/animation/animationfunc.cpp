/*
 * Evaluates a piecewise function of time given by key times and key values. valueAt first moves
 * the cached interval index to the last key at or before the time, calling the onIntervalChanged
 * hook only when the index moves. It returns the first value before the first key, the last value
 * when no key follows, and otherwise the value from valueInInterval. The linear function caches
 * the interval's value difference and length in that hook. The spline function caches two cubic
 * Bezier polynomials in a parameter s, one for time and one for value, solves the time one for s
 * and evaluates the value one.
 */
#include "platform/animation/animationfunc.h"

#include <cmath>

namespace kelp::animation {

// ---- AnimationFuncMultiInterval ----

double AnimationFuncMultiInterval::valueAt(std::int64_t time) {
    // locate must run first, because it sets interval_ and the cached coefficients that
    // valueInInterval reads.
    locate(time);
    if (interval_ < 0) {
        return values_.empty() ? 0.0 : values_.front();
    }
    if (hasNextKey()) {
        return valueInInterval(time);
    }
    return values_.empty() ? 0.0 : values_.back();
}

void AnimationFuncMultiInterval::setFirstValue(double value) {
    if (values_.empty()) {
        values_.push_back(value);
    } else {
        values_.front() = value;
    }
}

void AnimationFuncMultiInterval::setInterval(std::int32_t interval) {
    interval_ = interval;
    onIntervalChanged();
}

bool AnimationFuncMultiInterval::hasNextKey() const {
    if (interval_ < 0) {
        return false;
    }
    const auto i = static_cast<std::size_t>(interval_);
    return i + 1 < values_.size() && i + 1 < keyTimes_.size();
}

void AnimationFuncMultiInterval::locate(std::int64_t time) {
    const auto count = static_cast<std::int32_t>(keyTimes_.size());
    // The search starts from the previous interval, so times that move a little between calls cost
    // only a step or two. With keys 0, 100, 200 and a cached 0, time 150 steps forward to 1 and
    // time -5 steps back to -1. Equal key times end on the last of them.
    std::int32_t i = interval_;
    if (i >= count) {
        i = count - 1;
    }
    if (i < 0 || keyTimes_[i] <= time) {
        while (i + 1 < count && keyTimes_[i + 1] <= time) {
            ++i;
        }
    } else {
        while (i >= 0 && keyTimes_[i] > time) {
            --i;
        }
    }
    if (i != interval_) {
        interval_ = i;
        onIntervalChanged();
    }
}

// ---- AnimationFuncLinear ----

void AnimationFuncLinear::onIntervalChanged() {
    if (!hasNextKey()) {
        difference_ = 0.0;
        length_ = 0.0;
        return;
    }
    const auto i = static_cast<std::size_t>(interval_);
    difference_ = values_[i + 1] - values_[i];
    length_ = static_cast<double>(keyTimes_[i + 1]) - static_cast<double>(keyTimes_[i]);
}

double AnimationFuncLinear::valueInInterval(std::int64_t time) {
    const auto i = static_cast<std::size_t>(interval_);
    // A zero-length interval gives its end value. Otherwise keys 0 and 100 with values 10 and 30
    // give 10 + 25 * 20 / 100 = 15 at time 25.
    if (length_ == 0.0) {
        return values_[i + 1];
    }
    const double elapsed = static_cast<double>(time) - static_cast<double>(keyTimes_[i]);
    return values_[i] + elapsed * difference_ / length_;
}

// ---- AnimationFuncSpline ----

namespace {

constexpr int kNewtonSteps = 50;
constexpr double kTolerance = 1e-7;

} // namespace

void AnimationFuncSpline::onIntervalChanged() {
    // Resetting the guess starts Newton's method in the middle of the parameter range for each new
    // interval.
    guess_ = 0.5;
    degenerate_ = false;
    cubic_ = false;
    if (!hasNextKey() || static_cast<std::size_t>(interval_) >= points_.size()) {
        return;
    }
    const auto i = static_cast<std::size_t>(interval_);
    const SplineControlPoints& c = points_[i];
    const double t0 = static_cast<double>(keyTimes_[i]);
    const double u = static_cast<double>(keyTimes_[i + 1]) - t0;
    const double y0 = values_[i];
    const double y1 = values_[i + 1];
    endValue_ = y1;

    const double v = t0 + u * c.x1;
    const double w = t0 + u * c.x2;
    const double o = y0 + (y1 - y0) * c.y1;
    const double p = y0 + (y1 - y0) * c.y2;

    // These coefficients expand the Bezier form with time control points t0, v, w and t0 + u. The
    // b terms do the same for the values y0, o, p and y1.
    a3_ = 3.0 * (v - w) + u;
    a2_ = 3.0 * (t0 + w - 2.0 * v);
    a1_ = 3.0 * (v - t0);
    t0_ = t0;
    b3_ = y1 - y0 + 3.0 * (o - p);
    b2_ = 3.0 * (y0 - 2.0 * o + p);
    b1_ = 3.0 * (o - y0);
    b0_ = y0;

    if (!(u > 0.0) || !std::isfinite(a3_ + a2_ + a1_ + b3_ + b2_ + b1_)) {
        // Equal (or unordered) key times, or unusable control points: no curve to follow.
        degenerate_ = true;
        return;
    }
    // When the two time control points lie a third of the interval apart the cubic term
    // vanishes and the time mapping is quadratic; it is solved by bisection then.
    cubic_ = std::abs(a3_) > std::abs(u) * 1e-9;
    if (cubic_) {
        a2n_ = a2_ / a3_;
        a1n_ = a1_ / a3_;
    }
}

double AnimationFuncSpline::solveParameter(double time) {
    if (cubic_) {
        // Dividing by a3 makes the cubic monic, so f is the time polynomial minus the target,
        // scaled. A converged solution is stored as the next call's starting guess.
        const double c0 = (t0_ - time) / a3_;
        double s = guess_;
        for (int step = 0; step < kNewtonSteps; ++step) {
            const double f = ((s + a2n_) * s + a1n_) * s + c0;
            double derivative = (3.0 * s + 2.0 * a2n_) * s + a1n_;
            // A zero slope is replaced by 1 to avoid dividing by zero.
            if (derivative == 0.0) {
                derivative = 1.0;
            }
            const double next = s - f / derivative;
            if (step < kNewtonSteps - 1 && std::abs(next - s) <= kTolerance) {
                lastParameter_ = next;
                guess_ = next;
                return next;
            }
            s = next;
        }
        // If no step converged within 50 steps, the parameter stored by an earlier call is
        // returned.
        return lastParameter_;
    }
    // The time polynomial runs from t0 at s = 0 to t0 + u at s = 1.
    double low = 0.0;
    double high = 1.0;
    // Sixty halvings narrow s to about 2^-60, assuming time rises with s.
    for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (low + high);
        const double at = ((a3_ * mid + a2_) * mid + a1_) * mid + t0_;
        if (at < time) {
            low = mid;
        } else {
            high = mid;
        }
    }
    lastParameter_ = 0.5 * (low + high);
    return lastParameter_;
}

double AnimationFuncSpline::valueInInterval(std::int64_t time) {
    const auto i = static_cast<std::size_t>(interval_);
    if (i >= points_.size()) {
        return values_.back();
    }
    // With no usable curve, the value at the end of the interval is returned.
    if (degenerate_) {
        return endValue_;
    }
    const double s = solveParameter(static_cast<double>(time));
    const double value = ((b3_ * s + b2_) * s + b1_) * s + b0_;
    if (std::isfinite(value)) {
        return value;
    }
    // Fall back to the straight line of the interval.
    const double t0 = static_cast<double>(keyTimes_[i]);
    const double u = static_cast<double>(keyTimes_[i + 1]) - t0;
    const double y0 = values_[i];
    return y0 + (static_cast<double>(time) - t0) * (values_[i + 1] - y0) / u;
}

} // namespace kelp::animation
