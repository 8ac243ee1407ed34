#pragma once

#include "platform/frame/message.h"
#include "screen/ref.h"

#include <cstdint>
#include <utility>
#include <vector>

// The input events of the component tree, the listener interfaces that receive them, and the
// queued messages that carry one event to one listener. Components never get input by direct
// calls: the root posts messages, and the main loop delivers them later, in posting order.
namespace kelp::imagecompo {

class InputableComponent;

// Bits of the modifiers of routed mouse events and key events.
inline constexpr int32_t kModifierShift = 1;
inline constexpr int32_t kModifierAlt = 2;
inline constexpr int32_t kModifierCtrl = 4;

// Kinds of direct mouse events; each calls the MouseListener operation of the same position.
enum MouseEventKind : int32_t {
    kMouseEntered = 0,
    kMouseExited = 1,
    kLeftButtonClicked = 2,
    kLeftButtonPressed = 3,
    kLeftButtonReleased = 4,
    kRightButtonClicked = 5,
    kRightButtonPressed = 6,
    kRightButtonReleased = 7,
    kMiddleButtonClicked = 8,
    kMiddleButtonPressed = 9,
    kMiddleButtonReleased = 10,
    kMouseMoved = 11,
    kMouseReserved = 12, // never produced
    kMouseWheelMoved = 13,
};

// A direct mouse event.
struct MouseEvent {
    InputableComponent* component = nullptr; // the hit target or the hovered component
    int32_t kind = 0;                        // MouseEventKind
    int32_t buttons = 0;                     // button and key state bits as the window gave them
    int32_t x = 0;                           // in the component's own coordinates
    int32_t y = 0;
    int32_t clickCount = 0; // 1 or 2 for the button-down kinds, else 0
    int32_t wheelDelta = 0; // for kMouseWheelMoved
};

// Kinds of routed mouse events.
enum RoutedMouseEventKind : int32_t {
    kRoutedEnter = 0,
    kRoutedLeave = 1,
    kRoutedLeftDown = 2,
    kRoutedLeftUp = 3,
    kRoutedRightDown = 4,
    kRoutedRightUp = 5,
    kRoutedMiddleDown = 6,
    kRoutedMiddleUp = 7,
    kRoutedMove = 8,
    kRoutedWheel = 9,
};

// A mouse event routed from the root down to its target (preview) and back up (bubble).
struct RoutedMouseEvent {
    InputableComponent* source = nullptr; // the hit target, or the hovered component
    int32_t kind = 0;                     // RoutedMouseEventKind
    int32_t button = 0;                   // 1 left, 2 right, 3 middle; 0 otherwise
    int32_t buttons = 0;
    int32_t x = 0; // in the coordinates of source
    int32_t y = 0;
    int32_t clickCount = 0; // 1 or 2 for down, 1 for up, 0 otherwise
    int32_t wheelDelta = 0;
    int32_t modifiers = 0; // kModifier... bits sampled when the event was posted
};

// The record that every message of one routed event shares. A handler that sets handled
// silences every delivery of the event still queued. Counted: the creator's reference plus one
// per queued message; freed at 0. Main thread only.
template <class Event>
class RoutedEventArgs {
public:
    static Ref<RoutedEventArgs> create(const Event& event) {
        return Ref<RoutedEventArgs>::adopt(new RoutedEventArgs(event));
    }
    RoutedEventArgs(const RoutedEventArgs&) = delete;
    RoutedEventArgs& operator=(const RoutedEventArgs&) = delete;

    void addRef() { ++refCount_; }
    void release() {
        if (--refCount_ == 0) {
            delete this;
        }
    }
    int32_t refCount() const { return refCount_; }

    Event event;
    // The component whose listener list held the message now being delivered.
    InputableComponent* current = nullptr;
    bool handled = false;

private:
    explicit RoutedEventArgs(const Event& e) : event(e) {}
    ~RoutedEventArgs() = default;

