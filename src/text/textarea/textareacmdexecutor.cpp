/*
 * Turns the script's text-area commands (plain message text and commands 496 to 538) into calls on
 * text area layers, with TextAreaLayerSelector remembering which layer takes commands that name
 * none. Every handler reads tagged arguments from the code reader up to the end marker, discarding
 * tags it does not know so the reader stays aligned, then resolves its target from an explicit id
 * or the selection and changes that layer. Text-adding commands update the layer and start its
 * reveal, and each layer still revealing goes into waited_ with the executor as its listener. The
 * blocking command ends when revealEnded has removed the last waited layer, or earlier through
 * skip or abort. Save and restart carry waited_ as layer ids across a save, and the executor's own
 * record holds only snapshotOnClear_.
 */
#include "text/textarea/textareacmdexecutor.h"

#include "enginecore/decoder.h"
#include "enginecore/execspeed.h"
#include "layers/layerattributes.h"
#include "layers/layermanager.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"
#include "text/textarea/textarealayer.h"
#include "text/textarea/textservices.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace nov {

using textarealayer::CharAtr;
using textarealayer::TextArea;
using textarealayer::TextAreaLayer;

namespace {

// Tags 16 to 87 of commands 496 and 497 carry layer attribute values; the attribute index is the
// tag minus 16, so 72 indices from 0 to 71.
constexpr std::uint8_t kFirstAttributeTag = 16;
constexpr std::uint8_t kLastAttributeTag = 87;

// Maps a size step to a scale in 1/256 units: (v + 1) * 64, clamped to [kMinScale, kMaxScale].
// Step 3 gives 256 (100 %), step 0 gives 64, step 63 gives 4096, and step -5 gives -256, which
// clamps to 64. The 64-bit argument keeps the product from overflowing for any 32-bit step.
std::int32_t scaleFromStep(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>((v + 1) * 64, CharAtr::kMinScale, CharAtr::kMaxScale));
}

} // namespace

// ---- selector ------------------------------------------------------------------------------

TextAreaLayerSelector::TextAreaLayerSelector(std::shared_ptr<LayerManager> layers)
    : layers_(std::move(layers)) {}

// A missing manager, an unknown id or a layer of another type all leave the selection empty. The
// layer is held only weakly (see lock below), so selecting it does not keep it alive.
void TextAreaLayerSelector::select(std::int32_t id) {
    selected_ = std::dynamic_pointer_cast<TextAreaLayer>(layers_ ? layers_->findLayer(id)
                                                                 : nullptr);
}

// The id is given only while the selected layer still exists and the manager still finds it;
// otherwise the pair is (kDefaultLayerId, false). save relies on the flag to write nothing for a
// lost selection.
std::pair<std::int32_t, bool> TextAreaLayerSelector::selectedLayerId() const {
    std::shared_ptr<TextAreaLayer> layer = selected_.lock();
    if (layer && layers_) {
        if (auto id = layers_->findLayerIdByLayer(layer.get())) {
            return {*id, true};
        }
    }
    return {kDefaultLayerId, false};
}

std::shared_ptr<TextAreaLayer> TextAreaLayerSelector::getSelectedLayer() const {
    return selected_.lock();
}

// When no text area has the default id, the selection is simply left empty.
bool TextAreaLayerSelector::reset() {
    select(kDefaultLayerId);
    return true;
}

// The record is one presence byte, followed by the id as a 32-bit value only when present.
void TextAreaLayerSelector::save(kelp::io::OutputStream& out) {
    const auto [id, present] = selectedLayerId();
    writeU8(out, present ? 1 : 0);
    if (present) {
        writeI32(out, id);
    }
}

// The id is read back as unsigned and cast to signed, which restores the bits written by writeI32.
// It resolves against the layers that exist at the moment of loading, so a layer not yet present
// leaves the selection empty.
bool TextAreaLayerSelector::load(kelp::io::InputStream& in) {
    if (kelp::io::readU8(in) == 0) {
        clear();
        return true;
    }
    select(static_cast<std::int32_t>(kelp::io::readU32(in)));
    return true;
}

// ---- executor ------------------------------------------------------------------------------

const CodeCmdEntry<TextAreaLayerCmdExecutor> TextAreaLayerCmdExecutor::kCommandTable[] = {
    {-1, false, &TextAreaLayerCmdExecutor::cmdMessageText},
    {496, false, &TextAreaLayerCmdExecutor::cmdCreate},
    {497, false, &TextAreaLayerCmdExecutor::cmdModify},
    {499, false, &TextAreaLayerCmdExecutor::cmdFrameNone},
    {500, false, &TextAreaLayerCmdExecutor::cmdFrameImage},
    {501, false, &TextAreaLayerCmdExecutor::cmdFrameNineSlice},
    {502, false, &TextAreaLayerCmdExecutor::cmdFormattedText},
    {503, false, &TextAreaLayerCmdExecutor::cmdClearPage},
    {504, false, &TextAreaLayerCmdExecutor::cmdLineFeed},
    {505, false, &TextAreaLayerCmdExecutor::cmdRuby},
    {506, false, &TextAreaLayerCmdExecutor::cmdRubyAttributes},
    {507, false, &TextAreaLayerCmdExecutor::cmdTabs},
    {508, false, &TextAreaLayerCmdExecutor::cmdClearTabs},
    {509, false, &TextAreaLayerCmdExecutor::cmdTab},
    {510, false, &TextAreaLayerCmdExecutor::cmdVerticalAlignment},
    {511, false, &TextAreaLayerCmdExecutor::cmdLineFormat},
    {512, false, &TextAreaLayerCmdExecutor::cmdPushAttributes},
    {513, false, &TextAreaLayerCmdExecutor::cmdPopAttributes},
    {514, false, &TextAreaLayerCmdExecutor::cmdSizeUp},
    {515, false, &TextAreaLayerCmdExecutor::cmdSizeDown},
    {516, false, &TextAreaLayerCmdExecutor::cmdItalicOn},
    {517, false, &TextAreaLayerCmdExecutor::cmdItalicOff},
    {518, false, &TextAreaLayerCmdExecutor::cmdBoldOn},
    {519, false, &TextAreaLayerCmdExecutor::cmdBoldOff},
    {520, false, &TextAreaLayerCmdExecutor::cmdStyle3On},
    {521, false, &TextAreaLayerCmdExecutor::cmdStyle3Off},
    {522, false, &TextAreaLayerCmdExecutor::cmdStyle4On},
    {523, false, &TextAreaLayerCmdExecutor::cmdStyle4Off},
    {524, false, &TextAreaLayerCmdExecutor::cmdShadow},
    {525, false, &TextAreaLayerCmdExecutor::cmdNoSecondGlyph},
    {526, false, &TextAreaLayerCmdExecutor::cmdOutline},
    {527, false, &TextAreaLayerCmdExecutor::cmdNoSecondGlyph},
    {528, false, &TextAreaLayerCmdExecutor::cmdInlineImage},
    {529, false, &TextAreaLayerCmdExecutor::cmdAutoIndent},
    {530, false, &TextAreaLayerCmdExecutor::cmdSelect},
    {531, false, &TextAreaLayerCmdExecutor::cmdReveal},
    {532, false, &TextAreaLayerCmdExecutor::cmdWait},
    {533, false, &TextAreaLayerCmdExecutor::cmdAutoUpdate},
    {534, false, &TextAreaLayerCmdExecutor::cmdPushWait},
    {535, false, &TextAreaLayerCmdExecutor::cmdPopWait},
    {536, false, &TextAreaLayerCmdExecutor::cmdWaitZero},
    {537, false, &TextAreaLayerCmdExecutor::cmdHistory},
    {538, false, &TextAreaLayerCmdExecutor::cmdClearPages},
    {0, false, nullptr},
};

