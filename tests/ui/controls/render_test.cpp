// The widgets drawn with the built-in style sheet: pixels of their shapes in the states that
// change them.
#include "imagemodel/image.h"
#include "screen/canvas.h"
#include "ui/builtinsheet.h"
#include "ui/controls/recorder.h"
#include "ui/uitest.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/frame.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/scrollbar.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/textlabel.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace uitest;
using kelp::rux::UIComponent;

class BuiltInLook : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        sheet = std::make_unique<BuiltInSheet>();
        ASSERT_TRUE(sheet->loaded);
        image = std::shared_ptr<kelp::image::Image>(kelp::image::newImageBRGB(320, 240, 4, false));
    }
    void TearDown() override {
        root.removeAllChildren();
        deliver();
        UiTest::TearDown();
    }
    // Paints the whole tree on black and reads the pixel as 0xRRGGBB.
    uint32_t pixel(int32_t x, int32_t y) {
        auto* bitmap = static_cast<kelp::image::ImageBitmap*>(image.get());
        for (int32_t row = 0; row < 240; ++row) {
            std::memset(bitmap->pixelAddress(0, row), 0, 320 * 3);
        }
        kelp::screen2d::Canvas canvas(image, nullptr);
        root.paintTree(canvas, nullptr);
        const uint8_t* p = bitmap->pixelAddress(x, y);
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    std::unique_ptr<BuiltInSheet> sheet;
    Root root{320, 240};
    std::shared_ptr<kelp::image::Image> image;
};

TEST_F(BuiltInLook, ButtonsShowTheirStates) {
    auto button = makeComponent<kelp::rux::PushButton>(&root, "", "");
    button->updateSize();
    button->setPosition(10, 10);
    EXPECT_EQ(button->bounds().height, 30);
    EXPECT_GE(button->bounds().width, 80);
    // Body (below the text line's left end) and the 3 px border.
    const int32_t bx = 10 + 20;
    const int32_t by = 10 + 5;
    struct State {
        const char* name;
        std::function<void()> set;
        uint32_t body;
        uint32_t border;
    };
    const State states[] = {
        {"normal", [] {}, 0x555555, 0x1c1c1c},
        {"hovered", [&] { button->setRollover(true); }, 0x6e6e6e, 0x1c1c1c},
        {"pressed", [&] { button->setPressed(true); }, 0x3a3a3a, 0x1c1c1c},
        {"disabled",
         [&] {
             button->storeEnabled(false);
             button->fireStateChanged();
         },
         0x3c3c3c, 0x1c1c1c},
    };
    for (const State& s : states) {
        s.set();
        EXPECT_EQ(pixel(bx, by), s.body) << s.name;
        EXPECT_EQ(pixel(bx, 10 + 1), s.border) << s.name;
    }

    // A check box shows its mark only while selected.
    auto check = makeComponent<kelp::rux::ToggleButton>(&root, "", "");
    check->updateSize();
    check->setPosition(10, 60);
    const int32_t height = check->bounds().height; // 22: box 14 px at x 3..16
    const int32_t boxTop = 60 + (height - 14) / 2;
    // The mark's corner: (box x + 4 * 14 / 10, box y + 8 * 14 / 10).
    const int32_t mx = 10 + 3 + 5;
    const int32_t my = boxTop + 11;
    EXPECT_EQ(pixel(mx, my), 0x16191c);
    check->setSelected(true);
    EXPECT_EQ(pixel(mx, my), 0xe8e8e8);
    EXPECT_EQ(pixel(10 + 3, boxTop + 7), 0x1c1c1c); // the box's left edge
}

TEST_F(BuiltInLook, SliderAndScrollBarDrawTrackAndThumb) {
    auto slider = makeComponent<kelp::rux::Slider>(&root, "", "");
    slider->updateSize();
    slider->setPosition(10, 10);
    EXPECT_EQ(slider->bounds().width, 217); // 200 px track and a 17 px thumb
    slider->setValue(0, true);
    const int32_t cy = 10 + slider->bounds().height / 2;
    // The thumb body at the track's start, the track further right.
    EXPECT_EQ(pixel(10 + 8, cy), 0xe8e8e8);
    EXPECT_EQ(pixel(10 + 150, cy), 0x2a2e32);
    slider->setValue(100, true);
    EXPECT_EQ(pixel(10 + 20, cy), 0x2a2e32);
    EXPECT_EQ(pixel(10 + 208, cy), 0xe8e8e8);

    auto bar = makeComponent<kelp::rux::Scrollbar>(&root, "", "");
    bar->setMinimum(0);
    bar->setMaximum(100);
    bar->setVisibleAmount(50);
    bar->updateSize();
    bar->setPosition(280, 10);
    kelp::rux::ScrollTrack* track = bar->getTrack();
    const int32_t tx = 280 + track->x() + track->bounds().width / 2;
    const int32_t ty = 10 + track->y();
    const int32_t length = track->bounds().height;
    ASSERT_GT(length, 40);
    // Half the range visible: the thumb fills the upper half of the track at value 0.
    EXPECT_EQ(pixel(tx, ty + length / 4), 0x555555);
    EXPECT_EQ(pixel(tx, ty + 3 * length / 4), 0x2a2e32);
    track->setValue(50, true);
    EXPECT_EQ(pixel(tx, ty + length / 4), 0x2a2e32);
    EXPECT_EQ(pixel(tx, ty + 3 * length / 4), 0x555555);
    // Arrows: disabled look once nothing can scroll.
    const int32_t ax = 280 + bar->upButton()->x() + 2;
    const int32_t ay = 10 + bar->upButton()->y() + 2;
    EXPECT_EQ(pixel(ax, ay), 0x555555);
    bar->setVisibleAmount(100);
    EXPECT_EQ(pixel(ax, ay), 0x3c3c3c);
}