    int32_t refCount_ = 1;
};

using RoutedMouseEventArgs = RoutedEventArgs<RoutedMouseEvent>;

enum KeyEventKind : int32_t { kKeyDown = 0, kKeyUp = 1, kKeyChar = 2 };

struct KeyEvent {
    InputableComponent* component = nullptr; // the consumer; none while being dispatched
    int32_t kind = 0;                        // KeyEventKind
    int32_t code = 0;    // virtual-key code for down and up, the character for kKeyChar
    bool repeat = false; // the key was already down
    int32_t modifiers = 0;
};

enum FocusEventKind : int32_t { kFocusGained = 0, kFocusLost = 1 };

struct FocusEvent {
    InputableComponent* component = nullptr; // whose focus state changed
    int32_t kind = 0;                        // FocusEventKind
};

// Receives routed mouse events. A listener registered in one of a component's eighteen lists
// receives only the operation of that list.
class RoutedMouseEventListener : public kelp::core::MessageListener {
public:
    virtual void onMouseEnter(RoutedMouseEventArgs&) {}
    virtual void onMouseLeave(RoutedMouseEventArgs&) {}
    virtual void onMouseLeftButtonDown(RoutedMouseEventArgs&) {}
    virtual void onPreviewMouseLeftButtonDown(RoutedMouseEventArgs&) {}
    virtual void onMouseLeftButtonUp(RoutedMouseEventArgs&) {}
    virtual void onPreviewMouseLeftButtonUp(RoutedMouseEventArgs&) {}
    virtual void onMouseRightButtonDown(RoutedMouseEventArgs&) {}
    virtual void onPreviewMouseRightButtonDown(RoutedMouseEventArgs&) {}
    virtual void onMouseRightButtonUp(RoutedMouseEventArgs&) {}
    virtual void onPreviewMouseRightButtonUp(RoutedMouseEventArgs&) {}
    virtual void onMouseMiddleButtonDown(RoutedMouseEventArgs&) {}
    virtual void onPreviewMouseMiddleButtonDown(RoutedMouseEventArgs&) {}
    virtual void onMouseMiddleButtonUp(RoutedMouseEventArgs&) {}
    virtual void onPreviewMouseMiddleButtonUp(RoutedMouseEventArgs&) {}
    virtual void onMouseMove(RoutedMouseEventArgs&) {}
    virtual void onPreviewMouseMove(RoutedMouseEventArgs&) {}
    virtual void onMouseWheel(RoutedMouseEventArgs&) {}
    virtual void onPreviewMouseWheel(RoutedMouseEventArgs&) {}
};

// Receives key events (queued) and is asked about key strokes (synchronously, while a stroke
// is dispatched down and up the focus chain; true consumes it).
class KeyListener : public kelp::core::MessageListener {
public:
    virtual void keyDown(const KeyEvent&) {}
    virtual void keyUp(const KeyEvent&) {}
    virtual void keyChar(const KeyEvent&) {}
    virtual bool previewKeyStroke(const KeyEvent&) { return false; }
    virtual bool handleKeyStroke(const KeyEvent&) { return false; }
};

class FocusListener : public kelp::core::MessageListener {
public:
    virtual void focusGained(const FocusEvent&) {}
    virtual void focusLost(const FocusEvent&) {}
};

// Receives direct mouse events, one operation per MouseEventKind in kind order.
class MouseListener : public kelp::core::MessageListener {
public:
    virtual void mouseEntered(const MouseEvent&) {}
    virtual void mouseExited(const MouseEvent&) {}
    virtual void leftButtonClicked(const MouseEvent&) {}
    virtual void leftButtonPressed(const MouseEvent&) {}
    virtual void leftButtonReleased(const MouseEvent&) {}
    virtual void rightButtonClicked(const MouseEvent&) {}
    virtual void rightButtonPressed(const MouseEvent&) {}
    virtual void rightButtonReleased(const MouseEvent&) {}
    virtual void middleButtonClicked(const MouseEvent&) {}
    virtual void middleButtonPressed(const MouseEvent&) {}
    virtual void middleButtonReleased(const MouseEvent&) {}
    virtual void mouseMoved(const MouseEvent&) {}
    virtual void reservedMouseEvent(const MouseEvent&) {}
    virtual void mouseWheelMoved(const MouseEvent&) {}
};

// --- Messages (allocated from the small block pool, each fitting one block) ---

class MouseEventMessage : public kelp::core::Message {
public:
    MouseEventMessage(MouseListener* listener, const MouseEvent& event)
        : listener_(listener), event_(event) {}
    // Kinds 0 to 13 call the operation of the same position; others call nothing.
    void deliver() override;
    kelp::core::MessageListener* getListener() const override { return listener_; }

private:
    MouseListener* listener_;
    MouseEvent event_;
};

class KeyEventMessage : public kelp::core::Message {
public:
    KeyEventMessage(KeyListener* listener, const KeyEvent& event)
        : listener_(listener), event_(event) {}
    // Kind 0 keyDown, 1 keyUp, 2 keyChar; others call nothing.
    void deliver() override;
    kelp::core::MessageListener* getListener() const override { return listener_; }

private:
    KeyListener* listener_;
    KeyEvent event_;
};

class FocusEventMessage : public kelp::core::Message {
public:
    FocusEventMessage(FocusListener* listener, const FocusEvent& event)
        : listener_(listener), event_(event) {}
    // Kind 0 focusGained, 1 focusLost; others call nothing.
    void deliver() override;
    kelp::core::MessageListener* getListener() const override { return listener_; }

private:
    FocusListener* listener_;
    FocusEvent event_;
};

// One delivery of a routed event: calls one operation of the listener with the shared record,
// unless the record is handled by then; sets the record's current to the sender first. Holds one
// reference on the record, dropped when the message is destroyed (delivered or not).
template <class Listener, class Args>
class RoutedEventMessage : public kelp::core::Message {
public:
    using Operation = void (Listener::*)(Args&);

    RoutedEventMessage(Listener* listener, Operation operation, Ref<Args> args,
                       InputableComponent* sender)
        : listener_(listener), operation_(operation), args_(std::move(args)), sender_(sender) {}

    void deliver() override {
        if (!args_ || args_->handled) {
            return;
        }
        args_->current = sender_;
        (listener_->*operation_)(*args_);
    }
    kelp::core::MessageListener* getListener() const override { return listener_; }

private:
    Listener* listener_;
    Operation operation_;
    Ref<Args> args_;
    InputableComponent* sender_;
};

using RoutedMouseEventMessage = RoutedEventMessage<RoutedMouseEventListener, RoutedMouseEventArgs>;

// Posts one message with a copy of the event to each listener of the list, in order; empty
// entries are skipped.
void postMouseEvent(const std::vector<MouseListener*>& listeners, const MouseEvent& event);
void postKeyEvent(const std::vector<KeyListener*>& listeners, const KeyEvent& event);
void postFocusEvent(const std::vector<FocusListener*>& listeners, const FocusEvent& event);

} // namespace kelp::imagecompo
