/*
 * Executes the graph commands 160-168 from the scenario code, which change the picture layers 0-99
 * under the graph area's layer -3. Each command reads its tagged arguments and calls
 * prepareTransition, which claims the area's effector, captures the old picture and hides the
 * area's layers. It then changes the layers, and runTransition captures the new picture and starts
 * the effect. A negative type leaves the effector claimed with the first old picture, so later
 * commands join one transition. A waiting command sets waiting_, and the effector's completion
 * callback ends it; otherwise afterHandler ends it at once.
 */
#include "layers/graphcmdexecutor.h"

#include "enginecore/execspeed.h"
#include "layers/colorlayer.h"
#include "layers/grapharea.h"
#include "layers/imageeffector.h"
#include "layers/layerattributes.h"
#include "layers/layermanager.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <algorithm>

namespace nov {

namespace {

// Tags of the picture commands that carry attribute values, and their attribute ids.
struct AttributeTag {
    // The tag byte read from the argument list.
    std::uint8_t tag;
    // The attribute id the value is stored under.
    std::int32_t id;
    // Whether the value is evaluated as a real number instead of an integer.
    bool real;
};
// Tags not in this table are handled by Picture::read: type, no-wait, layer id, time, colour and
// the forgetting tags.
constexpr AttributeTag kAttributeTags[] = {
    {0, attr::kImage, false}, {3, attr::kX, false},       {4, attr::kY, false},
    {7, attr::kZ, false},     {9, attr::kVisible, false}, {10, attr::kOpacity, true},
    {11, attr::kSx, true},    {12, attr::kSy, true},      {13, attr::kSox, false},
    {14, attr::kSoy, false},  {15, attr::kAngle, true},   {16, attr::kHitOpacity, true},
};

// Linear search; nullptr tells Picture::read that the tag is not an attribute tag.
const AttributeTag* attributeTag(std::uint8_t tag) {
    for (const AttributeTag& t : kAttributeTags) {
        if (t.tag == tag) {
            return &t;
        }
    }
    return nullptr;
}

// Reads an attribute tag's value into the set.
void readAttribute(CodeReader& code, const AttributeTag& t, LayerAttributeValues& values) {
    // Visibility is read as a boolean and stored as 1.0 or 0.0, never as an evaluated number.
    if (t.id == attr::kVisible) {
        values.set(t.id, code.evaluateBool() ? 1.0 : 0.0);
    } else if (t.real) {
        values.set(t.id, code.evaluateReal());
    } else {
        values.set(t.id, code.evaluateInt());
    }
}

// A set without the given id (LayerAttributeValues has no single-id removal).
LayerAttributeValues without(const LayerAttributeValues& values, std::int32_t id) {
    // Copies every id from 0 to kCount - 1 that is set, skipping id, into an empty set.
    LayerAttributeValues out;
    for (std::int32_t i = 0; i < LayerAttributeValues::kCount; ++i) {
        if (i != id && values.isSet(i)) {
            out.set(i, values.value(i));
        }
    }
    return out;
}

// Only image and colour layers count as pictures, so comparing and changing leave other layer
// types in 0-99 alone.
bool isPictureType(const ManagedLayer& layer) {
    const std::string_view type = layer.getTypeName();
    return type == "ImageLayer" || type == "ColorLayer";
}

} // namespace

// Each entry holds a command code, a flag and the handler; the zero entry with a null handler ends
// the table.
const CodeCmdEntry<GraphCmdExecutor> GraphCmdExecutor::kCommandTable[] = {
    {160, false, &GraphCmdExecutor::cmdArea},       {161, false, &GraphCmdExecutor::cmdShow},
    {162, false, &GraphCmdExecutor::cmdClear},      {163, false, &GraphCmdExecutor::cmdAdd},
    {164, false, &GraphCmdExecutor::cmdErase},      {165, false, &GraphCmdExecutor::cmdChange},
    {166, false, &GraphCmdExecutor::cmdTransition}, {167, false, &GraphCmdExecutor::cmdWait},
    {168, false, &GraphCmdExecutor::cmdEffect},     {0, false, nullptr},
};

// area and layers may be null; every method that uses them checks first.
GraphCmdExecutor::GraphCmdExecutor(GraphArea* area, std::shared_ptr<ExecSpeed> speed,
                                   const QelReader* scenario, LayerManager* layers)
    : area_(area), speed_(std::move(speed)), scenario_(scenario), layers_(layers) {}

GraphCmdExecutor::~GraphCmdExecutor() {
    // The pending callback captures this, so it is cleared when the executor dies while a wait is
    // still pending on the effector.
    if (waiting_ && area_ != nullptr && area_->effector() != nullptr) {
        area_->effector()->setCompletionCallback(nullptr);
    }
}

void GraphCmdExecutor::setVisualEffect(std::int32_t choice) {
    switch (choice) {
    case 0:
        effectsEnabled_ = false;
        effectsSkippable_ = true;
        break;
    case 1:
        effectsEnabled_ = true;
        effectsSkippable_ = true;
        break;
    case 2:
        effectsEnabled_ = true;
        effectsSkippable_ = false;
        break;
    // Values other than 0, 1 and 2 leave both flags as they were.
    default:
        break;
    }
}

std::int32_t GraphCmdExecutor::getVisualEffect() const {
    // Effects off read back as 0 whatever the skippable flag holds.
    if (!effectsEnabled_) {
        return 0;
    }
    return effectsSkippable_ ? 1 : 2;
}

bool GraphCmdExecutor::isTarget() const {
    // True only while this area, and not some other component, holds the effector.
    return area_ != nullptr && area_->effector() != nullptr &&
           area_->effector()->getTarget() == area_;
}

std::int32_t GraphCmdExecutor::scaledDuration(std::int32_t hundredths) const {
    // Hundredths times 10 give milliseconds, then the speed percent scales them; 150 hundredths at
    // 200% gives 200 * 150 * 10 / 100 = 3000 ms. The product is taken in 64 bits and clamped back
    // to 32.
    const std::int64_t ms = static_cast<std::int64_t>(speedPercent_) * hundredths * 10 / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX));
}