TEST_F(BuiltInLook, ListBoxSelectionAndFramedEditBox) {
    auto list = makeComponent<kelp::rux::ListBox>(&root, "", "");
    for (int i = 0; i < 3; ++i) {
        list->addItem("row");
    }
    list->layoutItems();
    list->setPosition(10, 10);
    kelp::rux::AbstractButton* row = list->row(1);
    const int32_t rx = 10 + list->content()->x() + row->x() + row->bounds().width - 3;
    const int32_t ry = 10 + list->content()->y() + row->y() + 2;
    EXPECT_EQ(pixel(rx, ry), 0x1e2226); // the list's background through the flat row
    list->setSelectedIndex(1);
    EXPECT_EQ(pixel(rx, ry), 0x0371aa);

    auto frame = makeComponent<kelp::rux::Frame>(&root, "", "");
    frame->setBounds(Rect{0, 0, 150, 60});
    frame->setPosition(160, 150);
    frame->show(false);
    EXPECT_EQ(pixel(160 + 75, 150 + 1), 0x48525c); // the frame's border
    auto edit = makeComponent<kelp::rux::EditBox>(&root, "", "");
    edit->updateSize();
    edit->setPosition(10, 200);
    EXPECT_EQ(pixel(10 + 40, 200), 0x48525c); // normal border
    edit->requestFocus();
    deliver();
    EXPECT_EQ(pixel(10 + 40, 200), 0x0371aa); // focused border
    // The caret inverts the body at the text start while shown.
    const Rect caret = edit->caretRect();
    ASSERT_TRUE(edit->caretShown());
    EXPECT_EQ(pixel(10 + caret.x, 200 + caret.y + 2), 0xffffff - 0x16191c);
}

TEST_F(BuiltInLook, RadioDropDownAndLabel) {
    auto radio = makeComponent<kelp::rux::RadioButton>(&root, "", "");
    radio->updateSize();
    radio->setPosition(10, 10);
    // The circles' centre: margin 2 + outer radius 8 from the left, the middle row.
    const int32_t cx = 10 + 2 + 8;
    const int32_t cy = 10 + radio->bounds().height / 2;
    EXPECT_EQ(pixel(cx, cy), 0x16191c);
    radio->setSelected(true);
    EXPECT_EQ(pixel(cx, cy), 0xe8e8e8);
    EXPECT_EQ(pixel(cx, cy - 8), 0x1c1c1c); // the outer ring

    auto drop = makeComponent<kelp::rux::DropDownList>(&root, "", "");
    drop->addItem("entry");
    drop->setSelectedIndex(0);
    drop->updateSize();
    drop->setPosition(10, 60);
    kelp::rux::PushButton* button = drop->dropButton();
    EXPECT_EQ(pixel(10 + button->x() + 3, 60 + button->y() + 3), 0x555555);
    EXPECT_EQ(pixel(10 + 4, 60 + drop->bounds().height / 2), 0x16191c);

    auto label = makeComponent<kelp::rux::TextLabel>(&root, "", "");
    label->setText("WWWW");
    label->updateSize();
    label->setPosition(10, 120);
    ASSERT_GT(label->bounds().width, 10);
    pixel(0, 0);
    int white = 0;
    for (int32_t y = 0; y < label->bounds().height; ++y) {
        for (int32_t x = 0; x < label->bounds().width; ++x) {
            const uint8_t* p =
                static_cast<kelp::image::ImageBitmap*>(image.get())->pixelAddress(10 + x, 120 + y);
            white += p[0] == 0xff && p[1] == 0xff && p[2] == 0xff;
        }
    }
    EXPECT_GT(white, 8); // the text in the sheet's white
}

} // namespace
