/*
 * Implements a text label layer, its factory and the commands that drive it. Setters record each
 * property in a field and pass it to the text box, which only marks the text for layout. Nothing
 * is shown until refreshImage, which applyAttributes and the style and align commands call last.
 * Saving writes every property in a fixed order, and load reads them back in that order before it
 * applies any of them. Font faces are stored as requested and resolved through the virtual font
 * table, so onChange can apply them again when the table changes.
 */
#include "layers/textlayer.h"

#include "enginecore/virtualfontnametable.h"
#include "layers/imageresource.h"
#include "layers/layermanager.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "platform/text/log.h"
#include "scenario/streamwriters.h"
#include "screen/rectops.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace nov {

namespace {

constexpr char kRecordTag[4] = {'T', 'x', 'L', 'y'};
constexpr std::uint32_t kRecordVersion = 256;
// Caps each string that load reads at 1,048,576 bytes.
constexpr std::uint32_t kMaxString = 1u << 20;

// Reinterprets the unsigned read as signed, so 0xFFFFFFFF comes back as -1.
std::int32_t readI32(kelp::io::InputStream& in) {
    return static_cast<std::int32_t>(kelp::io::readU32(in));
}

// The field order here must match readPass exactly.
void writePass(kelp::io::OutputStream& out, const TextLayer::Pass& p) {
    for (std::int32_t v :
         {p.colour, p.expansionX, p.expansionY, p.strength, p.offsetX, p.offsetY}) {
        writeI32(out, v);
    }
}

TextLayer::Pass readPass(kelp::io::InputStream& in) {
    TextLayer::Pass p;
    p.colour = readI32(in);
    p.expansionX = readI32(in);
    p.expansionY = readI32(in);
    p.strength = readI32(in);
    p.offsetX = readI32(in);
    p.offsetY = readI32(in);
    return p;
}

// Compares the raw bytes of the two passes. Load uses it to skip setting a pass that already
// matches.
bool samePass(const TextLayer::Pass& a, const TextLayer::Pass& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TextLayer::TextLayer(const QelReader* reader, Camera3DManager* cameras,
                     std::shared_ptr<VirtualFontNameTable> fonts)
    : ImageLayerBase(reader, cameras), fonts_(std::move(fonts)) {
    setMouseEnabled(true);
    setMouseTransparent(false);
    // The layer listens to the font table so that onChange can re-resolve the face. The destructor
    // removes it again.
    if (fonts_) {
        fonts_->addListener(this);
    }
}

TextLayer::~TextLayer() {
    if (fonts_) {
        fonts_->removeListener(this);
    }
}

const LayerAttributeInfo* TextLayer::getAttributeInfo(std::int32_t id) const {
    return commonAttributeInfo(id);
}

const kelp::image::FontSpec& TextLayer::fontSpec() const {
    // The const_cast only reaches the renderer's accessor; the spec is returned read-only.
    return const_cast<kelp::imagecompo::TextBoxImage&>(textBox_).renderer().getFontSpec();
}

double TextLayer::getAttribute(std::int32_t id) {
    if (id == attr::kImage) {
        // A value set but not yet applied is returned, so a read straight after setAttribute sees
        // the new value.
        return backgroundPending_ ? pendingBackground_ : static_cast<double>(backgroundIndex_);
    }
    return ImageLayerBase::getAttribute(id);
}

void TextLayer::setAttribute(std::int32_t id, double value) {
    if (id == attr::kImage) {
        pendingBackground_ = value;
        backgroundPending_ = true;
        return;
    }
    ImageLayerBase::setAttribute(id, value);
}

void TextLayer::applyAttributes() {
    if (backgroundPending_) {
        // The background image is loaded only here, from the floored pending value, not in
        // setAttribute.
        setBackgroundImageIndex(attributeFloor(pendingBackground_));
    }
    // This runs on every apply, even with no background pending, so text changes marked by the
    // setters get shown.
    refreshImage();
    backgroundPending_ = false;
    ImageLayerBase::applyAttributes();
}

void TextLayer::setFont(const std::string& face, std::int32_t size, std::int32_t width,
                        std::int32_t weight, bool italic, bool fixedPitch, bool vertical) {
    // The unmapped name is kept, so a later change of the font table can map it again.
    requestedFace_ = face;
    const std::string mapped = fonts_ ? fonts_->resolve(face) : face;
    kelp::image::TextRasterizer& renderer = textBox_.renderer();
    const kelp::image::FontSpec previous = renderer.getFontSpec();
    // For example, size 5000 becomes 1024 and -2000 becomes -1024; width is limited to 0 through
    // 1024.
    const std::int32_t limitedSize = std::clamp(size, -kMaxFontSize, kMaxFontSize);
    const std::int32_t limitedWidth = std::clamp(width, 0, kMaxFontSize);
    if (!renderer.setFont(mapped, limitedSize, limitedWidth, weight, italic ? 1 : 0,
                          fixedPitch ? 1 : 0, vertical ? 1 : 0)) {
        // When the renderer rejects the font, the previous spec is put back, so the layer keeps a
        // usable font.
        renderer.setFontSpec(previous);
    }
    // The vertical flag may have changed, and it decides how the alignment values map onto block
    // and line alignment.
    applyAlignment();
    textBox_.setText(text_);
}

void TextLayer::setBackgroundImageIndex(std::int32_t index) {
    backgroundIndex_ = index;
    textBox_.setBackgroundImage(getImageResource(scenario(), index));
}

void TextLayer::refreshImage() {
    // redraw is called only when update reports no change. If neither reports a change, the image
    // and matrix are left as they are.
    if (!textBox_.update() && !textBox_.redraw()) {
        return;
    }
    setSourceImage(textBox_.getImage());
    refreshImageAndMatrix();
}

void TextLayer::setText(std::string text) {
    text_ = std::move(text);
    textBox_.setText(text_);
}

void TextLayer::setBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    Rect box{x, y, width, height};
    // For example, 10000 by 8000 is 80,000,000 pixels, which exceeds 16384 × 4096 = 67,108,864, so
    // the box becomes 0 by 0 at the same corner. Negative sides count as 0 in the area, and the
    // product is taken in 64 bits.
    if (width > kMaxBoxSide || height > kMaxBoxSide ||
        static_cast<std::int64_t>(std::max(width, 0)) * std::max(height, 0) > kMaxBoxPixels) {
        kelp::core::log(3, "Text layer box %dx%d is too large; it is left empty.",
                        static_cast<int>(width), static_cast<int>(height));
        box = Rect{x, y, 0, 0};
    }
    boxRect_ = box;
    textBox_.setBoxRect(boxRect_);
}

void TextLayer::setUnderline(bool on) {
    underline_ = on;
    textBox_.renderer().setUnderline(on);
    textBox_.setText(text_);
}

void TextLayer::setStrikeout(bool on) {
    strikeout_ = on;
    textBox_.renderer().setStrikeout(on);
    textBox_.setText(text_);
}

void TextLayer::setMainPass(const Pass& p) {
    main_ = p;
    auto& r = textBox_.renderer();
    // The colour's top byte is alpha, as withAlpha in cmdStyle shows.
    r.setColor(static_cast<kelp::image::Argb>(p.colour));
    r.setExpansion(p.expansionX, p.expansionY, p.strength);
    r.setOffset(p.offsetX, p.offsetY);
    textBox_.setText(text_);
}

void TextLayer::setShadowPass(const Pass& p) {
    shadow_ = p;
    auto& r = textBox_.renderer();
    r.setShadowColor(static_cast<kelp::image::Argb>(p.colour));
    r.setShadowExpansion(p.expansionX, p.expansionY, p.strength);
    r.setShadowOffset(p.offsetX, p.offsetY);
    textBox_.setText(text_);
}

void TextLayer::setLineSpacing(std::int32_t pixels) {
    // An unchanged value skips the relayout.
    if (pixels != lineSpacing_) {
        lineSpacing_ = pixels;
        textBox_.renderer().setLineSpacing(pixels);
        textBox_.setText(text_);
    }
}

void TextLayer::setCharSpacing(std::int32_t pixels) {
    if (pixels != charSpacing_) {
        charSpacing_ = pixels;
        textBox_.renderer().setCharSpacing(pixels);
        textBox_.setText(text_);
    }
}

void TextLayer::setAlignment(std::int32_t horizontal, std::int32_t vertical) {
    if (horizontal != horizontal_ || vertical != vertical_) {
        horizontal_ = horizontal;
        vertical_ = vertical;
        applyAlignment();
        textBox_.setText(text_);
    }
}

void TextLayer::applyAlignment() {
    // In vertical text the horizontal value is mirrored: 0 becomes 2, 2 becomes 0 and 3 becomes
    // -1. The subtraction is done in 64 bits because a loaded value such as INT32_MIN would
    // overflow 32 bits.
    if (fontSpec().vertical()) {
        // Counted from the other side; a saved value far out of range saturates.
        textBox_.setBlockAlign(kelp::imagecompo::saturate32(2 - std::int64_t{horizontal_}));
        textBox_.setLineAlign(vertical_);
    } else {
        textBox_.setBlockAlign(vertical_);
        textBox_.setLineAlign(horizontal_);
    }
}

void TextLayer::setPadding(std::int32_t left, std::int32_t top, std::int32_t right,
                           std::int32_t bottom) {
    const std::int32_t next[4] = {left, top, right, bottom};
    // An identical set of four margins triggers no relayout.
    if (std::equal(std::begin(next), std::end(next), std::begin(padding_))) {
        return;
    }
    std::copy(std::begin(next), std::end(next), std::begin(padding_));
    textBox_.setMargins(left, top, right, bottom);
    textBox_.setText(text_);
}

void TextLayer::onChange(const kelp::core::ChangeEvent& event) {
    // Only changes from this layer's own font table matter.
    if (!fonts_ || event.source != fonts_.get()) {
        return;
    }
    const kelp::image::FontSpec spec = fontSpec();
    // If the requested face still maps to the face in use, nothing needs redoing.
    if (fonts_->resolve(requestedFace_) == spec.face) {
        return;
    }
    // The font is rebuilt from the current spec, so only the resolved face changes.
    setFont(requestedFace_, spec.size, spec.width, spec.weight, spec.italic(), spec.fixedPitch(),
            spec.vertical());
    refreshImage();
}

void TextLayer::save(kelp::io::OutputStream& out) {
    writeRecordHead(out, kRecordTag, kRecordVersion);
    writeSizedString(out, text_);
    for (std::int32_t v : {boxRect_.x, boxRect_.y, boxRect_.width, boxRect_.height}) {
        writeI32(out, v);
    }
    writeSizedString(out, requestedFace_);
    // The spec holds the values the renderer accepted, which are the clamped ones, while the face
    // written is the requested name.
    const kelp::image::FontSpec& spec = fontSpec();
    for (std::int32_t v : {spec.size, spec.width, spec.weight, spec.italic() ? 1 : 0,
                           spec.fixedPitch() ? 1 : 0, spec.vertical() ? 1 : 0}) {
        writeI32(out, v);
    }
    writeI32(out, underline_ ? 1 : 0);
    writeI32(out, strikeout_ ? 1 : 0);
    writePass(out, main_);
    writePass(out, shadow_);
    writeI32(out, lineSpacing_);
    writeI32(out, charSpacing_);
    writeI32(out, horizontal_);
    writeI32(out, vertical_);
    for (std::int32_t v : padding_) {
        writeI32(out, v);
    }
    writeAttributesAndFilters(out);
}

void TextLayer::load(kelp::io::InputStream& in) {
    // Every field is read before any setter runs, so a truncated or bad record throws before the
    // layer has changed.
    readRecordHead(in, kRecordTag, kRecordVersion);
    std::string text = kelp::io::readSizedString(in, kMaxString);
    std::array<std::int32_t, 4> box{};
    for (auto& v : box) {
        v = readI32(in);
    }
    std::string face = kelp::io::readSizedString(in, kMaxString);
    std::array<std::int32_t, 6> font{};
    for (auto& v : font) {
        v = readI32(in);
    }
    const bool underline = readI32(in) != 0;
    const bool strikeout = readI32(in) != 0;
    const Pass mainPass = readPass(in);
    const Pass shadowPass = readPass(in);
    const std::int32_t lineSpacing = readI32(in);
    const std::int32_t charSpacing = readI32(in);
    const std::int32_t horizontal = readI32(in);
    const std::int32_t vertical = readI32(in);
    std::array<std::int32_t, 4> padding{};
    for (auto& v : padding) {
        v = readI32(in);
    }

    setText(std::move(text));
    setBox(box[0], box[1], box[2], box[3]);
    // setFont applies alignment with the old horizontal_ and vertical_. The setAlignment call
    // below then applies the loaded values if they differ.
    setFont(face, font[0], font[1], font[2], font[3] != 0, font[4] != 0, font[5] != 0);
    setUnderline(underline);
    setStrikeout(strikeout);
    if (!samePass(mainPass, main_)) {
        setMainPass(mainPass);
    }
    if (!samePass(shadowPass, shadow_)) {
        setShadowPass(shadowPass);
    }
    setLineSpacing(lineSpacing);
    setCharSpacing(charSpacing);
    setAlignment(horizontal, vertical);
    setPadding(padding[0], padding[1], padding[2], padding[3]);

    readAttributesAndFilters(in);
    // This loads the background from the restored IMAGE attribute and shows everything that the
    // setters marked.
    applyAttributes();
}

std::shared_ptr<ManagedLayer> TextLayerType::createLayer() {
    return makeComponentLayer<TextLayer>(reader_, cameras_, fonts_);
}

std::shared_ptr<ManagedLayer> TextLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    std::shared_ptr<TextLayer> layer = makeComponentLayer<TextLayer>(reader_, cameras_, fonts_);
    layer->load(in);
    return layer;
}

