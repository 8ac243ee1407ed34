/*
 * Implements the button state model, the button widget that drives it from mouse, keyboard and
 * focus, the toggle and radio kinds, a group that keeps a single selection, and a repeater that
 * fires actions while a button is held. Each ButtonModel setter that changes a flag posts a
 * ChangeEvent carrying the bits changed since the last event and the current bits. Three kinds of
 * listener act on these events: the button itself repaints, ButtonGroup moves its selection and
 * rollover, and ButtonRepeater starts or stops its timer. An action fires when pressed is cleared
 * while armed: a mouse down arms and presses, a release inside the button fires, and leaving the
 * button disarms it first. Painting picks one of the view's seven shapes by getStateIndex.
 */
#include "ui/widgets/buttons.h"

#include "screen/canvas.h"
#include "ui/stylesheet/shape.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/stylesheet/views.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/widgetevents.h"

#include <algorithm>

namespace kelp::rux {

using kelp::imagecompo::FocusEvent;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::KeyEvent;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEventArgs;

// --- ButtonModel ---

int32_t ButtonModel::stateBits() const {
    return (enabled_ ? kButtonEnabled : 0) | (armed_ ? kButtonArmed : 0) |
           (pressed_ ? kButtonPressed : 0) | (rollover_ ? kButtonRollover : 0) |
           (selected_ ? kButtonSelected : 0) | (focused_ ? kButtonFocused : 0);
}

void ButtonModel::fireStateChanged() {
    const int32_t bits = stateBits();
    // The what field is the bits changed since the last posted event. Example: last posted
    // enabled, now enabled and rollover gives just the rollover bit.
    postChangeEvent(changeListeners_,
                    kelp::core::ChangeEvent{source_, 0, lastPostedBits_ ^ bits, bits});
    lastPostedBits_ = bits;
}

void ButtonModel::fireActionPerformed() {
    // Stays silent until setActionCommand has been called.
    if (actionEventsOn_) {
        postActionEvent(actionListeners_,
                        kelp::core::ActionEvent{source_, 0, command_[0], command_[1], command_[2]});
    }
}

void ButtonModel::setRollover(bool b) {
    // Rollover is ignored while the button is disabled, but armed, selected and focused change in
    // any state.
    if (enabled_ && rollover_ != b) {
        rollover_ = b;
        fireStateChanged();
    }
}

void ButtonModel::setPressed(bool b) {
    if (!enabled_ || pressed_ == b) {
        return;
    }
    pressed_ = b;
    // The state change is posted before the action, and only a release while armed fires one. A
    // disabled button neither presses nor fires.
    fireStateChanged();
    if (!b && armed_) {
        fireActionPerformed();
    }
}

void ButtonModel::setArmed(bool b) {
    if (armed_ != b) {
        armed_ = b;
        fireStateChanged();
    }
}

void ButtonModel::setSelected(bool b) {
    if (selected_ != b) {
        selected_ = b;
        fireStateChanged();
    }
}

void ButtonModel::setFocused(bool b) {
    if (focused_ != b) {
        focused_ = b;
        fireStateChanged();
    }
}

void ButtonModel::addChangeListener(kelp::core::ChangeListener* listener) {
    addListenerOnce(changeListeners_, listener);
}

void ButtonModel::removeChangeListener(kelp::core::ChangeListener* listener) {
    removeListener(changeListeners_, listener);
}

void ButtonModel::addActionListener(kelp::core::ActionListener* listener) {
    addListenerOnce(actionListeners_, listener);
}

void ButtonModel::setActionCommand(int32_t word1, int32_t word2, int32_t word3) {
    command_ = {word1, word2, word3};
    // Setting a command is what turns on action events.
    actionEventsOn_ = true;
}

int32_t ButtonModel::getStateIndex() const {
    // Order of priority: disabled wins over everything, pressed over hover, and focus counts as
    // hover. Example: selected and focused gives 4 (selhov). The index selects a slot of
    // ButtonView::shapes.
    if (!enabled_) {
        return 6;
    }
    if (selected_ && pressed_) {
        return 5;
    }
    if (selected_ && (rollover_ || focused_)) {
        return 4;
    }
    if (selected_) {
        return 3;
    }
    if (pressed_) {
        return 2;
    }
    if (rollover_ || focused_) {
        return 1;
    }
    return 0;
}

// --- AbstractButton ---

AbstractButton::AbstractButton(InputableComponent* parent, std::string id, std::string className,
                               std::string typeName)
    : UIComponent(parent, std::move(id), std::move(className), std::move(typeName)),
      ButtonModel(static_cast<AbstractButton*>(this)) {
    // Takes the style's view (acquiring its shapes) and then listens to its own model, so each
    // state change repaints the button.
    setView(getStyleValue<std::shared_ptr<ButtonView>>(this, "view", nullptr));
    ButtonModel::addChangeListener(this);
    addRoutedListener(RoutedList::MouseEnter, this);
    addRoutedListener(RoutedList::MouseLeave, this);
    addRoutedListener(RoutedList::LeftButtonDown, this);
    addRoutedListener(RoutedList::LeftButtonUp, this);
    setKeyEnabled(true);
    addFocusListener(this);
    addKeyListener(this);
    setVisible(true);
}

AbstractButton::~AbstractButton() {
    // Releases the held view's shapes.
    setView(nullptr);
}

void AbstractButton::setView(std::shared_ptr<ButtonView> view) {
    // The old view is released before the new one is acquired, so passing the same view again
    // leaves the counts unchanged.
    if (view_) {
        view_->releaseShapes();
    }
    view_ = std::move(view);
    if (view_) {
        view_->acquireShapes();
    }
}

bool AbstractButton::textAllowed() {
    // Text is drawn and measured only when no inset reaches kNoLimit.
    return !getInsets().anyAtLeast(kNoLimit);
}

void AbstractButton::paintSelf(kelp::screen2d::Canvas& canvas) {
    if (!view_) {
        return;
    }
    // Paints only onto an ImageBitmap target; any other canvas target is skipped.
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target == nullptr) {
        return;
    }
    const int32_t op = opacity().numberOr(255);
    const bool allowText = textAllowed();
    const Insets in = getContentInsets(referenceSize());
    const int32_t k = getStateIndex();
    const std::shared_ptr<Shape>& shape = view_->shapes[size_t(k)];
    // A state without a shape draws nothing, not even its text.
    if (!shape) {
        return;
    }
    shape->paint(*target, bounds(), op);
    if (!allowText || !view_->textRenderer) {
        return;
    }
    const Rect& b = bounds();
    // Text goes in the bounds less the content insets; when that leaves no area the text is
    // skipped.
    const Rect inner{clampedSum(int64_t(b.x) + in.left), clampedSum(int64_t(b.y) + in.top),
                     clampedSum(int64_t(b.width) - in.left - in.right),
                     clampedSum(int64_t(b.height) - in.top - in.bottom)};
    if (inner.width <= 0 || inner.height <= 0) {
        return;
    }
    TextRenderer& r = *view_->textRenderer;
    // The colour and offsets are taken per state, from the same index as the shape.
    r.setColor(view_->textColor[size_t(k)]);
    drawTextAligned(inner, r, *target, text_, kLineSpacing, view_->textAlignHorizontal,
                    view_->textAlignVertical, view_->textLeft[size_t(k)],
                    view_->textTop[size_t(k)]);
}