void GraphCmdExecutor::afterHandler() {
    // A command that did not start a wait through waitForTransition is ended as soon as its
    // handler returns.
    if (!waiting_ && currentDecoder() != nullptr) {
        finishBlockingCommand();
    }
}

void GraphCmdExecutor::prepareTransition(std::int32_t type) {
    if (area_ == nullptr || area_->effector() == nullptr) {
        return;
    }
    ImageEffector& effector = *area_->effector();
    // After a deferred command, the area already holds an effector that has not been started, and
    // finish() returns at once when the effector is idle. The old picture captured earlier then
    // stays, and this command's changes join that transition.
    if (isTarget()) {
        effector.finish();
    }
    // setTarget fails while another component holds the effector; nothing is captured then, and
    // runTransition returns because isTarget is false.
    if (type != 0 && !isTarget() && effector.setTarget(area_)) {
        // The order matters: the old picture is captured before the layers change, the output
        // starts as that picture, and the hidden children let the area show the output while the
        // layers change.
        effector.captureTarget(ImageEffector::kCaptureOld);
        effector.resetWorkImage();
        effector.suspendTarget();
    }
}

void GraphCmdExecutor::runTransition(std::int32_t type, std::int32_t durationMs, bool noWait,
                                     std::int32_t ruleImage, std::int32_t ruleParameter) {
    // A negative type defers: the effector stays claimed with its old picture for a later command.
    if (type < 0 || !isTarget()) {
        return;
    }
    const bool fastForward = speed_ && speed_->isFastForwarding();
    // Skipped effects still release the effector through detachFromEffector, so the changed layers
    // show at once. This happens under skippable fast-forward, with effects off, at type 0 or with
    // no time.
    if ((fastForward && effectsSkippable_) || !effectsEnabled_ || type == 0 || durationMs <= 0) {
        area_->detachFromEffector();
        return;
    }
    ImageEffector& effector = *area_->effector();
    // The new picture is captured only after the command has changed the layers; every command but
    // 166 passes rule -1.
    effector.captureTarget(ImageEffector::kCaptureNew);
    area_->setRuleImage(ruleImage, ruleParameter);
    effector.start(durationMs, type);
    // A zero-step type ends inside start(), so isEffectRunning is already false and there is
    // nothing to wait for.
    if (noWait || !area_->isEffectRunning()) {
        return;
    }
    waitForTransition();
}