TextAreaLayerCmdExecutor::TextAreaLayerCmdExecutor(std::shared_ptr<LayerManager> layers,
                                                   std::shared_ptr<TextAreaLayerSelector> selector,
                                                   std::shared_ptr<ExecSpeed> execSpeed,
                                                   std::shared_ptr<SnapshotTaker> snapshots)
    : layers_(std::move(layers)), selector_(std::move(selector)),
      execSpeed_(std::move(execSpeed)), snapshots_(std::move(snapshots)) {}

// The layers keep a plain listener pointer to the executor, so every layer still waited on is
// unregistered before the executor goes away.
TextAreaLayerCmdExecutor::~TextAreaLayerCmdExecutor() {
    for (const auto& layer : waited_) {
        layer->removeListener(this);
    }
}

// A command that holds a decoder but left no layer to wait for is finished at once, so only
// handlers that registered a revealing layer keep the script blocked.
void TextAreaLayerCmdExecutor::afterHandler() {
    if (currentDecoder() != nullptr && waited_.empty()) {
        finishBlockingCommand();
    }
}

// Null when there is no manager, no layer with the id, or the layer is not a text area.
std::shared_ptr<TextAreaLayer> TextAreaLayerCmdExecutor::findTextAreaLayer(std::int32_t id) const {
    return std::dynamic_pointer_cast<TextAreaLayer>(layers_ ? layers_->findLayer(id) : nullptr);
}

// An explicit id wins over the selection even when it names no text area; the result is then null,
// with no fallback to the selected layer.
std::shared_ptr<TextAreaLayer>
TextAreaLayerCmdExecutor::target(std::optional<std::int32_t> id) const {
    if (id) {
        return findTextAreaLayer(*id);
    }
    return selector_ ? selector_->getSelectedLayer() : nullptr;
}

// Consumes every argument: tag 0 is the layer id (the last one wins) and any other tag is
// evaluated and thrown away.
std::shared_ptr<TextAreaLayer> TextAreaLayerCmdExecutor::readTargetOnly() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    return target(id);
}

// Collects the ids of repeated tag 0, keeping only the first kMaxLayerIds; later ones are still
// evaluated so the reader stays in step. Any other tag goes to onTag, which must evaluate exactly
// one value and answer true; false makes the tag's value be discarded here.
template <class OnTag>
std::vector<std::int32_t> TextAreaLayerCmdExecutor::readLayerIds(OnTag&& onTag) {
    CodeReader& code = reader();
    std::vector<std::int32_t> ids;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            const std::int32_t id = code.evaluateInt();
            if (ids.size() < kMaxLayerIds) {
                ids.push_back(id);
            }
        } else if (!onTag(tag)) {
            code.evaluateVoid();
        }
    }
    return ids;
}

// With auto-update off a layer keeps its present image until something updates it explicitly.
void TextAreaLayerCmdExecutor::updateIfAutomatic(TextAreaLayer& layer) {
    if (layer.autoUpdate()) {
        layer.update();
    }
}

// waited_ holds each layer only once, even when several commands or ids name it.
void TextAreaLayerCmdExecutor::addWaitedLayer(const std::shared_ptr<TextAreaLayer>& layer) {
    if (std::find(waited_.begin(), waited_.end(), layer) == waited_.end()) {
        waited_.push_back(layer);
    }
    layer->addListener(this);
}

// With auto-update off the text is neither laid out nor revealed and nothing is waited on.
// Otherwise speed scaling is forced on; under fast-forward every item is revealed at once. Only a
// layer still revealing afterwards is waited on, so a reveal that completed here adds no wait.
void TextAreaLayerCmdExecutor::startRevealAndWait(const std::shared_ptr<TextAreaLayer>& layer) {
    if (Decoder* decoder = currentDecoder()) {
        // The page now shows the reader something since the last page clear or save point.
        decoder->noteTextWrite();
    }
    if (!layer->autoUpdate()) {
        return;
    }
    layer->update();
    layer->setSpeedScaling(true);
    if (execSpeed_ && execSpeed_->isFastForwarding()) {
        layer->stopReveal();
        layer->revealUpTo(layer->itemCount());
        layer->update();
    } else {
        layer->startReveal();
    }
    if (layer->isRevealing()) {
        addWaitedLayer(layer);
    }
}

// ---- command-in-flight operations -------------------------------------------------------------

void TextAreaLayerCmdExecutor::pauseCommand() {
    // Only the reveal timers stop; the layers stay in waited_ and keep the listener, so
    // resumeCommand can restart them.
    for (const auto& layer : waited_) {
        if (layer->isRevealing()) {
            layer->stopReveal();
        }
    }
}

