/*
 * Supplies a fake event source and a wired scenario for the event tests. FakeEventType makes
 * events with six parameters and handlers filtered by kind, writes and reads both as signed 32-bit
 * words, and records each dispatch and each manager state it is notified of. EventWorld builds an
 * engine harness and registers the text and control executors. It adds the event manager with the
 * timer source and then the fake type, the event and timer command executors, and the wait
 * executor, and routes pause changes to the decoder and the timers. Tests drive it turn by turn on
 * the ticking clock and save or load the variable, timer and manager records in that order.
 */
#pragma once

#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/decodercmdexecutor.h"
#include "enginecore/eventmanager.h"
#include "enginecore/eventmanagercmdexecutor.h"
#include "enginecore/execspeed.h"
#include "enginecore/pausestate.h"
#include "enginecore/timereventcmdexecutor.h"
#include "enginecore/timerevents.h"
#include "enginecore/waitcmdexecutor.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <functional>

namespace quaven::test {

// An event source of the tests: events carry a kind and five more parameters; a handler takes
// the events of one kind (or of every kind when its kind is -1). Dispatches are recorded.
class FakeEventType : public nov::ManagedEventType {
public:
    static constexpr char kName[] = "FAKE_EVENT";

    class Event : public nov::ManagedEvent {
    public:
        explicit Event(std::array<std::int32_t, 6> params) : params_(params) {}
        const char* typeName() const override { return kName; }
        std::int32_t param(std::uint32_t index) const override {
            // Indexes past the sixth parameter read as 0 instead of going out of the array.
            return index < 6 ? params_[index] : 0;
        }
        std::array<std::int32_t, 6> params_;
    };

    class Handler : public nov::ManagedEventHandlerBase {
    public:
        Handler(FakeEventType& type, std::int32_t code, std::int32_t runs, std::int32_t kind)
            : ManagedEventHandlerBase(code, runs), type_(type), kind_(kind) {}
        const char* typeName() const override { return kName; }
        bool matches(const nov::ManagedEvent& event) const override {
            // Compares pointers, not text, so only events whose typeName returns this same kName
            // array match. Kind -1 accepts any parameter 0.
            return event.typeName() == kName && (kind_ == -1 || event.param(0) == kind_);
        }
        void onDispatch(const nov::ManagedEvent& event) override {
            // Records parameter 0, which is the event's kind.
            type_.dispatched.push_back(event.param(0));
        }
        FakeEventType& type_;
        std::int32_t kind_;
    };

    const char* typeName() const override { return kName; }
    void writeEvent(kelp::io::OutputStream& out, const nov::ManagedEvent& event) override {
        for (std::uint32_t i = 0; i < 6; ++i) {
            // Writes all six parameters in order; readEvent reads them back in the same order.
            nov::writeI32(out, event.param(i));
        }
    }
    std::shared_ptr<nov::ManagedEvent> readEvent(kelp::io::InputStream& in) override {
        std::array<std::int32_t, 6> params{};
        for (auto& p : params) {
            // Read as unsigned and cast back, so negative parameters such as -1 come back
            // unchanged.
            p = static_cast<std::int32_t>(kelp::io::readU32(in));
        }
        return std::make_shared<Event>(params);
    }
    void writeHandler(kelp::io::OutputStream& out,
                      const nov::ManagedEventHandler& handler) override {
        const auto& h = dynamic_cast<const Handler&>(handler);
        // Writes code, runs and kind, exactly the three words readHandler reads.
        nov::writeI32(out, h.codePosition());
        nov::writeI32(out, h.runCount());
        nov::writeI32(out, h.kind_);
    }
    std::shared_ptr<nov::ManagedEventHandler> readHandler(kelp::io::InputStream& in) override {
        auto code = static_cast<std::int32_t>(kelp::io::readU32(in));
        auto runs = static_cast<std::int32_t>(kelp::io::readU32(in));
        auto kind = static_cast<std::int32_t>(kelp::io::readU32(in));
        // Kind -2 is the load tests' marker for a handler body that yields no handler.
        if (kind == -2) {
            return nullptr; // a body that makes no handler
        }
        return std::make_shared<Handler>(*this, code, runs, kind);
    }
    // Uses manager, which is null until set, so it must be assigned before the type is registered;
    // EventWorld does this.
    void onManagerStateChanged() override { states.push_back(manager->state()); }

