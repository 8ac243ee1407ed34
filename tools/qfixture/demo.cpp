// qfixture demo scenario FILE: writes the demo scenario that ships beside the player.

#include "fixtures/demoscenario.h"

#include <cstdio>
#include <cstring>

int runDemo(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[0], "scenario") == 0) {
        if (!quaven::fixtures::writeDemoScenario(argv[1])) {
            std::fprintf(stderr, "qfixture: cannot write the demo scenario to %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    return 2;
}