// A reveal already complete is not started again.
void TextAreaLayerCmdExecutor::resumeCommand() {
    for (const auto& layer : waited_) {
        if (!layer->isRevealing() && !layer->isRevealComplete()) {
            layer->startReveal();
        }
    }
}

// Without waited layers there is no blocking reveal and skip does nothing. The list is moved out
// first so waited_ is already empty while each reveal is completed; an end event that still
// reaches revealEnded then finds no match and cannot finish the command twice.
void TextAreaLayerCmdExecutor::skipCommand() {
    if (waited_.empty()) {
        return;
    }
    std::vector<std::shared_ptr<TextAreaLayer>> layers;
    layers.swap(waited_);
    for (const auto& layer : layers) {
        layer->removeListener(this);
        layer->stopReveal();
        layer->revealUpTo(layer->itemCount());
        layer->update();
    }
    finishBlockingCommand();
}

// The waits are dropped without stopping or completing the layers' reveals, then the command ends.
void TextAreaLayerCmdExecutor::abortCommand() {
    for (const auto& layer : waited_) {
        layer->removeListener(this);
    }
    waited_.clear();
    finishBlockingCommand();
}

// A command with no waited layer has nothing to restart, so saving one fails with IOException. The
// record is a count and that many layer ids; layers the manager no longer finds are left out, so
// the count can be below waited_.size(), and a count of 0 is refused again by restartCommand.
void TextAreaLayerCmdExecutor::saveCommandState(kelp::io::OutputStream& out) {
    if (waited_.empty()) {
        throw kelp::io::IOException();
    }
    std::vector<std::int32_t> ids;
    for (const auto& layer : waited_) {
        if (layers_) {
            if (auto id = layers_->findLayerIdByLayer(layer.get())) {
                ids.push_back(*id);
            }
        }
    }
    writeI32(out, static_cast<std::int32_t>(ids.size()));
    for (std::int32_t id : ids) {
        writeI32(out, id);
    }
}

// The count must be 1 to kMaxLayerIds and every id must name a text area layer now, otherwise
// IOException. All ids are resolved before hold, so a failure leaves the executor holding no
// reader or decoder.
void TextAreaLayerCmdExecutor::restartCommand(kelp::io::InputStream& in, std::int32_t /*id*/,
                                              CodeReader& reader, Decoder& decoder, bool paused) {
    const std::uint32_t count = kelp::io::readU32(in);
    if (count == 0 || count > kMaxLayerIds) {
        throw kelp::io::IOException();
    }
    std::vector<std::shared_ptr<TextAreaLayer>> layers;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<TextAreaLayer> layer =
            findTextAreaLayer(static_cast<std::int32_t>(kelp::io::readU32(in)));
        if (!layer) {
            throw kelp::io::IOException();
        }
        layers.push_back(std::move(layer));
    }
    hold(&reader, &decoder);
    for (const auto& layer : layers) {
        // A reveal that is already over sends no end event any more.
        if (layer->isRevealing() || !layer->isRevealComplete()) {
            addWaitedLayer(layer);
        }
    }
    // Every saved reveal had already ended, so no end event will come and the command ends at
    // once.
    if (waited_.empty()) {
        finishBlockingCommand();
        return;
    }
    // A state saved while paused holds stopped reveals: they go on as after a pause unless the
    // game is paused now.
    if (paused) {
        pauseCommand();
    } else {
        resumeCommand();
    }
}

// The event carries the TextArea base pointer, so waited layers are compared through that base.
// Events from layers not waited on, such as those revealed with no-wait or already skipped, are
// ignored. The command ends only with the last layer: waiting on two layers, the first end leaves
// one in waited_ and the second finishes it.
void TextAreaLayerCmdExecutor::revealEnded(const textarealayer::TextAreaLayerEvent& event) {
    auto it = std::find_if(waited_.begin(), waited_.end(), [&](const auto& layer) {
        return static_cast<TextArea*>(layer.get()) == event.layer;
    });
    if (it == waited_.end()) {
        return;
    }
    (*it)->removeListener(this);
    waited_.erase(it);
    if (waited_.empty()) {
        finishBlockingCommand();
    }
}

// ---- own record ---------------------------------------------------------------------------------

bool TextAreaLayerCmdExecutor::reset() {
    // By default a page clear takes a snapshot (see cmdClearPages).
    snapshotOnClear_ = true;
    return true;
}

// The record is a single byte, 1 for on.
void TextAreaLayerCmdExecutor::save(kelp::io::OutputStream& out) {
    writeU8(out, snapshotOnClear_ ? 1 : 0);
}

bool TextAreaLayerCmdExecutor::load(kelp::io::InputStream& in) {
    snapshotOnClear_ = kelp::io::readU8(in) != 0;
    return true;
}

// ---- formatting ---------------------------------------------------------------------------------