Insets AbstractButton::getInsets() {
    if (!view_) {
        return Insets{};
    }
    // Insets follow the current state's shape, so they can change as the state changes.
    const std::shared_ptr<Shape>& shape = view_->shapes[size_t(getStateIndex())];
    return shape ? shape->getInsets() : Insets{};
}

bool AbstractButton::acceptsMouseAt(int32_t x, int32_t y) {
    if (!view_) {
        // Without a view every point is accepted; without a shape for the state, the bounds
        // decide.
        return true;
    }
    const std::shared_ptr<Shape>& shape = view_->shapes[size_t(getStateIndex())];
    return shape ? shape->hitTest(x, y, bounds()) : bounds().containsPoint(x, y);
}

Size AbstractButton::getPreferredSize() {
    if (!view_) {
        return Size{0, 0};
    }
    const bool allowText = textAllowed();
    const Insets in = getContentInsets(referenceSize());
    const std::shared_ptr<Shape>& normal = view_->shapes[0];
    const int32_t pw = normal ? normal->getPreferredWidth() : 0;
    const int32_t ph = normal ? normal->getPreferredHeight() : 0;
    if (!allowText) {
        return Size{pw, ph};
    }
    TextExtent t;
    if (view_->textRenderer) {
        t = measureText(*view_->textRenderer, text_, kLineSpacing);
    }
    // Each side uses the larger of the content inset and the normal shape's inset, ignoring shape
    // insets at kNoLimit. Example: pw 40, left and right 4, text width 50 give max(40, 58) = 58.
    Insets e = in;
    if (normal) {
        const Insets s = normal->getInsets();
        if (s.left < kNoLimit)
            e.left = std::max(e.left, s.left);
        if (s.top < kNoLimit)
            e.top = std::max(e.top, s.top);
        if (s.right < kNoLimit)
            e.right = std::max(e.right, s.right);
        if (s.bottom < kNoLimit)
            e.bottom = std::max(e.bottom, s.bottom);
    }
    return Size{std::max(pw, clampedSum(int64_t(e.left) + t.width + e.right)),
                std::max(ph, clampedSum(int64_t(e.top) + t.height + e.bottom))};
}

