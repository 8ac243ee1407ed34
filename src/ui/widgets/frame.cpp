/*
 * The toolkit's window widget starts hidden, takes keys, and gets its FrameView from the style.
 * Painting layers the client shape over the background. close removes the frame from the tree once
 * and informs listeners through posted messages. The frame's own key listener pulls the focus
 * inside on navigation keys. discardFrame removes a frame silently.
 */
#include "ui/widgets/frame.h"

#include "platform/frame/messagepump.h"
#include "screen/canvas.h"
#include "ui/stylesheet/shape.h"
#include "ui/stylesheet/views.h"
#include "ui/widgets/keycommands.h"

namespace kelp::rux {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::KeyEvent;

Frame::Frame(InputableComponent* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "Frame") {
    setKeyEnabled(true);
    addKeyListener(&keyListener_);
    setView(getStyleValue<std::shared_ptr<FrameView>>(this, "view", nullptr));
    setVisible(false);
}

Frame::~Frame() {
    setView(nullptr);
}

void Frame::setView(std::shared_ptr<FrameView> view) {
    // Releasing the old shape before acquiring the new one pairs every acquire with one release.
    if (view_ && view_->clientShape) {
        view_->clientShape->release();
    }
    view_ = std::move(view);
    if (view_ && view_->clientShape) {
        view_->clientShape->acquire();
    }
}

void Frame::paintSelf(kelp::screen2d::Canvas& canvas) {
    UIComponentWithBG::paintSelf(canvas);
    // The background is always drawn. The client shape is skipped without a shape or when any
    // inset reaches kNoLimit.
    if (!view_ || !view_->clientShape || getInsets().anyAtLeast(kNoLimit)) {
        return;
    }
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target == nullptr) {
        return;
    }
    const int32_t op = opacity().numberOr(255);
    view_->clientShape->paint(*target, contentRect(), op);
}

Size Frame::getPreferredSize() {
    int32_t w = 0;
    int32_t h = 0;
    if (view_ && view_->clientShape && !getInsets().anyAtLeast(kNoLimit)) {
        // Example: content insets of 4 left and 6 right around a shape 100 wide give w = 110,
        // which then goes to sizeWithInsets. Without a shape, w and h stay 0.
        const Insets in = getContentInsets(referenceSize());
        w = clampedSum(int64_t(in.left) + view_->clientShape->getPreferredWidth() + in.right);
        h = clampedSum(int64_t(in.top) + view_->clientShape->getPreferredHeight() + in.bottom);
    }
    return sizeWithInsets(w, h);
}

void Frame::show(bool takeFocus) {
    setVisible(true);
    if (takeFocus) {
        requestFocus();
    }
}

void Frame::close() {
    // open_ makes close run once, so a repeated call returns here.
    if (!open_) {
        return;
    }
    open_ = false;
    // removeChild may drop the last other reference, so this hold keeps the frame alive until
    // close returns.
    kelp::imagecompo::Ref<kelp::imagecompo::Component> hold(this);
    releaseFocus();
    releaseMouseCapture(this);
    if (isVisible()) {
        // The frame is invalidated while still visible, so the area it covered is repainted after
        // hiding.
        invalidate();
        setVisible(false);
    }
    if (kelp::imagecompo::Component* p = parent()) {
        p->removeChild(this);
    }
    // Posting means listeners run after close returns, not inside it.
    for (const FrameEventInvoker& invoker : frameListeners_) {
        kelp::core::MessagePump::post<kelp::core::TemplateMemFunEventMessage<FrameEvent>>(
            invoker, FrameEvent{this, 0});
    }
}

void Frame::addFrameListener(const FrameEventInvoker& invoker) {
    if (invoker.getTarget() == nullptr) {
        return;
    }
    for (const FrameEventInvoker& stored : frameListeners_) {
        if (stored == invoker) {
            return;
        }
    }
    frameListeners_.push_back(invoker);
}

void Frame::FrameKeyListener::keyDown(const KeyEvent& event) {
    auto* target = dynamic_cast<UIComponent*>(event.component);
    if (target == nullptr || !target->isFocusNavigationKey(event)) {
        return;
    }
    UIComponent* t = nullptr;
    if (isKeyCommand("Basic.DirUp", event) || isKeyCommand("Basic.DirLeft", event) ||
        isKeyCommand("Basic.End", event)) {
        t = UIComponent::lastFocusTarget(target);
    } else {
        t = UIComponent::firstFocusTarget(target);
    }
    if (t != nullptr) {
        t->requestFocus();
    }
}

bool Frame::FrameKeyListener::handleKeyStroke(const KeyEvent& event) {
    auto* target = dynamic_cast<UIComponent*>(event.component);
    return target != nullptr && target->isFocusNavigationKey(event);
}

void discardFrame(Frame* frame) {
    if (frame == nullptr) {
        return;
    }
    // As in close, a hold keeps the frame alive while the parent lets go of it. Unlike close,
    // open_ stays set and no listener is told.
    kelp::imagecompo::Ref<Frame> hold(frame);
    frame->setVisible(false);
    frame->releaseFocus();
    frame->releaseMouseCapture(frame);
    if (kelp::imagecompo::Component* p = frame->parent()) {
        p->removeChild(frame);
    }
}

} // namespace kelp::rux
