// The seeds of the layer holders fuzz target (the layer cursor's and the user layer attributes'
// records) are written by the fixture writer; run with --write-corpus to rewrite them.
// Each one loads, and what it saves loads and saves again as the same bytes.

#include "fixtures/layerholderseeds.h"
#include "layers/colorlayer.h"
#include "layers/layercursor.h"
#include "layers/layermanager.h"
#include "services/userlayerattributes.h"
#include "services/usersettingmanager.h"
#include "support/holderrecords.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// Colour layers 1 to 4, the setting "S" at 50, and both holders (no cursors to show).
struct Holders {
    Holders() {
        for (std::int32_t id = 1; id <= 4; ++id) {
            layers.addLayer(nov::makeComponentLayer<nov::ColorLayer>(), false, id);
        }
        settings->addItem(std::make_shared<nov::SettingItemAnyInt>(
            "S", nov::SettingItemType::IntLinear, 50, "", 0, 100, "", ""));
    }
    nov::ContextHolder& pick(char selector) {
        if (selector == kLayerCursorRecord) {
            return cursor;
        }
        return attributes;
    }

    nov::LayerManager layers;
    std::shared_ptr<nov::UserSettingManager> settings = std::make_shared<nov::UserSettingManager>();
    nov::LayerCursorManager cursor{nullptr, nullptr, nullptr, &layers};
    nov::UserLayerAttributeManager attributes{settings, &layers};
};

TEST(LayerHolderSeedCorpus, MatchesTheFixtureWriter) {
    checkSeedCorpus("layerholders", layerHolderSeeds());
}

TEST(LayerHolderSeedCorpus, SeedsLoadAndSaveStably) {
    Holders h;
    for (const auto& [name, bytes] : layerHolderSeeds()) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        nov::ContextHolder& holder = h.pick(bytes[0]);
        ASSERT_TRUE(holder.reset());
        ASSERT_TRUE(loadRecord(holder, bytes.substr(1)));
        const std::string first = saveRecord(holder);
        ASSERT_TRUE(holder.reset());
        ASSERT_TRUE(loadRecord(holder, first));
        EXPECT_EQ(saveRecord(holder), first);
    }
    // The last seed of each kind in name order: the cursor entries of the widest ids, and the
    // two bindings on "S", written into their layers.
    EXPECT_EQ(h.cursor.layerCursors().size(), 5u);
    EXPECT_FALSE(h.cursor.allLayers());
    ASSERT_EQ(h.attributes.bindings().size(), 2u);
    EXPECT_EQ(h.layers.findLayer(2)->getAnimationTarget()->getAttribute(nov::attr::kX), 100.0);
}

} // namespace
