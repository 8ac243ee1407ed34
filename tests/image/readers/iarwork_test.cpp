// The pixel work of loading one "iar " image is bounded by the size of that image.
#include "fixtures/boundedworkseeds.h"
#include "fixtures/iarwriter.h"
#include "image/iarreader.h"
#include "image/lzdecoder.h"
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
    // (The archive is padded so that its bytes could make a part of that size.)
    auto smallDrawingLarge = [](int draws) {
        IarWriter w;
        IarCommands c;
        for (int i = 0; i < draws; ++i) {
            c.draw(1);
        }
        w.add(iarDerived(iar::kComposed | iar::kArgb, 4, 4, 0, 0, c.str()));
        IarImage part = iarDerived(iar::kComposed | iar::kArgb, 1400, 1400, 0, 0, "");
        part.trailing = std::string(1400 * 1400 * 4 / kelp::image::kLzMaxExpansion + 1, '\0');
        w.add(part);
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

// No picture is larger than the archive's bytes can make: an LZ block at most
// kLzMaxExpansion times its stored size, a derived picture (made of the archive's other
// pictures) at most that times the archive's size. Declared sizes beyond are refused before
// anything is allocated for them.
TEST(IarWork, PicturesNeedTheBytesThatMakeThem) {
    auto blank = [](uint32_t width, uint32_t height, size_t padding) {
        IarWriter w;
        IarImage image = iarDerived(iar::kComposed | iar::kArgb, width, height, 0, 0, "");
        image.trailing = std::string(padding, '\0');
        w.add(image);
        return w.build();
    };
    const size_t bytes = 2000 * 2000 * 4;
    EXPECT_FALSE(loadFrom(blank(2000, 2000, 0), 0)) << "a 16 MB picture of a few bytes";
    EXPECT_FALSE(loadFrom(blank(2000, 2000, bytes / kelp::image::kLzMaxExpansion - 200), 0));
    EXPECT_TRUE(loadFrom(blank(2000, 2000, bytes / kelp::image::kLzMaxExpansion), 0));
    EXPECT_TRUE(loadFrom(blank(32, 32, 0), 0)) << "small pictures of small archives";

    // An LZ block that says it decodes to more than its bytes can.
    IarImage lz = iarBitmap(iar::kArgb, 1024, 1024, std::string(size_t(1024) * 1024 * 4, 'x'));
    lz.pixelCompression = 1;
    IarWriter fits;
    fits.add(lz);
    EXPECT_TRUE(loadFrom(fits.build(), 0));
    lz.storedPixels = std::string(16, '\0');
    IarWriter beyond;
    beyond.add(lz);
    EXPECT_FALSE(loadFrom(beyond.build(), 0));
}

TEST(IarWork, InputThatOnceTookSecondsFails) {
    const std::string archive = iarRepeatedLargeParts();
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_FALSE(loadFrom(archive, n)) << n;
    }
}

} // namespace
