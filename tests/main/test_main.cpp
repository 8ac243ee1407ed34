// Entry point of every test executable: tests run headless (SDL's dummy video and audio
// drivers unless the environment or a test picks another) and know where the source and
// build trees are.

#include <cstdlib>
#include <gtest/gtest.h>

// Leak checking: the system's D-Bus library, which SDL's video start-up opens, keeps
// allocations that it never frees. They are not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QUAVEN_SOURCE_DIR", QUAVEN_SOURCE_DIR, 0);
    setenv("QUAVEN_BINARY_DIR", QUAVEN_BINARY_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
