#pragma once

#include "platform/window/windowlistenerlist.h"
#include "platform/window/windowsdl.h"

#include <cstdint>
#include <memory>

namespace kelp::core {

class Window;

// One keyboard event, passed by reference to the listeners.
struct WindowKeyEvent {
    enum Kind : std::int32_t { kKey = 0, kChar = 1, kFocusGained = 2, kFocusLost = 3 };

    // A listener sets it to stop the dispatch and consume the message.
    bool consumed = false;
    std::int32_t kind = kKey;
    // Virtual-key code (keys), character code in the system code page (characters; a
    // double-byte character is lead byte << 8 | trail byte, a character under code page 65001
    // its tagged code point beyond ASCII, kelp::unicodeCharCode), -1 (focus).
    std::int32_t code = -1;
    // Key down; false for key up and for the other kinds.
    bool pressed = false;
    // The key was down already (a repeated key down).
    bool repeat = false;
};

class WindowKeyboardListener {
public:
    virtual ~WindowKeyboardListener() = default;
    virtual void onKey(WindowKeyEvent& /*event*/) {}
    virtual void onChar(WindowKeyEvent& /*event*/) {}
    virtual void onFocusGained(WindowKeyEvent& /*event*/) {}
    virtual void onFocusLost(WindowKeyEvent& /*event*/) {}
};

class WindowKeyboard;

class WindowKeyboardImpl {
public:
    virtual ~WindowKeyboardImpl() = default;
    // The part that receives the events.
    virtual void setReceiver(WindowKeyboard* receiver) = 0;
    // Whether the key with this virtual-key code is down now. Shift, Ctrl and Alt (0x10, 0x11,
    // 0x12) are the modifier state, 1, 2 and 4 the mouse buttons.
    virtual bool isKeyDown(int virtualKey) const = 0;
    // Where the input method shows its composition: a rectangle in client coordinates (the
    // caret of the text being edited).
    virtual void setCompositionRect(const WindowRect& rect) = 0;
};

// The keyboard part of the main window: key, character and focus events for its listeners.
class WindowKeyboard {
public:
    // Creates the SDL implementation for the window.
    explicit WindowKeyboard(Window& window);
    explicit WindowKeyboard(std::unique_ptr<WindowKeyboardImpl> impl);
    ~WindowKeyboard();
    WindowKeyboard(const WindowKeyboard&) = delete;
    WindowKeyboard& operator=(const WindowKeyboard&) = delete;

    // Listeners run by priority, lower first; addListener puts a listener after those of its
    // priority, addListenerInFront before them.
    void addListener(WindowKeyboardListener* listener, int priority = 0) {
        listeners_.add(listener, priority);
    }
    void addListenerInFront(WindowKeyboardListener* listener, int priority = 0) {
        listeners_.addInFront(listener, priority);
    }
    const std::vector<WindowKeyboardListener*>& listeners() const { return listeners_.listeners(); }
    void removeListener(WindowKeyboardListener* listener) { listeners_.remove(listener); }
    bool isKeyDown(int virtualKey) const { return impl_->isKeyDown(virtualKey); }
    void setCompositionRect(const WindowRect& rect) { impl_->setCompositionRect(rect); }

    // Hands the event to the listener operation of its kind, in registration order, until one
    // consumes it; returns whether one did.
    bool dispatch(WindowKeyEvent& event);

    WindowKeyboardImpl& getImpl() const { return *impl_; }

private:
    WindowListenerList<WindowKeyboardListener> listeners_;
    std::unique_ptr<WindowKeyboardImpl> impl_;
};

// The keyboard part on an SDL window: a raw listener of the window. Key and focus messages are
// consumed when a listener consumes their event; character messages always are, so that no
// other handler turns typed text into further characters. The system keys (SysKeyDown,
// SysKeyUp) are left to the window.
class WindowKeyboardSdl : public WindowKeyboardImpl, public WindowSdlRawListener {
public:
    // Registers with the window when its platform window is an SDL window.
    explicit WindowKeyboardSdl(Window& window);
    ~WindowKeyboardSdl() override;

    void setReceiver(WindowKeyboard* receiver) override { receiver_ = receiver; }
    bool isKeyDown(int virtualKey) const override;
    void setCompositionRect(const WindowRect& rect) override;

    void onDetach() override { raw_ = nullptr; }
    std::int64_t onMessage(WindowSdlRaw& window, const WindowMessage& message,
                           bool& handled) override;

private:
    WindowSdlRaw* raw_ = nullptr;
    WindowKeyboard* receiver_ = nullptr;
};

} // namespace kelp::core
