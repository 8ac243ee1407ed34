// The layer record fuzz seeds: the checked-in corpus is what the fixture writer makes, and
// every seed loads into image layers that save back to the same bytes.

#include "fixtures/layerrecordseeds.h"
#include "layers/imagelayer.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "scenario/qelreader.h"
#include "screen/component.h"
#include "support/scratchdir.h"
#include "support/seedcorpus.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

TEST(LayerRecordSeeds, CorpusMatchesAndEverySeedLoadsAndSavesBack) {
    quaven::test::checkSeedCorpus("layerrecord", quaven::fixtures::layerRecordSeeds());

    kelp::ScopedAcpForTesting acp(932);
    quaven::test::ScratchDir dir;
    for (const auto& [name, bytes] : quaven::fixtures::layerRecordScenarioFiles()) {
        FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    nov::QelReader reader;
    ASSERT_TRUE(reader.read(dir.file("layers.qel5")));
    auto area = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
    nov::LayerManager layers;
    layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(area.get()), true, -3);
    layers.registerLayerType(std::make_shared<nov::ImageLayerType>(&reader, nullptr));
    for (const auto& [name, bytes] : quaven::fixtures::layerRecordSeeds()) {
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        layers.reset();
        ASSERT_TRUE(layers.load(in)) << name;
        kelp::io::ByteArrayOutputStream out;
        layers.save(out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), bytes)
            << name;
    }
    auto image = dynamic_cast<nov::ImageLayer*>(layers.findLayer(6).get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageIndex(), 2);
    EXPECT_EQ(layers.focusedLayerId(), 6);
    layers.reset();
}

} // namespace
