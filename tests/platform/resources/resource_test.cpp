/*
 * Checks the built-in resources: the catalogue is found by type and name in any letter case and
 * gives the same data pointer, an unknown name gives an empty result, and string 105 exists while
 * 106 does not.
 */
#include "platform/resources/resource.h"

#include <gtest/gtest.h>

namespace {

TEST(EmbeddedResources, CatalogueAndStringTableAreBuiltIn) {
    auto mo = kelp::core::findResource("GMO", "ID_GMO_QUAVENSYS");
    ASSERT_GT(mo.size(), 28u);
    EXPECT_EQ(mo[0], 0xDE); // little-endian .mo magic 0x950412DE
    EXPECT_EQ(mo[3], 0x95);
    EXPECT_EQ(kelp::core::findResource("gmo", "id_gmo_quavensys").data(), mo.data());
    EXPECT_TRUE(kelp::core::findResource("GMO", "ID_GMO_OTHER").empty());

    EXPECT_EQ(kelp::core::loadStringResource(105), "quaven01.chs5");
    EXPECT_FALSE(kelp::core::loadStringResource(106).has_value());
}

} // namespace
