/*
 * A single-line text editor. It keeps its text as one code per character, plus a caret index into
 * those codes and a horizontal scroll offset. Key-downs move the caret or delete forward; typed
 * characters and backspace arrive as character events. Left presses and drags with the left button
 * place the caret by hit testing. Every caret move goes through setCaretPosition, which recomputes
 * the caret rectangle, restarts the blink and scrolls so the caret stays inside the content area.
 * Painting draws the state's shape, then the characters clipped to the content area, then inverts
 * the caret rectangle while it is shown.
 */
#include "ui/widgets/editbox.h"

#include "image/draw.h"
#include "image/textchar.h"
#include "platform/text/codepage.h"
#include "screen/canvas.h"
#include "ui/stylesheet/shape.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/stylesheet/views.h"

#include <algorithm>

namespace kelp::rux {

using kelp::imagecompo::FocusEvent;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::KeyEvent;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEventArgs;

namespace {

const char kProbe[] = "ABCDEFGHIJKLMN";

// Saturates a 64-bit intermediate into int32 instead of letting it wrap; INT32_MAX + 10 gives
// INT32_MAX.
int32_t toInt(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

EditBox::EditBox(InputableComponent* parent, std::string id, std::string className)
    : UIComponent(parent, std::move(id), std::move(className), "EditBox") {
    setView(getStyleValue<std::shared_ptr<EditBoxView>>(this, "view", nullptr));
    maxLength_ = kDefaultMaxLength;
    addFocusListener(this);
    addKeyListener(this);
    addRoutedListener(RoutedList::LeftButtonDown, this);
    addRoutedListener(RoutedList::MouseMove, this);
    setKeyEnabled(true);
    updateCaretRect();
    setVisible(true);
}

EditBox::~EditBox() {
    // Cancelling the blink timer first keeps run from repainting once destruction has begun.
    kelp::core::TimerTask::cancel(this);
    setView(nullptr);
}

void EditBox::setView(std::shared_ptr<EditBoxView> view) {
    // Each shape of the old view is released before the new view's shapes are acquired. Null views
    // and null shapes are skipped.
    auto each = [](const std::shared_ptr<EditBoxView>& v, bool acquire) {
        if (!v) {
            return;
        }
        for (const auto& s : {v->shapeNormal, v->shapeFocused, v->shapeDisabled}) {
            if (s) {
                acquire ? s->acquire() : s->release();
            }
        }
    };
    each(view_, false);
    view_ = std::move(view);
    each(view_, true);
}

std::shared_ptr<Shape> EditBox::stateShape() const {
    if (!view_) {
        return nullptr;
    }
    // Disabled outranks focus: the focused shape is used only while enabled and focused.
    if (!enabled_) {
        return view_->shapeDisabled;
    }
    return const_cast<EditBox*>(this)->hasFocus() ? view_->shapeFocused : view_->shapeNormal;
}

// Expects a view; paintSelf calls it only after checking view_.
uint32_t EditBox::stateColor() const {
    if (!enabled_) {
        return view_->textColorDisabled;
    }
    return const_cast<EditBox*>(this)->hasFocus() ? view_->textColorFocused
                                                  : view_->textColorNormal;
}

int32_t EditBox::caretWidth() const {
    // A negative style value counts as unset. Width then falls back to 3; height falls back to the
    // font height, or to 16 without a renderer.
    return view_ && view_->caretWidth >= 0 ? view_->caretWidth : 3;
}

int32_t EditBox::caretHeight() const {
    if (view_ && view_->caretHeight >= 0) {
        return view_->caretHeight;
    }
    return view_ && view_->textRenderer ? view_->textRenderer->getFontHeight() : 16;
}

// Without a shape the content area is empty, so paintSelf draws no text or caret, and
// setCaretPosition does not scroll.
Rect EditBox::contentRect() {
    const std::shared_ptr<Shape> shape = stateShape();
    if (!shape) {
        return Rect{0, 0, 0, 0};
    }
    const Insets in = shape->getInsets();
    const Rect& b = bounds();
    return Rect{toInt(int64_t(b.x) + in.left), toInt(int64_t(b.y) + in.top),
                toInt(int64_t(b.width) - in.left - in.right),
                toInt(int64_t(b.height) - in.top - in.bottom)};
}

void EditBox::setEnabled(bool on) {
    if (enabled_ != on) {
        enabled_ = on;
        repaint();
    }
}

void EditBox::setText(const std::string& bytes) {
    // The caret goes to 0 before the codes are cleared, so it never points past the new text.
    setCaretPosition(0);
    codes_.clear();
    repaint();
    // One code per character of the system code page: a double-byte character, a UTF-8
    // sequence under code page 65001, or a byte of its own (a lone lead byte at the end, a byte
    // that starts no well-formed sequence, a zero byte).
    for (size_t i = 0; i < bytes.size();) {
        const kelp::image::TextChar c = kelp::image::readTextChar(bytes.c_str() + i);
        int32_t code = c.code;
        size_t length = c.length;
        if (length == 0 || i + length > bytes.size()) {
            code = static_cast<unsigned char>(bytes[i]);
            length = 1;
        }
        i += length;
        // Characters beyond the limit are still read but dropped; with a limit of 3, "ABCDE" keeps
        // "ABC".
        if (int64_t(codes_.size()) < maxLength_) {
            codes_.push_back(code);
        }
    }
    repaint();
}

std::string EditBox::getText() const {
    std::string out;
    // Two bytes are reserved per code; longer encodings just grow the string.
    out.reserve(codes_.size() * 2);
    for (int32_t code : codes_) {
        out += kelp::image::textCharToString(code);
    }
    return out;
}

void EditBox::setMaxLength(int32_t n) {
    // A negative limit becomes 0, which empties the text.
    if (n < 0) {
        n = 0;
    }
    if (int64_t(codes_.size()) > n) {
        codes_.resize(size_t(n));
        repaint();
    }
    maxLength_ = n;
    // keepCaretInText, run inside updateCaretRect, pulls the caret back into truncated text.
    updateCaretRect();
}

void EditBox::keepCaretInText() {
    if (caret_ > int32_t(codes_.size())) {
        caret_ = int32_t(codes_.size());
    }
}

// Without a renderer every advance is 0, so all characters sit on the content's left edge.
int32_t EditBox::advance(int32_t code) {
    if (!view_ || !view_->textRenderer) {
        return 0;
    }
    int32_t lead = 0;
    int32_t extent = 0;
    int32_t trail = 0;
    getCharMetrics(*view_->textRenderer, code, lead, extent, trail);
    return toInt(int64_t(lead) + extent + trail);
}

// With content x 10, scroll 4 and advances 7 and 8, index 2 gives 10 - 4 + 15 = 21. An index past
// the text stops at its end.
int32_t EditBox::penX(int32_t index) {
    const Rect c = contentRect();
    int64_t x = int64_t(c.x) - scrollX_;
    for (int32_t i = 0; i < index && size_t(i) < codes_.size(); ++i) {
        x += advance(codes_[size_t(i)]);
    }
    return toInt(x);
}

void EditBox::updateCaretRect() {
    keepCaretInText();
    if (!view_) {
        return;
    }
    const Rect c = contentRect();
    const Rect r{penX(caret_), toInt(int64_t(c.y) - scrollY_), caretWidth(), caretHeight()};
    // Both the old and the new rectangle are repainted, but only when the caret moved, so the old
    // caret gets erased. The IME position is reported every time.
    if (!(r == caretRect_)) {
        repaint(caretRect_);
        caretRect_ = r;
        repaint(caretRect_);
    }
    setImePosition(caretRect_.x, caretRect_.y, caretRect_.width, caretRect_.height);
}

void EditBox::setCaretPosition(int32_t index) {
    // An out-of-range or unchanged index does nothing, not even restarting the blink.
    if (index < 0 || index > int32_t(codes_.size()) || index == caret_) {
        return;
    }
    caret_ = index;
    updateCaretRect();
    startCaretBlink();
    const Rect c = contentRect();
    if (!view_ || c.width <= 0 || c.height <= 0) {
        return;
    }
    const int64_t caretX = caretRect_.x;
    const int64_t caretRight = caretX + caretRect_.width;
    const int64_t contentRight = int64_t(c.x) + c.width;
    int64_t scroll = scrollX_;
    // With content x 10 and width 100, a 3-wide caret at 115 ends at 118, past 110, so the scroll
    // grows by 8. A caret 5 left of the content shrinks the scroll by 5, but never below 0.
    if (caretX < c.x) {
        scroll = std::max<int64_t>(scroll + (caretX - c.x), 0);
    } else if (caretRight > contentRight) {
        scroll += caretRight - contentRight;
    } else {
        return;
    }
    scrollX_ = toInt(scroll);
    // The caret rectangle is computed again because penX depends on the new scroll.
    updateCaretRect();
    repaint();
}

void EditBox::moveCaretToEnd() {
    if (caret_ != int32_t(codes_.size())) {
        setCaretPosition(int32_t(codes_.size()));
    }
}

void EditBox::startCaretBlink() {
    kelp::core::TimerTask::scheduleRepeat(this, kBlinkMs, kBlinkMs);
    // The caret is shown at once after each move or focus gain, before the first tick.
    caretShown_ = true;
    repaint(caretRect_);
}

void EditBox::stopCaretBlink() {
    kelp::core::TimerTask::cancel(this);
    caretShown_ = false;
    repaint(caretRect_);
}

void EditBox::run() {
    // Each tick flips visibility and repaints only the caret rectangle.
    caretShown_ = !caretShown_;
    repaint(caretRect_);
}

int32_t EditBox::hitIndex(int32_t x, int32_t y) {
    if (!view_ || !view_->textRenderer || codes_.empty()) {
        return -1;
    }
    const Rect c = contentRect();
    const int64_t top = int64_t(c.y) - scrollY_;
    // Only the single line, one font height tall from the scrolled top, can be hit; anything else
    // returns -1, and caretFromEvent then leaves the caret alone.
    if (y < top || y >= top + view_->textRenderer->getFontHeight()) {
        return -1;
    }
    int64_t pen = int64_t(c.x) - scrollX_;
    for (size_t i = 0; i < codes_.size(); ++i) {
        const int32_t a = advance(codes_[i]);
        // The hit snaps to the nearest gap. With pen 10 and advance 8, x 13 puts the caret before
        // this character, and x 14 moves on to the next.
        if (pen + a / 2 > x) {
            return int32_t(i);
        }
        pen += a;
    }
    return int32_t(codes_.size());
}

void EditBox::paintSelf(kelp::screen2d::Canvas& canvas) {
    if (!view_) {
        return;
    }
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target == nullptr) {
        return;
    }
    const int32_t op = opacity().numberOr(255);
    if (const std::shared_ptr<Shape> shape = stateShape()) {
        shape->paint(*target, bounds(), op);
    }
    const Rect c = contentRect();
    const Rect saved = target->clipRect();
    // The content area, moved into target coordinates, is intersected with the current clip; if
    // they do not overlap nothing is drawn. The saved clip is restored afterwards.
    const int64_t cx = int64_t(c.x) + target->originX;
    const int64_t cy = int64_t(c.y) + target->originY;
    const int64_t left = std::max<int64_t>(saved.x, cx);
    const int64_t top = std::max<int64_t>(saved.y, cy);
    const int64_t right = std::min<int64_t>(int64_t(saved.x) + saved.width, cx + c.width);
    const int64_t bottom = std::min<int64_t>(int64_t(saved.y) + saved.height, cy + c.height);
    if (right <= left || bottom <= top) {
        return;
    }
    target->setClipRect(
        Rect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)});
    const int32_t lineTop = toInt(int64_t(c.y) - scrollY_);
    int64_t pen = int64_t(c.x) - scrollX_;
    // The caret x is picked up while drawing: the pen at the caret's index, or the end of the
    // text. Without a renderer it stays at the left edge.
    int64_t caretX = pen;
    if (const std::shared_ptr<TextRenderer>& r = view_->textRenderer) {
        r->setColor(stateColor());
        for (size_t i = 0; i < codes_.size(); ++i) {
            if (int32_t(i) == caret_) {
                caretX = pen;
            }
            drawChar(*r, *target, toInt(pen), lineTop, codes_[i]);
            pen += advance(codes_[i]);
        }
        if (caret_ >= int32_t(codes_.size())) {
            caretX = pen;
        }
    }
    if (caretShown_) {
        // The caret is drawn by inverting pixels, so it shows on any background.
        kelp::image::invertRect(target, toInt(caretX), lineTop, caretWidth(), caretHeight());
    }
    target->setClipRect(saved);
}