// ---- commands

const CodeCmdEntry<TextLayerCmdExecutor> TextLayerCmdExecutor::kCommandTable[] = {
    {288, false, &TextLayerCmdExecutor::cmdCreate}, {289, false, &TextLayerCmdExecutor::cmdErase},
    {290, false, &TextLayerCmdExecutor::cmdModify}, {291, false, &TextLayerCmdExecutor::cmdStyle},
    {292, false, &TextLayerCmdExecutor::cmdAlign},  {0, false, nullptr},
};

namespace {

// Each optional records whether its tag appeared. box[i] is filled from tag 3 + i.
struct TextArguments {
    std::optional<std::int32_t> layerId;
    std::optional<std::int32_t> parentId;
    std::optional<std::string> text;
    std::optional<std::int32_t> box[4]; // width, height, x, y (tags 3-6)
    LayerAttributeValues values;
};

TextArguments readTextArguments(CodeReader& code) {
    TextArguments a;
    // Tags 0–6 and 16 onward are read; any other tag is evaluated and dropped, which keeps the
    // reader in step. Tag 16 is attribute 0.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            a.layerId = code.evaluateInt();
        } else if (tag == 1) {
            a.parentId = code.evaluateInt();
        } else if (tag == 2) {
            a.text = code.readNativeString();
        } else if (tag >= 3 && tag <= 6) {
            a.box[tag - 3] = code.evaluateInt();
        } else if (tag >= 16 && tag < 16 + LayerAttributeValues::kCount) {
            a.values.set(tag - 16, code.evaluateReal());
        } else {
            code.evaluateVoid();
        }
    }
    return a;
}

