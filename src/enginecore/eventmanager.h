#pragma once

#include "enginecore/managedevent.h"
#include "scenario/contextholder.h"
#include "scenario/vm/object.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nov {

class CodeReader;
class Decoder;
class VariableManager;

// The event loop of the scenario. Event sources register their types, add handlers and post
// events. While the scenario waits for events (command 432) posted events are queued in order;
// each one is handed to the first handler that matches it: its parameters go into the result
// variables, and the handler's code is entered as a subroutine that returns into the 432
// command, which then waits again. Command 433 ends the loop the next time the code returns
// into 432.
//
// States: 0 idle, 1 waiting, 2 waiting while the decoder is paused, 3 a handler running.
// Events posted while idle are dropped; they are dispatched only while waiting.
//
// Record "EvMg": u32 state, u8 exit requested, u32 next automatic key, u32 handler count and
// per handler u32 key, the type name (u32 length and bytes) and the type's handler body, u32
// queued event count and per event the type name and the type's event body, u32 6 and the six
// result variables as tracked references.
class EventManager : public ContextHolder {
public:
    enum State : std::int32_t { kIdle = 0, kWaiting = 1, kWaitingPaused = 2, kHandlerRunning = 3 };
    static constexpr std::int32_t kFirstAutomaticKey = 0x40000000;
    static constexpr std::uint32_t kResultCount = ManagedEvent::kParamCount;
    // The longest type name a saved record may carry.
    static constexpr std::uint32_t kMaxTypeNameBytes = 200;

    explicit EventManager(VariableManager& variables);
    ~EventManager() override;
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Stores the type under its name unless a type of that name is registered (the first
    // registration wins). Null is ignored.
    void registerEventType(std::shared_ptr<ManagedEventType> type);
    ManagedEventType* findEventType(const std::string& name) const;

    // Appends the handler under key unless the key is in use (the new handler is then
    // dropped). Null is ignored.
    void addHandler(std::int32_t key, std::shared_ptr<ManagedEventHandler> handler);
    // The next automatic key, which then moves on.
    std::int32_t allocateHandlerKey();
    std::int32_t nextAutomaticKey() const { return nextKey_; }
    // Removal keeps the order of the remaining handlers; once none is left the automatic keys
    // start again from kFirstAutomaticKey.
    void removeHandler(std::int32_t key);
    void removeHandlerObject(const ManagedEventHandler* handler);
    // Every handler with from <= key <= to.
    void removeHandlersInRange(std::int32_t from, std::int32_t to);
    void removeAllHandlers();
    std::size_t handlerCount() const { return handlers_.size(); }
    // The handler under key, or null.
    ManagedEventHandler* findHandler(std::int32_t key) const;
    // The keys in handler order.
    std::vector<std::int32_t> handlerKeys() const;
    // Whether a handler answers the reader's input: a wait for events then waits for the reader.
    bool answersReader() const;

    // Queues the event unless the manager is idle, then dispatches. Null is ignored.
    void postEvent(std::shared_ptr<ManagedEvent> event);
    // Hands queued events to their handlers while the scenario waits in a 432 command.
    void dispatchEvents();

    std::int32_t state() const { return state_; }
    std::size_t queuedEventCount() const { return queue_.size(); }
    bool exitRequested() const { return exitRequested_; }
    const drovm::ElementRef& resultVariable(std::uint32_t index) const {
        return results_.at(index);
    }

    // ---- the commands
    // Command 432, with the reader standing just past its arguments.
    void waitForEvents(CodeReader& reader, Decoder& decoder);
    // Command 433.
    void requestExit(bool exit);
    // Command 435: the references in order; those beyond the sixth are dropped.
    void setResultVariables(const std::vector<drovm::ElementRef>& references);
    // The decoder paused or resumed while a 432 command waits.
    void pauseWait();
    void resumeWait();
    // The 432 command in progress is dropped: the loop becomes idle and the command ends.
    void abortWait();
    // A 432 command rebuilt after a load. False when the loaded state has no wait for it.
    bool restartWait(CodeReader& reader, Decoder& decoder, bool paused);
    // Whether a 432 command holds the decoder.
    bool isWaitInProgress() const { return waitDecoder_ != nullptr; }

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;
    bool afterLoad() override { return true; }

private:
    struct Entry {
        std::int32_t key;
        std::shared_ptr<ManagedEventHandler> handler;
    };

    void setState(std::int32_t state);
    void notifyStateChanged();
    void afterRemoval();
    void clearResults();
    // Ends the 432 command in progress (keep running) and forgets it.
    void endWait();

    VariableManager& variables_;
    std::int32_t state_ = kIdle;
    bool exitRequested_ = false;
    std::map<std::string, std::shared_ptr<ManagedEventType>> types_;
    std::vector<Entry> handlers_;
    std::int32_t nextKey_ = kFirstAutomaticKey;
    std::deque<std::shared_ptr<ManagedEvent>> queue_;
    std::array<drovm::ElementRef, kResultCount> results_;
    // The 432 command that holds the decoder, if any.
    CodeReader* waitReader_ = nullptr;
    Decoder* waitDecoder_ = nullptr;
};

} // namespace nov
