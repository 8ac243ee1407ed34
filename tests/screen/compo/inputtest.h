/*
 * Helpers shared by the input tests. NamedInput gives a component a name that nameOf writes into
 * journal strings, and deliverAll drains the message pump's single instance. The focus and key
 * listeners append one line per call to a journal vector the test owns. Listeners keep only a
 * pointer to that vector, so it must outlive them.
 */
#pragma once

#include "platform/frame/messagepump.h"
#include "screen/inputablecomponent.h"
#include "screen/inputevents.h"

#include <string>
#include <vector>

namespace inputtest {

using kelp::imagecompo::FocusEvent;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::KeyEvent;
using kelp::imagecompo::MouseEvent;
using kelp::imagecompo::RoutedMouseEventArgs;

// Names input components in journals.
class NamedInput : public InputableComponent {
public:
    explicit NamedInput(std::string name) : name(std::move(name)) {}
    std::string name;
};

// Gives "null" for a null pointer, the component's name for a NamedInput, and "?" for any other
// component type.
inline std::string nameOf(const InputableComponent* c) {
    auto* n = dynamic_cast<const NamedInput*>(c);
    return c == nullptr ? "null" : n != nullptr ? n->name : "?";
}

inline void deliverAll() {
    kelp::core::MessagePump::instance().deliverAll();
}

// Writes "<name> gained" or "<name> lost" for the event's component, named through nameOf.
class RecordingFocusListener : public kelp::imagecompo::FocusListener {
public:
    explicit RecordingFocusListener(std::vector<std::string>* journal) : journal_(journal) {}
    void focusGained(const FocusEvent& e) override {
        journal_->push_back(nameOf(e.component) + " gained");
    }
    void focusLost(const FocusEvent& e) override {
        journal_->push_back(nameOf(e.component) + " lost");
    }

private:
    std::vector<std::string>* journal_;
};

// Answers previews and handles as told and records every question and event.
class RecordingKeyListener : public kelp::imagecompo::KeyListener {
public:
    RecordingKeyListener(std::string name, std::vector<std::string>* journal)
        : name_(std::move(name)), journal_(journal) {}
    // Records the question, runs onAsk if set, then returns consumePreview, which stays false
    // unless a test sets it.
    bool previewKeyStroke(const KeyEvent&) override {
        journal_->push_back(name_ + " preview");
        if (onAsk) {
            onAsk();
        }
        return consumePreview;
    }
    bool handleKeyStroke(const KeyEvent&) override {
        journal_->push_back(name_ + " handle");
        if (onAsk) {
            onAsk();
        }
        return consumeHandle;
    }
    void keyDown(const KeyEvent& e) override {
        journal_->push_back(name_ + " keyDown " + std::to_string(e.code));
    }
    void keyUp(const KeyEvent& e) override {
        journal_->push_back(name_ + " keyUp " + std::to_string(e.code));
    }
    void keyChar(const KeyEvent& e) override {
        journal_->push_back(name_ + " keyChar " + std::to_string(e.code));
    }
    bool consumePreview = false;
    bool consumeHandle = false;
    // Called, when set, after a preview or handle entry is journaled and before the answer is
    // returned.
    std::function<void()> onAsk;

private:
    std::string name_;
    std::vector<std::string>* journal_;
};

} // namespace inputtest
