/*
 * Implements a button layer that runs user commands, a shared tool tip, the layer type and the
 * create and erase commands. The six button attributes (four state images, a disabled image and a
 * tool tip image) are held as pending values plus a bit mask, and applyAttributes turns them into
 * images. The shown image follows the enabled, pressed and hovered flags. Those flags come from
 * mouse events and from state changes of the press and release commands, which the button listens
 * to. The tool tip is one component shared by every button of a type; each button shows it on
 * entering and hides it only while it shows that button's image.
 */
#include "layers/usercmdlayer.h"

#include "image/draw.h"
#include "imagemodel/image.h"
#include "layers/filterhooks.h"
#include "layers/imageresource.h"
#include "layers/layermanager.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/codereader.h"
#include "scenario/streamwriters.h"
#include "screen/canvas.h"

#include <algorithm>
#include <optional>

namespace nov {

namespace {

constexpr char kRecordTag[4] = {'U', 'C', 'L', 'y'};
constexpr std::uint32_t kRecordVersion = 0;
constexpr std::uint32_t kNameLimit = 1048576;

// The entries are in the order of the attribute ids starting at kNormal, so id - kNormal indexes
// this table.
const LayerAttributeInfo kButtonAttributes[] = {
    {"NORMAL", true, 1, 1},   {"PRESSED", true, 1, 1},  {"ROLLOVER", true, 1, 1},
    {"PRESROLL", true, 1, 1}, {"DISABLED", true, 1, 1}, {"TOOLTIP", true, 1, 1},
};

bool isButtonAttribute(std::int32_t id) {
    return id >= UserCmdLayer::kNormal && id < UserCmdLayer::kAttributeEnd;
}

} // namespace

// ---- tool tip

ToolTip::~ToolTip() {
    // Cancelling the timer keeps run from being called on a destroyed tip.
    TimerTask::cancel(this);
}

void ToolTip::show(kelp::imagecompo::Component* root, std::shared_ptr<kelp::image::Image> image,
                   std::int32_t x, std::int32_t y, std::int32_t z) {
    // The tip is attached to the root only the first time; after that it stays with its parent.
    if (parent() == nullptr && root != nullptr) {
        root->bringChildToFront(this);
    }
    // Each show first cancels any pending appearance, so only the latest request's delay counts. A
    // null image leaves the tip hidden.
    hide();
    if (!image) {
        return;
    }
    // The bounds are offset by the image origin, so x and y place that origin.
    setBounds(Rect{-image->originX, -image->originY, image->width, image->height});
    setPosition(x, y);
    if (z != this->z()) {
        setZ(z);
    }
    image_ = std::move(image);
    TimerTask::scheduleOnce(this, kDelayMs);
}

// Called by the timer kDelayMs after show.
void ToolTip::run() {
    if (!isVisible()) {
        setVisible(true);
    }
}

void ToolTip::hide() {
    TimerTask::cancel(this);
    setVisible(false);
    image_.reset();
}

void ToolTip::paintSelf(kelp::screen2d::Canvas& canvas) {
    kelp::image::drawImageAt(dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get()),
                             image_.get(), 0, 0);
}

// ---- the button

UserCmdLayer::UserCmdLayer(const QelReader* reader, Camera3DManager* cameras,
                           UserCmdManager* commands, kelp::imagecompo::Ref<ToolTip> toolTip)
    : ImageLayerBase(reader, cameras), commands_(commands), toolTip_(std::move(toolTip)) {
    using kelp::imagecompo::RoutedList;
    addRoutedListener(RoutedList::MouseEnter, this);
    addRoutedListener(RoutedList::MouseLeave, this);
    addRoutedListener(RoutedList::LeftButtonDown, this);
    addRoutedListener(RoutedList::LeftButtonUp, this);
    setMouseEnabled(true);
    setMouseTransparent(false);
}

// Each listener added by setCommand is removed here.
UserCmdLayer::~UserCmdLayer() {
    for (const auto& command : cmds_) {
        if (command) {
            command->removeListener(this);
        }
    }
    // The tip is hidden only while it shows this button's image, so another button's tip is left
    // alone.
    if (toolTip_ && toolTipImage_ && toolTip_->image() == toolTipImage_) {
        toolTip_->hide();
    }
}

