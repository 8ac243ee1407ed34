// The pixel work of loading one "iar " image is bounded by the size of that image.
#include "fixtures/boundedworkseeds.h"
#include "fixtures/iarwriter.h"
#include "image/iarreader.h"
#include "readertestutil.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;

std::unique_ptr<kelp::image::Image> loadFrom(const std::string& archive, int32_t number) {
    readertest::MapModule module;
    module.set("IAR", "WORK", archive);
    return kelp::image::loadIarFromResource("WORK", &module, number, false);
}

TEST(IarWork, PartsMayNotCostMoreThanTheImageAllows) {
    // A small image that draws a large blank part again and again: each part alone fits the
    // smallest allowance, together they do not.
    auto smallDrawingLarge = [](int draws) {
        IarWriter w;
        IarCommands c;
        for (int i = 0; i < draws; ++i) {
            c.draw(1);
        }
        w.add(iarDerived(iar::kComposed | iar::kArgb, 4, 4, 0, 0, c.str()));
        w.add(iarDerived(iar::kComposed | iar::kArgb, 1400, 1400, 0, 0, ""));
        return w.build();
    };
    EXPECT_TRUE(loadFrom(smallDrawingLarge(1), 0));
    EXPECT_FALSE(loadFrom(smallDrawingLarge(3), 0));
    EXPECT_TRUE(loadFrom(smallDrawingLarge(3), 1)) << "the part itself still loads";

    // A large image made of parts of its own size loads: its allowance grows with it.
    IarWriter w;
    IarCommands c;
    for (int i = 0; i < 4; ++i) {
        c.draw(uint32_t(1 + i)).move(512, 0);
    }
    w.add(iarDerived(iar::kComposed | iar::kArgb, 2048, 1024, 0, 0, c.str()));
    for (int i = 0; i < 4; ++i) {
        w.add(iarBitmap(iar::kArgb, 512, 1024, std::string(size_t(512) * 1024 * 4, char(i + 1))));
    }
    auto large = loadFrom(w.build(), 0);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 2048);
}

TEST(IarWork, InputThatOnceTookSecondsFails) {
    const std::string archive = iarRepeatedLargeParts();
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_FALSE(loadFrom(archive, n)) << n;
    }
}

} // namespace
