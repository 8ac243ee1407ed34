#pragma once

// The fuzz targets that run scenario code or load object graphs run as the test programs do
// with --cycle-pass-at-every-safe-point: every safe point of the virtual machine runs a pass
// over the possible cycle roots whenever one waits, every allocation that the budget could
// refuse runs one before it asks the budget, and so does every object refused for it, so that a
// pass meets every state that a safe point can see. Call at the start of each input; the mode is
// set once.
#include "scenario/vm/cyclecollector.h"

namespace quaven::fuzz {

inline void passAtEverySafePoint() {
    static const bool set = [] {
        drovm::setCyclePassAtEverySafePoint(true);
        return true;
    }();
    (void)set;
}

} // namespace quaven::fuzz
