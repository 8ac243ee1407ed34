#pragma once

#include "platform/frame/eventmessage.h"
#include "screen/inputevents.h"
#include "screen/ref.h"
#include "ui/widgets/frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {
class Panel;
class PushButton;
class TextLabel;
} // namespace kelp::rux

// The player's own modal message boxes, drawn with the UI toolkit inside the game screen.
namespace nov {

// Bits of the flags of MessageBoxFactory::create: an "OK" button (wins when both are set), or
// "Yes" and "No" buttons. Neither gives a box without buttons.
inline constexpr int32_t kMessageBoxOk = 1;
inline constexpr int32_t kMessageBoxYesNo = 2;

// Results: no answer yet, then the command number of the button that closed the box.
inline constexpr int32_t kMessageBoxNoAnswer = 0;
inline constexpr int32_t kMessageBoxResultOk = 1;
inline constexpr int32_t kMessageBoxResultYes = 2;
inline constexpr int32_t kMessageBoxResultNo = 3;

// Told to a box's listeners after it has closed: {0, result}.
struct MessageBoxEvent {
    int32_t reserved = 0;
    int32_t result = 0;
};

using MessageBoxEventInvoker = kelp::core::MemFun1InvokerImpl<MessageBoxEvent>;

// A box asking the user something. Its owner registers a listener, shows it once, hears the
// MessageBoxEvent two message-queue turns after the close, reads the result and deletes it.
class MessageBoxBase {
public:
    virtual ~MessageBoxBase() = default;
    virtual void show() = 0;
    // A record without an object, or one equal to a stored one, is not added.
    virtual void addListener(const MessageBoxEventInvoker& invoker) = 0;
    virtual int32_t getResult() = 0;
};

class MessageBoxFactory {
public:
    virtual ~MessageBoxFactory() = default;
    // A box that becomes a child of parent; text in the system code page (already translated).
    // Null only when the box cannot be made: the caller then behaves as if it had not asked.
    virtual std::unique_ptr<MessageBoxBase> create(kelp::imagecompo::InputableComponent* parent,
                                                   const std::string& text, int32_t flags) = 0;
    // The same with the factory's default parent.
    virtual std::unique_ptr<MessageBoxBase> create(const std::string& text, int32_t flags) = 0;
};

// The window of a MessageBoxRux: a "nov-msgbox" Frame with a label and a row of buttons.
// Enter answers with the default button, Escape and right clicks (anywhere, through the mouse
// capture) with the cancel button; every key stroke that reaches it is claimed.
class MessageBoxRuxImpl : public kelp::rux::Frame,
                          public kelp::core::ActionListener,
                          public kelp::imagecompo::KeyListener,
                          public kelp::imagecompo::RoutedMouseEventListener {
public:
    MessageBoxRuxImpl(kelp::imagecompo::InputableComponent* parent, const std::string& text,
                      int32_t flags);
    ~MessageBoxRuxImpl() override;

    // Captures the mouse (not exclusively), shows the window and takes the focus when asked.
    void show(bool takeFocus) override;
    // Releases the capture, then closes the frame.
    void close() override;

    void onAction(const kelp::core::ActionEvent& event) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return true; }
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;

    int32_t result() const { return result_; }
    kelp::rux::TextLabel* label() const { return label_.get(); }
    kelp::rux::PushButton* okButton() const { return ok_.get(); }
    kelp::rux::PushButton* yesButton() const { return yes_.get(); }
    kelp::rux::PushButton* noButton() const { return no_.get(); }

private:
    void buildContents(const std::string& text, int32_t flags);
    kelp::imagecompo::Ref<kelp::rux::PushButton> createButton(const char* id, const char* caption,
                                                              int32_t command);
    void answerWith(kelp::rux::PushButton* button);

    kelp::imagecompo::Ref<kelp::rux::TextLabel> label_;
    kelp::imagecompo::Ref<kelp::rux::Panel> panel_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> ok_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> yes_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> no_;
    kelp::rux::PushButton* defaultButton_ = nullptr;
    kelp::rux::PushButton* cancelButton_ = nullptr;
    int32_t result_ = kMessageBoxNoAnswer;
};

class MessageBoxRux : public MessageBoxBase, public kelp::core::MemFunEventListener {
public:
    MessageBoxRux(kelp::imagecompo::InputableComponent* parent, const std::string& text,
                  int32_t flags);
    // A box still open is taken off the screen (its capture released) without telling anyone.
    ~MessageBoxRux() override;

    void show() override;
    void addListener(const MessageBoxEventInvoker& invoker) override;
    int32_t getResult() override { return window_->result(); }

    MessageBoxRuxImpl& window() { return *window_; }

private:
    void onFrameEvent(const kelp::rux::FrameEvent& event);

    kelp::imagecompo::Ref<MessageBoxRuxImpl> window_;
    std::vector<MessageBoxEventInvoker> listeners_;
};

class MessageBoxFactoryRux : public MessageBoxFactory {
public:
    // defaultParent (not owned) is normally the screen's root component.
    explicit MessageBoxFactoryRux(kelp::imagecompo::InputableComponent* defaultParent)
        : defaultParent_(defaultParent) {}

    std::unique_ptr<MessageBoxBase> create(kelp::imagecompo::InputableComponent* parent,
                                           const std::string& text, int32_t flags) override;
    std::unique_ptr<MessageBoxBase> create(const std::string& text, int32_t flags) override;

private:
    kelp::imagecompo::InputableComponent* defaultParent_;
};

} // namespace nov