void handOver(TextLayer& layer, const TextArguments& a) {
    // Attribute values go in first; applyAttributes, called last, loads them and shows the text
    // set here.
    a.values.applyTo(&layer);
    if (a.text) {
        layer.setText(*a.text);
    }
    // The box is set only when some box tag was given, and missing sides keep their current
    // values. For example, with only tag 3 = 200, the call is setBox(b.x, b.y, 200, b.height).
    if (a.box[0] || a.box[1] || a.box[2] || a.box[3]) {
        const Rect& b = layer.box();
        layer.setBox(a.box[2].value_or(b.x), a.box[3].value_or(b.y), a.box[0].value_or(b.width),
                     a.box[1].value_or(b.height));
    }
    layer.applyAttributes();
}

} // namespace

TextLayer* TextLayerCmdExecutor::findTextLayer(std::int32_t id) const {
    // This gives null when no layer manager is set, when the id is unknown, or when the layer is
    // of another type.
    return layers_ != nullptr ? dynamic_cast<TextLayer*>(layers_->findLayer(id).get()) : nullptr;
}

// Builds and configures the new layer completely, then replaces whatever layer held the id. When
// tag 1 is absent, the parent defaults to -3.
void TextLayerCmdExecutor::cmdCreate() {
    TextArguments a = readTextArguments(reader());
    if (!a.layerId || layers_ == nullptr) {
        return;
    }
    const std::int32_t id = *a.layerId;
    std::shared_ptr<ManagedLayer> created = layers_->createLayer("TextLayer");
    auto layer = std::dynamic_pointer_cast<TextLayer>(created);
    if (!layer) {
        return;
    }
    a.values.setInitialValues(-id);
    handOver(*layer, a);
    layers_->eraseLayer(id);
    if (addManagedLayer(*layers_, layer, id)) {
        if (auto* parent = layers_->getLayerComponent(a.parentId.value_or(-3))) {
            parent->bringChildToFront(layer.get());
        }
    }
}