bool EditBox::acceptsMouseAt(int32_t x, int32_t y) {
    if (!view_) {
        // Without a view, every point is accepted.
        return true;
    }
    if (const std::shared_ptr<Shape> shape = stateShape()) {
        return shape->hitTest(x, y, bounds());
    }
    return bounds().containsPoint(x, y);
}

bool EditBox::handleKeyStroke(const KeyEvent& event) {
    // While enabled, every key is claimed except codes 27 and 13, which are left to other
    // handlers.
    return enabled_ && event.code != 27 && event.code != 13;
}

Size EditBox::getPreferredSize() {
    if (!view_) {
        return Size{0, 0};
    }
    Size size{0, 0};
    if (view_->textRenderer) {
        // The size comes from a fixed probe string, not from the text, so it does not change as
        // the user types. The normal shape's insets are then added, and its preferred size acts as
        // a minimum.
        const TextExtent e = measureText(*view_->textRenderer, kProbe, 0);
        size = Size{e.width, e.height};
    }
    if (const std::shared_ptr<Shape>& normal = view_->shapeNormal) {
        size = addLimitedInsets(size, normal->getInsets());
        size.width = std::max(size.width, normal->getPreferredWidth());
        size.height = std::max(size.height, normal->getPreferredHeight());
    }
    return size;
}

