// Entry point of every test executable: tests run headless (SDL's dummy video and audio
// drivers unless the environment or a test picks another) and know where the source and
// build trees are: always those the program was built from, whatever the environment says, so
// that a test never reads or writes the seed corpora or files of another checkout.

#include "lsansuppressions.h"

#include <cstdlib>
#include <gtest/gtest.h>

// Leak checking: third-party libraries (D-Bus, fontconfig, the GL driver) keep allocations
// that they never free. They are not ours to fix (tools/lsan.supp lists them).
extern "C" const char* __lsan_default_suppressions() {
    return QUAVEN_LSAN_SUPPRESSIONS;
}

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
#if defined(QUAVEN_LEAK_CHECKED)
    // As the player of a sanitizer build does (src/engine/main.cpp): windows on a real display
    // are presented by SDL's software path, not through the GL driver. The driver unloads its
    // helper libraries when the display closes, and the blocks their globals held then look
    // leaked at the end of a program that ran many tests.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
#endif
    setenv("QUAVEN_SOURCE_DIR", QUAVEN_SOURCE_DIR, 1);
    setenv("QUAVEN_BINARY_DIR", QUAVEN_BINARY_DIR, 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
