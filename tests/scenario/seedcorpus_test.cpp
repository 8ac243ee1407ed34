// The seed files of the scenario and object-graph fuzzers are written by the fixture writers.
// This test keeps the checked-in files equal to what the writers make; run it with
// --write-corpus to rewrite them.
#include "fixtures/objectgraphseeds.h"
#include "fixtures/qel5writer.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(ScenarioSeedCorpus, MatchesTheWriter) {
    quaven::test::checkSeedCorpus("qel5", quaven::fixtures::qel5Seeds());
}

TEST(ObjectGraphSeedCorpus, MatchesTheWriter) {
    quaven::test::checkSeedCorpus("objectgraph", quaven::fixtures::objectGraphSeeds());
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