void AbstractButton::onChange(const kelp::core::ChangeEvent&) {
    repaint();
}

void AbstractButton::onMouseEnter(RoutedMouseEventArgs& args) {
    setRollover(true);
    // Coming back with the left button held shows the button pressed again but does not arm it. A
    // release after that fires an action only if something else armed the button.
    if ((args.event.buttons & 1) != 0) {
        setPressed(true);
    } else {
        setArmed(false);
    }
    args.handled = true;
}

void AbstractButton::onMouseLeave(RoutedMouseEventArgs& args) {
    setRollover(false);
    // Disarms before unpressing, so leaving never fires an action.
    setArmed(false);
    setPressed(false);
    args.handled = true;
}

void AbstractButton::onMouseLeftButtonDown(RoutedMouseEventArgs& args) {
    if (modelEnabled()) {
        // Arms first so that the pressed change event carries both bits, which ButtonRepeater
        // needs in order to start.
        setArmed(true);
        setPressed(true);
    }
    args.handled = true;
}

void AbstractButton::onMouseLeftButtonUp(RoutedMouseEventArgs& args) {
    // Fires the action through setPressed only if the button is still armed.
    setPressed(false);
    args.handled = true;
}

bool AbstractButton::pressByEnter(const KeyEvent& event) {
    // Any other key goes to focus navigation. Enter arms and presses the button and records the
    // key code, so the matching key-up releases it and fires. True only when a press happened; the
    // toggle and radio kinds rely on that.
    if (!isKeyCommand("Basic.Enter", event)) {
        navigateByKey(event);
        return false;
    }
    if (!modelEnabled()) {
        return false;
    }
    setArmed(true);
    setPressed(true);
    pressKey_ = event.code;
    return true;
}

void AbstractButton::keyDown(const KeyEvent& event) {
    pressByEnter(event);
}

void AbstractButton::keyUp(const KeyEvent& event) {
    // Only the key that pressed the button releases it, and the release fires the action because
    // the button is still armed.
    if (pressKey_ != 0 && pressKey_ == event.code) {
        setPressed(false);
        pressKey_ = 0;
    }
}

bool AbstractButton::handleKeyStroke(const KeyEvent& event) {
    if (isKeyCommand("Basic.Enter", event)) {
        // The code of an Enter key-down is kept, so that its key-up is claimed by code later;
        // claimedKey_ is cleared at that point.
        if (event.kind == kelp::imagecompo::kKeyDown) {
            claimedKey_ = event.code;
        }
        return true;
    }
    if (event.kind == kelp::imagecompo::kKeyUp && event.code != 0 &&
        (event.code == pressKey_ || event.code == claimedKey_)) {
        claimedKey_ = 0;
        return true;
    }
    return isFocusNavigationKey(event);
}

