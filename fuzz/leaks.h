#pragma once

// The leak checker reports every object of the virtual machine that a target leaves unfreed:
// garbage cycles go with the passes over the possible cycle roots (and the last ones when the
// thread ends). Third-party libraries (the system's D-Bus library, which SDL opens when the
// engine's devices start, fontconfig, the GL driver) keep allocations they never free: not ours
// to fix (tools/lsan.supp lists them).
#include "lsansuppressions.h"

extern "C" const char* __lsan_default_suppressions() {
    return QUAVEN_LSAN_SUPPRESSIONS;
}
