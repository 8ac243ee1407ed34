// qfixture: writes test fixtures and fuzz seeds.
//
//   qfixture <format> <command> [arguments...]
//
// Each format registers its commands in the table below.
#include "fixtures/vekseeds.h"

#include <cstdio>
#include <cstring>
#include <string>

int runDemo(int argc, char** argv); // demo.cpp

namespace {

struct Format {
    const char* name;
    const char* usage;
    int (*run)(int argc, char** argv); // argv[0] is the command after the format
};

int runVek(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[0], "seeds") == 0) {
        if (!quaven::fixtures::writeVekSeeds(argv[1])) {
            std::fprintf(stderr, "qfixture: cannot write the seeds into %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    return 2;
}

const Format kFormats[] = {
    {"vek", "vek seeds DIR      write the archive fuzz seeds into DIR", runVek},
    {"demo", "demo scenario FILE write the demo scenario to FILE", runDemo},
};

int usage() {
    std::fprintf(stderr, "usage: qfixture <format> <command> [arguments...]\n");
    for (const auto& f : kFormats) {
        std::fprintf(stderr, "  qfixture %s\n", f.usage);
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    for (const auto& f : kFormats) {
        if (std::strcmp(argv[1], f.name) == 0) {
            int rc = f.run(argc - 2, argv + 2);
            return rc == 2 ? usage() : rc;
        }
    }
    return usage();
}
