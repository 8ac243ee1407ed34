// Text labels: their style values, their size and that the pointer passes through them.
#include "image/text/fakeglyphrasterizer.h"
#include "ui/controls/recorder.h"
#include "ui/sdlscreen.h"
#include "ui/stylesheet/shapes.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/uitest.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/textlabel.h"

#include <gtest/gtest.h>

namespace {

using namespace uitest;
using kelp::rux::TextLabel;
using kelp::rux::TextRenderer;

// Builds a renderer on the fake rasterizer with a size-16 font. Every expected height in the cases
// is made of 16 per line, so changing this size changes every expected size.
std::shared_ptr<TextRenderer> fakeRenderer() {
    auto r = std::make_shared<TextRenderer>(std::make_unique<texttest::FakeGlyphRasterizer>());
    r->setFont("sans", 16, 0, 400, 0, 0, 0);
    return r;
}

class TextLabelTest : public UiTest {
protected:
    // The children are removed and their queued messages delivered before UiTest::TearDown runs,
    // so nothing from this test is left in the pump.
    void TearDown() override {
        root.removeAllChildren();
        deliver();
        UiTest::TearDown();
    }
    Root root;
};

TEST_F(TextLabelTest, StyleValuesAndPreferredSize) {
    const auto renderer = fakeRenderer();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, StyleValue>> props;
        std::string text;
        int32_t spacing;
        Size preferred;
    };
    // padding-left adds 3 to the width only. The empty text gives {3, 16}: 3 from the padding and
    // 16 for one line with no characters. With no renderer the result is {3, 0}: the insets only.
    const auto padding = LayoutProperty::pixels(3);
    // Worked heights for "ab\ncd": a px spacing is used as given, so 16 + 7 + 16 = 39. Number and
    // percent values are not taken, so the spacing stays 2 and the height is 16 + 2 + 16 = 34.
    const Case cases[] = {
        {"line spacing in px",
         {{"text-renderer", renderer}, {"text-line-space", LayoutProperty::pixels(7)}},
         "ab\ncd",
         7,
         {20, 16 + 7 + 16}},
        {"line spacing as a number counts as 2",
         {{"text-renderer", renderer}, {"text-line-space", LayoutProperty::number(7)}},
         "ab\ncd",
         2,
         {20, 34}},
        {"line spacing in % counts as 2",
         {{"text-renderer", renderer}, {"text-line-space", LayoutProperty::percent(7)}},
         "ab\ncd",
         2,
         {20, 34}},
        {"an empty text is one line high",
         {{"text-renderer", renderer}, {"padding-left", padding}},
         "",
         2,
         {3, 16}},
        {"no renderer: the insets only", {{"padding-left", padding}}, "text", 2, {3, 0}},
    };
    for (const Case& c : cases) {
        // The registry is global, so each case clears it; otherwise an earlier case's rule would
        // also style this label.
        StyleRuleRegistry::instance().clear();
        addRule({{"TextLabel"}}, {}, c.props);
        // The label is made after addRule so that its style values come from this case's rule.
        auto label = makeComponent<TextLabel>(&root, "", "");
        label->setText(c.text);
        EXPECT_EQ(label->lineSpacing(), c.spacing) << c.name;
        EXPECT_EQ(label->getPreferredSize(), c.preferred) << c.name;
        // No rule sets a color, so every case expects opaque black text and expects a key stroke
        // not to be consumed.
        EXPECT_EQ(label->textColor(), 0xFF000000u) << c.name;
        EXPECT_FALSE(label->handleKeyStroke(kelp::imagecompo::KeyEvent{})) << c.name;
    }
}

TEST_F(TextLabelTest, ClicksPassThroughToTheButtonBelow) {
    SdlScreen sdl;
    ASSERT_TRUE(sdl.ok);
    auto button = makeComponent<kelp::rux::PushButton>(sdl.root.get(), "", "");
    button->setBounds(Rect{0, 0, 100, 30});
    button->setPosition(10, 10);
    button->setActionCommand(1, 0, 0);
    Recorder rec;
    button->addActionListener(&rec);
    // The label is a child covering the button's whole area. The click at (50, 20) is (40, 10)
    // inside a button placed at (10, 10), so it lands on the label first, and one recorded action
    // shows that it reached the button.
    auto label = makeComponent<TextLabel>(button.get(), "", "");
    label->setBounds(Rect{0, 0, 100, 30});
    sdl.click(50, 20);
    deliver();
    EXPECT_EQ(rec.actions(), 1);
    // The widgets are removed while the SdlScreen still exists, then their messages are delivered.
    sdl.root->removeAllChildren();
    deliver();
}

} // namespace
