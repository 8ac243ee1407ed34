// A style sheet whose sizes are close to the int32 limit builds its widgets and paints them: the
// shapes do work for what meets the clip, not for the sizes the sheet gives (the test would not
// finish otherwise).
#include "fixtures/styledwidgets.h"
#include "image/draw.h"
#include "platform/io/memoryinputstream.h"
#include "ui/stylesheet/rsslparser.h"
#include "ui/stylesheet/stylesheetobjectfactory.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/stylerules.h"
#include "ui/widgets/uiimages.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Returns a 1×1 opaque image for any id, so every tile that the sheet names gets an image.
class PixelImages : public kelp::rux::ImageLoader {
public:
    std::shared_ptr<kelp::image::Image> load(int32_t) override {
        auto image = kelp::image::newImageBARGB(1, 1, true);
        kelp::image::clearRect(image.get(), 0, 0, 1, 1, 0xFF336699u);
        return image;
    }
};

TEST(HugeStyleSizes, WidgetsOfHugeSizesPaintInBoundedWork) {
    // Key commands, the style registry and the image loader are global. They are reset here, and
    // the registry and loader are reset again at the end.
    kelp::rux::resetKeyCommandsForTesting();
    auto& registry = kelp::rux::StyleRuleRegistry::instance();
    registry.clear();
    kelp::rux::setImageLoader(std::make_shared<PixelImages>());
    // 2,000,000,000 px is close to the int32 maximum of 2,147,483,647. Adding two of these sizes,
    // 4,000,000,000, would not fit. The margins of -1,000,000,000 and -1,999,999,990 px and a cols
    // of 2147483647 push further sums and differences toward the same limit.
    const std::string big = "2000000000px";
    const std::string sheet =
        "tiles = TiledImageShape { image-lt: 1; image-rt: 1; image-lb: 1; image-rb: 1; image-t: 1;"
        " image-l: 1; image-r: 1; image-b: 1; image-c: 1; };\n"
        "Panel { background-shape: tiles; width: " +
        big + "; height: " + big +
        "; }\n"
        "PushButton { width: " +
        big + "; height: " + big +
        "; view: ButtonView { shape: "
        "CheckedRectShape { box-size: " +
        big +
        "; box-margin: -1000000000px; color-check: "
        "#ffffffff; }; }; }\n"
        "ToggleButton { width: 90px; height: 60px; view: ButtonView { shape: CheckedRectShape { "
        "box-size: " +
        big +
        "; color-check: #ffffffff; }; }; }\n"
        "RadioButton { width: " +
        big + "; height: " + big +
        "; view: ButtonView { shape: "
        "DoubleCircleShape { outer-radius: " +
        big +
        "; inner-radius: 1999999999px; "
        "circle-margin: -1999999990px; color-outer-line: #ffff0000; }; }; }\n"
        "Frame { background-shape: tiles; layout: GridLayout { cols: 2147483647; }; width: " +
        big +
        "; }\n"
        "TextLabel { width: " +
        big + "; padding-left: " + big + "; }\n";
    // The sheet text is parsed from memory into the global registry. On failure, error holds the
    // message, line and column that are printed.
    kelp::rux::StyleSheetObjectFactory factory;
    kelp::io::MemoryInputStream in(reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size());
    kelp::rux::rssl::ParseError error;
    ASSERT_TRUE(kelp::rux::rssl::parse(factory, &error, in, registry))
        << error.message << " " << error.line << ":" << error.column;
    // Builds and paints the styled widgets on a 96×64 area and expects the count the helper
    // returns to be above 13.
    EXPECT_GT(quaven::fixtures::buildAndPaintStyledWidgets(96, 64), 13);
    // Clears the rules and the loader so later tests don't see these sizes or the one-pixel
    // images.
    registry.clear();
    kelp::rux::setImageLoader(nullptr);
}

} // namespace
