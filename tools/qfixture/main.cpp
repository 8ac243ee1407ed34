// qfixture: writes test fixtures and fuzz seeds.
//
//   qfixture <format> <command> [arguments...]
//
// Each format registers its commands in the table below.
#include "fixtures/moviewriter.h"
#include "fixtures/t3tseeds.h"
#include "fixtures/t3twriter.h"
#include "fixtures/vekseeds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Returns 0, 1 or 2 in the same way as the other runners.
int runDemo(int argc, char** argv); // demo.cpp

namespace {

// A runner returns 0 on success, 1 when writing failed and 2 for arguments it does not accept,
// which main answers with the usage text.
struct Format {
    const char* name;
    const char* usage;
    int (*run)(int argc, char** argv); // argv[0] is the command after the format
};

// Writes bytes to path: 0, or 1 with a message when nothing was made or it cannot be written.
int writeFile(const char* path, const std::string& bytes) {
    // When the fixture came back empty no file is opened, and the case is reported like a failed
    // open.
    std::FILE* out = bytes.empty() ? nullptr : std::fopen(path, "wb");
    const bool ok =
        out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // The short-circuit closes the file only when it was opened, and a failed close counts as a
    // failure even after a full write.
    if (out == nullptr || std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "qfixture: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// Only "seeds DIR" is accepted; anything else is a usage error.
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

int runT3T(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[0], "seeds") == 0) {
        if (!quaven::fixtures::writeT3TSeeds(argv[1])) {
            std::fprintf(stderr, "qfixture: cannot write the seeds into %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    // "cube FILE TEXTURE" writes a cube model that names TEXTURE.
    if (argc == 3 && std::strcmp(argv[0], "cube") == 0) {
        return writeFile(argv[1], quaven::fixtures::t3tTexturedCube(argv[2]));
    }
    return 2;
}

int runMovie(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[0], "clip") == 0) {
        quaven::fixtures::MovieClipSpec spec;
        // Width and height are taken only when both are given; atoi turns text that is not a
        // number into 0. Otherwise the spec keeps its own defaults.
        if (argc >= 4) {
            spec.width = std::atoi(argv[2]);
            spec.height = std::atoi(argv[3]);
        }
        if (argc >= 5) {
            spec.frames = std::atoi(argv[4]);
        }
        return writeFile(argv[1], quaven::fixtures::movieClip(spec));
    }
    return 2;
}

// The order here is both the order of the usage lines and the order in which main looks up the
// format.
const Format kFormats[] = {
    {"vek", "vek seeds DIR      write the archive fuzz seeds into DIR", runVek},
    {"t3t",
     "t3t seeds DIR      write the model fuzz seeds into DIR\n"
     "  qfixture t3t cube FILE TEXTURE a textured cube model naming TEXTURE",
     runT3T},
    {"movie", "movie clip FILE [W H [FRAMES]] an MPEG-1 program stream of colour frames and a tone",
     runMovie},
    {"demo",
     "demo scenario FILE [--clear-first] [--snapshot-before-save] write the demo scenario (or a "
     "variant) to FILE",
     runDemo},
};

int usage() {
    std::fprintf(stderr, "usage: qfixture <format> <command> [arguments...]\n");
    for (const auto& f : kFormats) {
        std::fprintf(stderr, "  qfixture %s\n", f.usage);
    }
    return 2;
}

} // namespace

// At least a format and a command are needed. The runner sees argv shifted by two, so its argv[0]
// is the command; its result 2 is turned into the usage text, which also returns 2.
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