void GraphCmdExecutor::waitForTransition() {
    waiting_ = true;
    area_->effector()->setCompletionCallback([this] {
        // The flag check stops a second end when abortCommand has already cleared waiting_.
        if (waiting_) {
            waiting_ = false;
            if (currentDecoder() != nullptr) {
                finishBlockingCommand();
            }
        }
    });
}

void GraphCmdExecutor::erasePictures() {
    if (layers_ != nullptr) {
        // Erases every layer with an id from 0 to 99, whatever its type.
        layers_->eraseLayersInRange(kFirstPicture, kLastPicture);
    }
}

std::optional<std::int32_t> GraphCmdExecutor::highestPicture() const {
    if (layers_ == nullptr) {
        return std::nullopt;
    }
    const auto& table = layers_->layers();
    // The table is ordered by id: upper_bound(99) is the first id above 99, and the one before it
    // is the highest id up to 99. For ids {-3, 2, 7, 150} the result is 7; for {-3, 150} it is
    // none.
    auto it = table.upper_bound(kLastPicture);
    if (it == table.begin()) {
        return std::nullopt;
    }
    --it;
    if (it->first < kFirstPicture) {
        return std::nullopt;
    }
    return it->first;
}

void GraphCmdExecutor::createPictureLayer(std::int32_t id, const LayerAttributeValues& given,
                                          std::optional<std::int32_t> colour) {
    // Ids outside 0-99 are ignored, so add with the highest id 99 creates nothing.
    if (id < kFirstPicture || id > kLastPicture || layers_ == nullptr) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer;
    if (colour) {
        auto colourLayer = makeComponentLayer<ColorLayer>();
        // A colour layer covers the area's current bounds, or an empty rectangle without an area;
        // 0x336699 gives red 51, green 102 and blue 153.
        const Rect area = area_ != nullptr ? area_->bounds() : Rect{};
        colourLayer->setAttribute(ColorLayer::kWidth, area.width);
        colourLayer->setAttribute(ColorLayer::kHeight, area.height);
        const auto rgb = static_cast<std::uint32_t>(*colour);
        colourLayer->setAttribute(ColorLayer::kRed, (rgb >> 16) & 0xFF);
        colourLayer->setAttribute(ColorLayer::kGreen, (rgb >> 8) & 0xFF);
        colourLayer->setAttribute(ColorLayer::kBlue, rgb & 0xFF);
        layer = colourLayer;
    } else {
        layer = layers_->createLayer("ImageLayer");
        // A factory result that is not an ImageLayer is dropped.
        if (!layer || std::string_view(layer->getTypeName()) != "ImageLayer") {
            return;
        }
    }
    LayerAttributeValues values = given;
    // The given values are joined by the initial values for the depth that belongs to the id, and
    // applyAttributes then commits them to the layer.
    values.setInitialValues(initialDepthOfLayerId(id));
    values.applyTo(layer.get());
    if (auto* target = layer->getAnimationTarget()) {
        target->applyAttributes();
    }
    // An existing layer with the same id is erased first, so the new layer replaces it.
    layers_->eraseLayer(id);
    if (addManagedLayer(*layers_, layer, id)) {
        // The layer's component is put under the graph area's layer -3 only when the layer was
        // added.
        layers_->attachComponentToLayer(layer->getComponent(), -3);
    }
}

