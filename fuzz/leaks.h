#pragma once

// Scenario code can make objects that refer to each other in a cycle, which reference counting
// never frees (the player frees them when the process ends). The leak checker is told to let
// objects of the virtual machine go; every other leak is still reported. The system's D-Bus
// library, which SDL opens when the engine's devices start, keeps allocations it never frees:
// not ours to fix either.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:drovm::newObject\nleak:drovm::makeArrayType\nleak:libdbus-1.so\n";
}
