/*
 * Builds style sheet objects by type name: the constructor fills a table of creator functions, and
 * createObject looks the name up and lets that creator read its PropertyMap and store the result
 * in a std::any. Properties are std::any values holding a LayoutProperty, a string, an Insets or a
 * shared pointer. The get*Property helpers return the caller's fallback when a name is missing or
 * holds another type or kind, which lets the creators chain defaults from specific names back to
 * general ones. Layouts and shapes are stored as shared_ptr to Layout and Shape, slider views as
 * SliderViewBase, and the remaining views and the renderer as their own type, so readers must
 * any_cast to exactly that type.
 */
#include "ui/stylesheet/stylesheetobjectfactory.h"

#include "platform/text/codepage.h"
#include "ui/stylesheet/layouts.h"
#include "ui/stylesheet/shapes.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/stylesheet/views.h"
#include "ui/widgets/uiimages.h"

#include <array>

namespace kelp::rux {

namespace {

using PropertyMap = StyleSheetObjectFactory::PropertyMap;
using F = StyleSheetObjectFactory;

constexpr uint32_t kOpaqueBlack = 0xff000000u;

// Null when the name is missing or holds something other than a LayoutProperty; the pointer form
// of any_cast returns null instead of throwing.
const LayoutProperty* findLayoutProperty(const std::string& name, const PropertyMap& properties) {
    auto it = properties.find(name);
    return it == properties.end() ? nullptr : std::any_cast<LayoutProperty>(&it->second);
}

template <class T>
std::shared_ptr<T> findShared(const std::string& name, const PropertyMap& properties,
                              std::shared_ptr<T> fallback) {
    auto it = properties.find(name);
    if (it != properties.end()) {
        // Only an exact shared_ptr<T> matches: a pointer to a derived type stored under the name
        // does not convert through std::any, so the fallback is returned.
        if (const auto* value = std::any_cast<std::shared_ptr<T>>(&it->second)) {
            return *value;
        }
    }
    return fallback;
}

// The eight colours of the bordered shapes: "color" to "color-body" with their default chain.
BorderColors readBorderColors(const PropertyMap& p) {
    // Each side uses its own name, else color-lt (left and top) or color-rb (right and bottom),
    // else color, else opaque black; the body falls straight back to color. Example: color red
    // with color-rb blue gives red left, top and body, and blue right and bottom.
    const uint32_t color = F::getColorProperty("color", p, kOpaqueBlack);
    const uint32_t lt = F::getColorProperty("color-lt", p, color);
    const uint32_t rb = F::getColorProperty("color-rb", p, color);
    BorderColors c;
    c.left = F::getColorProperty("color-left", p, lt);
    c.top = F::getColorProperty("color-top", p, lt);
    c.right = F::getColorProperty("color-right", p, rb);
    c.bottom = F::getColorProperty("color-bottom", p, rb);
    c.body = F::getColorProperty("color-body", p, color);
    return c;
}

// The five border widths: "border-width" and its four sides, as left, top, right, bottom.
Insets readBorderWidths(const PropertyMap& p) {
    // Each side falls back to border-width, and border-width falls back to 1.
    const int32_t width = F::getLengthProperty("border-width", p, 1);
    Insets b;
    b.left = F::getLengthProperty("border-left-width", p, width);
    b.top = F::getLengthProperty("border-top-width", p, width);
    b.right = F::getLengthProperty("border-right-width", p, width);
    b.bottom = F::getLengthProperty("border-bottom-width", p, width);
    return b;
}

bool createFlowLayout(F&, const PropertyMap& p, std::any& out) {
    const int32_t gapCol = F::getLengthProperty("gap-col", p, 5);
    const int32_t gapLine = F::getLengthProperty("gap-line", p, 10);
    const int32_t dir = F::getNumberProperty("flow-dir", p, 0);
    const int32_t alignCol = F::getNumberProperty("align-col", p, 0);
    const int32_t alignLine = F::getNumberProperty("align-line", p, 0);
    const bool singleLine = F::getFlagProperty("single-line", p, true);
    // The layout is stored as shared_ptr<Layout>, so readers of the property cast to the base
    // type.
    out = std::shared_ptr<Layout>(
        std::make_shared<FlowLayout>(gapCol, gapLine, dir, alignCol, alignLine, singleLine));
    return true;
}

bool createGridLayout(F&, const PropertyMap& p, std::any& out) {
    // Rows and cols default to 0 and are passed to GridLayout as they are read.
    const int32_t rows = F::getNumberProperty("rows", p, 0);
    const int32_t cols = F::getNumberProperty("cols", p, 0);
    const int32_t gapRow = F::getLengthProperty("gap-row", p, 10);
    const int32_t gapCol = F::getLengthProperty("gap-col", p, 5);
    const bool vertical = F::getFlagProperty("vertical", p, false);
    const int32_t alignHor = F::getNumberProperty("align-hor", p, 0);
    const int32_t alignVer = F::getNumberProperty("align-ver", p, 0);
    out = std::shared_ptr<Layout>(
        std::make_shared<GridLayout>(rows, cols, gapRow, gapCol, vertical, alignHor, alignVer));
    return true;
}

bool createOverLayout(F&, const PropertyMap& p, std::any& out) {
    const int32_t alignHor = F::getNumberProperty("align-hor", p, 0);
    const int32_t alignVer = F::getNumberProperty("align-ver", p, 0);
    out = std::shared_ptr<Layout>(std::make_shared<OverLayout>(alignHor, alignVer));
    return true;
}

bool createSingleImageShape(F& factory, const PropertyMap& p, std::any& out) {
    const int32_t image = factory.getImageIdProperty("image", p);
    // Only the two image shapes can fail: without an image no shape is made and out is left
    // untouched.
    if (image == kNoImage) {
        return false;
    }
    // The inset defaults to zero on every side and threshold-opacity to 0.
    const Insets inset = F::getInsetsProperty("inset", p, Insets{});
    const int32_t threshold = F::getNumberProperty("threshold-opacity", p, 0);
    out = std::shared_ptr<Shape>(std::make_shared<SingleImageShape>(image, inset, threshold));
    return true;
}

bool createTiledImageShape(F& factory, const PropertyMap& p, std::any& out) {
    // The names follow Piece order, so ids[i] matches TiledImageShape's piece index i. A single
    // missing piece fails the whole shape.
    static const char* const kNames[TiledImageShape::kPieceCount] = {
        "image-lt", "image-rt", "image-lb", "image-rb", "image-t",
        "image-l",  "image-r",  "image-b",  "image-c"};
    std::array<int32_t, TiledImageShape::kPieceCount> ids{};
    for (int i = 0; i < TiledImageShape::kPieceCount; ++i) {
        ids[i] = factory.getImageIdProperty(kNames[i], p);
        if (ids[i] == kNoImage) {
            return false;
        }
    }
    const Insets inset = F::getInsetsProperty("inset", p, Insets{});
    const int32_t threshold = F::getNumberProperty("threshold-opacity", p, 0);
    out = std::shared_ptr<Shape>(std::make_shared<TiledImageShape>(ids, inset, threshold));
    return true;
}

bool createFilledRectShape(F&, const PropertyMap& p, std::any& out) {
    const BorderColors colors = readBorderColors(p);
    const Insets borders = readBorderWidths(p);
    // The inset defaults to the border widths, so content sits inside the borders; inset-left and
    // the other sides can still override them one by one.
    const Insets inset = F::getInsetsProperty("inset", p, borders);
    out = std::shared_ptr<Shape>(std::make_shared<FilledRectShape>(colors, inset, borders));
    return true;
}

bool createRoundRectShape(F&, const PropertyMap& p, std::any& out) {
    const BorderColors colors = readBorderColors(p);
    // Only border-width is read here, not the per-side widths; the inset defaults to that width on
    // all four sides.
    const int32_t width = F::getLengthProperty("border-width", p, 1);
    const int32_t radius = F::getLengthProperty("border-radius", p, 2);
    const Insets inset = F::getInsetsProperty("inset", p, Insets{width, width, width, width});
    out = std::shared_ptr<Shape>(std::make_shared<RoundRectShape>(colors, inset, width, radius));
    return true;
}

bool createCheckedRectShape(F&, const PropertyMap& p, std::any& out) {
    const BorderColors colors = readBorderColors(p);
    // The check colour falls back to color, then to opaque black.
    const uint32_t check =
        F::getColorProperty("color-check", p, F::getColorProperty("color", p, kOpaqueBlack));
    // Box size and margin default to 0, and CheckedRectShape draws no check mark for a box of size
    // 0.
    const int32_t boxSize = F::getLengthProperty("box-size", p, 0);
    const int32_t boxMargin = F::getLengthProperty("box-margin", p, 0);
    const Insets inset = F::getInsetsProperty("inset", p, Insets{});
    out = std::shared_ptr<Shape>(
        std::make_shared<CheckedRectShape>(colors, check, boxSize, boxMargin, inset));
    return true;
}

bool createDoubleCircleShape(F&, const PropertyMap& p, std::any& out) {
    DoubleCircleShape::Colors colors;
    // The four circle colours each default to opaque black on their own; none of them falls back
    // to color.
    colors.outerLine = F::getColorProperty("color-outer-line", p, kOpaqueBlack);
    colors.outerFill = F::getColorProperty("color-outer-fill", p, kOpaqueBlack);
    colors.innerLine = F::getColorProperty("color-inner-line", p, kOpaqueBlack);
    colors.innerFill = F::getColorProperty("color-inner-fill", p, kOpaqueBlack);
    const int32_t outer = F::getLengthProperty("outer-radius", p, 8);
    const int32_t inner = F::getLengthProperty("inner-radius", p, 4);
    const int32_t margin = F::getLengthProperty("circle-margin", p, 4);
    const Insets inset = F::getInsetsProperty("inset", p, Insets{});
    out = std::shared_ptr<Shape>(
        std::make_shared<DoubleCircleShape>(colors, outer, inner, margin, inset));
    return true;
}

bool createTriangleInFilledRectShape(F&, const PropertyMap& p, std::any& out) {
    const BorderColors colors = readBorderColors(p);
    const uint32_t triangle =
        F::getColorProperty("color-triangle", p, F::getColorProperty("color", p, kOpaqueBlack));
    const Insets borders = readBorderWidths(p);
    const int32_t margin = F::getLengthProperty("triangle-margin", p, 1);
    const int32_t width = F::getLengthProperty("triangle-width", p, 12);
    const int32_t height = F::getLengthProperty("triangle-height", p, 12);
    // triangle-dir is passed on as read; a value outside the shape's Direction range only leaves
    // the triangle out when painting.
    const int32_t dir = F::getNumberProperty("triangle-dir", p, 0);
    const Insets inset = F::getInsetsProperty("inset", p, borders);
    out = std::shared_ptr<Shape>(std::make_shared<TriangleInFilledRectShape>(
        colors, inset, borders, triangle, margin, width, height, dir));
    return true;
}

// Indices of the button states.
enum { kNormal, kHovered, kPreshov, kSelected, kSelhov, kSelpreshov, kDisabled };

// Builds names of the form prefix-name from kButtonStateNames, indexed by the state values above.
std::string stateName(const char* prefix, int state) {
    return std::string(prefix) + "-" + kButtonStateNames[state];
}

bool createButtonView(F&, const PropertyMap& p, std::any& out) {
    auto view = std::make_shared<ButtonView>();
    // Each state uses its own shape name, else shape, else null. kSelpreshov falls back to
    // kPreshov's result instead of shape, so a shape set for kPreshov covers it too.
    const std::shared_ptr<Shape> shape = F::getShapeProperty("shape", p, nullptr);
    std::array<std::shared_ptr<Shape>, ButtonView::kStateCount> shapes;
    for (int s : {kNormal, kHovered, kPreshov, kSelected, kSelhov}) {
        shapes[s] = F::getShapeProperty(stateName("shape", s), p, shape);
    }
    shapes[kSelpreshov] = F::getShapeProperty(stateName("shape", kSelpreshov), p, shapes[kPreshov]);
    shapes[kDisabled] = F::getShapeProperty(stateName("shape", kDisabled), p, shape);

    // Text colours follow the same chain as the shapes, with opaque black as the base default.
    const uint32_t color = F::getColorProperty("text-color", p, kOpaqueBlack);
    for (int s : {kNormal, kHovered, kPreshov, kSelected, kSelhov}) {
        view->textColor[s] = F::getColorProperty(stateName("text-color", s), p, color);
    }
    view->textColor[kSelpreshov] =
        F::getColorProperty(stateName("text-color", kSelpreshov), p, view->textColor[kPreshov]);
    view->textColor[kDisabled] = F::getColorProperty(stateName("text-color", kDisabled), p, color);

    // The text offsets: "-down" moves the label in the pressed and selected states.
    auto readOffsets = [&](const char* prefix, std::array<int32_t, ButtonView::kStateCount>& out) {
        // kNormal, kHovered and kDisabled fall back to the base value; kPreshov, kSelected and
        // kSelhov fall back to prefix-down, which itself defaults to the base; kSelpreshov falls
        // back to kPreshov's result. Example: text-left 2 and text-left-down 3 give 3 for those
        // four states and 2 for the rest.
        const int32_t base = F::getLengthProperty(prefix, p, 0);
        const int32_t down = F::getLengthProperty(std::string(prefix) + "-down", p, base);
        out[kNormal] = F::getLengthProperty(stateName(prefix, kNormal), p, base);
        out[kHovered] = F::getLengthProperty(stateName(prefix, kHovered), p, base);
        for (int s : {kPreshov, kSelected, kSelhov}) {
            out[s] = F::getLengthProperty(stateName(prefix, s), p, down);
        }
        out[kSelpreshov] = F::getLengthProperty(stateName(prefix, kSelpreshov), p, out[kPreshov]);
        out[kDisabled] = F::getLengthProperty(stateName(prefix, kDisabled), p, base);
    };
    readOffsets("text-left", view->textLeft);
    readOffsets("text-top", view->textTop);

    const std::shared_ptr<TextRenderer> renderer =
        F::getTextRendererProperty("text-renderer", p, nullptr);
    view->textAlignHorizontal = F::getNumberProperty("text-align-hor", p, 0);
    view->textAlignVertical = F::getNumberProperty("text-align-ver", p, 1);
    // The shapes are installed through setShape for every one of the kStateCount states once all
    // of them have been read, and the renderer through setTextRenderer.
    for (int s = 0; s < ButtonView::kStateCount; ++s) {
        view->setShape(s, shapes[s]);
    }
    view->setTextRenderer(renderer);
    out = view;
    return true;
}

bool createEditBoxView(F&, const PropertyMap& p, std::any& out) {
    auto view = std::make_shared<EditBoxView>();
    const std::shared_ptr<Shape> shape = F::getShapeProperty("shape", p, nullptr);
    // Each state's shape and text colour fall back to the shared shape or text-color.
    view->shapeNormal = F::getShapeProperty("shape-normal", p, shape);
    view->shapeFocused = F::getShapeProperty("shape-focused", p, shape);
    view->shapeDisabled = F::getShapeProperty("shape-disabled", p, shape);
    const uint32_t color = F::getColorProperty("text-color", p, kOpaqueBlack);
    view->textColorNormal = F::getColorProperty("text-color-normal", p, color);
    view->textColorFocused = F::getColorProperty("text-color-focused", p, color);
    view->textColorDisabled = F::getColorProperty("text-color-disabled", p, color);
    view->textRenderer = F::getTextRendererProperty("text-renderer", p, nullptr);
    view->caretWidth = F::getLengthProperty("caret-width", p, 3);
    // caret-height defaults to -1, and the value is stored as it is for EditBoxView to use.
    view->caretHeight = F::getLengthProperty("caret-height", p, -1);
    out = view;
    return true;
}

bool createFrameView(F&, const PropertyMap& p, std::any& out) {
    auto view = std::make_shared<FrameView>();
    view->clientShape = F::getShapeProperty("client-shape", p, nullptr);
    out = view;
    return true;
}

bool createScrollTrackView(F&, const PropertyMap& p, std::any& out) {
    auto view = std::make_shared<ScrollTrackView>();
    view->vertical = F::getFlagProperty("vertical", p, false);
    view->inverted = F::getFlagProperty("inverted", p, false);
    view->thumbMinLength = F::getLengthProperty("thumb-min-length", p, 8);
    view->thumbButtonView = F::getButtonViewProperty("thumb-button-view", p, nullptr);
    view->trackShape = F::getShapeProperty("track-shape", p, nullptr);
    // Stored as shared_ptr<SliderViewBase>, the same type SliderView is stored as, so readers of
    // either cast to that base.
    out = std::shared_ptr<SliderViewBase>(view);
    return true;
}

bool createSliderView(F&, const PropertyMap& p, std::any& out) {
    auto view = std::make_shared<SliderView>();
    view->vertical = F::getFlagProperty("vertical", p, false);
    view->inverted = F::getFlagProperty("inverted", p, false);
    view->thumbWidth = F::getLengthProperty("thumb-width", p, 17);
    view->thumbHeight = F::getLengthProperty("thumb-height", p, 17);
    view->thumbCenterX = F::getLengthProperty("thumb-center-x", p, 8);
    view->thumbCenterY = F::getLengthProperty("thumb-center-y", p, 8);
    view->thumbButtonView = F::getButtonViewProperty("thumb-button-view", p, nullptr);
    view->trackLength = F::getLengthProperty("track-length", p, 100);
    view->trackWidth = F::getLengthProperty("track-width", p, 5);
    view->trackShape = F::getShapeProperty("track-shape", p, nullptr);
    out = std::shared_ptr<SliderViewBase>(view);
    return true;
}

bool createTextRenderer(F&, const PropertyMap& p, std::any& out) {
    // The settings are read first and then passed by position, so their order must match
    // TextRenderer's constructor; the colours are set afterwards through their setters.
    const TextRendererSettings t = F::readTextRendererSettings(p);
    auto renderer = std::make_shared<TextRenderer>(
        t.face, t.width, t.height, t.weight, t.italic, t.monospace, t.strikeout, t.underline,
        t.bodyShiftX, t.bodyShiftY, t.bodyBlurWidth, t.bodyBlurHeight, t.bodyBlurScale,
        t.decorShiftX, t.decorShiftY, t.decorBlurWidth, t.decorBlurHeight, t.decorBlurScale);
    renderer->setColor(t.bodyColor);
    renderer->setShadowColor(t.decorColor);
    out = renderer;
    return true;
}

bool createInsets(F&, const PropertyMap& p, std::any& out) {
    // Each of b, r, t and l falls back to size, which defaults to 0.
    const int32_t size = F::getLengthProperty("size", p, 0);
    Insets insets;
    insets.bottom = F::getLengthProperty("b", p, size);
    insets.right = F::getLengthProperty("r", p, size);
    insets.top = F::getLengthProperty("t", p, size);
    insets.left = F::getLengthProperty("l", p, size);
    out = insets;
    return true;
}

bool createImageId(F& factory, const PropertyMap& p, std::any& out) {
    // Stores kNoImage when name is missing or cannot be read as an image, and still reports
    // success.
    out = factory.getImageIdProperty("name", p);
    return true;
}

} // namespace

StyleSheetObjectFactory::StyleSheetObjectFactory() {
    // Type names mapped to creators; a name missing from this table makes createObject return
    // false.
    creators_ = {
        {"FlowLayout", createFlowLayout},
        {"GridLayout", createGridLayout},
        {"OverLayout", createOverLayout},
        {"SingleImageShape", createSingleImageShape},
        {"TiledImageShape", createTiledImageShape},
        {"FilledRectShape", createFilledRectShape},
        {"RoundRectShape", createRoundRectShape},
        {"CheckedRectShape", createCheckedRectShape},
        {"DoubleCircleShape", createDoubleCircleShape},
        {"TriangleInFilledRectShape", createTriangleInFilledRectShape},
        {"ButtonView", createButtonView},
        {"EditBoxView", createEditBoxView},
        {"FrameView", createFrameView},
        {"ScrollTrackView", createScrollTrackView},
        {"SliderView", createSliderView},
        {"TextRenderer", createTextRenderer},
        {"Insets", createInsets},
        {"ImageId", createImageId},
    };
}

bool StyleSheetObjectFactory::createObject(const std::string& typeName,
                                           const PropertyMap& properties, std::any& out) {
    // An unknown type returns false and leaves out untouched; otherwise the creator's own result
    // is returned.
    auto it = creators_.find(typeName);
    if (it == creators_.end()) {
        return false;
    }
    return it->second(*this, properties, out);
}

TextRendererSettings StyleSheetObjectFactory::readTextRendererSettings(const PropertyMap& p) {
    TextRendererSettings t;
    t.height = getLengthProperty("height", p, 16);
    t.width = getLengthProperty("width", p, 0);
    t.weight = getNumberProperty("weight", p, 400);
    t.italic = getFlagProperty("italic", p, false);
    t.monospace = getFlagProperty("monospace", p, false);
    t.underline = getFlagProperty("underline", p, false);
    t.strikeout = getFlagProperty("strikeout", p, false);
    // face is passed through decodeStringToAcp with the Shift JIS code page and defaults to
    // sans-serif.
    t.face = kelp::decodeStringToAcp(getStringProperty("face", p, "sans-serif"),
                                     kelp::kCodePageShiftJis);
    // The mode only chooses the decoration's defaults: 1 a shadow, 2 a glow.
    const int32_t mode = getNumberProperty("decoration-mode", p, 0);
    t.bodyShiftX = getNumberProperty("body-shift-x", p, 0);
    t.bodyShiftY = getNumberProperty("body-shift-y", p, 0);
    t.bodyBlurWidth = getNumberProperty("body-blur-width", p, 0);
    t.bodyBlurHeight = getNumberProperty("body-blur-height", p, 0);
    t.bodyBlurScale = getNumberProperty("body-blur-scale", p, 1);
    // Mode 1 defaults the decoration shift to 2 in each direction and mode 2 defaults the blur to
    // 2; explicit properties override either one.
    const int32_t shift = mode == 1 ? 2 : 0;
    t.decorShiftX = getNumberProperty("decor-shift-x", p, shift);
    t.decorShiftY = getNumberProperty("decor-shift-y", p, shift);
    const int32_t blur = mode == 2 ? 2 : 0;
    t.decorBlurWidth = getNumberProperty("decor-blur-width", p, blur);
    t.decorBlurHeight = getNumberProperty("decor-blur-height", p, blur);
    int32_t scale = 1;
    // A glow's scale defaults to the blur area over 10: blur 2 by 2 gives (5*5)/10 = 2. It uses
    // the blur sizes after they are read, overrides included, so it has to follow them.
    if (mode == 2) {
        const int64_t area =
            (2 * int64_t{t.decorBlurWidth} + 1) * (2 * int64_t{t.decorBlurHeight} + 1);
        scale = clampedSum(area / 10);
    }
    t.decorBlurScale = getNumberProperty("decor-blur-scale", p, scale);
    const uint32_t color = getColorProperty("color", p, kOpaqueBlack);
    t.bodyColor = getColorProperty("body-color", p, color);
    // The decoration colour defaults to 0 instead of falling back to color.
    t.decorColor = getColorProperty("decor-color", p, 0);
    return t;
}

int32_t StyleSheetObjectFactory::getNumberProperty(const std::string& name,
                                                   const PropertyMap& properties,
                                                   int32_t fallback) {
    const LayoutProperty* value = findLayoutProperty(name, properties);
    // Only a number-kind value counts; any other kind gives the fallback.
    return value && value->kind == LayoutProperty::kNumber ? value->value : fallback;
}

bool StyleSheetObjectFactory::getFlagProperty(const std::string& name,
                                              const PropertyMap& properties, bool fallback) {
    // Flags are numbers: any nonzero value is true and 0 is false, with the fallback passed in as
    // 1 or 0.
    return getNumberProperty(name, properties, fallback ? 1 : 0) != 0;
}

int32_t StyleSheetObjectFactory::getLengthProperty(const std::string& name,
                                                   const PropertyMap& properties,
                                                   int32_t fallback) {
    const LayoutProperty* value = findLayoutProperty(name, properties);
    // Both pixel-kind and number-kind values are accepted and give their value unchanged.
    if (value &&
        (value->kind == LayoutProperty::kPixels || value->kind == LayoutProperty::kNumber)) {
        return value->value;
    }
    return fallback;
}

uint32_t StyleSheetObjectFactory::getColorProperty(const std::string& name,
                                                   const PropertyMap& properties,
                                                   uint32_t fallback) {
    const LayoutProperty* value = findLayoutProperty(name, properties);
    // The number's bits are reinterpreted as unsigned, so a negative int32 keeps its top byte as
    // the alpha.
    return value && value->kind == LayoutProperty::kNumber ? static_cast<uint32_t>(value->value)
                                                           : fallback;
}

std::string StyleSheetObjectFactory::getStringProperty(const std::string& name,
                                                       const PropertyMap& properties,
                                                       const std::string& fallback) {
    auto it = properties.find(name);
    if (it != properties.end()) {
        // Only a std::string matches; a LayoutProperty under the name gives the fallback.
        if (const auto* value = std::any_cast<std::string>(&it->second)) {
            return *value;
        }
    }
    return fallback;
}

std::shared_ptr<Shape> StyleSheetObjectFactory::getShapeProperty(const std::string& name,
                                                                 const PropertyMap& properties,
                                                                 std::shared_ptr<Shape> fallback) {
    return findShared<Shape>(name, properties, std::move(fallback));
}

std::shared_ptr<ButtonView> StyleSheetObjectFactory::getButtonViewProperty(
    const std::string& name, const PropertyMap& properties, std::shared_ptr<ButtonView> fallback) {
    return findShared<ButtonView>(name, properties, std::move(fallback));
}

std::shared_ptr<TextRenderer>
StyleSheetObjectFactory::getTextRendererProperty(const std::string& name,
                                                 const PropertyMap& properties,
                                                 std::shared_ptr<TextRenderer> fallback) {
    return findShared<TextRenderer>(name, properties, std::move(fallback));
}

Insets StyleSheetObjectFactory::getInsetsProperty(const std::string& name,
                                                  const PropertyMap& properties, Insets fallback) {
    // A whole Insets stored under the name wins. Otherwise each side is read from name-left,
    // name-top, name-right and name-bottom, with the matching side of the fallback. Example: inset
    // with only inset-top 4 and fallback borders of 1 gives 1, 4, 1, 1.
    auto it = properties.find(name);
    if (it != properties.end()) {
        if (const auto* value = std::any_cast<Insets>(&it->second)) {
            return *value;
        }
    }
    Insets insets;
    insets.left = getLengthProperty(name + "-left", properties, fallback.left);
    insets.top = getLengthProperty(name + "-top", properties, fallback.top);
    insets.right = getLengthProperty(name + "-right", properties, fallback.right);
    insets.bottom = getLengthProperty(name + "-bottom", properties, fallback.bottom);
    return insets;
}

int32_t StyleSheetObjectFactory::getImageIdProperty(const std::string& name,
                                                    const PropertyMap& properties) const {
    // A missing name gives kNoImage. Text is mapped by translator_, or gives kNoImage when there
    // is none; a number-kind value is used as the id directly; anything else gives kNoImage.
    auto it = properties.find(name);
    if (it == properties.end()) {
        return kNoImage;
    }
    if (const auto* text = std::any_cast<std::string>(&it->second)) {
        return translator_ ? translator_->translate(*text) : kNoImage;
    }
    if (const auto* value = std::any_cast<LayoutProperty>(&it->second)) {
        if (value->kind == LayoutProperty::kNumber) {
            return value->value;
        }
    }
    return kNoImage;
}

} // namespace kelp::rux