std::string TextAreaLayerCmdExecutor::formatReal(double value, std::int32_t width) {
    // The width is clamped to fit the int that the * field width needs. "%0*.6g" gives at most six
    // significant digits, zero-padded after any sign to the width: 3.5 with width 6 gives
    // "0003.5", -2.5 gives "-002.5".
    const int w = std::clamp(width, 0, 65535);
    // Measured first, then written into a text of the measured size.
    const int n = std::snprintf(nullptr, 0, "%0*.6g", w, value);
    // A negative result is an encoding error and yields an empty text.
    if (n < 0) {
        return {};
    }
    // One more byte for the NUL that snprintf always writes; the returned string leaves it out.
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
    const int written = std::snprintf(buffer.data(), buffer.size(), "%0*.6g", w, value);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // A length that differs from the measured one also yields an empty text.
    if (written != n) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The magnitude is taken in unsigned arithmetic so INT32_MIN works: 0u - 0x80000000 is 2147483648.
// The width counts the sign and the zeros go after it: -42 with width 5 has 3 characters used and
// gets 2 zeros, "-0042". A width not above the length neither pads nor truncates.
std::string TextAreaLayerCmdExecutor::formatInteger(std::int32_t value, std::int32_t width) {
    const bool negative = value < 0;
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    const std::string digits = std::to_string(magnitude);
    const std::size_t used = digits.size() + (negative ? 1 : 0);
    const auto wanted = static_cast<std::size_t>(std::clamp(width, 0, kMaxFormatWidth));
    std::string out = negative ? "-" : "";
    if (wanted > used) {
        out.append(wanted - used, '0');
    }
    return out + digits;
}

// ---- message text and layers ---------------------------------------------------------------------

void TextAreaLayerCmdExecutor::cmdMessageText() {
    // The text is read before the target is resolved, so the argument is consumed even when no
    // layer takes it. Empty text adds nothing and starts no wait.
    const std::string text = reader().readText();
    std::shared_ptr<TextAreaLayer> layer = target(std::nullopt);
    if (text.empty() || !layer) {
        return;
    }
    layer->appendText(text);
    startRevealAndWait(layer);
}

namespace {

// The area and look arguments of 496 and 497.
struct AreaArguments {
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> parent;
    // Tags 2 to 5 give coordinates; tags 6 and 7 replace x or y with an anchor constant, and tags
    // 8 and 9 replace width or height with kAutomatic. The later tag wins, so tag 2 followed by
    // tag 6 leaves an anchor.
    std::optional<std::int32_t> x, y, width, height;
    std::optional<std::int32_t> frame;
    std::optional<bool> vertical;
    LayerAttributeValues values;

    // Any one of the four is enough; the others are filled from the layer's current geometry.
    bool areaGiven() const { return x || y || width || height; }

    void read(CodeReader& code) {
        // 0, 1 and 2 map to start, centre and end; any other value leaves the coordinate as it
        // was.
        auto anchor = [](std::int32_t v) -> std::optional<std::int32_t> {
            switch (v) {
            case 0:
                return TextArea::kAnchorStart;
            case 1:
                return TextArea::kAnchorCentre;
            case 2:
                return TextArea::kAnchorEnd;
            default:
                return std::nullopt;
            }
        };
        for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
             tag = code.readTag()) {
            switch (tag) {
            case 0:
                id = code.evaluateInt();
                break;
            case 1:
                parent = code.evaluateInt();
                break;
            case 2:
                x = code.evaluateInt();
                break;
            case 3:
                y = code.evaluateInt();
                break;
            case 4:
                width = code.evaluateInt();
                break;
            case 5:
                height = code.evaluateInt();
                break;
            case 6:
                if (auto a = anchor(code.evaluateInt())) {
                    x = a;
                }
                break;
            case 7:
                if (auto a = anchor(code.evaluateInt())) {
                    y = a;
                }
                break;
            case 8:
                // False does not undo an earlier automatic width; it just leaves the value.
                if (code.evaluateBool()) {
                    width = TextArea::kAutomatic;
                }
                break;
            case 9:
                if (code.evaluateBool()) {
                    height = TextArea::kAutomatic;
                }
                break;
            case 10:
                frame = code.evaluateInt();
                break;
            case 11:
                vertical = code.evaluateBool();
                break;
            default:
                // Values are read as reals: tag 20 sets attribute index 4.
                if (tag >= kFirstAttributeTag && tag <= kLastAttributeTag) {
                    values.set(tag - kFirstAttributeTag, code.evaluateReal());
                } else {
                    code.evaluateVoid();
                }
                break;
            }
        }
    }

    // A frame of -1 removes the frame and any other value is taken as a frame image resource;
    // these arguments never select a nine-slice frame.
    void applyLook(TextAreaLayer& layer) const {
        if (frame) {
            if (*frame == -1) {
                layer.clearFrame();
            } else {
                layer.setFrameImage(*frame);
            }
        }
        if (vertical) {
            layer.setVertical(*vertical);
        }
    }
};

} // namespace

// An id is required. The new layer is fully built (geometry, look, image, attribute values taken
// from the id's initial depth, then the given ones) before it goes into the manager.
void TextAreaLayerCmdExecutor::cmdCreate() {
    AreaArguments args;
    args.read(reader());
    if (!args.id || !layers_) {
        return;
    }
    auto layer = std::dynamic_pointer_cast<TextAreaLayer>(
        layers_->createLayer(TextAreaLayer::kTypeName));
    if (!layer) {
        return;
    }
    if (args.areaGiven()) {
        layer->setGeometry(args.x.value_or(layer->anchorX()), args.y.value_or(layer->anchorY()),
                           args.width.value_or(layer->areaWidth()),
                           args.height.value_or(layer->areaHeight()));
    }
    args.applyLook(*layer);
    // The update always runs here, whatever the auto-update setting, so the new layer has its
    // image before its attributes are applied.
    layer->update();
    args.values.setInitialValues(initialDepthOfLayerId(*args.id));
    args.values.applyTo(layer.get());
    layer->applyAttributes();
    // A layer already at the id is erased unless it is protected. The component is attached only
    // when addManagedLayer succeeds, to parent -1 when none was given.
    auto it = layers_->findLayerPosition(*args.id);
    if (it != layers_->layersEnd() && !it->second->isProtected) {
        layers_->eraseLayerAt(it);
    }
    if (addManagedLayer(*layers_, layer, *args.id)) {
        layers_->attachComponentToLayer(layer.get(), args.parent.value_or(-1));
    }
}

// Without an id the selected layer is changed. The parent changes only when given, and the image
// is updated only under auto-update.
void TextAreaLayerCmdExecutor::cmdModify() {
    AreaArguments args;
    args.read(reader());
    std::shared_ptr<TextAreaLayer> layer = target(args.id);
    if (!layer) {
        return;
    }
    if (args.areaGiven()) {
        layer->setGeometry(args.x.value_or(layer->anchorX()), args.y.value_or(layer->anchorY()),
                           args.width.value_or(layer->areaWidth()),
                           args.height.value_or(layer->areaHeight()));
    }
    args.applyLook(*layer);
    updateIfAutomatic(*layer);
    args.values.applyTo(layer.get());
    layer->applyAttributes();
    if (args.parent && layers_) {
        layers_->attachComponentToLayer(layer.get(), *args.parent);
    }
}

// ---- frames -------------------------------------------------------------------------------------

void TextAreaLayerCmdExecutor::cmdFrameNone() {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        layer->clearFrame();
        updateIfAutomatic(*layer);
    }
}