// Tags act in order, so several tag 0s erase several layers. Tag 1 evaluated true erases every
// TextLayer.
void TextLayerCmdExecutor::cmdErase() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            const std::int32_t id = code.evaluateInt();
            if (layers_ != nullptr) {
                layers_->eraseLayer(id);
            }
        } else if (tag == 1) {
            if (code.evaluateBool() && layers_ != nullptr) {
                layers_->eraseAllLayers("TextLayer");
            }
        } else {
            code.evaluateVoid();
        }
    }
}

void TextLayerCmdExecutor::cmdModify() {
    TextArguments a = readTextArguments(reader());
    TextLayer* layer = a.layerId ? findTextLayer(*a.layerId) : nullptr;
    if (layer == nullptr) {
        return;
    }
    handOver(*layer, a);
    if (a.parentId) {
        // layers_ is non-null here, because findTextLayer returned a layer.
        layers_->attachComponentToLayer(layer, *a.parentId);
    }
}

void TextLayerCmdExecutor::cmdStyle() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id, width, size, colour, decoration;
    std::optional<std::string> face;
    std::optional<bool> vertical, italic, underline, strikeout, bold, shadow, outline;
    std::vector<std::uint8_t> order; // the order of tags 10 and 11
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1:
            width = code.evaluateInt();
            break;
        case 2:
            size = code.evaluateInt();
            break;
        case 3:
            face = code.readNativeString();
            break;
        case 4:
            vertical = code.evaluateBool();
            break;
        case 5:
            italic = code.evaluateBool();
            break;
        case 6:
            underline = code.evaluateBool();
            break;
        case 7:
            strikeout = code.evaluateBool();
            break;
        case 8:
            bold = code.evaluateBool();
            break;
        case 10:
            shadow = code.evaluateBool();
            break;
        case 11:
            outline = code.evaluateBool();
            break;
        case 12:
            colour = code.evaluateInt();
            break;
        case 13:
            decoration = code.evaluateInt();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    TextLayer* layer = id ? findTextLayer(*id) : nullptr;
    if (layer == nullptr) {
        return;
    }
    const kelp::image::FontSpec spec = layer->fontSpec();
    // The font is rebuilt only when a font tag was given; each missing part keeps the current
    // spec. Bold true gives weight 700, false gives 400, and absent keeps the weight. Fixed pitch
    // is always passed as false.
    if (width || size || face || vertical || italic || bold) {
        const std::int32_t weight = bold ? (*bold ? 700 : 400) : spec.weight;
        layer->setFont(face.value_or(layer->requestedFace()), size.value_or(spec.size),
                       width.value_or(spec.width), weight, italic.value_or(spec.italic()), false,
                       vertical.value_or(spec.vertical()));
    }
    if (underline) {
        layer->setUnderline(*underline);
    }
    if (strikeout) {
        layer->setStrikeout(*strikeout);
    }
    // Keeps the low 24 bits and puts the alpha in the top byte. For example, 0x123456 with 255
    // becomes 0xFF123456.
    auto withAlpha = [](std::int32_t colourValue, std::uint32_t alpha) {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(colourValue) & 0xFFFFFFu) |
                                         (alpha << 24));
    };
    // A shadow is an opaque pass offset by 2,2 with no expansion. Turning it off zeroes the offset
    // and the alpha.
    if (shadow) {
        TextLayer::Pass p = layer->shadowPass();
        p.expansionX = p.expansionY = 0;
        p.strength = 1;
        p.offsetX = p.offsetY = *shadow ? 2 : 0;
        p.colour = withAlpha(p.colour, *shadow ? 255 : 0);
        layer->setShadowPass(p);
    }
    // The outline uses the same shadow pass and is applied after the shadow, so when both tags are
    // given the outline's expansion and zero offset win.
    if (outline) {
        TextLayer::Pass p = layer->shadowPass();
        // On, the expansion is 2 by 2 with strength 2. Off, the expansion is 0 and strength goes
        // back to 1.
        p.expansionX = p.expansionY = p.strength = *outline ? 2 : 0;
        if (!*outline) {
            p.strength = 1;
        }
        p.offsetX = p.offsetY = 0;
        p.colour = withAlpha(p.colour, *outline ? 255 : 0);
        layer->setShadowPass(p);
    }
    if (colour) {
        TextLayer::Pass p = layer->mainPass();
        p.colour = withAlpha(*colour, 255);
        layer->setMainPass(p);
    }
    if (decoration) {
        TextLayer::Pass p = layer->shadowPass();
        // Only the RGB part changes, and the pass keeps whatever alpha the shadow or outline step
        // just gave it.
        p.colour = withAlpha(*decoration, static_cast<std::uint32_t>(p.colour) >> 24);
        layer->setShadowPass(p);
    }
    // The style changes above only marked the text box; this shows them all at once.
    layer->refreshImage();
}

