// The seed files of the image reader fuzzers are written by the LZ encoder and the archive and
// container writers. This test keeps the checked-in files equal to what the writers make; run
// it with QUAVEN_WRITE_CORPUS=1 to rewrite them.
#include "fixtures/imagereaderseeds.h"
#include "image/iarreader.h"
#include "image/lzdecoder.h"
#include "image/sgfreader.h"
#include "readertestutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// The source tree: QUAVEN_SOURCE_DIR when set, else found from this file's own path.
std::filesystem::path sourceDirectory() {
    if (const char* dir = std::getenv("QUAVEN_SOURCE_DIR")) {
        return dir;
    }
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

void checkCorpus(const char* name, const quaven::fixtures::SeedFiles& seeds) {
    const std::filesystem::path dir = sourceDirectory() / "fuzz/corpus" / name;
    const bool write = std::getenv("QUAVEN_WRITE_CORPUS") != nullptr;
    for (const auto& [file, bytes] : seeds) {
        const std::filesystem::path path = dir / file;
        if (write) {
            std::filesystem::create_directories(dir);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good()) << path;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path << " is missing";
        std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << path;
    }
}

TEST(ImageReaderSeedCorpus, MatchesTheWriters) {
    checkCorpus("lz", quaven::fixtures::lzSeeds());
    checkCorpus("iar", quaven::fixtures::iarSeeds());
    checkCorpus("sgf", quaven::fixtures::sgfSeeds());
}

const std::string& seed(const quaven::fixtures::SeedFiles& seeds, const std::string& name) {
    for (const auto& [file, bytes] : seeds) {
        if (file == name) {
            return bytes;
        }
    }
    static const std::string none;
    ADD_FAILURE() << name << " is not a seed";
    return none;
}

// The well-formed seeds really read, so that the fuzzers start from inputs that go deep.
TEST(ImageReaderSeedCorpus, WellFormedSeedsRead) {
    readertest::MapModule module;
    const auto iar = quaven::fixtures::iarSeeds();
    for (const char* name : {"kinds-raw.iar", "kinds-lz.iar", "derived.iar"}) {
        module.set("IAR", name, seed(iar, name));
        for (int n = 0; n < 6; ++n) {
            EXPECT_TRUE(kelp::image::loadIarFromResource(name, &module, n, true)) << name << n;
        }
    }
    module.set("IAR", "self", seed(iar, "self-reference.iar"));
    EXPECT_FALSE(kelp::image::loadIarFromResource("self", &module, 0, false));

    const auto sgf = quaven::fixtures::sgfSeeds();
    for (const char* name : {"types-raw.sgf", "types-lz.sgf"}) {
        module.set("SGF", name, seed(sgf, name));
        for (int n = 0; n < 6; ++n) {
            EXPECT_TRUE(kelp::image::loadSgfFromResource(name, &module, n)) << name << n;
        }
    }
    const auto lz = quaven::fixtures::lzSeeds();
    for (const char* name : {"empty.bin", "literal.bin", "run.bin", "all-tokens.bin"}) {
        const std::string& s = seed(lz, name);
        const size_t outSize = uint8_t(s[0]) | size_t(uint8_t(s[1])) << 8;
        std::vector<uint8_t> out(outSize);
        EXPECT_TRUE(kelp::image::decompressLzExact(reinterpret_cast<const uint8_t*>(s.data()) + 2,
                                                   s.size() - 2, out.data(), outSize))
            << name;
    }
}

} // namespace
