/*
 * Delivers queued input messages. Each post function creates one message per non-null listener
 * through MessagePump, in list order. Later, a message's deliver dispatches on the event kind to
 * the matching listener method, and kinds it does not know are dropped. The static asserts keep
 * every message within a SmallBlockPool block.
 */
#include "screen/inputevents.h"

#include "platform/frame/messagepump.h"
#include "platform/frame/smallblockpool.h"

namespace kelp::imagecompo {

using kelp::core::MessagePump;
using kelp::core::SmallBlockPool;

// The build fails if any message outgrows a pool block, e.g. after a field is added to an event.
static_assert(sizeof(MouseEventMessage) <= SmallBlockPool::kBlockSize);
static_assert(sizeof(KeyEventMessage) <= SmallBlockPool::kBlockSize);
static_assert(sizeof(FocusEventMessage) <= SmallBlockPool::kBlockSize);
static_assert(sizeof(RoutedMouseEventMessage) <= SmallBlockPool::kBlockSize);

void MouseEventMessage::deliver() {
    // Dereferenced without a check; the post functions never create messages for null listeners.
    MouseListener& l = *listener_;
    switch (event_.kind) {
    case kMouseEntered:
        l.mouseEntered(event_);
        break;
    case kMouseExited:
        l.mouseExited(event_);
        break;
    case kLeftButtonClicked:
        l.leftButtonClicked(event_);
        break;
    case kLeftButtonPressed:
        l.leftButtonPressed(event_);
        break;
    case kLeftButtonReleased:
        l.leftButtonReleased(event_);
        break;
    case kRightButtonClicked:
        l.rightButtonClicked(event_);
        break;
    case kRightButtonPressed:
        l.rightButtonPressed(event_);
        break;
    case kRightButtonReleased:
        l.rightButtonReleased(event_);
        break;
    case kMiddleButtonClicked:
        l.middleButtonClicked(event_);
        break;
    case kMiddleButtonPressed:
        l.middleButtonPressed(event_);
        break;
    case kMiddleButtonReleased:
        l.middleButtonReleased(event_);
        break;
    case kMouseMoved:
        l.mouseMoved(event_);
        break;
    case kMouseReserved:
        l.reservedMouseEvent(event_);
        break;
    case kMouseWheelMoved:
        l.mouseWheelMoved(event_);
        break;
    // Kinds without a case reach no listener method.
    default:
        break;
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
    // Kinds other than down, up and char are dropped.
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
    // Only gained and lost reach a listener.
    default:
        break;
    }
}

void postMouseEvent(const std::vector<MouseListener*>& listeners, const MouseEvent& event) {
    // Null entries are skipped rather than posted.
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