void TextAreaLayerCmdExecutor::cmdFrameImage() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::int32_t image = -1;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            image = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (std::shared_ptr<TextAreaLayer> layer = target(id)) {
        layer->setFrameImage(image);
        updateIfAutomatic(*layer);
    }
}

// Up to kMaxFrameIds image arguments are kept, in order. Tags 2 to 5 set the left, top, right and
// bottom borders, which default to 0.
void TextAreaLayerCmdExecutor::cmdFrameNineSlice() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::vector<std::int32_t> images;
    std::int32_t borders[4] = {0, 0, 0, 0};
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            const std::int32_t image = code.evaluateInt();
            if (images.size() < kMaxFrameIds) {
                images.push_back(image);
            }
        } else if (tag >= 2 && tag <= 5) {
            borders[tag - 2] = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    std::shared_ptr<TextAreaLayer> layer = target(id);
    if (!layer) {
        return;
    }
    // The given images fill the slots in FrameSlot order from the top-left; slots not given stay
    // -1.
    std::int32_t ids[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::copy(images.begin(), images.end(), ids);
    layer->setNineSliceFrame(ids, borders[0], borders[1], borders[2], borders[3]);
    updateIfAutomatic(*layer);
}

// ---- text ---------------------------------------------------------------------------------------

void TextAreaLayerCmdExecutor::cmdFormattedText() {
    // Pieces are appended in argument order. A width from tag 3 applies to every later piece until
    // changed, and tag 4 switches appending off and on while values are still read. Strings get
    // spaces on the right up to the width and are never cut: with width 4, the integer 7 becomes
    // "0007" and "ab" becomes "ab  ".
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::string text;
    std::int32_t width = 0;
    bool enabled = true;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1: {
            const std::int32_t value = code.evaluateInt();
            if (enabled) {
                text += formatInteger(value, width);
            }
            break;
        }
        case 2: {
            std::string piece = code.readNativeString();
            if (enabled) {
                if (width > 0 && piece.size() < static_cast<std::size_t>(width)) {
                    piece.append(static_cast<std::size_t>(width) - piece.size(), ' ');
                }
                text += piece;
            }
            break;
        }
        case 3:
            width = std::clamp(code.evaluateInt(), 0, kMaxFormatWidth);
            break;
        case 4:
            enabled = code.evaluateBool();
            break;
        case 5: {
            const double value = code.evaluateReal();
            if (enabled) {
                text += formatReal(value, width);
            }
            break;
        }
        default:
            code.evaluateVoid();
            break;
        }
    }
    // Unlike plain message text, an empty result is still appended and its reveal still started.
    if (std::shared_ptr<TextAreaLayer> layer = target(id)) {
        layer->appendText(text);
        startRevealAndWait(layer);
    }
}

void TextAreaLayerCmdExecutor::cmdClearPage() {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        layer->clearPage();
        // Ranges hold item indices [first, end), so they are dropped together with the items they
        // index.
        layer->clearRanges();
        updateIfAutomatic(*layer);
    }
}

void TextAreaLayerCmdExecutor::cmdLineFeed() {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        // Code 10 goes into the text as one item; unlike the text commands no reveal is started
        // and nothing is waited on.
        layer->appendChar(10);
        updateIfAutomatic(*layer);
    }
}

void TextAreaLayerCmdExecutor::cmdTab() {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        // Code 9 is added the same way, as one item without a reveal.
        layer->appendChar(9);
        updateIfAutomatic(*layer);
    }
}

// Base texts come from tag 1 and ruby texts from tag 2, each list capped at kMaxRubyPairs and
// paired by position.
void TextAreaLayerCmdExecutor::cmdRuby() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::vector<std::string> bases;
    std::vector<std::string> rubies;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1 || tag == 2) {
            std::string text = code.readNativeString();
            std::vector<std::string>& list = tag == 1 ? bases : rubies;
            if (list.size() < kMaxRubyPairs) {
                list.push_back(std::move(text));
            }
        } else {
            code.evaluateVoid();
        }
    }
    // The surplus of the longer list is ignored: three bases and two rubies make two pairs.
    const std::size_t n = std::min(bases.size(), rubies.size());
    std::shared_ptr<TextAreaLayer> layer = target(id);
    if (n == 0 || !layer) {
        return;
    }
    layer->appendRuby(bases, rubies, n);
    startRevealAndWait(layer);
}

void TextAreaLayerCmdExecutor::cmdInlineImage() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::int32_t image = -1;
    std::int32_t baseline = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            image = code.evaluateInt();
        } else if (tag == 2) {
            baseline = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    std::shared_ptr<TextAreaLayer> layer = target(id);
    // -1 means no image was given, and then nothing is added.
    if (image == -1 || !layer) {
        return;
    }
    layer->appendInlineImage(baseline, image);
    startRevealAndWait(layer);
}

// ---- attributes ------------------------------------------------------------------------------------

