/*
 * Routes queued events to handlers for the scenario's wait command. Event types are registered by
 * name and used to save and load handlers and events; handlers are kept in insertion order under
 * integer keys. A wait command moves the manager to waiting while holding the decoder and code
 * reader. dispatchEvents then picks the first handler matching a queued event, stores the event's
 * parameters in the result variables, pushes a return to the wait command and jumps to the
 * handler's code before ending the wait. The handler's code comes back to the wait, which waits
 * again or, after an exit request, goes idle and continues past the command.
 */
#include "enginecore/eventmanager.h"

#include "enginecore/decoder.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "platform/text/log.h"
#include "scenario/codereader.h"
#include "scenario/formattranslation.h"
#include "scenario/streamwriters.h"
#include "scenario/variablemanager.h"

#include <algorithm>
#include <cstring>

namespace nov {

namespace {

// Opens the saved record; load rejects a record that does not start with these four bytes.
constexpr char kTag[4] = {'E', 'v', 'M', 'g'};

} // namespace

EventManager::EventManager(VariableManager& variables) : variables_(variables) {}

EventManager::~EventManager() = default;

// ---- types and handlers

void EventManager::registerEventType(std::shared_ptr<ManagedEventType> type) {
    if (!type) {
        return;
    }
    std::string name = type->typeName();
    types_.emplace(std::move(name), std::move(type));
}

ManagedEventType* EventManager::findEventType(const std::string& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

void EventManager::addHandler(std::int32_t key, std::shared_ptr<ManagedEventHandler> handler) {
    // A null handler or a key already in use is ignored, so the first handler under a key stays.
    if (!handler || findHandler(key) != nullptr) {
        return;
    }
    handlers_.push_back({key, std::move(handler)});
}

bool EventManager::answersReader() const {
    return std::any_of(handlers_.begin(), handlers_.end(),
                       [](const Entry& entry) { return entry.handler->answersReader(); });
}

ManagedEventHandler* EventManager::findHandler(std::int32_t key) const {
    for (const Entry& entry : handlers_) {
        if (entry.key == key) {
            return entry.handler.get();
        }
    }
    return nullptr;
}

std::vector<std::int32_t> EventManager::handlerKeys() const {
    std::vector<std::int32_t> keys;
    keys.reserve(handlers_.size());
    for (const Entry& entry : handlers_) {
        keys.push_back(entry.key);
    }
    return keys;
}

std::int32_t EventManager::allocateHandlerKey() {
    std::int32_t key = nextKey_;
    // Incremented through unsigned arithmetic so the largest key wraps to the most negative one
    // instead of overflowing a signed int.
    nextKey_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(nextKey_) + 1u);
    return key;
}

void EventManager::afterRemoval() {
    // Keys restart at kFirstAutomaticKey only once every handler is gone.
    if (handlers_.empty()) {
        nextKey_ = kFirstAutomaticKey;
    }
}

// A removed handler may be destroyed while the vector is being changed, and its destructor may
// reach back into its source; the entries are moved out first and released afterwards.
void EventManager::removeHandler(std::int32_t key) {
    std::shared_ptr<ManagedEventHandler> removed;
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [key](const Entry& entry) { return entry.key == key; });
    if (it != handlers_.end()) {
        removed = std::move(it->handler);
        handlers_.erase(it);
    }
    // Runs even when nothing was found, so an empty list still resets the key counter.
    afterRemoval();
}

void EventManager::removeHandlerObject(const ManagedEventHandler* handler) {
    std::shared_ptr<ManagedEventHandler> removed;
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [handler](const Entry& entry) {
        return entry.handler.get() == handler;
    });
    if (it != handlers_.end()) {
        removed = std::move(it->handler);
        handlers_.erase(it);
    }
    afterRemoval();
}

void EventManager::removeHandlersInRange(std::int32_t from, std::int32_t to) {
    std::vector<Entry> removed;
    std::vector<Entry> kept;
    for (Entry& entry : handlers_) {
        (entry.key >= from && entry.key <= to ? removed : kept).push_back(std::move(entry));
    }
    handlers_ = std::move(kept);
    afterRemoval();
}

void EventManager::removeAllHandlers() {
    // Moving out empties the list before any handler is released; clear makes the moved-from
    // vector's state definite.
    std::vector<Entry> removed = std::move(handlers_);
    handlers_.clear();
    afterRemoval();
}

// ---- state

void EventManager::setState(std::int32_t state) {
    state_ = state;
    notifyStateChanged();
}

void EventManager::notifyStateChanged() {
    // A local copy of the shared pointers keeps the walk steady if a callback changes the
    // registered types.
    std::vector<std::shared_ptr<ManagedEventType>> types;
    types.reserve(types_.size());
    for (const auto& [name, type] : types_) {
        types.push_back(type);
    }
    const std::int32_t state = state_;
    for (const auto& type : types) {
        type->onManagerStateChanged();
        // A type that changes the state from its callback stops this round, since the nested
        // setState announced the newer state to every type.
        if (state_ != state) {
            return;
        }
    }
}