Insets EditBox::getInsets() {
    const std::shared_ptr<Shape> shape = stateShape();
    return shape ? shape->getInsets() : Insets{};
}

void EditBox::keyDown(const KeyEvent& event) {
    if (!enabled_ || event.kind != kelp::imagecompo::kKeyDown) {
        return;
    }
    keepCaretInText();
    const int32_t n = int32_t(codes_.size());
    const int32_t k = event.code;
    // Code 35 moves the caret to the end and 36 to the start. 37 and 39 step one left or right,
    // and hand the key to navigation at either edge. 46 deletes the code after the caret.
    if (k == 35) {
        moveCaretToEnd();
    } else if (k == 36) {
        if (caret_ != 0) {
            setCaretPosition(0);
        }
    } else if (k == 37) {
        if (caret_ > 0) {
            setCaretPosition(caret_ - 1);
        } else {
            navigateByKey(event);
        }
    } else if (k == 39) {
        if (caret_ < n) {
            setCaretPosition(caret_ + 1);
        } else {
            navigateByKey(event);
        }
    } else if (k == 46) {
        if (caret_ < n) {
            codes_.erase(codes_.begin() + caret_);
            repaint();
        }
    } else if ((k >= 65 && k <= 90) || (k >= 48 && k <= 57) || (k >= 96 && k <= 111)) {
        // The character follows as a character event.
    } else {
        navigateByKey(event);
    }
}

