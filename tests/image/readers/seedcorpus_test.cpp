// The seed files of the image reader fuzzers are written by the LZ encoder and the archive and
// container writers. This test keeps the checked-in files equal to what the writers make; run
// it with --write-corpus to rewrite them.
#include "fixtures/imagereaderseeds.h"
#include "image/iarreader.h"
#include "image/lzdecoder.h"
#include "image/sgfreader.h"
#include "readertestutil.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageReaderSeedCorpus, MatchesTheWriters) {
    quaven::test::checkSeedCorpus("lz", quaven::fixtures::lzSeeds());
    quaven::test::checkSeedCorpus("iar", quaven::fixtures::iarSeeds());
    quaven::test::checkSeedCorpus("sgf", quaven::fixtures::sgfSeeds());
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