void EventManager::clearResults() {
    for (drovm::ElementRef& result : results_) {
        result.unlink();
        result.clear();
    }
}

// ---- events

void EventManager::postEvent(std::shared_ptr<ManagedEvent> event) {
    if (!event) {
        return;
    }
    // Idle drops the event; otherwise it is queued and a dispatch is tried at once.
    if (state_ != kIdle) {
        queue_.push_back(std::move(event));
    }
    dispatchEvents();
}

void EventManager::dispatchEvents() {
    // Only a 432 command that holds the decoder can enter a handler; otherwise the events stay
    // queued until one does (after a load, the decoder restarts it).
    while (!queue_.empty() && state_ == kWaiting && waitDecoder_ != nullptr) {
        std::shared_ptr<ManagedEvent> event = std::move(queue_.front());
        queue_.pop_front();

        std::shared_ptr<ManagedEventHandler> handler;
        for (const Entry& entry : handlers_) {
            // The first handler that matches, in insertion order, wins; an event with no match, or
            // whose handler has no code, is discarded.
            if (entry.handler->matches(*event)) {
                handler = entry.handler;
                break;
            }
        }
        if (!handler || handler->codePosition() == ManagedEventHandler::kNoCode) {
            continue;
        }
        handler->onDispatch(*event);
        // A handler whose count runs out is removed before its code runs; the local shared pointer
        // keeps it alive for the rest of this pass.
        if (handler->countDown()) {
            removeHandlerObject(handler.get());
        }
        for (std::uint32_t i = 0; i < kResultCount; ++i) {
            results_[i].setInt(event->param(i));
        }
        CodeReader& reader = *waitReader_;
        // The pushed position is the wait command's start, set by waitForEvents, so the handler's
        // return comes back to the wait.
        reader.pushReturnPosition(reader.position());
        reader.setPosition(handler->codePosition());
        // The wait ends before the state changes, so the decoder resumes and the loop stops once
        // the state is no longer waiting.
        endWait();
        setState(kHandlerRunning);
    }
}

void EventManager::endWait() {
    // The pointers are cleared before endCommand, so a callback from the decoder finds no wait
    // held.
    Decoder* decoder = waitDecoder_;
    waitReader_ = nullptr;
    waitDecoder_ = nullptr;
    if (decoder != nullptr) {
        decoder->endCommand(true);
    }
}

// ---- commands

void EventManager::waitForEvents(CodeReader& reader, Decoder& decoder) {
    // Kept for the idle case, where the scenario continues past the command.
    const std::int32_t continuation = reader.position();
    // A handler returns into this very command.
    reader.setPosition(decoder.commandStart());

    switch (state_) {
    // A first wait takes the decoder and reader, clears any old exit request and queued events,
    // and leaves the command in progress.
    case kIdle:
        waitReader_ = &reader;
        waitDecoder_ = &decoder;
        exitRequested_ = false;
        queue_.clear();
        setState(kWaiting);
        break;
    case kHandlerRunning:
        // Back from a handler: an exit request drops the queue and goes idle; otherwise the wait
        // resumes and dispatches what queued meanwhile, which may enter the next handler at once.
        if (exitRequested_) {
            queue_.clear();
            setState(kIdle);
        } else {
            waitReader_ = &reader;
            waitDecoder_ = &decoder;
            setState(kWaiting);
            dispatchEvents();
        }
        break;
    default:
        // A wait while another one is active: the scenario cannot go on in any sensible way.
        kelp::core::log(2, "%s",
                        translateFormat("The scenario waited for events while it was already "
                                        "waiting for events; the scenario ends."));
        waitReader_ = nullptr;
        waitDecoder_ = nullptr;
        // Ending without keep running ends the scenario with code 0.
        decoder.endCommand(false);
        return;
    }

    // Idle here means an exit: the reader moves past the command and the decoder goes on.
    if (state_ == kIdle) {
        waitReader_ = nullptr;
        waitDecoder_ = nullptr;
        reader.setPosition(continuation);
        decoder.endCommand(true);
    }
    // kHandlerRunning: the handler was entered and the command ended; kWaiting: the command
    // stays in progress with the reader standing at it.
}

void EventManager::requestExit(bool exit) {
    // A request while idle is ignored, so it cannot carry over into the next wait.
    if (exit && state_ != kIdle) {
        exitRequested_ = true;
    }
}

void EventManager::setResultVariables(const std::vector<drovm::ElementRef>& references) {
    clearResults();
    // At most kResultCount references are taken; results without one stay cleared.
    for (std::size_t i = 0; i < references.size() && i < kResultCount; ++i) {
        results_[i] = references[i];
    }
}

void EventManager::pauseWait() {
    if (state_ == kWaiting) {
        // dispatchEvents needs kWaiting, so events only queue while paused.
        setState(kWaitingPaused);
    }
}

void EventManager::resumeWait() {
    if (state_ == kWaitingPaused) {
        setState(kWaiting);
        // Resuming dispatches what arrived during the pause.
        dispatchEvents();
    }
}

