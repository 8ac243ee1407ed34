// Covers in the thumbnail: an image layer whose picture has a "__COVER" companion is shown with
// the cover instead, at thumbnail scale; during a transition the covers of its captures count.

#include "enginecore/commands/enginetest.h"
#include "fixtures/iarwriter.h"
#include "imagemodel/image.h"
#include "layers/imageeffector.h"
#include "layers/imagelayer.h"
#include "layers/managedlayer.h"
#include "layers/screenarea.h"
#include "services/coveredthumbnail.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

std::string solid(std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
    std::string bytes;
    for (std::uint32_t i = 0; i < w * h; ++i) {
        for (int shift : {0, 8, 16, 24}) {
            bytes.push_back(static_cast<char>(argb >> shift));
        }
    }
    return bytes;
}

// Resources: 0 "pic" (320 x 240 red), 1 "__COVERpic" (52 x 39 blue: covers are drawn at
// thumbnail scale, one cover pixel for 640 / 104 screen pixels), 2 "plain" (the red picture,
// without a cover).
ResourceTableBuilder coverResources() {
    using V = ResourceTableBuilder::Value;
    ResourceTableBuilder table;
    auto pic = [&](const char* name, std::int32_t index) {
        table.entry(name, "image", "file-iar",
                    {{"path", V::of(std::string("pics.iar"))}, {"arc-index", V::of(index)}});
    };
    pic("pic", 0);
    pic("__COVERpic", 1);
    pic("plain", 0);
    return table;
}

struct Scene {
    Scene() : h(Script().end(), std::nullopt, coverResources()) {
        IarWriter iar;
        iar.add(iarBitmap(iar::kArgb, 320, 240, solid(320, 240, kRed)));
        iar.add(iarBitmap(iar::kArgb, 52, 39, solid(52, 39, kBlue)));
        std::ofstream(h.dir.file("pics.iar"), std::ios::binary) << iar.build();
        effector = std::make_shared<nov::ImageEffector>(640, 480);
        area = nov::makeComponentLayer<nov::ScreenArea>(effector);
        area->setSizeAndPosition(640, 480, 0, 0);
        area->setVisible(true);
    }
    std::shared_ptr<nov::ImageLayer> show(std::int32_t resource) {
        auto layer = nov::makeComponentLayer<nov::ImageLayer>(h.reader.get(), nullptr);
        layer->setAttribute(0, resource);
        layer->applyAttributes();
        layer->setVisible(true);
        area->addChild(layer.get());
        return layer;
    }
    // The colour of the thumbnail at (x, y), each channel rounded to 0 or 255 (the stretch
    // smooths by a step or two).
    static std::uint32_t at(const kelp::image::ImageBRGB& image, int x, int y) {
        const std::uint8_t* p = image.pixelAddress(x, y);
        auto level = [](std::uint8_t c) { return std::uint32_t(c >= 128 ? 255 : 0); };
        return 0xFF000000u | level(p[2]) << 16 | level(p[1]) << 8 | level(p[0]);
    }

    EngineHarness h;
    std::shared_ptr<nov::ImageEffector> effector;
    std::shared_ptr<nov::ScreenArea> area;
};

TEST(ThumbnailCoverTest, ACoverHidesItsPictureAtThumbnailScale) {
    Scene s;
    nov::ContextSummarizerCoveredThumbnail thumbnail(104, 78, s.area, s.h.reader.get());
    auto covered = s.show(0);
    auto image = thumbnail.makeThumbnailImage();
    ASSERT_TRUE(image);
    // The picture fills the top-left quarter of the screen: 52 x 39 thumbnail pixels.
    EXPECT_EQ(Scene::at(*image, 20, 15), kBlue);
    EXPECT_EQ(Scene::at(*image, 50, 37), kBlue);
    EXPECT_EQ(Scene::at(*image, 80, 60), 0xFF000000u);

    // A picture without a companion stays as it is; an invisible layer shows no cover.
    covered->setVisible(false);
    auto plain = s.show(2);
    image = thumbnail.makeThumbnailImage();
    EXPECT_EQ(Scene::at(*image, 20, 15), kRed);
    s.area->removeChild(plain.get());
    s.area->removeChild(covered.get());
}

TEST(ThumbnailCoverTest, DuringATransitionTheCapturesCoversCount) {
    Scene s;
    nov::ContextSummarizerCoveredThumbnail thumbnail(104, 78, s.area, s.h.reader.get());
    auto covered = s.show(0);
    thumbnail.onTargetSet();
    thumbnail.onBeforeCaptureOld();
    // The layer went before saving; its cover from the capture is still drawn.
    covered->setVisible(false);
    auto image = thumbnail.makeThumbnailImage();
    EXPECT_EQ(Scene::at(*image, 20, 15), kBlue);
    thumbnail.onTargetReleased();
    image = thumbnail.makeThumbnailImage();
    EXPECT_EQ(Scene::at(*image, 20, 15), 0xFF000000u);
    s.area->removeChild(covered.get());
}

} // namespace