const LayerAttributeInfo* UserCmdLayer::getAttributeInfo(std::int32_t id) const {
    if (isButtonAttribute(id)) {
        return &kButtonAttributes[id - kNormal];
    }
    return ImageLayerBase::getAttributeInfo(id);
}

double UserCmdLayer::getAttribute(std::int32_t id) {
    if (!isButtonAttribute(id)) {
        return ImageLayerBase::getAttribute(id);
    }
    // Each button attribute owns one mask bit, bit id - kNormal. A set but unapplied value is
    // returned first.
    if ((pendingMask_ & (1u << (id - kNormal))) != 0) {
        return pending_[std::size_t(id - kNormal)];
    }
    return id == kToolTipImage ? toolTipIndex_ : indexes_[std::size_t(id - kNormal)];
}

void UserCmdLayer::setAttribute(std::int32_t id, double value) {
    if (!isButtonAttribute(id)) {
        ImageLayerBase::setAttribute(id, value);
        return;
    }
    pending_[std::size_t(id - kNormal)] = value;
    pendingMask_ |= 1u << (id - kNormal);
}

// State images are reloaded only when their floored index changes. The shown image is chosen again
// only when some state attribute was pending.
void UserCmdLayer::applyAttributes() {
    bool anyState = false;
    for (std::int32_t id = kNormal; id <= kDisabled; ++id) {
        const std::size_t slot = std::size_t(id - kNormal);
        if ((pendingMask_ & (1u << slot)) == 0) {
            continue;
        }
        anyState = true;
        const std::int32_t index = attributeFloor(pending_[slot]);
        if (index != indexes_[slot]) {
            indexes_[slot] = index;
            images_[slot] = getImageResource(scenario(), index);
        }
    }
    // The tool tip value is captured before the mask is cleared below.
    const bool toolTipPending = (pendingMask_ & (1u << (kToolTipImage - kNormal))) != 0;
    const double toolTipValue = pending_[std::size_t(kToolTipImage - kNormal)];
    pendingMask_ = 0;
    if (anyState) {
        const std::shared_ptr<kelp::image::Image>& shown =
            images_[std::size_t(shownStateImageIndex() - kNormal)];
        if (shown != sourceImage()) {
            setSourceImage(shown);
        }
    }
    if (toolTipPending) {
        setToolTipImage(attributeFloor(toolTipValue));
    }
    ImageLayerBase::applyAttributes();
    // This runs after every apply, so a button keeps its normal image as the hit area.
    keepHitArea();
}

void UserCmdLayer::keepHitArea() {
    // The pointer finds the button where its normal image is, whatever state it shows (unless
    // HITIMAGE names an image of its own). Were the area that of the shown image, a button
    // without a rolled-over image (or with a smaller one) would lose the pointer as soon as it
    // rolls over, the hover refresh of the next frame would roll it back, and so on every turn:
    // a press would rarely find it.
    const std::shared_ptr<kelp::image::Image>& normal = images_[0];
    if (hitImageIndex() >= 0 || hitTestImage() == normal) {
        return;
    }
    setHitTestImage(normal);
    // The bounds take in the hit image when the drawn image is set again.
    setSourceImage(sourceImage());
    ImageLayerBase::applyAttributes();
}

// The priority is disabled, then pressed and hovered, then pressed, then hovered, then normal. For
// example, pressed while the pointer is off gives PRESSED.
std::int32_t UserCmdLayer::shownStateImageIndex() const {
    if (!enabled_) {
        return kDisabled;
    }
    if (pressed_ && hovered_) {
        return kPressedRollover;
    }
    if (pressed_) {
        return kPressed;
    }
    return hovered_ ? kRollover : kNormal;
}

void UserCmdLayer::updateStateImage() {
    const std::shared_ptr<kelp::image::Image>& shown =
        images_[std::size_t(shownStateImageIndex() - kNormal)];
    if (shown != sourceImage()) {
        setSourceImage(shown);
    }
    // With no pending mask this only reapplies the base attributes and keeps the hit area.
    applyAttributes();
}

