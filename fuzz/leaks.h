#pragma once

// Scenario code can make objects that refer to each other in a cycle, which reference counting
// never frees (the player frees them when the process ends). The leak checker is told to let
// objects of the virtual machine go; every other leak is still reported. Third-party
// libraries (the system's D-Bus library, which SDL opens when the engine's devices start,
// fontconfig, the GL driver) keep allocations they never free: not ours to fix either
// (tools/lsan.supp lists them).
#include "lsansuppressions.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:drovm::newObject\nleak:drovm::makeArrayType\n" QUAVEN_LSAN_SUPPRESSIONS;
}
