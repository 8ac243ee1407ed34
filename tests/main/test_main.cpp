// Entry point of every test executable: tests run headless (SDL's dummy video and audio drivers
// unless a test picks another) and know where the source and build trees are: always those the
// program was built from, whatever the environment says, so that a test never reads or writes
// the seed corpora or files of another checkout.
//
// A test program gives the same results however it is started (by ./build.sh, by CTest in a
// build folder, or by hand) and whatever the caller's environment and folders hold: before
// anything else of the program runs, the static initialisation of the libraries included (it
// fixes the system code page), it drops the variables that change what the player does and
// gives itself user folders of its own.

#include "fixtures/ownenvironment.h"
#include "lsansuppressions.h"
#include "scenario/vm/cyclecollector.h"
#include "support/seedcorpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>

// Leak checking: third-party libraries (D-Bus, fontconfig, the GL driver) keep allocations
// that they never free. They are not ours to fix (tools/lsan.supp lists them).
extern "C" const char* __lsan_default_suppressions() {
    return QUAVEN_LSAN_SUPPRESSIONS;
}

namespace {

// Objects of the virtual machine that a test let go of wait for a pass over the possible cycle
// roots of their thread; each test starts after one, so that what one test leaves there is not
// counted, or freed, in the next one's counts of live objects.
class CyclePassBetweenTests : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& /*test*/) override { drovm::collectCycles(); }
};

[[gnu::section(".preinit_array"), gnu::used]] void (*runFirst)(int, char**, char**) =
    quaven::fixtures::startInOwnEnvironment;
} // namespace

int main(int argc, char** argv) {
    quaven::fixtures::endOnSignals();
#if defined(QUAVEN_LEAK_CHECKED)
    // As the player of a sanitizer build does (src/engine/main.cpp): windows on a real display
    // are presented by SDL's software path, not through the GL driver. The driver unloads its
    // helper libraries when the display closes, and the blocks their globals held then look
    // leaked at the end of a program that ran many tests.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
#endif
    setenv("QUAVEN_SOURCE_DIR", QUAVEN_SOURCE_DIR, 1);
    setenv("QUAVEN_BINARY_DIR", QUAVEN_BINARY_DIR, 1);
    // --write-corpus: the seed-corpus tests write fuzz/corpus/ from the fixture writers instead
    // of checking it.
    const auto writeCorpus = std::find(argv + 1, argv + argc, std::string_view("--write-corpus"));
    if (writeCorpus != argv + argc) {
        std::rotate(writeCorpus, writeCorpus + 1, argv + argc);
        --argc;
        quaven::test::setSeedCorpusWriting(true);
        std::fprintf(stderr, "writing the seed corpora instead of checking them\n");
    }
    // --cycle-pass-at-every-safe-point: every safe point of the virtual machine runs a pass over
    // the possible cycle roots, so that a pass meets every state a safe point can see.
    const auto everySafePoint =
        std::find(argv + 1, argv + argc, std::string_view("--cycle-pass-at-every-safe-point"));
    if (everySafePoint != argv + argc) {
        std::rotate(everySafePoint, everySafePoint + 1, argv + argc);
        --argc;
        drovm::setCyclePassAtEverySafePoint(true);
        std::fprintf(stderr, "a pass over the possible cycle roots at every safe point\n");
    }
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new CyclePassBetweenTests);
    const int result = RUN_ALL_TESTS();
    quaven::fixtures::removeOwnFolders();
    return result;
}