void UserCmdLayer::setCommand(Role role, const std::string& name) {
    if (cmds_[role]) {
        cmds_[role]->removeListener(this);
    }
    // An unknown name or a missing manager leaves the slot null. The name is still stored, so save
    // writes it back.
    cmds_[role] = commands_ != nullptr ? commands_->findCmd(name) : nullptr;
    if (cmds_[role]) {
        cmds_[role]->addListener(this);
    }
    onStateChanged();
    names_[role] = name;
}

void UserCmdLayer::setToolTipImage(std::int32_t index) {
    toolTipImage_ = getImageResource(scenario(), index);
    toolTipIndex_ = index;
}

void UserCmdLayer::setToolTipPlace(std::int32_t x, std::int32_t y, std::int32_t z) {
    toolTipX_ = x;
    toolTipY_ = y;
    toolTipZ_ = z;
}

// A command is usable only if it exists, is enabled and is not already running.
bool UserCmdLayer::available(const std::shared_ptr<UserCmd>& command) {
    return command && command->isEnabled() && !command->isRunning();
}

void UserCmdLayer::runCommand(const std::shared_ptr<UserCmd>& command) {
    if (available(command)) {
        // The copy gives start a reference of its own, independent of the slot it came from.
        std::shared_ptr<UserCmd> hold = command;
        hold->start();
    }
}

// An unchanged state is ignored, so a repeated press runs no command. Otherwise the press command
// runs on pressing and the release command on releasing, but only while enabled.
void UserCmdLayer::setPressed(bool pressed) {
    if (pressed == pressed_) {
        return;
    }
    pressed_ = pressed;
    updateStateImage();
    if (enabled_) {
        runCommand(cmds_[pressed ? kPressCommand : kReleaseCommand]);
    }
    if (toolTip_) {
        toolTip_->hide();
    }
}

void UserCmdLayer::onUserCmdStateChanged(UserCmd& /*command*/) {
    onStateChanged();
}

void UserCmdLayer::onStateChanged() {
    bool enabled = enabled_;
    bool pressed = pressed_;
    // A toggle needs both commands. If the press command is usable, the button shows released; if
    // only the release command is usable, it shows pressed; if neither is, it is disabled and
    // keeps its pressed flag.
    if (toggle_) {
        if (!cmds_[kPressCommand] || !cmds_[kReleaseCommand]) {
            return;
        }
        if (available(cmds_[kPressCommand])) {
            enabled = true;
            pressed = false;
        } else if (available(cmds_[kReleaseCommand])) {
            enabled = true;
            pressed = true;
        } else {
            enabled = false;
        }
    } else {
        // A plain button follows only its release command and never shows pressed. Without that
        // command, the flags are left alone.
        if (!cmds_[kReleaseCommand]) {
            return;
        }
        enabled = available(cmds_[kReleaseCommand]);
        pressed = false;
    }
    // The image is updated only when a flag actually changes.
    if (enabled != enabled_ || pressed != pressed_) {
        enabled_ = enabled;
        pressed_ = pressed;
        updateStateImage();
    }
}

void UserCmdLayer::onMouseEnter(kelp::imagecompo::RoutedMouseEventArgs& /*args*/) {
    if (toolTip_) {
        kelp::imagecompo::Component* root = this;
        std::int64_t x = this->x();
        std::int64_t y = this->y();
        // The offsets of every ancestor except the root are added, because the tip is placed
        // inside the root. For example, x 10 under a parent at 100, which sits directly in the
        // root, gives 110.
        for (kelp::imagecompo::Component* p = parent(); p != nullptr; p = p->parent()) {
            root = p;
            if (p->parent() != nullptr) {
                x += p->x();
                y += p->y();
            }
        }
        // The sums are kept in 64 bits and clamped to the 32-bit range before being passed on.
        auto clamp = [](std::int64_t v) {
            return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        };
        toolTip_->show(root, toolTipImage_, clamp(x + toolTipX_), clamp(y + toolTipY_), toolTipZ_);
    }
    if (!hovered_) {
        hovered_ = true;
        updateStateImage();
    }
}

