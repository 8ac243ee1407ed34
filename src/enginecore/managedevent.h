#pragma once

#include <cstdint>
#include <memory>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

class ManagedEvent;
class ManagedEventHandler;

// An event source of the event manager. A source registers itself under its type name, adds
// handlers through its own commands and posts events. Its events and handlers name the source
// by returning the very same name pointer, and handlers recognise their events by comparing
// those pointers. The manager saves and loads queued events and handlers through the source
// of their type, which writes and reads the type-specific bodies.
class ManagedEventType {
public:
    virtual ~ManagedEventType() = default;

    // The type's name: a static string, the same pointer for the type, its events and its
    // handlers.
    virtual const char* typeName() const = 0;
    // The body of a queued event of this type.
    virtual void writeEvent(kelp::io::OutputStream& out, const ManagedEvent& event) = 0;
    // Reads an event body; null when the body does not make an event. Short reads raise
    // kelp::io::IOFormatException.
    virtual std::shared_ptr<ManagedEvent> readEvent(kelp::io::InputStream& in) = 0;
    // The body of a handler of this type.
    virtual void writeHandler(kelp::io::OutputStream& out, const ManagedEventHandler& handler) = 0;
    // Reads a handler body and returns the handler attached to this source; null when it
    // cannot be attached. Short reads raise kelp::io::IOFormatException.
    virtual std::shared_ptr<ManagedEventHandler> readHandler(kelp::io::InputStream& in) = 0;
    // Called after every change of the manager's state.
    virtual void onManagerStateChanged() {}
};

// A posted event: its type and up to six parameters, which the manager writes into the
// scenario's result variables when the event is handled.
class ManagedEvent {
public:
    static constexpr std::uint32_t kParamCount = 6;

    virtual ~ManagedEvent() = default;
    virtual const char* typeName() const = 0;
    // Parameter index 0 to 5; 0 for any other index.
    virtual std::int32_t param(std::uint32_t index) const = 0;
};

// A handler: the scenario code to run for the events it matches, as a subroutine.
class ManagedEventHandler {
public:
    static constexpr std::int32_t kNoCode = -1;

    virtual ~ManagedEventHandler() = default;
    virtual const char* typeName() const = 0;
    virtual bool matches(const ManagedEvent& event) const = 0;
    // Position of the handler's scenario code; kNoCode for none.
    virtual std::int32_t codePosition() const = 0;
    // Counts one run down; true when the handler must be removed now.
    virtual bool countDown() = 0;
    // Called just before the handler runs for the event.
    virtual void onDispatch(const ManagedEvent& /*event*/) {}
    // Whether the handler answers the reader's own input (the mouse or the keys), so that a
    // loop waiting with it waits for the reader.
    virtual bool answersReader() const { return false; }
};

// The code position and run count that every concrete handler keeps. A run count of 0 or
// less means no limit; a positive count is used up one run at a time, and the handler is
// removed as it starts its last run.
class ManagedEventHandlerBase : public ManagedEventHandler {
public:
    ManagedEventHandlerBase(std::int32_t codePosition, std::int32_t runCount)
        : codePosition_(codePosition), runCount_(runCount) {}

    std::int32_t codePosition() const override { return codePosition_; }
    bool countDown() override {
        if (runCount_ < 1) {
            return false;
        }
        return --runCount_ == 0;
    }
    std::int32_t runCount() const { return runCount_; }

private:
    std::int32_t codePosition_;
    std::int32_t runCount_;
};

} // namespace nov
