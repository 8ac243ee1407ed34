// The seeds of the text records fuzz target are written by the fixture writer; run with
// --write-corpus to rewrite them. Each one loads.

#include "fixtures/layerrecordseeds.h"
#include "fixtures/textrecordseeds.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "scenario/qelreader.h"
#include "support/scratchdir.h"
#include "support/seedcorpus.h"
#include "text/history/messagehistorybuffer.h"
#include "text/textarea/textarealayer.h"
#include "text/textarea/textservices.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// The stored "textrecords" seed corpus must hold exactly the seeds that textRecordSeeds() builds
// now, so the fixture writer and the files on disk cannot drift apart.
TEST(TextRecordSeedCorpus, MatchesTheFixtureWriter) {
    checkSeedCorpus("textrecords", textRecordSeeds());
}

TEST(TextRecordSeedCorpus, SeedsLoad) {
    // Held for the whole test so that the scenario and the records are read under code page 932.
    kelp::ScopedAcpForTesting acp{932};
    ScratchDir dir;
    for (const auto& [name, bytes] : layerRecordScenarioFiles()) {
        // Each scenario file is written in binary mode so its bytes reach the reader unchanged.
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    }
    auto reader = std::make_shared<nov::QelReader>();
    // The layer type below takes its resources from this reader, so the scenario must load before
    // any record does.
    ASSERT_TRUE(reader->read(dir.file("layers.qel5")));
    nov::textarealayer::TextAreaServices services;
    services.history = std::make_shared<nov::MessageHistoryBuffer>();
    services.resources = reader;
    nov::textarealayer::TextAreaLayerType type(reader.get(), nullptr, services);
    for (const auto& [name, bytes] : textRecordSeeds()) {
        SCOPED_TRACE(name);
        // The first byte of each seed is a tag, and the stream covers only the bytes after it.
        kelp::io::MemoryInputStream in(bytes.data() + 1, bytes.size() - 1);
        // Tag 'H' selects a message-history record; any other tag is read as a text-area layer
        // record.
        if (bytes[0] == 'H') {
            nov::MessageHistoryBuffer buffer(kTextRecordHistoryCapacity);
            ASSERT_TRUE(buffer.load(in));
            // Every history seed must load to a buffer whose last() is 21.
            EXPECT_EQ(buffer.last(), 21u);
        } else {
            auto layer = std::dynamic_pointer_cast<nov::textarealayer::TextAreaLayer>(
                type.createLayerFromRecord(in));
            ASSERT_TRUE(layer);
            // A layer record must use up its stream exactly; any bytes left over fail the test.
            EXPECT_EQ(in.remainingSize(), std::optional<std::uint64_t>(0));
            if (name == "textarea_page") {
                EXPECT_EQ(layer->itemCount(), 5);
                // The line feed after the two shown characters takes no time.
                EXPECT_EQ(layer->revealIndex(), 3);
                EXPECT_TRUE(layer->isRevealing());
                EXPECT_EQ(layer->frameMode(), 1);
                EXPECT_EQ(layer->attributeStack().size(), 1u);
            }
        }
    }
}

} // namespace