bool GraphCmdExecutor::comparePictureLayer(const LayerAttributeValues& values, std::int32_t id,
                                           std::optional<std::int32_t> colour) const {
    if (layers_ == nullptr) {
        return false;
    }
    const auto layer = layers_->findLayer(id);
    // A missing layer, or one that is not a picture, counts as different, so a change with that id
    // always goes through.
    if (!layer || !isPictureType(*layer) || layer->getAnimationTarget() == nullptr) {
        return false;
    }
    auto* target = layer->getAnimationTarget();
    for (std::int32_t i = 0; i < LayerAttributeValues::kCount; ++i) {
        // Each set value must equal the layer's current attribute exactly; values left unset are
        // not compared.
        if (values.isSet(i) && target->getAttribute(i) != values.value(i)) {
            return false;
        }
    }
    if (colour && std::string_view(layer->getTypeName()) == "ColorLayer") {
        const auto rgb = static_cast<std::uint32_t>(*colour);
        const double channels[3] = {static_cast<double>((rgb >> 16) & 0xFF),
                                    static_cast<double>((rgb >> 8) & 0xFF),
                                    static_cast<double>(rgb & 0xFF)};
        const std::int32_t ids[3] = {ColorLayer::kRed, ColorLayer::kGreen, ColorLayer::kBlue};
        for (int c = 0; c < 3; ++c) {
            const LayerAttributeInfo* info = layer->getAttributeInfo(ids[c]);
            // The channel is compared after division by the attribute's scale, and a missing or
            // zero scale counts as 1. With scale 255, channel 255 must read back as 1.0.
            const double scale = info != nullptr && info->scale != 0 ? info->scale : 1;
            if (target->getAttribute(ids[c]) != channels[c] / scale) {
                return false;
            }
        }
    }
    return true;
}

// ---- commands

void GraphCmdExecutor::cmdArea() {
    CodeReader& code = reader();
    // -1 marks a value that was not given; tags 0-3 fill the four slots.
    std::int32_t rect[4] = {-1, -1, -1, -1};
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag <= 3) {
            rect[tag] = code.evaluateInt();
        } else if (tag == 4) {
            // The speed percent is kept between 0 and kMaxSpeedPercent.
            speedPercent_ = std::clamp(code.evaluateInt(), 0, kMaxSpeedPercent);
        } else {
            code.evaluateVoid();
        }
    }
    // The pictures are erased even when no complete rectangle was given.
    erasePictures();
    // The area moves only when all four values are given and none is negative.
    if (area_ != nullptr && rect[0] >= 0 && rect[1] >= 0 && rect[2] >= 0 && rect[3] >= 0) {
        area_->setSizeAndPosition(rect[2], rect[3], rect[0], rect[1]);
    }
}

// The defaults are type 0 (no transition) and 100 hundredths, which is 1000 ms at speed 100.
struct GraphCmdExecutor::Picture {
    std::int32_t type = 0;
    bool noWait = false;
    std::optional<std::int32_t> layerId;
    std::int32_t hundredths = 100;
    std::optional<std::int32_t> colour;
    LayerAttributeValues values;
    bool force = false;

    // Reads the arguments of 161, 163 and 165; forgetting tags (128 + t, 145) only for 165.
    static Picture read(CodeReader& code, bool change) {
        Picture p;
        for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
             tag = code.readTag()) {
            // Attribute tags are tried first, so tags 0, 3, 4, 7 and 9-16 never reach the branches
            // below.
            if (const AttributeTag* t = attributeTag(tag)) {
                readAttribute(code, *t, p.values);
            } else if (tag == 1) {
                p.type = code.evaluateInt();
            } else if (tag == 2) {
                p.noWait = code.evaluateBool();
            } else if (tag == 5) {
                p.layerId = code.evaluateInt();
            } else if (tag == 6) {
                p.hundredths = code.evaluateInt();
            } else if (tag == 17) {
                p.colour = code.evaluateInt();
            } else if (change && tag == 18) {
                p.force = code.evaluateBool();
            } else if (change && tag == 145) {
                // Tag 145 forgets a colour read earlier in the same list; a later tag 17 sets it
                // again.
                if (code.evaluateBool()) {
                    p.colour.reset();
                }
            } else if (change && tag >= 128 && tag < 128 + 17 && attributeTag(tag - 128)) {
                if (code.evaluateBool()) {
                    p.values = without(p.values, attributeTag(tag - 128)->id);
                }
            } else {
                code.evaluateVoid();
            }
        }
        return p;
    }
};

