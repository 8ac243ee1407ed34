#include "services/windows/commandwindows.h"

#include "services/windows/clickwaitwindow.h"
#include "services/windows/messagebox.h"

namespace nov {

namespace {

// A message box that tells its question-box listener when the message box event arrives (two
// queue turns after the close). The listener may delete the box from inside that call.
class MessageQuestionBox : public QuestionBox, public kelp::core::MemFunEventListener {
public:
    MessageQuestionBox(std::unique_ptr<MessageBoxBase> box, QuestionBoxListener& listener)
        : box_(std::move(box)), listener_(listener) {
        box_->addListener({this, &MessageQuestionBox::onMessageBoxEvent});
    }
    void show() override { box_->show(); }
    std::int32_t result() const override { return box_->getResult(); }

private:
    void onMessageBoxEvent(const MessageBoxEvent& /*event*/) {
        listener_.onQuestionBoxClosed(*this);
    }

    std::unique_ptr<MessageBoxBase> box_;
    QuestionBoxListener& listener_;
};

// A click-wait window shown over the parent, reused for every run of the command.
class ClickWaitCatcher : public ClickCatcher, public ClickWaitWindowListener {
public:
    ClickWaitCatcher(kelp::imagecompo::InputableComponent* parent, ClickCatcherListener& listener,
                     bool messageVisible)
        : parent_(parent), listener_(&listener),
          window_(kelp::imagecompo::makeComponent<ClickWaitWindow>(this, messageVisible)) {}
    // A window still shown goes off the screen without telling anybody.
    ~ClickWaitCatcher() override {
        listener_ = nullptr;
        window_->close();
    }
    void show() override { window_->show(parent_); }
    bool hasMessage() const override { return window_->message() != nullptr; }
    void startMessage() override {
        if (ClickWaitMessage* message = window_->message()) {
            message->start(window_.get());
        }
    }
    void onClickWaitWindowClosed(ClickWaitWindow* /*window*/) override {
        if (listener_ != nullptr) {
            listener_->onClickCatcherClosed(*this);
        }
    }

private:
    kelp::imagecompo::InputableComponent* parent_;
    ClickCatcherListener* listener_;
    kelp::imagecompo::Ref<ClickWaitWindow> window_;
};

} // namespace

std::unique_ptr<QuestionBox> QuestionBoxFactoryRux::create(const std::string& text,
                                                           std::int32_t flags,
                                                           QuestionBoxListener& listener) {
    std::unique_ptr<MessageBoxBase> box = boxes_ ? boxes_->create(text, flags) : nullptr;
    if (!box) {
        return nullptr;
    }
    return std::make_unique<MessageQuestionBox>(std::move(box), listener);
}

std::unique_ptr<ClickCatcher> ClickCatcherFactoryRux::create(ClickCatcherListener& listener,
                                                             bool messageVisible) {
    if (parent_ == nullptr) {
        return nullptr;
    }
    return std::make_unique<ClickWaitCatcher>(parent_, listener, messageVisible);
}

} // namespace nov
