#pragma once

#include "platform/frame/message.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// Event records, listener interfaces and the message classes that carry one event to one
// listener through the message queue.
namespace kelp::core {

// A change of some state: what says which kind of change (a mask chosen by the source), value
// the new value. Senders post it with consumed 0.
struct ChangeEvent {
    void* source = nullptr;
    std::int32_t consumed = 0;
    std::int32_t what = 0;
    std::int32_t value = 0;
};

// A completed action (a button press): the sender's three command words.
struct ActionEvent {
    void* source = nullptr;
    std::int32_t consumed = 0;
    std::int32_t command = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
};

class ChangeListener : public MessageListener {
public:
    virtual void onChange(const ChangeEvent& event) = 0;
};

class ActionListener : public MessageListener {
public:
    virtual void onAction(const ActionEvent& event) = 0;
};

// Calls the listener's onChange with its copy of the event, unless the copy is consumed.
class ChangeEventMessage : public Message {
public:
    ChangeEventMessage(ChangeListener* listener, const ChangeEvent& event)
        : listener_(listener), event_(event) {}
    void deliver() override {
        if (event_.consumed == 0) {
            listener_->onChange(event_);
        }
    }
    MessageListener* getListener() const override { return listener_; }

private:
    ChangeListener* listener_;
    ChangeEvent event_;
};

// Calls the listener's onAction with its copy of the event, unless the copy is consumed.
class ActionEventMessage : public Message {
public:
    ActionEventMessage(ActionListener* listener, const ActionEvent& event)
        : listener_(listener), event_(event) {}
    void deliver() override {
        if (event_.consumed == 0) {
            listener_->onAction(event_);
        }
    }
    MessageListener* getListener() const override { return listener_; }

private:
    ActionListener* listener_;
    ActionEvent event_;
};

// Calls a handler of the listener, chosen by the sender, with the message's copy of the event.
template <class Listener, class Event>
class TemplateEventMessage : public Message {
public:
    using Handler = void (Listener::*)(const Event&);

    TemplateEventMessage(Listener* listener, Handler handler, const Event& event)
        : listener_(listener), handler_(handler), event_(event) {}
    void deliver() override { (listener_->*handler_)(event_); }
    MessageListener* getListener() const override { return listener_; }

private:
    Listener* listener_;
    Handler handler_;
    Event event_;
};

// The listener identity that member-function event messages are addressed to: destroying it
// drops the messages still queued for it.
class MemFunEventListener : public MessageListener {};

// A copyable record naming an object and one of its member functions taking an event; invoking
// it calls that function. The object's class must derive from MemFunEventListener, which is the
// identity messages carrying the record are addressed to. Two records are equal when they name
// the same object and the same member function.
template <class Event>
class MemFun1InvokerImpl {
public:
    MemFun1InvokerImpl() = default;

    template <class Target>
    MemFun1InvokerImpl(Target* target, void (Target::*function)(const Event&))
        : target_(target), listener_(target), thunk_(&call<Target>) {
        static_assert(std::is_base_of_v<MemFunEventListener, Target>,
                      "the target must derive from MemFunEventListener");
        static_assert(sizeof function <= sizeof function_, "member function pointer too large");
        std::memcpy(function_, &function, sizeof function);
    }

    void invoke(const Event& event) const {
        if (thunk_ != nullptr && target_ != nullptr) {
            thunk_(target_, function_, event);
        }
    }
    void* getTarget() const { return target_; }
    MemFunEventListener* getListener() const { return listener_; }

    friend bool operator==(const MemFun1InvokerImpl& a, const MemFun1InvokerImpl& b) {
        return a.target_ == b.target_ && a.thunk_ == b.thunk_ &&
               std::memcmp(a.function_, b.function_, sizeof a.function_) == 0;
    }

private:
    using Thunk = void (*)(void* target, const unsigned char* function, const Event& event);
    struct AnyClass {};
    using AnyMemberFunction = void (AnyClass::*)(const Event&);

    template <class Target>
    static void call(void* target, const unsigned char* function, const Event& event) {
        void (Target::*f)(const Event&);
        std::memcpy(&f, function, sizeof f);
        (static_cast<Target*>(target)->*f)(event);
    }

    void* target_ = nullptr;
    MemFunEventListener* listener_ = nullptr;
    Thunk thunk_ = nullptr;
    alignas(AnyMemberFunction) unsigned char function_[sizeof(AnyMemberFunction)] = {};
};

// Invokes a copy of an invoker record with the message's copy of the event; addressed to the
// record's listener identity.
template <class Event>
class TemplateMemFunEventMessage : public Message {
public:
    TemplateMemFunEventMessage(const MemFun1InvokerImpl<Event>& invoker, const Event& event)
        : invoker_(invoker), event_(event) {}
    void deliver() override { invoker_.invoke(event_); }
    MessageListener* getListener() const override { return invoker_.getListener(); }

private:
    MemFun1InvokerImpl<Event> invoker_;
    Event event_;
};

} // namespace kelp::core
