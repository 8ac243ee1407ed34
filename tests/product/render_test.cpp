// The save slot buttons drawn with the built-in style sheet: the slot's frame in the states that
// change it, and its thumbnail (the saved picture, or the empty frame of a slot without data).
#include "imagemodel/image.h"
#include "product/saveslotbutton.h"
#include "screen/canvas.h"
#include "ui/builtinsheet.h"
#include "ui/uitest.h"
#include "ui/widgets/imagelabel.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using kelp::imagecompo::makeComponent;
using quavensys::SaveSlotButton;

// Fixture that paints the widget tree into a 320×240 image and reads single pixels back. Its style
// rules come from the built-in sheet, and the root matches the image's size.
class SlotLook : public ::testing::Test {
protected:
    void SetUp() override {
        // Every colour expected below comes from the built-in sheet, so the test stops at once if
        // the sheet did not load.
        ASSERT_TRUE(sheet.loaded);
        image = std::shared_ptr<kelp::image::Image>(kelp::image::newImageBRGB(320, 240, 4, false));
    }
    void TearDown() override {
        // The style rule registry is a process-wide instance, so it is cleared along with the
        // tree; otherwise this test's widgets and rules would still be there for the next one.
        root.removeAllChildren();
        uitest::StyleRuleRegistry::instance().clear();
    }
    // Paints the whole tree on black and reads the pixel as 0xRRGGBB.
    uint32_t pixel(int32_t x, int32_t y) {
        // Relies on newImageBRGB handing back an ImageBitmap, since pixelAddress is only reached
        // through that type.
        auto* bitmap = static_cast<kelp::image::ImageBitmap*>(image.get());
        // Each row is 320 pixels of 3 bytes (960 bytes) and is zeroed before every paint. Each
        // read therefore starts from black and shows only what the current state paints.
        for (int32_t row = 0; row < 240; ++row) {
            std::memset(bitmap->pixelAddress(0, row), 0, 320 * 3);
        }
        kelp::screen2d::Canvas canvas(image, nullptr);
        root.paintTree(canvas, nullptr);
        const uint8_t* p = bitmap->pixelAddress(x, y);
        // Byte 0 is the low (blue) byte. For example, bytes {0x20, 0x30, 0xc0} read back as
        // 0xc03020.
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // A picture of one colour (0xRRGGBB).
    static std::shared_ptr<kelp::image::Image> picture(uint32_t rgb) {
        // 104×78 is the thumbnail size the test asserts, so the fill covers the whole thumbnail.
        // The byte order matches the one pixel() reads, so 0xc03020 reads back unchanged.
        std::shared_ptr<kelp::image::Image> p = kelp::image::newImageBRGB(104, 78, 4, false);
        auto* bitmap = static_cast<kelp::image::ImageBitmap*>(p.get());
        for (int32_t y = 0; y < 78; ++y) {
            for (int32_t x = 0; x < 104; ++x) {
                uint8_t* at = bitmap->pixelAddress(x, y);
                at[0] = uint8_t(rgb);
                at[1] = uint8_t(rgb >> 8);
                at[2] = uint8_t(rgb >> 16);
            }
        }
        return p;
    }

    uitest::BuiltInSheet sheet;
    uitest::Root root{320, 240};
    std::shared_ptr<kelp::image::Image> image;
};

TEST_F(SlotLook, TheSlotFrameShowsItsStateAndTheThumbnailItsPicture) {
    // The last argument decides the number label: SaveSlotButtonTest shows that true leaves
    // numberLabel null and false creates one.
    auto button = makeComponent<SaveSlotButton>(&root, "slot00", "nov-save-slot", false);
    button->setVisible(true);
    // The size is only known after updateSize; the 140×112 asserted next comes from the sheet.
    button->updateSize();
    button->setPosition(10, 10);
    ASSERT_EQ(button->bounds().width, 140);
    ASSERT_EQ(button->bounds().height, 112);
    int32_t tx = 0, ty = 0;
    // offsetBetween turns the thumbnail's origin into root coordinates. Adding half of 104×78
    // gives its centre, for example an origin of (20, 15) gives (72, 54).
    kelp::imagecompo::Component::offsetBetween(button->thumbnail(), &root, tx, ty);
    const int32_t thumbX = tx + button->thumbnail()->bounds().width / 2;
    const int32_t thumbY = ty + button->thumbnail()->bounds().height / 2;
    EXPECT_EQ(button->thumbnail()->bounds().width, 104);
    EXPECT_EQ(button->thumbnail()->bounds().height, 78);
    // The slot's body right of the thumbnail, and its 2 px border.
    const int32_t bodyX = 10 + 130;
    const int32_t bodyY = 10 + 40;
    struct State {
        const char* name;
        std::function<void()> set;
        uint32_t body;
        uint32_t border;
    };
    // The setters are never undone. So "hovered" still has the rollover set when "pressed" is
    // checked, and "disabled" is checked with both still set; the order of the rows matters.
    const State states[] = {
        {"normal", [] {}, 0x1e2226, 0x1c1c1c},
        {"hovered", [&] { button->setRollover(true); }, 0x34404a, 0x0371aa},
        {"pressed", [&] { button->setPressed(true); }, 0x3a3a3a, 0x0371aa},
        {"disabled",
         [&] {
             // The enabled flag is stored directly and a state change is then fired by hand. The
             // other two states go through their own setters.
             button->storeEnabled(false);
             button->fireStateChanged();
         },
         0x3c3c3c, 0x1c1c1c},
    };
    for (const State& s : states) {
        s.set();
        EXPECT_EQ(pixel(bodyX, bodyY), s.body) << s.name;
        // x 11 is one pixel inside the left edge at 10, so it falls in the 2 px border rather than
        // the body.
        EXPECT_EQ(pixel(10 + 1, bodyY), s.border) << s.name;
        // No data: the thumbnail's empty frame.
        EXPECT_EQ(pixel(thumbX, thumbY), 0x2a2e32) << s.name;
    }
    // With data, the thumbnail shows the given picture in place of the empty frame.
    button->setData(picture(0xc03020), "2012/03/04 05:06:07", "", "");
    EXPECT_EQ(pixel(thumbX, thumbY), 0xc03020);
    // The button is still disabled from the loop's last row. So of the two no-data pictures passed
    // in, the second one is expected.
    button->clearData(picture(0x102030), picture(0x405060));
    EXPECT_EQ(pixel(thumbX, thumbY), 0x405060) << "disabled: the disabled no-data picture";
}

} // namespace