void UserCmdLayer::onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs& /*args*/) {
    if (toolTip_ && toolTipImage_ && toolTip_->image() == toolTipImage_) {
        toolTip_->hide();
    }
    if (hovered_) {
        hovered_ = false;
        updateStateImage();
    }
    // Leaving a held plain button clears pressed directly, not through setPressed, so no release
    // command runs.
    if (!toggle_ && pressed_) {
        pressed_ = false;
        updateStateImage();
    }
}

void UserCmdLayer::onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    args.handled = true;
    if (enabled_) {
        // A toggle flips on each press, while a plain button presses; a disabled button ignores
        // the click.
        setPressed(toggle_ ? !pressed_ : true);
    }
}

void UserCmdLayer::onMouseLeftButtonUp(kelp::imagecompo::RoutedMouseEventArgs& args) {
    args.handled = true;
    // Only a plain button releases on button up; setPressed ignores this if the button was not
    // pressed.
    if (!toggle_) {
        setPressed(false);
    }
}

void UserCmdLayer::save(kelp::io::OutputStream& out) {
    writeRecordHead(out, kRecordTag, kRecordVersion);
    writeI32(out, toggle_ ? 1 : 0);
    writeSizedString(out, names_[kPressCommand]);
    writeSizedString(out, names_[kReleaseCommand]);
    writeI32(out, toolTipX_);
    writeI32(out, toolTipY_);
    writeI32(out, toolTipZ_);
    // Attribute values are written up to kAttributeEnd, which takes in the button attributes.
    writeAttributeValues(out, kAttributeEnd);
    filterhooks::write(filterSequence(), out, scenario());
}

void UserCmdLayer::load(kelp::io::InputStream& in) {
    readRecordHead(in, kRecordTag, kRecordVersion);
    // The fields are read in the order save writes them.
    toggle_ = kelp::io::readU32(in) != 0;
    onStateChanged();
    const std::string press = kelp::io::readSizedString(in, kNameLimit);
    const std::string release = kelp::io::readSizedString(in, kNameLimit);
    setCommand(kPressCommand, press);
    setCommand(kReleaseCommand, release);
    const auto x = static_cast<std::int32_t>(kelp::io::readU32(in));
    const auto y = static_cast<std::int32_t>(kelp::io::readU32(in));
    const auto z = static_cast<std::int32_t>(kelp::io::readU32(in));
    setToolTipPlace(x, y, z);
    readAttributeValues(in, kAttributeEnd);
    std::shared_ptr<imagefilter::FilterSequence> filters = filterhooks::read(in, scenario());
    // A record whose filters cannot be read is rejected as badly formatted.
    if (!filters) {
        throw kelp::io::IOFormatException();
    }
    setFilterSequence(std::move(filters));
    // This turns the restored pending values into images and the hit area.
    applyAttributes();
}

// ---- type

UserCmdLayerType::UserCmdLayerType(const QelReader* reader, Camera3DManager* cameras,
                                   UserCmdManager* commands, kelp::imagecompo::Ref<ToolTip> toolTip)
    : reader_(reader), cameras_(cameras), commands_(commands), toolTip_(std::move(toolTip)) {}

// The tip shared by this type's buttons is hidden and detached from its parent.
UserCmdLayerType::~UserCmdLayerType() {
    if (toolTip_) {
        toolTip_->hide();
        if (kelp::imagecompo::Component* parent = toolTip_->parent()) {
            parent->removeChild(toolTip_.get());
        }
    }
}

std::shared_ptr<ManagedLayer> UserCmdLayerType::createLayer() {
    return makeComponentLayer<UserCmdLayer>(reader_, cameras_, commands_, toolTip_);
}

std::shared_ptr<ManagedLayer> UserCmdLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    std::shared_ptr<UserCmdLayer> layer =
        makeComponentLayer<UserCmdLayer>(reader_, cameras_, commands_, toolTip_);
    layer->load(in);
    return layer;
}

// ---- commands

const CodeCmdEntry<UserCmdLayerCmdExecutor> UserCmdLayerCmdExecutor::kCommandTable[] = {
    {320, false, &UserCmdLayerCmdExecutor::cmdCreate},
    {321, false, &UserCmdLayerCmdExecutor::cmdErase},
    {0, false, nullptr},
};

