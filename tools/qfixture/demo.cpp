// qfixture demo scenario FILE [--clear-first] [--snapshot-before-save]: writes the demo scenario
// that ships beside the player, or one of its variants.

#include "fixtures/demoscenario.h"

#include <cstdio>
#include <cstring>

int runDemo(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[0], "scenario") != 0) {
        return 2;
    }
    quaven::fixtures::DemoVariant variant;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--clear-first") == 0) {
            variant.clearFirst = true;
        } else if (std::strcmp(argv[i], "--snapshot-before-save") == 0) {
            variant.snapshotBeforeSave = true;
        } else {
            return 2;
        }
    }
    if (!quaven::fixtures::writeDemoScenario(argv[1], 640, 480, variant)) {
        std::fprintf(stderr, "qfixture: cannot write the demo scenario to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
