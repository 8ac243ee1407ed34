#include "screen/inputevents.h"

#include "platform/core/messagepump.h"
#include "platform/core/smallblockpool.h"

#include <iterator>

namespace kelp::imagecompo {

using kelp::core::MessagePump;
using kelp::core::SmallBlockPool;

static_assert(sizeof(MouseEventMessage) <= SmallBlockPool::kBlockSize);
static_assert(sizeof(KeyEventMessage) <= SmallBlockPool::kBlockSize);
static_assert(sizeof(FocusEventMessage) <= SmallBlockPool::kBlockSize);
static_assert(sizeof(RoutedMouseEventMessage) <= SmallBlockPool::kBlockSize);

namespace {

using MouseOperation = void (MouseListener::*)(const MouseEvent&);

constexpr MouseOperation kMouseOperations[] = {
    &MouseListener::mouseEntered,         &MouseListener::mouseExited,
    &MouseListener::leftButtonClicked,    &MouseListener::leftButtonPressed,
    &MouseListener::leftButtonReleased,   &MouseListener::rightButtonClicked,
    &MouseListener::rightButtonPressed,   &MouseListener::rightButtonReleased,
    &MouseListener::middleButtonClicked,  &MouseListener::middleButtonPressed,
    &MouseListener::middleButtonReleased, &MouseListener::mouseMoved,
    &MouseListener::reservedMouseEvent,   &MouseListener::mouseWheelMoved,
};
static_assert(std::size(kMouseOperations) == kMouseWheelMoved + 1);

} // namespace

void MouseEventMessage::deliver() {
    if (event_.kind >= 0 && event_.kind < int32_t(std::size(kMouseOperations))) {
        (listener_->*kMouseOperations[event_.kind])(event_);
    }
}

void KeyEventMessage::deliver() {
    switch (event_.kind) {
    case kKeyDown:
        listener_->keyDown(event_);
        break;
    case kKeyUp:
        listener_->keyUp(event_);
        break;
    case kKeyChar:
        listener_->keyChar(event_);
        break;
    default:
        break;
    }
}

void FocusEventMessage::deliver() {
    switch (event_.kind) {
    case kFocusGained:
        listener_->focusGained(event_);
        break;
    case kFocusLost:
        listener_->focusLost(event_);
        break;
    default:
        break;
    }
}

void postMouseEvent(const std::vector<MouseListener*>& listeners, const MouseEvent& event) {
    for (MouseListener* listener : listeners) {
        if (listener != nullptr) {
            MessagePump::post<MouseEventMessage>(listener, event);
        }
    }
}

void postKeyEvent(const std::vector<KeyListener*>& listeners, const KeyEvent& event) {
    for (KeyListener* listener : listeners) {
        if (listener != nullptr) {
            MessagePump::post<KeyEventMessage>(listener, event);
        }
    }
}

void postFocusEvent(const std::vector<FocusListener*>& listeners, const FocusEvent& event) {
    for (FocusListener* listener : listeners) {
        if (listener != nullptr) {
            MessagePump::post<FocusEventMessage>(listener, event);
        }
    }
}

} // namespace kelp::imagecompo