void EditBox::keyChar(const KeyEvent& event) {
    if (!enabled_) {
        return;
    }
    keepCaretInText();
    const int32_t code = event.code;
    // Code 8 deletes the code before the caret and moves the caret back one; at 0 it does nothing.
    if (code == 8) {
        if (caret_ > 0) {
            codes_.erase(codes_.begin() + (caret_ - 1));
            setCaretPosition(caret_ - 1);
            repaint();
        }
        return;
    }
    // Control codes and negative numbers that are no tagged code point type nothing.
    const bool typed = kelp::image::isUnicodeCharCode(code)
                           ? kelp::image::unicodeOfCharCode(code) >= 32
                           : code >= 32;
    if (!typed) {
        return;
    }
    // At the limit, further characters are dropped.
    if (int64_t(codes_.size()) >= maxLength_) {
        return;
    }
    codes_.insert(codes_.begin() + caret_, code);
    // The code is inserted first; moving the caret after it also scrolls it into view.
    setCaretPosition(caret_ + 1);
    repaint();
}

void EditBox::caretFromEvent(const RoutedMouseEventArgs& args) {
    int32_t dx = 0;
    int32_t dy = 0;
    if (args.event.source != nullptr) {
        // The offset from the event's source to this box moves the pointer position into this
        // box's coordinates before the hit test.
        kelp::imagecompo::Component::offsetBetween(args.event.source, this, dx, dy);
    }
    const int32_t i =
        hitIndex(toInt(int64_t(args.event.x) + dx), toInt(int64_t(args.event.y) + dy));
    if (i >= 0) {
        setCaretPosition(i);
    }
}

void EditBox::onMouseLeftButtonDown(RoutedMouseEventArgs& args) {
    if (!enabled_) {
        return;
    }
    // The box takes the focus before the caret is placed; focusGained restarts the blink.
    requestFocus();
    caretFromEvent(args);
}

void EditBox::onMouseMove(RoutedMouseEventArgs& args) {
    // Only moves with the first button bit held move the caret.
    if (!enabled_ || (args.event.buttons & 1) == 0) {
        return;
    }
    caretFromEvent(args);
}

void EditBox::focusGained(const FocusEvent&) {
    startCaretBlink();
    // Focus can switch the shape and so its insets; the caret rectangle is computed again.
    updateCaretRect();
    repaint();
}

void EditBox::focusLost(const FocusEvent&) {
    stopCaretBlink();
    repaint();
}

} // namespace kelp::rux