void AbstractButton::focusGained(const FocusEvent&) {
    setFocused(true);
    // Focus counts as hover in getStateIndex. Arming is cleared so that focus alone cannot make a
    // later release fire.
    setArmed(false);
}

void AbstractButton::focusLost(const FocusEvent&) {
    setFocused(false);
    // Disarms before unpressing, so losing focus fires nothing. The forgotten key codes keep a
    // later key-up from being taken as a release.
    setArmed(false);
    setPressed(false);
    pressKey_ = 0;
    claimedKey_ = 0;
}

// --- Kinds ---

void ToggleButton::onMouseLeftButtonDown(RoutedMouseEventArgs& args) {
    // Selection flips on mouse down, not on release, and only while the button is enabled.
    AbstractButton::onMouseLeftButtonDown(args);
    if (modelEnabled()) {
        setSelected(!isSelected());
    }
}

void ToggleButton::keyDown(const KeyEvent& event) {
    // Flips only when Enter actually pressed the button.
    if (pressByEnter(event)) {
        setSelected(!isSelected());
    }
}

void RadioButton::onMouseLeftButtonUp(RoutedMouseEventArgs& args) {
    // Reads armed before the base handler runs. A radio button only ever selects itself here and
    // never deselects.
    const bool wasArmed = isArmed();
    AbstractButton::onMouseLeftButtonUp(args);
    if (modelEnabled() && wasArmed) {
        setSelected(true);
    }
}

void RadioButton::keyDown(const KeyEvent& event) {
    if (pressByEnter(event)) {
        setSelected(true);
    }
}

// --- ButtonGroup ---

void ButtonGroup::setSelectedIndex(int32_t index) {
    // Posts selectedIndexCode as what and the new index as value; an unchanged index posts
    // nothing.
    if (index != selectedIndex) {
        selectedIndex = index;
        postChangeEvent(changeListeners_,
                        kelp::core::ChangeEvent{sourceOrSelf(), 0, selectedIndexCode, index});
    }
}

void ButtonGroup::setRolloverIndex(int32_t index) {
    if (index != rolloverIndex) {
        rolloverIndex = index;
        // The index is always updated, but an event is posted only when rolloverEventsOn is set.
        if (rolloverEventsOn) {
            postChangeEvent(changeListeners_,
                            kelp::core::ChangeEvent{sourceOrSelf(), 0, rolloverIndexCode, index});
        }
    }
}

std::shared_ptr<AbstractButton> shareButton(kelp::imagecompo::Ref<AbstractButton> button) {
    AbstractButton* raw = button.get();
    if (raw == nullptr) {
        return nullptr;
    }
    // Takes a reference for the shared pointer. When the last owner lets go, the deleter takes the
    // button out of its parent and then drops that reference.
    raw->addRef();
    return std::shared_ptr<AbstractButton>(raw, [](AbstractButton* b) {
        if (kelp::imagecompo::Component* p = b->parent()) {
            p->removeChild(b);
        }
        b->release();
    });
}

void ButtonGroup::insertButton(int32_t index, std::shared_ptr<AbstractButton> button) {
    if (!button) {
        return;
    }
    // An index out of range appends the button at the end.
    if (index < 0 || index > count()) {
        index = count();
    }
    // Indices at or after the insertion point shift up, e.g. selected 2 with an insert at 1
    // becomes 3.
    if (selectedIndex >= 0 && selectedIndex >= index) {
        setSelectedIndex(selectedIndex + 1);
    }
    if (rolloverIndex >= 0 && rolloverIndex >= index) {
        setRolloverIndex(rolloverIndex + 1);
    }
    button->ButtonModel::addChangeListener(this);
    buttons_.insert(buttons_.begin() + index, std::move(button));
}