    std::shared_ptr<Handler> handler(std::int32_t code, std::int32_t runs = 0,
                                     std::int32_t kind = -1) {
        return std::make_shared<Handler>(*this, code, runs, kind);
    }
    static std::shared_ptr<Event> event(std::int32_t kind, std::int32_t a = 0, std::int32_t b = 0,
                                        std::int32_t c = 0, std::int32_t d = 0,
                                        std::int32_t e = 0) {
        return std::make_shared<Event>(std::array<std::int32_t, 6>{kind, a, b, c, d, e});
    }

    nov::EventManager* manager = nullptr;
    std::vector<std::int32_t> dispatched;
    std::vector<std::int32_t> states;
};

// A scenario with the event manager, the timer events and the wait command wired as the player
// wires them, and a fake event type registered after the timers.
struct EventWorld {
    // The fake type gets its manager pointer before it is registered, and the timers get the
    // manager before they are registered as an event type.
    explicit EventWorld(const fixtures::Script& script) : h(script), script_(script) {
        h.decoder->registerExecutor(text);
        h.decoder->registerExecutor(control);
        manager = std::make_shared<nov::EventManager>(*h.variables);
        timers = std::make_shared<nov::TimerEventSource>(h.reader);
        timers->setEventManager(manager.get());
        pause.addListener(h.decoder.get());
        pause.addListener(timers.get());
        manager->registerEventType(timers);
        fake = std::make_shared<FakeEventType>();
        fake->manager = manager.get();
        manager->registerEventType(fake);
        executor = std::make_shared<nov::EventManagerCmdExecutor>(manager);
        h.decoder->registerExecutor(*executor);
        timerExecutor = std::make_shared<nov::TimerEventCmdExecutor>(manager, timers);
        h.decoder->registerExecutor(*timerExecutor);
        readSet = std::make_shared<nov::BitSet>(4);
        speed = std::make_shared<nov::ExecSpeed>(readSet);
        wait = std::make_shared<nov::WaitCmdExecutor>(speed);
        h.decoder->registerExecutor(*wait);
    }
    ~EventWorld() {
        // The handlers leave before their sources.
        manager->reset();
    }

    void start() {
        h.decoder->start();
        TickingClock::turn();
    }
    // Turns of the main loop, one millisecond apart, until done() or the limit; whether done.
    bool runUntil(const std::function<bool()>& done, int limitMs = 5000) {
        // done() is checked before each 1 ms step and once more after the limit, so a condition
        // that is already true costs no turn.
        for (int i = 0; i < limitMs; ++i) {
            if (done()) {
                return true;
            }
            h.clock.advanceMs(1);
            TickingClock::turn();
        }
        return done();
    }
    void turns(int n) {
        for (int i = 0; i < n; ++i) {
            TickingClock::turn();
        }
    }
    void afterMs(int ms) {
        for (int i = 0; i < ms; ++i) {
            h.clock.advanceMs(1);
            TickingClock::turn();
        }
    }
    bool waiting() const { return manager->state() == nov::EventManager::kWaiting; }
    // Returns the label's position in the script, cast to the 32-bit code position that handlers
    // take.
    std::int32_t position(const std::string& label) const {
        return static_cast<std::int32_t>(script().positionOf(label));
    }
    const fixtures::Script& script() const { return script_; }

    std::string save(nov::ContextHolder& holder) {
        kelp::io::ByteArrayOutputStream out;
        holder.save(out);
        return std::string(out.view());
    }
    // The game records of the event side: variables, timers, event manager.
    std::string saveAll() {
        // Concatenates the records in the same order that loadAll reads them back.
        return save(h.variables->gameContextHolder()) + save(*timers) + save(*manager);
    }
    // Resets and loads the three records; whether every load succeeded.
    bool loadAll(const std::string& bytes) {
        h.variables->gameContextHolder().reset();
        timers->reset();
        manager->reset();
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        // && stops at the first failed load, so the later records are not read.
        return h.variables->gameContextHolder().load(in) && timers->load(in) && manager->load(in);
    }

    // The destructor's reset runs before any member is destroyed, so the handlers are cleared
    // while the fake type and the timers still exist.
    EngineHarness h;
    fixtures::Script script_;
    RecordingTextExecutor text;
    nov::DecoderCmdExecutor control;
    nov::PauseState pause;
    std::shared_ptr<nov::EventManager> manager;
    std::shared_ptr<nov::TimerEventSource> timers;
    std::shared_ptr<FakeEventType> fake;
    std::shared_ptr<nov::EventManagerCmdExecutor> executor;
    std::shared_ptr<nov::TimerEventCmdExecutor> timerExecutor;
    std::shared_ptr<nov::BitSet> readSet;
    std::shared_ptr<nov::ExecSpeed> speed;
    std::shared_ptr<nov::WaitCmdExecutor> wait;
};

} // namespace quaven::test