void GraphCmdExecutor::cmdShow() {
    Picture p = Picture::read(reader(), false);
    // With no layer id the picture goes to layer 0.
    const std::int32_t id = p.layerId.value_or(0);
    prepareTransition(p.type);
    // Show clears the whole stack first; an image wins over a colour, and with neither the stack
    // is only cleared.
    erasePictures();
    if (p.values.isSet(attr::kImage)) {
        createPictureLayer(id, p.values, std::nullopt);
    } else if (p.colour) {
        createPictureLayer(id, p.values, p.colour);
    }
    runTransition(p.type, scaledDuration(p.hundredths), p.noWait, -1, 0);
}

void GraphCmdExecutor::cmdAdd() {
    Picture p = Picture::read(reader(), false);
    std::int32_t id = 0;
    if (p.layerId) {
        id = *p.layerId;
    } else if (auto highest = highestPicture()) {
        id = *highest + 1;
    }
    prepareTransition(p.type);
    if (p.values.isSet(attr::kImage)) {
        createPictureLayer(id, p.values, std::nullopt);
    } else if (p.colour) {
        createPictureLayer(id, p.values, p.colour);
    }
    runTransition(p.type, scaledDuration(p.hundredths), p.noWait, -1, 0);
}

void GraphCmdExecutor::clearTransitions(std::int32_t base, bool erase) {
    CodeReader& code = reader();
    std::optional<std::int32_t> effect;
    std::int32_t hundredths = 100;
    bool noWait = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            effect = code.evaluateInt();
        } else if (tag == 1) {
            hundredths = code.evaluateInt();
        } else if (tag == 2) {
            noWait = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    const std::int32_t n = effect.value_or(0);
    // Effect n maps to base + n, so clear with 4 runs type 104 and effect with 2 runs 202; no
    // effect gives 100 or 200. A negative n is kept so that it defers.
    const std::int32_t type = n >= 0 ? base + n : n;
    prepareTransition(type);
    if (erase) {
        erasePictures();
    }
    runTransition(type, scaledDuration(hundredths), noWait, -1, 0);
}

void GraphCmdExecutor::cmdClear() {
    clearTransitions(100, true);
}

void GraphCmdExecutor::cmdEffect() {
    clearTransitions(200, false);
}

void GraphCmdExecutor::cmdErase() {
    CodeReader& code = reader();
    std::int32_t type = 0;
    std::optional<std::int32_t> id;
    std::int32_t hundredths = 100;
    bool noWait = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            type = code.evaluateInt();
        } else if (tag == 1) {
            id = code.evaluateInt();
        } else if (tag == 2) {
            hundredths = code.evaluateInt();
        } else if (tag == 3) {
            noWait = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    // With no id, or id -1, the highest picture is erased; with no pictures the target is -1 and
    // nothing is erased, yet the transition still runs.
    const std::int32_t target = id.value_or(-1) == -1 ? highestPicture().value_or(-1) : *id;
    prepareTransition(type);
    if (target >= kFirstPicture && target <= kLastPicture && layers_ != nullptr) {
        layers_->eraseLayer(target);
    }
    runTransition(type, scaledDuration(hundredths), noWait, -1, 0);
}

void GraphCmdExecutor::cmdChange() {
    Picture p = Picture::read(reader(), true);
    // A claimed effector with no running effect means a deferred transition is waiting, so the
    // change must be made even when nothing differs.
    const bool deferred = isTarget() && !area_->isEffectRunning();
    const bool differs = p.layerId && !comparePictureLayer(p.values, *p.layerId, p.colour);
    // Without force, a pending deferral or a difference, the command does nothing and runs no
    // transition.
    if (!p.force && !deferred && !differs) {
        return;
    }
    prepareTransition(p.type);
    if (p.layerId && layers_ != nullptr) {
        const auto layer = layers_->findLayer(*p.layerId);
        if (layer && isPictureType(*layer) && layer->getAnimationTarget() != nullptr) {
            auto* target = layer->getAnimationTarget();
            p.values.applyTo(layer.get());
            if (p.colour && std::string_view(layer->getTypeName()) == "ColorLayer") {
                const auto rgb = static_cast<std::uint32_t>(*p.colour);
                // Colour channels go to the animation target as raw 0-255 values, and
                // applyAttributes then commits them with the other values.
                target->setAttribute(ColorLayer::kRed, (rgb >> 16) & 0xFF);
                target->setAttribute(ColorLayer::kGreen, (rgb >> 8) & 0xFF);
                target->setAttribute(ColorLayer::kBlue, rgb & 0xFF);
            }
            target->applyAttributes();
        }
    }
    runTransition(p.type, scaledDuration(p.hundredths), p.noWait, -1, 0);
}

