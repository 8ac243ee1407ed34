/*
 * Tests StyleSheetObjectFactory by parsing one-object style sheets with rssl::parse and inspecting
 * the value that ends up in a rule's property map. Sheet wraps the object text as a constant plus
 * a single rule that uses it. It captures that rule's PropertyMap in addRule and returns property
 * v, or an empty std::any when parsing fails. as unwraps the any into the expected type and
 * records a failure on a mismatch, while Names supplies an image-name translator with two fixed
 * ids. The cases cover refused objects, image ids, inset defaults, the default chains of border
 * colours and button states, other views and layouts, and text renderer settings.
 */
#include "imagemodel/image.h"
#include "platform/io/memoryinputstream.h"
#include "ui/stylesheet/layouts.h"
#include "ui/stylesheet/shapes.h"
#include "ui/stylesheet/stylesheetobjectfactory.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/stylesheet/views.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using namespace kelp::rux;
using rssl::ParseError;
using rssl::PropertyMap;

// Resolves image names from a fixed map and returns -1 for unknown names, which the factory treats
// the same as an unresolved image.
class Names : public StringImageIdTranslator {
public:
    int32_t translate(const std::string& name) override {
        auto it = ids.find(name);
        return it == ids.end() ? -1 : it->second;
    }
    std::map<std::string, int32_t> ids{{"IM_A", 7}, {"IM_B", 8}};
};

// Parses "v = <object>;" followed by "X { v: v; }" and returns the value of v.
class Sheet : public rssl::RuleSink {
public:
    // Keeps only the property map of the latest rule and ignores the selectors and the second
    // vector, so with one rule per sheet it holds the value of v.
    void addRule(std::vector<rssl::SelectorStep>, std::vector<int32_t>,
                 PropertyMap properties) override {
        last = std::move(properties);
    }

    // Each call builds a fresh factory, so a translator given to one call does not carry over to
    // the next. ok and error are overwritten each time, but last is not cleared and keeps the
    // previous map if parsing fails before addRule.
    std::any value(const std::string& object, StringImageIdTranslator* names = nullptr) {
        StyleSheetObjectFactory factory;
        factory.setImageIdTranslator(names);
        // For the object "ImageId {}" the text becomes "v = ImageId {};" followed by "X { v: v;
        // }", so the rule's property v refers to the constant.
        const std::string text = "v = " + object + ";\nX { v: v; }";
        kelp::io::MemoryInputStream in(text.data(), text.size());
        ok = rssl::parse(factory, &error, in, *this);
        // If the rule has no v, operator[] inserts and returns an empty any.
        return ok ? last["v"] : std::any();
    }

    PropertyMap last;
    ParseError error;
    bool ok = false;
};

template <class T>
T as(const std::any& value) {
    // The pointer form of any_cast returns null instead of throwing on a type mismatch, so a wrong
    // type becomes a test failure plus a value-initialized T.
    const T* v = std::any_cast<T>(&value);
    if (!v) {
        ADD_FAILURE() << "value of another type";
        return T{};
    }
    return *v;
}

// The refused cases are a missing image, an unknown image name, a length where an image is
// expected, an unknown type, a lowercase type name (FlowLayout is accepted elsewhere) and a
// TiledImageShape without image-c. Each must fail the parse with a message built from its type.
TEST(StyleSheetObjectFactory, RefusalsBecomeParseErrors) {
    const std::string tail = "' object. Undefined type name or invalid creation properties.";
    Names names;
    for (const char* object :
         {"SingleImageShape {}", "SingleImageShape { image: \"IM_NONE\"; }",
          "SingleImageShape { image: 5px; }", "Unknown { a: 1; }", "flowlayout {}",
          "TiledImageShape { image-lt: \"IM_A\"; image-rt: 1; image-lb: 2; image-rb: 3; "
          "image-t: 4; image-l: 5; image-r: 6; image-b: 7; }"}) {
        SCOPED_TRACE(object);
        Sheet sheet;
        sheet.value(object, &names);
        EXPECT_FALSE(sheet.ok);
        // The type in the message is the text up to the first space, for example
        // "TiledImageShape".
        const std::string type = std::string(object).substr(0, std::string(object).find(' '));
        EXPECT_EQ(sheet.error.message, "Cannot create a type '" + type + tail);
    }
    // Without a translator, a named image is -1 and the shape is refused too.
    Sheet sheet;
    sheet.value("SingleImageShape { image: \"IM_A\"; }");
    EXPECT_FALSE(sheet.ok);
}

