// The seeds of the layer kind records fuzz target are written by the fixture writer; run with
// --write-corpus to rewrite them. Each one loads, and what it saves loads and saves
// again as the same bytes.

#include "fixtures/layerkindrecordseeds.h"
#include "layers/adjustmentlayer.h"
#include "layers/colorlayer.h"
#include "layers/compositelayer.h"
#include "layers/dynamiclayercontroller.h"
#include "layers/layermanager.h"
#include "layers/textlayer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "support/fakeclock.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

std::string bytesOf(const kelp::io::ByteArrayOutputStream& out) {
    return {reinterpret_cast<const char*>(out.data()), out.size()};
}

// Loads the record as the selector byte says and saves it again; none when it does not load.
std::optional<std::string> reload(char selector, const std::string& record) {
    kelp::io::MemoryInputStream in(record.data(), record.size());
    kelp::io::ByteArrayOutputStream out;
    if (selector == 0) {
        nov::LayerManager layers;
        for (std::int32_t id = 1; id <= 4; ++id) {
            layers.addLayer(nov::makeComponentLayer<nov::ColorLayer>(), false, id);
        }
        nov::DynamicLayerController controller(&layers, nullptr);
        if (!controller.load(in)) {
            return std::nullopt;
        }
        controller.save(out);
        return bytesOf(out);
    }
    std::shared_ptr<nov::ManagedLayer> layer;
    switch (selector) {
    case 1:
        layer = nov::ColorLayerType().createLayerFromRecord(in);
        break;
    case 2:
        layer = nov::AdjustmentLayerType().createLayerFromRecord(in);
        break;
    case 3:
        layer = nov::CompositeLayerType(nullptr, nullptr).createLayerFromRecord(in);
        break;
    default:
        layer = nov::TextLayerType(nullptr, nullptr, nullptr).createLayerFromRecord(in);
        break;
    }
    if (!layer) {
        return std::nullopt;
    }
    layer->save(out);
    return bytesOf(out);
}

TEST(LayerKindRecordSeedCorpus, MatchesTheFixtureWriter) {
    quaven::test::checkSeedCorpus("layerkindrecords", quaven::fixtures::layerKindRecordSeeds());
}

TEST(LayerKindRecordSeedCorpus, SeedsLoadAndSaveStably) {
    quaven::test::FakeClock clock;
    for (const auto& [name, bytes] : quaven::fixtures::layerKindRecordSeeds()) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const auto first = reload(bytes[0], bytes.substr(1));
        ASSERT_TRUE(first);
        const auto second = reload(bytes[0], *first);
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, *first);
    }
}

} // namespace