CharAtr TextAreaLayerCmdExecutor::readAttributeTags(const CharAtr& /*unused*/, bool presets,
                                                    std::optional<std::int32_t>& layerId) {
    // The list is read first and applied to the target's attributes afterwards, since the
    // target may be named anywhere in it.
    struct Change {
        std::uint8_t tag;
        std::int32_t value;
        std::string text;
    };
    // Each change keeps its tag with either an integer value or, for tag 1, the face name.
    std::vector<Change> changes;
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            layerId = code.evaluateInt();
        } else if (tag == 1) {
            // Tags 2 to 6, 16 to 22 and 32 to 38 are integers; tag 7 (a second-glyph preset) is
            // taken only when presets is set, that is, for ruby attributes. Every other tag is
            // discarded.
            changes.push_back({tag, 0, code.readNativeString()});
        } else if ((tag >= 2 && tag <= 6) || (tag == 7 && presets) || (tag >= 16 && tag <= 22) ||
                   (tag >= 32 && tag <= 38)) {
            changes.push_back({tag, code.evaluateInt(), {}});
        } else {
            code.evaluateVoid();
        }
    }
    // With no target, layerId is set to INT32_MIN, which the callers take as "do nothing"; this
    // also happens when no id was given and nothing is selected.
    std::shared_ptr<TextAreaLayer> layer = target(layerId);
    if (!layer) {
        layerId = std::numeric_limits<std::int32_t>::min();
        return {};
    }
    // Changes start from the target's current text or ruby attributes and apply in argument order,
    // so a later tag overrides: tag 5 then tag 17 with 128 gives alpha 0x80.
    CharAtr a = presets ? layer->rubyAttributes() : layer->textAttributes();
    // rgb keeps the alpha byte and replaces the low 24 bits; alpha keeps those bits and takes the
    // low byte of v as alpha, so alpha(0xFF112233, 0x80) is 0x80112233.
    auto rgb = [](std::uint32_t colour, std::int32_t v) {
        return (colour & 0xFF000000u) | (static_cast<std::uint32_t>(v) & 0xFFFFFFu);
    };
    auto alpha = [](std::uint32_t colour, std::int32_t v) {
        return (colour & 0xFFFFFFu) | ((static_cast<std::uint32_t>(v) & 0xFFu) << 24);
    };
    for (const Change& c : changes) {
        switch (c.tag) {
        case 1:
            a.face = c.text;
            break;
        case 2:
            a.scale = scaleFromStep(c.value);
            break;
        case 3:
            a.width = c.value;
            break;
        case 4:
            a.size = c.value;
            break;
        case 5:
            // Tag 5 sets an opaque colour: 0x123456 becomes 0xFF123456.
            a.colour = 0xFF000000u | (static_cast<std::uint32_t>(c.value) & 0xFFFFFFu);
            break;
        case 16:
            a.colour = rgb(a.colour, c.value);
            break;
        case 17:
            a.colour = alpha(a.colour, c.value);
            break;
        // Tags 6 and 32 both set the second colour's RGB and leave its alpha, so neither switches
        // a shadow or outline on or off.
        case 6:
        case 32:
            a.secondColour = rgb(a.secondColour, c.value);
            break;
        case 33:
            a.secondColour = alpha(a.secondColour, c.value);
            break;
        case 18:
            a.expansionX = c.value;
            break;
        case 19:
            a.expansionY = c.value;
            break;
        case 20:
            a.strength = c.value;
            break;
        case 21:
            a.offsetX = c.value;
            break;
        case 22:
            a.offsetY = c.value;
            break;
        case 34:
            a.secondExpansionX = c.value;
            break;
        case 35:
            a.secondExpansionY = c.value;
            break;
        case 36:
            a.secondStrength = c.value;
            break;
        case 37:
            a.secondOffsetX = c.value;
            break;
        case 38:
            a.secondOffsetY = c.value;
            break;
        case 7:
            // Preset 0 removes the second glyph (alpha 0), 1 is a shadow offset by 2, 2 is an
            // outline with expansion 2 and strength 2, all with a plain first glyph; other values
            // change nothing. These match cmdNoSecondGlyph, cmdShadow and cmdOutline.
            if (c.value >= 0 && c.value <= 2) {
                a.expansionX = a.expansionY = 0;
                a.strength = 1;
                a.offsetX = a.offsetY = 0;
                a.secondExpansionX = a.secondExpansionY = c.value == 2 ? 2 : 0;
                a.secondStrength = c.value == 2 ? 2 : 1;
                a.secondOffsetX = a.secondOffsetY = c.value == 1 ? 2 : 0;
                a.secondColour = alpha(a.secondColour, c.value == 0 ? 0 : 255);
            }
            break;
        default:
            break;
        }
    }
    return a;
}

void TextAreaLayerCmdExecutor::cmdRubyAttributes() {
    std::optional<std::int32_t> id;
    const CharAtr a = readAttributeTags({}, true, id);
    // The sentinel means the target named in the arguments was not found.
    if (id && *id == std::numeric_limits<std::int32_t>::min()) {
        return;
    }
    if (std::shared_ptr<TextAreaLayer> layer = target(id)) {
        layer->setRubyAttributes(a);
    }
}

void TextAreaLayerCmdExecutor::cmdPushAttributes() {
    std::optional<std::int32_t> id;
    const CharAtr a = readAttributeTags({}, false, id);
    if (id && *id == std::numeric_limits<std::int32_t>::min()) {
        return;
    }
    if (std::shared_ptr<TextAreaLayer> layer = target(id)) {
        layer->pushTextAttributes(a);
    }
}

void TextAreaLayerCmdExecutor::cmdPopAttributes() {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        layer->popTextAttributes();
    }
}

// Attributes already installed are shared and never changed, so each change edits a copy and
// installs it as new attributes.
template <class Change>
void TextAreaLayerCmdExecutor::changeTextAttributes(Change&& change) {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        CharAtr a = layer->textAttributes();
        change(a);
        layer->setTextAttributes(a);
    }
}

void TextAreaLayerCmdExecutor::cmdSizeUp() {
    changeTextAttributes([](CharAtr& a) {
        // Scale moves in steps of 64 up to 1024 (step 16): 256 goes to 320, and a scale off the
        // grid snaps, 300 going to 320. A scale above 1023, allowed by the attribute tags up to
        // 4096, is left as it is.
        const std::int32_t s = a.scale / 64;
        if (s <= 15) {
            a.scale = (s + 1) * 64;
        }
    });
}

void TextAreaLayerCmdExecutor::cmdSizeDown() {
    changeTextAttributes([](CharAtr& a) {
        // Steps down to at least 64: 320 goes to 256, while 100 (step 1) stays 100.
        const std::int32_t s = a.scale / 64;
        if (s > 1) {
            a.scale = (s - 1) * 64;
        }
    });
}

void TextAreaLayerCmdExecutor::cmdItalicOn() {
    changeTextAttributes([](CharAtr& a) { a.italic = true; });
}
void TextAreaLayerCmdExecutor::cmdItalicOff() {
    changeTextAttributes([](CharAtr& a) { a.italic = false; });
}
void TextAreaLayerCmdExecutor::cmdBoldOn() {
    // Bold is weight 700 and plain weight 400; no other weight is set by these commands.
    changeTextAttributes([](CharAtr& a) { a.weight = 700; });
}
void TextAreaLayerCmdExecutor::cmdBoldOff() {
    changeTextAttributes([](CharAtr& a) { a.weight = 400; });
}
void TextAreaLayerCmdExecutor::cmdStyle3On() {
    changeTextAttributes([](CharAtr& a) { a.styleFlag3 = true; });
}
void TextAreaLayerCmdExecutor::cmdStyle3Off() {
    changeTextAttributes([](CharAtr& a) { a.styleFlag3 = false; });
}
void TextAreaLayerCmdExecutor::cmdStyle4On() {
    changeTextAttributes([](CharAtr& a) { a.styleFlag4 = true; });
}
void TextAreaLayerCmdExecutor::cmdStyle4Off() {
    changeTextAttributes([](CharAtr& a) { a.styleFlag4 = false; });
}