TEST(StyleSheetObjectFactory, ImageIdsAndImageShapes) {
    Names names;
    struct Case {
        const char* object;
        int32_t id;
    };
    // Quoted names go through the translator, plain numbers are taken as ids directly, and a
    // length or a missing name gives -1 instead of an error.
    const Case cases[] = {{"ImageId { name: \"IM_B\"; }", 8},
                          {"ImageId { name: \"IM_NONE\"; }", -1},
                          {"ImageId { name: 12; }", 12},
                          {"ImageId { name: 12px; }", -1},
                          {"ImageId {}", -1}};
    for (const Case& c : cases) {
        Sheet sheet;
        EXPECT_EQ(as<int32_t>(sheet.value(c.object, &names)), c.id) << c.object;
    }
    Sheet sheet;
    // The same Sheet is reused, but with no translator even a known name resolves to -1.
    EXPECT_EQ(as<int32_t>(sheet.value("ImageId { name: \"IM_B\"; }")), -1) << "no translator";
    auto shape = as<std::shared_ptr<Shape>>(
        sheet.value("SingleImageShape { image: \"IM_A\"; inset: Insets { size: 2px; }; }", &names));
    ASSERT_TRUE(std::dynamic_pointer_cast<SingleImageShape>(shape));
    // An Insets object with only size fills all four sides.
    EXPECT_EQ(shape->getInsets(), (Insets{2, 2, 2, 2}));
    shape = as<std::shared_ptr<Shape>>(
        sheet.value("TiledImageShape { image-lt: \"IM_A\"; image-rt: 1; image-lb: 2; "
                    "image-rb: 3; image-t: 4; image-l: 5; image-r: 6; image-b: 7; image-c: 8; "
                    "inset-top: 4px; }",
                    &names));
    ASSERT_TRUE(std::dynamic_pointer_cast<TiledImageShape>(shape));
    // inset-top sets only the second field, and the other sides stay 0 because image shapes have
    // no border default.
    EXPECT_EQ(shape->getInsets(), (Insets{0, 4, 0, 0}));
}

