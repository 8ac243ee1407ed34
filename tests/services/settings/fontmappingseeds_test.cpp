/*
 * Checks that the stored "fontmappings" seed corpus is exactly what the font-mapping fixture
 * writer makes.
 */
#include "fixtures/fontmappingseeds.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(FontMappingSeeds, CorpusIsWhatTheFixtureWriterMakes) {
    quaven::test::checkSeedCorpus("fontmappings", quaven::fixtures::fontMappingSeeds());
}

} // namespace