// The first glyph's expansion, strength and offsets go back to plain. The second glyph takes the
// given expansion (strength equal to it, or 1 when 0) and offset, keeps its RGB, and is switched
// on or off by an alpha of 0xFF or 0. Commands 525 and 527 both switch it off.
void TextAreaLayerCmdExecutor::secondGlyph(std::int32_t expansion, std::int32_t offset, bool on) {
    changeTextAttributes([&](CharAtr& a) {
        a.expansionX = a.expansionY = 0;
        a.strength = 1;
        a.offsetX = a.offsetY = 0;
        a.secondExpansionX = a.secondExpansionY = expansion;
        a.secondStrength = expansion == 0 ? 1 : expansion;
        a.secondOffsetX = a.secondOffsetY = offset;
        a.secondColour = (a.secondColour & 0xFFFFFFu) | (on ? 0xFF000000u : 0u);
    });
}

void TextAreaLayerCmdExecutor::cmdShadow() {
    secondGlyph(0, 2, true);
}
void TextAreaLayerCmdExecutor::cmdNoSecondGlyph() {
    secondGlyph(0, 0, false);
}
void TextAreaLayerCmdExecutor::cmdOutline() {
    secondGlyph(2, 0, true);
}

// ---- formats ---------------------------------------------------------------------------------------

void TextAreaLayerCmdExecutor::cmdTabs() {
    // Only the first kMaxTabStops stops are kept; with none given the layer receives an empty
    // list.
    std::vector<std::int32_t> stops;
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            const std::int32_t stop = code.evaluateInt();
            if (stops.size() < kMaxTabStops) {
                stops.push_back(stop);
            }
        } else {
            code.evaluateVoid();
        }
    }
    if (std::shared_ptr<TextAreaLayer> layer = target(id)) {
        layer->setTabs(stops);
        updateIfAutomatic(*layer);
    }
}

void TextAreaLayerCmdExecutor::cmdClearTabs() {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        layer->clearTabs();
        updateIfAutomatic(*layer);
    }
}

void TextAreaLayerCmdExecutor::cmdVerticalAlignment() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> value;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            value = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    std::shared_ptr<TextAreaLayer> layer = target(id);
    // Only values 0 to 3 are accepted, other values are ignored, and the layer is not updated
    // here.
    if (layer && value && *value >= 0 && *value <= 3) {
        layer->setVerticalAlignment(*value);
    }
}

void TextAreaLayerCmdExecutor::cmdLineFormat() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    // Tag 1 changes the line being written and tag 2 the mode of later lines; both apply unless
    // switched off.
    bool current = true;
    bool later = true;
    std::optional<std::int32_t> fields[8]; // first, continuation, end, alignment code, above,
                                           // below, line gap, paragraph gap
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1:
            current = code.evaluateBool();
            break;
        case 2:
            later = code.evaluateBool();
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            // Tags 3 to 8 fill fields 0 to 5 in the order of the comment above; tag 9 sets both
            // gaps, tags 10 and 11 one each, and the later tag wins.
            fields[tag - 3] = code.evaluateInt();
            break;
        case 9: {
            const std::int32_t gap = code.evaluateInt();
            fields[6] = gap;
            fields[7] = gap;
            break;
        }
        case 10:
            fields[6] = code.evaluateInt();
            break;
        case 11:
            fields[7] = code.evaluateInt();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    std::shared_ptr<TextAreaLayer> layer = target(id);
    if (!layer) {
        return;
    }
    // Fields not given keep the base mode's values, or a default LineMode's when the base has
    // none; the alignment falls back to the layer's current code. The array is in field order, so
    // the alignment v[3] is passed first.
    auto merged = [&](const kelp::textlayout::LineMode* base, std::int32_t alignmentCode) {
        const kelp::textlayout::LineMode m = base != nullptr ? *base : kelp::textlayout::LineMode();
        return std::array<std::int32_t, 8>{
            fields[0].value_or(m.firstLineIndent), fields[1].value_or(m.continuationIndent),
            fields[2].value_or(m.endIndent),       fields[3].value_or(alignmentCode),
            fields[4].value_or(m.spaceAbove),      fields[5].value_or(m.spaceBelow),
            fields[6].value_or(m.lineGap),         fields[7].value_or(m.paragraphGap)};
    };
    if (current) {
        // The current line is the layouter's last logical line.
        const auto& line = layer->layouter().logicalLines().back();
        const auto v = merged(line->lineMode.get(), layer->currentLineAlignment());
        layer->setCurrentLineMode(v[3], v[0], v[1], v[2], v[4], v[5], v[6], v[7]);
    }
    if (later) {
        const auto v = merged(layer->layouter().lineMode().get(), layer->lineAlignment());
        layer->setLineMode(v[3], v[0], v[1], v[2], v[4], v[5], v[6], v[7]);
    }
    updateIfAutomatic(*layer);
}

void TextAreaLayerCmdExecutor::cmdAutoIndent() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> relative;
    std::optional<std::int32_t> absolute;
    std::int32_t extra = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            relative = code.evaluateInt();
        } else if (tag == 2) {
            absolute = code.evaluateInt();
        } else if (tag == 3) {
            extra = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    std::shared_ptr<TextAreaLayer> layer = target(id);
    if (!layer) {
        return;
    }
    // A relative amount wins over an absolute one when both are given; extra defaults to 0.
    if (relative) {
        layer->setAutoIndentRelative(*relative, extra);
    } else if (absolute) {
        layer->setAutoIndentAbsolute(*absolute, extra);
    }
    // Code 31 is appended even when neither amount was given.
    layer->appendChar(31);
    updateIfAutomatic(*layer);
}