void TextLayerCmdExecutor::cmdAlign() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id, vertical, horizontal, lineSpacing, charSpacing;
    // Tag 1 is not used here; it falls to the default and is discarded.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 2:
            vertical = code.evaluateInt();
            break;
        case 3:
            horizontal = code.evaluateInt();
            break;
        case 4:
            lineSpacing = code.evaluateInt();
            break;
        case 5:
            charSpacing = code.evaluateInt();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    TextLayer* layer = id ? findTextLayer(*id) : nullptr;
    if (layer == nullptr) {
        return;
    }
    std::int32_t h = layer->horizontalAlignment();
    std::int32_t v = layer->verticalAlignment();
    if (horizontal) {
        // 0–2 are kept and anything else becomes 3, so 5 and -1 both give 3.
        h = *horizontal >= 0 && *horizontal <= 2 ? *horizontal : 3;
    }
    if (vertical) {
        // 1 and 2 are kept; any other value, 0 included, gives 0.
        v = *vertical == 1 || *vertical == 2 ? *vertical : 0;
    }
    layer->setAlignment(h, v);
    if (lineSpacing) {
        layer->setLineSpacing(*lineSpacing);
    }
    if (charSpacing) {
        layer->setCharSpacing(*charSpacing);
    }
    layer->refreshImage();
}

} // namespace nov