void UserCmdLayerCmdExecutor::cmdCreate() {
    CodeReader& code = reader();
    std::optional<std::int32_t> layerId;
    // With no tag 1 the parent is -2; with no tag 0 nothing is created.
    std::int32_t parentId = -2;
    std::string press;
    std::string release;
    std::int32_t toolTipIndex = -1;
    std::int32_t toolTipX = 0;
    std::int32_t toolTipY = 0;
    std::int32_t toolTipZ = 0;
    std::array<std::optional<double>, UserCmdLayer::kAttributeEnd> values;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            layerId = code.evaluateInt();
            break;
        case 1:
            parentId = code.evaluateInt();
            break;
        case 2:
        // Tags 2 and 4 both set the release command, so the later one wins.
        case 4:
            release = code.readNativeString();
            break;
        case 3:
            press = code.readNativeString();
            break;
        case 5:
            toolTipIndex = code.evaluateInt();
            break;
        case 6:
            toolTipX = code.evaluateInt();
            break;
        case 7:
            toolTipY = code.evaluateInt();
            break;
        case 8:
            toolTipZ = code.evaluateInt();
            break;
        default:
            // Tag 16 + n sets attribute n, so the attributes are indexed by their ids.
            if (tag >= 16 && tag < 16 + UserCmdLayer::kAttributeEnd) {
                values[std::size_t(tag - 16)] = code.evaluateReal();
            } else {
                code.evaluateVoid();
            }
            break;
        }
    }
    if (!layerId || layers_ == nullptr) {
        return;
    }
    const std::int32_t id = *layerId;
    std::shared_ptr<ManagedLayer> created = layers_->createLayer(UserCmdLayer::kTypeName);
    auto* layer = dynamic_cast<UserCmdLayer*>(created.get());
    if (layer == nullptr) {
        return;
    }
    const std::pair<std::int32_t, double> defaults[] = {
        {attr::kImage, -1},     {attr::kX, 0},         {attr::kY, 0},       {attr::kZ, -double(id)},
        {attr::kVisible, 1},    {attr::kBlendMode, 0}, {attr::kOpacity, 1}, {attr::kSx, 1},
        {attr::kSy, 1},         {attr::kSox, 0},       {attr::kSoy, 0},     {attr::kAngle, 0},
        {attr::kHitOpacity, 0}, {attr::kHitImage, -1},
    };
    // Defaults fill only attributes not given; Z defaults to -id, so layer 5 gets Z -5.
    for (const auto& [attribute, value] : defaults) {
        auto& slot = values[std::size_t(attribute)];
        if (!slot) {
            slot = value;
        }
    }
    for (std::int32_t attribute = 0; attribute < UserCmdLayer::kAttributeEnd; ++attribute) {
        if (values[std::size_t(attribute)]) {
            layer->setAttribute(attribute, *values[std::size_t(attribute)]);
        }
    }
    // A button becomes a toggle only when both commands are named.
    layer->setToggle(!press.empty() && !release.empty());
    layer->onStateChanged();
    layer->setCommand(UserCmdLayer::kPressCommand, press);
    layer->setCommand(UserCmdLayer::kReleaseCommand, release);
    layer->setToolTipImage(toolTipIndex);
    layer->setToolTipPlace(toolTipX, toolTipY, toolTipZ);
    layer->applyAttributes();
    // A protected id gets no button: the layer is built but never added.
    if (layers_->isProtectedLayer(id)) {
        return;
    }
    layers_->eraseLayer(id);
    if (addManagedLayer(*layers_, created, id)) {
        if (kelp::imagecompo::Component* parent = layers_->getLayerComponent(parentId)) {
            // The layer is detached from its current parent before it joins the new one.
            if (layer->parent() != nullptr) {
                layer->parent()->removeChild(layer);
            }
            parent->bringChildToFront(layer);
        }
    }
}

// Tags act in order, so several tag 0s erase several layers. Tag 1 evaluated true erases every
// button layer.
void UserCmdLayerCmdExecutor::cmdErase() {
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
                layers_->eraseAllLayers(UserCmdLayer::kTypeName);
            }
        } else {
            code.evaluateVoid();
        }
    }
}

} // namespace nov