void EventManager::abortWait() {
    if (state_ != kIdle) {
        queue_.clear();
        setState(kIdle);
    }
    // Runs even when idle, so any held decoder command is ended.
    endWait();
}

bool EventManager::restartWait(CodeReader& reader, Decoder& decoder, bool paused) {
    // Load turns a saved pause into kWaiting; the paused flag brings it back here.
    if (state_ != kWaiting) {
        return false;
    }
    waitReader_ = &reader;
    waitDecoder_ = &decoder;
    if (paused) {
        setState(kWaitingPaused);
    } else {
        dispatchEvents();
    }
    return true;
}

// ---- saved state

bool EventManager::reset() {
    if (state_ != kIdle) {
        queue_.clear();
        setState(kIdle);
    }
    queue_.clear();
    removeAllHandlers();
    clearResults();
    return true;
}

void EventManager::save(kelp::io::OutputStream& out) {
    writeBytes(out, std::string_view(kTag, 4));
    writeU32(out, static_cast<std::uint32_t>(state_));
    writeU8(out, exitRequested_ ? 1 : 0);
    writeU32(out, static_cast<std::uint32_t>(nextKey_));

    // Only what a load can read back: handlers and events of registered types.
    std::vector<std::pair<const Entry*, ManagedEventType*>> handlers;
    for (const Entry& entry : handlers_) {
        // Handlers and events of unregistered types are left out, and the counts written cover
        // only those kept.
        if (ManagedEventType* type = findEventType(entry.handler->typeName())) {
            handlers.emplace_back(&entry, type);
        }
    }
    writeU32(out, static_cast<std::uint32_t>(handlers.size()));
    for (const auto& [entry, type] : handlers) {
        writeI32(out, entry->key);
        writeSizedString(out, type->typeName());
        type->writeHandler(out, *entry->handler);
    }

    std::vector<std::pair<const ManagedEvent*, ManagedEventType*>> events;
    for (const auto& event : queue_) {
        if (ManagedEventType* type = findEventType(event->typeName())) {
            events.emplace_back(event.get(), type);
        }
    }
    writeU32(out, static_cast<std::uint32_t>(events.size()));
    for (const auto& [event, type] : events) {
        writeSizedString(out, type->typeName());
        type->writeEvent(out, *event);
    }

    writeU32(out, kResultCount);
    for (const drovm::ElementRef& result : results_) {
        variables_.writeTrackedReference(result, out);
    }
}

bool EventManager::load(kelp::io::InputStream& in) {
    std::string tag = kelp::io::readFixedString(in, 4);
    if (tag != std::string_view(kTag, 4)) {
        return false;
    }
    const std::uint32_t state = kelp::io::readU32(in);
    // Any state above kHandlerRunning is rejected.
    if (state > kHandlerRunning) {
        return false;
    }
    exitRequested_ = kelp::io::readU8(in) != 0;
    const auto nextKey = static_cast<std::int32_t>(kelp::io::readU32(in));

    // Every handler and event takes bytes of the record, so the counts are bounded by the
    // record's length: a count beyond it ends in a short read.
    const std::uint32_t handlerCount = kelp::io::readU32(in);
    for (std::uint32_t i = 0; i < handlerCount; ++i) {
        const auto key = static_cast<std::int32_t>(kelp::io::readU32(in));
        // Type names are read with a byte limit, and an unknown name fails the whole load.
        std::string name = kelp::io::readSizedString(in, kMaxTypeNameBytes);
        ManagedEventType* type = findEventType(name);
        if (type == nullptr) {
            return false;
        }
        std::shared_ptr<ManagedEventHandler> handler = type->readHandler(in);
        if (!handler) {
            return false;
        }
        // addHandler ignores a repeated key, keeping the first handler read.
        addHandler(key, std::move(handler));
    }
    nextKey_ = nextKey;

    const std::uint32_t eventCount = kelp::io::readU32(in);
    for (std::uint32_t i = 0; i < eventCount; ++i) {
        std::string name = kelp::io::readSizedString(in, kMaxTypeNameBytes);
        ManagedEventType* type = findEventType(name);
        if (type == nullptr) {
            return false;
        }
        std::shared_ptr<ManagedEvent> event = type->readEvent(in);
        if (!event) {
            return false;
        }
        // For an idle state, events are read only to advance the stream, as postEvent would drop
        // them too.
        if (state != kIdle) {
            queue_.push_back(std::move(event));
        }
    }

    if (kelp::io::readU32(in) != kResultCount) {
        return false;
    }
    for (drovm::ElementRef& result : results_) {
        drovm::ElementRef loaded = variables_.readTrackedReference(in);
        result.unlink();
        // An empty loaded reference leaves the result cleared.
        if (loaded.empty()) {
            result.clear();
        } else {
            result = loaded;
        }
    }

    // The sources hear of the state once the whole record is in place. A saved pause comes
    // back when the decoder restarts the wait.
    if (state == kWaiting || state == kWaitingPaused) {
        setState(kWaiting);
    } else if (state == kHandlerRunning) {
        setState(kHandlerRunning);
    }
    return true;
}

} // namespace nov
