/*
 * Builds the game's message boxes as toolkit frames. MessageBoxFactoryRux::create makes a
 * MessageBoxRux, which owns a MessageBoxRuxImpl window. The window shows a translated label and an
 * OK or Yes/No row. A button, Enter, Escape or a right click stores the answer in result_ and
 * closes the frame. The frame listener in MessageBoxRux then posts a MessageBoxEvent with that
 * result to each registered listener through the message pump, so listeners hear it after the
 * close and not during it.
 */
#include "services/windows/messagebox.h"

#include "platform/frame/messagepump.h"
#include "platform/text/messagecatalog.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/textlabel.h"
#include "ui/widgets/uicomponent.h"

#include <new>

namespace nov {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::imagecompo::RoutedList;
using kelp::rux::PushButton;

MessageBoxRuxImpl::MessageBoxRuxImpl(InputableComponent* parent, const std::string& text,
                                     int32_t flags)
    : Frame(parent, "", "nov-msgbox") {
    addKeyListener(this);
    addRoutedListener(RoutedList::RightButtonDown, this);
    buildContents(text, flags);
}

// The buttons are released before panel_, their parent, and the label last.
MessageBoxRuxImpl::~MessageBoxRuxImpl() {
    no_.reset();
    yes_.reset();
    ok_.reset();
    panel_.reset();
    label_.reset();
}

void MessageBoxRuxImpl::buildContents(const std::string& text, int32_t flags) {
    label_ = makeComponent<kelp::rux::TextLabel>(this, "", "nov-msgbox-text");
    label_->setText(text);
    label_->setVisible(true);
    panel_ = makeComponent<kelp::rux::Panel>(this, "", "nov-msgbox-button-panel");
    panel_->setVisible(true);
    // OK wins over Yes/No. With neither flag, both key buttons stay null, so Enter, Escape and
    // right clicks leave the box open.
    if ((flags & kMessageBoxOk) != 0) {
        ok_ = createButton("ok-button", "OK", kMessageBoxResultOk);
        defaultButton_ = cancelButton_ = ok_.get();
    } else if ((flags & kMessageBoxYesNo) != 0) {
        yes_ = createButton("yes-button", "Yes", kMessageBoxResultYes);
        defaultButton_ = yes_.get();
        no_ = createButton("no-button", "No", kMessageBoxResultNo);
        cancelButton_ = no_.get();
    }
    // The window is sized after all children exist, so the centering uses the final size.
    updateSize();
    centerInParent();
}

Ref<PushButton> MessageBoxRuxImpl::createButton(const char* id, const char* caption,
                                                int32_t command) {
    // panel_ must already exist, since it becomes the button's parent. The command number equals
    // the result constant the button stands for.
    auto button = makeComponent<PushButton>(panel_.get(), id, "nov-msgbox-button");
    button->setText(kelp::MessageCatalog::translate(caption));
    button->setActionCommand(command, 0, 0);
    button->addActionListener(this);
    button->setVisible(true);
    return button;
}

void MessageBoxRuxImpl::show(bool takeFocus) {
    captureMouse(this, false);
    Frame::show(takeFocus);
}

void MessageBoxRuxImpl::close() {
    releaseMouseCapture(this);
    Frame::close();
}

// Any button that is not OK or Yes counts as No. A null button or a closed box changes nothing, so
// repeated keys after the close keep the first answer.
void MessageBoxRuxImpl::answerWith(PushButton* button) {
    if (button == nullptr || !isOpen()) {
        return;
    }
    result_ = button == ok_.get()    ? kMessageBoxResultOk
              : button == yes_.get() ? kMessageBoxResultYes
                                     : kMessageBoxResultNo;
    close();
}

void MessageBoxRuxImpl::onAction(const kelp::core::ActionEvent& event) {
    if (!isOpen()) {
        return;
    }
    // The action command is the result constant set in createButton.
    result_ = event.command;
    close();
}

void MessageBoxRuxImpl::keyDown(const kelp::imagecompo::KeyEvent& event) {
    if (!isOpen()) {
        return;
    }
    if (kelp::rux::isKeyCommand("Basic.Enter", event)) {
        answerWith(defaultButton_);
    } else if (kelp::rux::isKeyCommand("Basic.Escape", event)) {
        answerWith(cancelButton_);
    }
}

void MessageBoxRuxImpl::onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs&) {
    answerWith(cancelButton_);
}

MessageBoxRux::MessageBoxRux(InputableComponent* parent, const std::string& text, int32_t flags)
    : window_(makeComponent<MessageBoxRuxImpl>(parent, text, flags)) {
    window_->addFrameListener({this, &MessageBoxRux::onFrameEvent});
}

MessageBoxRux::~MessageBoxRux() {
    // The close posts only to this box's listener identity, which goes with it: nobody hears.
    window_->close();
    window_.reset();
}

void MessageBoxRux::show() {
    window_->show(true);
}

void MessageBoxRux::addListener(const MessageBoxEventInvoker& invoker) {
    // Records without a target and duplicates are skipped, so each listener hears the close once.
    if (invoker.getTarget() == nullptr) {
        return;
    }
    for (const MessageBoxEventInvoker& stored : listeners_) {
        if (stored == invoker) {
            return;
        }
    }
    listeners_.push_back(invoker);
}

void MessageBoxRux::onFrameEvent(const kelp::rux::FrameEvent& event) {
    if (event.frame != window_.get()) {
        return;
    }
    // The result is read when the frame event arrives. Each listener gets its own posted message
    // instead of a direct call.
    const MessageBoxEvent told{0, window_->result()};
    for (const MessageBoxEventInvoker& invoker : listeners_) {
        kelp::core::MessagePump::post<kelp::core::TemplateMemFunEventMessage<MessageBoxEvent>>(
            invoker, told);
    }
}

std::unique_ptr<MessageBoxBase>
MessageBoxFactoryRux::create(InputableComponent* parent, const std::string& text, int32_t flags) {
    // Only a failed allocation turns into a null box. Any other exception from construction
    // propagates.
    try {
        return std::make_unique<MessageBoxRux>(parent, text, flags);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<MessageBoxBase> MessageBoxFactoryRux::create(const std::string& text,
                                                             int32_t flags) {
    return create(defaultParent_, text, flags);
}

} // namespace nov
