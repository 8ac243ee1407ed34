// The seed files of the scenario and object-graph fuzzers are written by the fixture writers.
// This test keeps the checked-in files equal to what the writers make; run it with
// QUAVEN_WRITE_CORPUS=1 to rewrite them.
#include "fixtures/objectgraphseeds.h"
#include "fixtures/qel5writer.h"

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
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

void checkCorpus(const char* name, const std::vector<std::pair<std::string, std::string>>& seeds) {
    const std::filesystem::path source = sourceDirectory();
    const std::filesystem::path dir = std::filesystem::path(source) / "fuzz/corpus" / name;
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

TEST(ScenarioSeedCorpus, MatchesTheWriter) {
    checkCorpus("qel5", quaven::fixtures::qel5Seeds());
}

TEST(ObjectGraphSeedCorpus, MatchesTheWriter) {
    checkCorpus("objectgraph", quaven::fixtures::objectGraphSeeds());
}

} // namespace

#include "fixtures/graphtypes.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/objectreaderkelpiostream.h"
#include "scenario/vm/objectreader.h"
#include "scenario/vmobjects.h"

namespace {

// The well-formed seeds really are well-formed, so that the fuzzer starts from graphs that
// read through.
TEST(ObjectGraphSeedCorpus, WellFormedSeedsRead) {
    auto types = quaven::fixtures::graphFuzzTypes();
    for (const auto& [file, bytes] : quaven::fixtures::objectGraphSeeds()) {
        if (file != "null-root.bin" && file != "game-cycle.bin" && file != "anonymous-tuple.bin") {
            continue;
        }
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        nov::ObjectReaderKelpIOStreamBase source(in);
        drovm::ObjectReader reader(source, *types);
        ASSERT_NO_THROW(reader.readAll()) << file;
        if (file == "game-cycle.bin") {
            EXPECT_EQ(reader.objectCount(), 4u);
            EXPECT_TRUE(reader.readReference().object);
            EXPECT_FALSE(reader.readReference().object);
            EXPECT_TRUE(reader.readReference().object);
        }
        EXPECT_EQ(in.remainingSize(), 0u) << file;
        std::vector<drovm::ObjectPtr> objects;
        for (std::uint32_t i = 0; i < reader.objectCount(); ++i) {
            objects.push_back(reader.objectAt(i));
        }
        quaven::test::cutReferences(objects);
    }
}

} // namespace