// ---- selection, reveal and switches --------------------------------------------------------------

void TextAreaLayerCmdExecutor::cmdSelect() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (!selector_) {
        return;
    }
    // Without an id the selection is cleared; an id naming no text area also leaves it empty.
    if (id) {
        selector_->select(*id);
    } else {
        selector_->clear();
    }
}

// Ids are resolved in order and unknown ones skipped; a repeated id gives the layer twice, which
// addWaitedLayer collapses. The selected layer is used only when no id was given and
// targetWhenNone is set.
std::vector<std::shared_ptr<TextAreaLayer>>
TextAreaLayerCmdExecutor::textAreasNamed(const std::vector<std::int32_t>& ids,
                                         bool targetWhenNone) const {
    std::vector<std::shared_ptr<TextAreaLayer>> layers;
    if (ids.empty() && targetWhenNone) {
        if (auto layer = target(std::nullopt)) {
            layers.push_back(layer);
        }
    }
    for (std::int32_t id : ids) {
        if (auto layer = findTextAreaLayer(id)) {
            layers.push_back(layer);
        }
    }
    return layers;
}

void TextAreaLayerCmdExecutor::cmdReveal() {
    // Tag 1 (follow speed) defaults to true, tags 2 (no wait) and 3 (show all) to false.
    bool followSpeed = true;
    bool noWait = false;
    bool showAll = false;
    CodeReader& code = reader();
    std::vector<std::int32_t> ids = readLayerIds([&](std::uint8_t tag) {
        if (tag == 1) {
            followSpeed = code.evaluateBool();
        } else if (tag == 2) {
            noWait = code.evaluateBool();
        } else if (tag == 3) {
            showAll = code.evaluateBool();
        } else {
            return false;
        }
        return true;
    });
    const std::vector<std::shared_ptr<TextAreaLayer>> layers = textAreasNamed(ids, true);
    const bool fastForward = execSpeed_ && execSpeed_->isFastForwarding();
    for (const auto& layer : layers) {
        // Show-all completes the reveal at once, and so does fast-forward unless follow speed is
        // off. Otherwise the reveal runs with speed scaling as given.
        if (showAll || (followSpeed && fastForward)) {
            layer->stopReveal();
            layer->revealUpTo(layer->itemCount());
            layer->update();
        } else {
            layer->setSpeedScaling(followSpeed);
            layer->startReveal();
        }
        // With no-wait a running reveal goes on without blocking the script.
        if (!noWait && layer->isRevealing()) {
            addWaitedLayer(layer);
        }
    }
}

void TextAreaLayerCmdExecutor::cmdWait() {
    bool all = false;
    CodeReader& code = reader();
    std::vector<std::int32_t> ids = readLayerIds([&](std::uint8_t tag) {
        if (tag != 1) {
            return false;
        }
        all = code.evaluateBool();
        return true;
    });
    std::vector<std::shared_ptr<TextAreaLayer>> layers;
    // With all set, the ids given are replaced by every text area layer, capped at kMaxLayerIds,
    // and there is no fallback to the selected layer.
    if (all && layers_) {
        ids = layers_->findLayerIdsByType(TextAreaLayer::kTypeName);
        if (ids.size() > kMaxLayerIds) {
            ids.resize(kMaxLayerIds);
        }
    }
    layers = textAreasNamed(ids, !all);
    // Only layers still revealing are waited on; with none, afterHandler ends the command at once.
    for (const auto& layer : layers) {
        if (layer->isRevealing()) {
            addWaitedLayer(layer);
        }
    }
}

void TextAreaLayerCmdExecutor::cmdAutoUpdate() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<bool> value;
    // Tag 1 true turns auto-update off and tag 2 true turns it on; false arguments change nothing,
    // and the last true wins.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            if (code.evaluateBool()) {
                value = false;
            }
        } else if (tag == 2) {
            if (code.evaluateBool()) {
                value = true;
            }
        } else {
            code.evaluateVoid();
        }
    }
    std::shared_ptr<TextAreaLayer> layer = target(id);
    if (layer && value) {
        layer->setAutoUpdate(*value);
    }
}

void TextAreaLayerCmdExecutor::cmdPushWait() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> wait;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            wait = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    std::shared_ptr<TextAreaLayer> layer = target(id);
    if (layer && wait) {
        layer->pushWait(*wait);
    }
}

void TextAreaLayerCmdExecutor::cmdPopWait() {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        layer->popWait();
    }
}

void TextAreaLayerCmdExecutor::cmdWaitZero() {
    if (std::shared_ptr<TextAreaLayer> layer = readTargetOnly()) {
        // A zero wait is pushed, to be removed by popWait like any other.
        layer->pushWait(0);
    }
}

void TextAreaLayerCmdExecutor::cmdHistory() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<bool> value;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            value = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    std::shared_ptr<TextAreaLayer> layer = target(id);
    // The switch changes only when given.
    if (layer && value) {
        layer->setHistoryEnabled(*value);
    }
}

void TextAreaLayerCmdExecutor::cmdClearPages() {
    std::optional<bool> flag;
    std::optional<bool> now;
    CodeReader& code = reader();
    std::vector<std::int32_t> ids = readLayerIds([&](std::uint8_t tag) {
        if (tag == 1) {
            flag = code.evaluateBool();
        } else if (tag == 2) {
            now = code.evaluateBool();
        } else {
            return false;
        }
        return true;
    });
    const std::vector<std::shared_ptr<TextAreaLayer>> layers = textAreasNamed(ids, true);
    for (const auto& layer : layers) {
        layer->clearPage();
        layer->clearRanges();
        updateIfAutomatic(*layer);
    }
    // The flag is stored before the decision and saved with the executor's record, while the
    // second argument overrides it for this call only. A flag of true with no second argument
    // takes a snapshot now and at later clears.
    if (flag) {
        snapshotOnClear_ = *flag;
    }
    if (now.value_or(snapshotOnClear_) && snapshots_) {
        // The snapshot records the decoder after this command, as a save point does: loading a
        // save made from it goes on with the code that follows the page clear.
        finishBlockingCommand();
        snapshots_->takePageSnapshot();
    }
}

} // namespace nov