TEST(StyleSheetObjectFactory, InsetsAndTheirDefaults) {
    struct Case {
        const char* object;
        Insets insets;
    };
    // Fields run left, top, right, bottom. Explicit sides override size, and percentages are
    // ignored, leaving 0 or the 1px border default. border-width sets the default insets of
    // round-rect and filled-rect shapes, while per-side border or inset properties change single
    // sides. A whole inset object wins over inset-left, giving 6,6,6,6, and CheckedRectShape
    // ignores border-width.
    const Case cases[] = {
        {"Insets { size: 4px; l: 0; }", {0, 4, 4, 4}},
        {"Insets { l:1; t:2; r:3; b:4; }", {1, 2, 3, 4}},
        {"Insets { size: 50%; t: 2px; }", {0, 2, 0, 0}},
        {"RoundRectShape { border-width: 3px; }", {3, 3, 3, 3}},
        {"RoundRectShape {}", {1, 1, 1, 1}},
        {"FilledRectShape { border-width: 50%; }", {1, 1, 1, 1}},
        {"FilledRectShape { border-width: 2px; border-top-width: 5px; }", {2, 5, 2, 2}},
        {"FilledRectShape { border-width: 2px; inset-left: 3px; }", {3, 2, 2, 2}},
        {"FilledRectShape { inset: Insets { size: 6; }; inset-left: 3px; }", {6, 6, 6, 6}},
        {"CheckedRectShape { border-width: 3px; }", {0, 0, 0, 0}},
        {"DoubleCircleShape { inset-bottom: 9px; }", {0, 0, 0, 9}},
        {"TriangleInFilledRectShape { border-left-width: 4px; }", {4, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        const std::any value = sheet.value(c.object);
        ASSERT_TRUE(sheet.ok) << c.object << ": " << sheet.error.message;
        Insets insets;
        // Shape objects come back as shared_ptr<Shape> and Insets objects by value, so the pointer
        // any_cast picks the branch.
        if (const auto* shape = std::any_cast<std::shared_ptr<Shape>>(&value)) {
            insets = (*shape)->getInsets();
        } else {
            insets = as<Insets>(value);
        }
        EXPECT_EQ(insets, c.insets) << c.object;
    }
}

// Paints a 10x10 FilledRectShape with 2px borders and checks one pixel on each edge and one in the
// centre. Left and top take color-lt, right and bottom take color-rb, and the body falls back to
// opaque black.
TEST(StyleSheetObjectFactory, BorderColoursFollowTheirDefaultChain) {
    Sheet sheet;
    auto shape = as<std::shared_ptr<Shape>>(
        sheet.value("FilledRectShape { color-lt: #ff0000ff; color-rb: #ff00ff00; "
                    "border-width: 2px; }"));
    ASSERT_TRUE(shape);
    auto image = kelp::image::newImageBARGB(10, 10, true);
    shape->paint(*image, Rect{0, 0, 10, 10}, 255);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = image->pixelAddress(x, y);
        // Byte 3 is placed highest so the assembled value compares directly with the sheet's
        // colour literals.
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(pixel(0, 5), 0xff0000ffu) << "left edge in color-lt";
    EXPECT_EQ(pixel(5, 0), 0xff0000ffu) << "top edge in color-lt";
    EXPECT_EQ(pixel(9, 5), 0xff00ff00u) << "right edge in color-rb";
    EXPECT_EQ(pixel(5, 9), 0xff00ff00u) << "bottom edge in color-rb";
    EXPECT_EQ(pixel(5, 5), 0xff000000u) << "body in color, opaque black by default";
}

// States 2 and 5 use the preshov shape and text colour, and states 2 through 5 use the -down text
// offsets. The other states fall back to no shape, text-left 0, text-top 2 and text-color.
TEST(StyleSheetObjectFactory, ButtonViewStatesFollowTheirDefaultChain) {
    Sheet sheet;
    auto view = as<std::shared_ptr<ButtonView>>(sheet.value(
        "ButtonView { shape-preshov: RoundRectShape {}; text-left-down: 1px; text-top: 2px; "
        "text-top-down: 3px; text-color: #ff102030; text-color-preshov: #ff405060; "
        "text-align-ver: 2; text-renderer: TextRenderer {}; }"));
    ASSERT_TRUE(view);
    for (int s = 0; s < ButtonView::kStateCount; ++s) {
        const bool pressed = s == 2 || s == 5;
        EXPECT_EQ(view->shapes[s] != nullptr, pressed) << s;
        const bool down = s >= 2 && s <= 5;
        EXPECT_EQ(view->textLeft[s], down ? 1 : 0) << s;
        EXPECT_EQ(view->textTop[s], down ? 3 : 2) << s;
        EXPECT_EQ(view->textColor[s], pressed ? 0xff405060u : 0xff102030u) << s;
    }
    // Both pressed states hold the same shape pointer rather than two separate objects.
    EXPECT_EQ(view->shapes[2], view->shapes[5]);
    EXPECT_EQ(view->textAlignHorizontal, 0);
    EXPECT_EQ(view->textAlignVertical, 2);
    EXPECT_TRUE(view->textRenderer);

    // With only shape set, every state shares shapes[0] and the text colour defaults to opaque
    // black.
    view = as<std::shared_ptr<ButtonView>>(sheet.value("ButtonView { shape: RoundRectShape {}; }"));
    for (int s = 0; s < ButtonView::kStateCount; ++s) {
        EXPECT_EQ(view->shapes[s], view->shapes[0]) << s;
        EXPECT_EQ(view->textColor[s], 0xff000000u) << s;
    }
    EXPECT_TRUE(view->shapes[0]);
}

// The edit box's disabled shape falls back to shape while its focused shape stays its own, and
// caret-height defaults to -1. Scroll tracks and sliders come back as SliderViewBase and are
// downcast before their defaults are checked.
TEST(StyleSheetObjectFactory, OtherViews) {
    Sheet sheet;
    auto edit = as<std::shared_ptr<EditBoxView>>(
        sheet.value("EditBoxView { shape: FilledRectShape {}; shape-focused: RoundRectShape {}; "
                    "text-color-disabled: #ff808080; caret-width: 2px; }"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->shapeNormal, edit->shapeDisabled);
    EXPECT_NE(edit->shapeNormal, edit->shapeFocused);
    EXPECT_EQ(edit->textColorNormal, 0xff000000u);
    EXPECT_EQ(edit->textColorDisabled, 0xff808080u);
    EXPECT_EQ(edit->caretWidth, 2);
    EXPECT_EQ(edit->caretHeight, -1);

    auto frame = as<std::shared_ptr<FrameView>>(sheet.value("FrameView {}"));
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->clientShape);

    auto track = as<std::shared_ptr<SliderViewBase>>(sheet.value("ScrollTrackView {}"));
    auto* scroll = dynamic_cast<ScrollTrackView*>(track.get());
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->vertical);
    EXPECT_EQ(scroll->preferredLength, 64);
    EXPECT_EQ(scroll->preferredThickness, 16);
    EXPECT_EQ(scroll->thumbMinLength, 8);

    auto base = as<std::shared_ptr<SliderViewBase>>(sheet.value(
        "SliderView { vertical: 1; thumb-width: 9px; thumb-button-view: ButtonView {}; }"));
    auto* slider = dynamic_cast<SliderView*>(base.get());
    ASSERT_TRUE(slider);
    EXPECT_TRUE(slider->vertical);
    EXPECT_EQ(slider->thumbWidth, 9);
    EXPECT_EQ(slider->thumbHeight, 17);
    EXPECT_EQ(slider->trackLength, 100);
    EXPECT_TRUE(slider->thumbButtonView);

    // Each layout type must build a non-null Layout, including a GridLayout with a negative row
    // count.
    for (const char* layout : {"FlowLayout {}", "GridLayout { rows: -2; }", "OverLayout {}"}) {
        EXPECT_TRUE(as<std::shared_ptr<Layout>>(sheet.value(layout))) << layout;
    }
}

// Calls the static settings reader directly on property maps, without going through the parser.
TEST(StyleSheetObjectFactory, TextRendererDecorationDefaults) {
    auto settings = [](const PropertyMap& p) {
        return StyleSheetObjectFactory::readTextRendererSettings(p);
    };
    const TextRendererSettings plain = settings({});
    EXPECT_EQ(plain, TextRendererSettings{});
    EXPECT_EQ(plain.height, 16);
    EXPECT_EQ(plain.weight, 400);
    EXPECT_EQ(plain.face, "sans-serif");
    EXPECT_EQ(plain.bodyColor, 0xff000000u);
    EXPECT_EQ(plain.decorColor, 0u);

    // Decoration mode 2 turns on blur with width, height and scale of 2 and no shift; the default
    // scale works out as (2*2+1)*(2*2+1)/10 = 25/10 = 2.
    TextRendererSettings glow = settings({{"decoration-mode", LayoutProperty::number(2)}});
    EXPECT_EQ(glow.decorBlurWidth, 2);
    EXPECT_EQ(glow.decorBlurHeight, 2);
    EXPECT_EQ(glow.decorBlurScale, 2);
    EXPECT_EQ(glow.decorShiftX, 0);
    EXPECT_EQ(glow.decorColor, 0u);
    glow = settings({{"decoration-mode", LayoutProperty::number(2)},
                     {"decor-blur-width", LayoutProperty::number(4)}});
    // With width 4 and the default height 2 this gives 9*5/10 = 4 by integer division.
    EXPECT_EQ(glow.decorBlurScale, 4) << "(2*4+1)*(2*2+1)/10";

    // Mode 1 shifts by 2,2 without blur. A plain number for color becomes the body colour, but a
    // pixel length for decor-color is ignored and leaves 0.
    const TextRendererSettings shadow = settings({{"decoration-mode", LayoutProperty::number(1)},
                                                  {"color", LayoutProperty::number(0x7f00ff00)},
                                                  {"decor-color", LayoutProperty::pixels(5)}});
    EXPECT_EQ(shadow.decorShiftX, 2);
    EXPECT_EQ(shadow.decorShiftY, 2);
    EXPECT_EQ(shadow.decorBlurWidth, 0);
    EXPECT_EQ(shadow.bodyColor, 0x7f00ff00u);
    EXPECT_EQ(shadow.decorColor, 0u) << "a length is no colour";

    // height accepts a pixel length, weight rejects one and keeps 400, and italic 3 counts as
    // true. The face bytes are passed through and only checked to be non-empty.
    const TextRendererSettings written =
        settings({{"height", LayoutProperty::pixels(14)},
                  {"weight", LayoutProperty::pixels(700)},
                  {"italic", LayoutProperty::number(3)},
                  {"face", std::string("\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e")}});
    EXPECT_EQ(written.height, 14);
    EXPECT_EQ(written.weight, 400) << "weight is a plain number";
    EXPECT_TRUE(written.italic);
    EXPECT_FALSE(written.face.empty());

    Sheet sheet;
    auto renderer =
        as<std::shared_ptr<TextRenderer>>(sheet.value("TextRenderer { height: 14px; }"));
    ASSERT_TRUE(renderer);
    // Built through the factory, the renderer keeps the default face when only height is given.
    EXPECT_EQ(renderer->getFontSpec().face, "sans-serif");
}

} // namespace