void ButtonGroup::removeButtonAt(int32_t index) {
    if (index < 0 || index >= count()) {
        return;
    }
    // The button is erased first; then a removed selection or rollover becomes -1 and later
    // indices shift down by one.
    buttons_.erase(buttons_.begin() + index);
    if (selectedIndex == index) {
        setSelectedIndex(-1);
    } else if (selectedIndex > index) {
        setSelectedIndex(selectedIndex - 1);
    }
    if (rolloverIndex == index) {
        setRolloverIndex(-1);
    } else if (rolloverIndex > index) {
        setRolloverIndex(rolloverIndex - 1);
    }
}

void ButtonGroup::removeAllButtons() {
    buttons_.clear();
    setSelectedIndex(-1);
    setRolloverIndex(-1);
}

void ButtonGroup::clearSelection() {
    setSelectedIndex(-1);
    // Deselecting members posts changes that onChange ignores, because the selected bit is clear
    // in their value.
    for (const auto& b : buttons_) {
        if (b->isSelected()) {
            b->setSelected(false);
        }
    }
}

void ButtonGroup::onChange(const kelp::core::ChangeEvent& event) {
    int32_t member = -1;
    for (int32_t i = 0; i < count(); ++i) {
        // Members are found by event source; events from buttons outside the group are ignored.
        if (buttons_[size_t(i)]->source() == event.source) {
            member = i;
            break;
        }
    }
    if (member < 0) {
        return;
    }
    // True only when the bit both changed and is now set.
    auto both = [&event](int32_t bit) {
        return (event.what & bit) != 0 && (event.value & bit) != 0;
    };
    if (both(kButtonSelected) && member != selectedIndex) {
        if (selectedIndex >= 0 && selectedIndex < count()) {
            // The previously selected member is deselected before the new index is recorded.
            buttons_[size_t(selectedIndex)]->setSelected(false);
        }
        setSelectedIndex(member);
    }
    if (both(kButtonRollover)) {
        setRolloverIndex(member);
    }
    if (both(kButtonFocused)) {
        // Focus moves the rollover index as hover does, so keyboard focus and mouse hover share
        // it.
        setRolloverIndex(member);
    }
}

void ButtonGroup::addChangeListener(kelp::core::ChangeListener* listener) {
    addListenerOnce(changeListeners_, listener);
}

void ButtonGroup::removeChangeListener(kelp::core::ChangeListener* listener) {
    removeListener(changeListeners_, listener);
}

// --- ButtonRepeater ---

ButtonRepeater::~ButtonRepeater() {
    setButton(nullptr);
}

void ButtonRepeater::setButton(AbstractButton* button) {
    if (button_ != nullptr) {
        button_->ButtonModel::removeChangeListener(this);
    }
    button_ = button;
    if (button_ != nullptr) {
        button_->ButtonModel::addChangeListener(this);
    }
    // Any pending repeat is cancelled whenever the button changes, including a change to null.
    kelp::core::TimerTask::cancel(this);
}

void ButtonRepeater::onChange(const kelp::core::ChangeEvent& event) {
    const int32_t held = kButtonArmed | kButtonPressed;
    // Starts only on a change of pressed that leaves both armed and pressed set. It runs once at
    // once, then after kFirstDelayMs and every kIntervalMs after that.
    if ((event.value & held) == held && (event.what & kButtonPressed) != 0) {
        run();
        kelp::core::TimerTask::scheduleRepeat(this, kFirstDelayMs, kIntervalMs);
    }
    // Stops whenever pressed is clear, including when the mouse leaves.
    if ((event.value & kButtonPressed) == 0) {
        kelp::core::TimerTask::cancel(this);
    }
}

void ButtonRepeater::run() {
    // Posts with the repeater as source, and only after a command has turned action events on.
    if (actionEventsOn) {
        postActionEvent(actionListeners_,
                        kelp::core::ActionEvent{this, 0, command[0], command[1], command[2]});
    }
}

void ButtonRepeater::addActionListener(kelp::core::ActionListener* listener) {
    addListenerOnce(actionListeners_, listener);
}

} // namespace kelp::rux