void GraphCmdExecutor::cmdTransition() {
    CodeReader& code = reader();
    std::int32_t type = 0;
    // Tag 1 gives hundredths scaled by the speed, tag 5 gives unscaled milliseconds, and the later
    // of the two wins.
    std::int32_t duration = scaledDuration(100);
    std::int32_t rule = -1;
    std::int32_t parameter = 0;
    bool noWait = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            type = code.evaluateInt();
        } else if (tag == 1) {
            duration = scaledDuration(code.evaluateInt());
        } else if (tag == 5) {
            duration = code.evaluateInt();
        } else if (tag == 2) {
            rule = code.evaluateInt();
        } else if (tag == 3) {
            parameter = code.evaluateInt();
        } else if (tag == 4) {
            noWait = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    // A rule image with no type selects type 300, which stepCount times by the duration.
    if (type == 0 && rule != -1) {
        type = 300;
    }
    prepareTransition(type);
    runTransition(type, duration, noWait, rule, parameter);
}

void GraphCmdExecutor::cmdWait() {
    CodeReader& code = reader();
    bool endNow = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            endNow = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    // With no running effect the wait ends at once; endNow finishes the effect instead of waiting
    // for it.
    if (area_ == nullptr || !area_->isEffectRunning()) {
        return;
    }
    if (endNow) {
        area_->effector()->finish();
        return;
    }
    waitForTransition();
}

// ---- executor operations

void GraphCmdExecutor::pauseCommand() {
    // Only a running effect is paused; resume in turn acts only on a paused effector.
    if (isTarget() && area_->isEffectRunning()) {
        area_->effector()->pause();
    }
}

void GraphCmdExecutor::resumeCommand() {
    if (isTarget()) {
        area_->effector()->resume();
    }
}

void GraphCmdExecutor::skipCommand() {
    if (isTarget()) {
        area_->effector()->finish();
    }
}

void GraphCmdExecutor::abortCommand() {
    // finish() runs the completion callback if one is set, which clears waiting_; the block below
    // ends a wait whose effect has already gone.
    if (isTarget()) {
        area_->effector()->finish();
    }
    if (waiting_) {
        waiting_ = false;
        if (currentDecoder() != nullptr) {
            finishBlockingCommand();
        }
    }
}

void GraphCmdExecutor::saveCommandState(kelp::io::OutputStream& /*out*/) {
    // Throws when no wait is pending. Otherwise nothing is written, since restartCommand ends the
    // wait on load.
    if (!waiting_) {
        throw kelp::io::IOException();
    }
}

void GraphCmdExecutor::restartCommand(kelp::io::InputStream& /*in*/, std::int32_t /*id*/,
                                      CodeReader& reader, Decoder& decoder, bool /*paused*/) {
    // A wait for a transition does not survive a load.
    hold(&reader, &decoder);
    // The held reader and decoder let the blocking command end at once after a load.
    finishBlockingCommand();
}

bool GraphCmdExecutor::reset() {
    speedPercent_ = 100;
    return true;
}

void GraphCmdExecutor::save(kelp::io::OutputStream& out) {
    writeI32(out, speedPercent_);
}

bool GraphCmdExecutor::load(kelp::io::InputStream& in) {
    // The stored value is read as unsigned and cast; anything above INT32_MAX turns negative and
    // clamps to 0.
    speedPercent_ =
        std::clamp(static_cast<std::int32_t>(kelp::io::readU32(in)), 0, kMaxSpeedPercent);
    return true;
}

} // namespace nov
