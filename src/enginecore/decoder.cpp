/*
 * Drives scenario code as a timer task. Each run takes the next item from the code reader and does
 * one of four things: ends the scenario, dispatches an engine command to the executor registered
 * for its id, hands message text to the default executor, or passes over what no executor claims.
 * A dispatched command holds the decoder in an in-command state until its executor calls
 * endCommand, which schedules the next run; a nested pause count moves either state into its
 * paused twin. Saving writes the command in progress with its executor's state, and loading keeps
 * that aside until afterLoad asks the executor to restart it.
 */
#include "enginecore/decoder.h"

#include "enginecore/codecmdexecutor.h"
#include "platform/text/log.h"
#include "platform/frame/nanoclock.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/io/streamreaders.h"
#include "scenario/codepointer.h"
#include "scenario/formattranslation.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"
#include "scenario/variablemanager.h"

#include <algorithm>
#include <exception>

namespace nov {

namespace {

// Integer division turns the nanosecond clock into milliseconds, e.g. 2'500'000'000 ns gives 2500
// ms.
std::uint64_t nowMs() {
    return kelp::core::getNanoTime() / 1'000'000;
}

} // namespace

// The header declares reader_ and variables_ before codeReader_, so both are already moved in when
// codeReader_ dereferences them.
Decoder::Decoder(std::shared_ptr<QelReader> reader, std::shared_ptr<VariableManager> variables)
    : reader_(std::move(reader)), variables_(std::move(variables)),
      codeReader_(*reader_, *variables_), table_(kInitialTableSize, nullptr) {
    reader_->addListener(&codeReader_);
}

Decoder::~Decoder() {
    reader_->removeListener(&codeReader_);
}

// ---- registration and listeners

void Decoder::registerExecutor(CodeCmdExecutor& executor) {
    // Asks the executor for ids by index until it yields 0; id -1 sets the default executor, and
    // other negative ids are ignored.
    for (std::int32_t i = 0;; ++i) {
        std::int32_t id = executor.commandId(i);
        if (id == 0) {
            return;
        }
        if (id == kDefaultCommand) {
            defaultExecutor_ = &executor;
            continue;
        }
        if (id < 0) {
            continue;
        }
        if (static_cast<std::size_t>(id) >= table_.size()) {
            // Grows past the id with ten spare slots, new slots null: id 1500 with 1024 slots
            // resizes the table to 1510.
            table_.resize(static_cast<std::size_t>(id) + 10, nullptr);
        }
        // A later executor with the same id overwrites the earlier one.
        table_[id] = &executor;
    }
}

CodeCmdExecutor* Decoder::findExecutor(std::int32_t id) const {
    // Negative, out-of-range and unregistered ids all give null, which step treats as a command to
    // pass over.
    if (id < 0 || static_cast<std::size_t>(id) >= table_.size()) {
        return nullptr;
    }
    return table_[id];
}

void Decoder::addListener(DecoderListener* listener) {
    // Null and already registered listeners are ignored, so each is told at most once per end.
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void Decoder::removeListener(DecoderListener* listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end()) {
        listeners_.erase(it);
    }
}

void Decoder::notifyEnd(std::int32_t code) {
    // A listener may remove itself (or others) while being told.
    std::vector<DecoderListener*> listeners = listeners_;
    for (DecoderListener* listener : listeners) {
        // Only listeners still registered are told: one removed by an earlier callback is skipped,
        // and one added during the loop is not told until the next end.
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            listener->onDecoderEnd(*this, code);
        }
    }
}

// ---- running

bool Decoder::start() {
    // A decoder that is running, paused or inside a command keeps its position and nothing is
    // scheduled.
    if (state_ != kEnded) {
        return false;
    }
    codeReader_.setPosition(0);
    state_ = kRunning;
    scheduleOnce(this, 0);
    return true;
}

void Decoder::setRunBudget(std::int64_t ms) {
    runBudget_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, kMaxRunBudgetMs));
}

void Decoder::run() {
    // One item is always taken, even with keep running off or a zero budget. More follow only
    // while the decoder is running, keep running is on and fewer than runBudget_ ms have passed
    // since entry.
    std::uint64_t entry = nowMs();
    step();
    while (state_ == kRunning && keepRunning_ && nowMs() - entry < runBudget_) {
        step();
    }
}

void Decoder::step() {
    if (state_ != kRunning) {
        return;
    }
    // The item's start is kept so a failed command can rewind to it and a save can record where
    // the command began.
    std::int32_t start = codeReader_.position();
    std::uint32_t unit = codeReader_.peekCodeUnit();
    // Counted before the item is handled, so the end unit and passed-over commands count too.
    ++itemsTaken_;
    if (unit == CodeReader::kEndUnit) {
        // The end unit ends with code 1 and schedules no further run.
        endScenario(1);
        return;
    }
    if (unit == CodeReader::kCommandUnit) {
        codeReader_.skipCodeUnit();
        std::int32_t id = codeReader_.readCommandId();
        if (CodeCmdExecutor* executor = findExecutor(id)) {
            dispatch(id, *executor, start);
            return;
        }
        // An id with no executor is passed over with its arguments and the next run is scheduled,
        // so unknown commands do not stop the scenario.
        codeReader_.skipArguments();
        state_ = kRunning;
        scheduleOnce(this, 0);
        return;
    }
    if (defaultExecutor_ != nullptr) {
        dispatch(kDefaultCommand, *defaultExecutor_, start);
        return;
    }
    // Without a default executor the text is read and discarded, so the position still advances.
    codeReader_.readText();
    state_ = kRunning;
    scheduleOnce(this, 0);
}

void Decoder::dispatch(std::int32_t id, CodeCmdExecutor& executor, std::int32_t start) {
    currentId_ = id;
    currentExecutor_ = &executor;
    commandStart_ = start;
    // The state enters the command before execute, so an executor that ends its command inside
    // execute finds the in-command state and endCommand returns the decoder to running.
    state_ = state_ == kPaused ? kPausedInCommand : kInCommand;
    try {
        executor.execute(id, codeReader_, *this);
    } catch (const std::exception& e) {
        recoverFromFailedCommand(executor, start, e.what());
    } catch (const kelp::io::IOException&) {
        recoverFromFailedCommand(executor, start, "Input or output failed.");
    }
}

// A failure that escaped a command handler: the user is told, the position moves past the
// command's item and the command ends, so the scenario goes on.
void Decoder::recoverFromFailedCommand(CodeCmdExecutor& executor, std::int32_t start,
                                       const char* reason) {
    std::int32_t id = currentId_;
    kelp::core::log(2, translateFormat("Failed to run the scenario command %d.\nBecause: %s"),
                    static_cast<int>(id), reason);
    // If the command had already been ended, or another command took over before the throw, the
    // position is left where that left it.
    if (currentExecutor_ != &executor || (state_ != kInCommand && state_ != kPausedInCommand)) {
        return; // the command had ended before it failed
    }
    // Rewinds to the item's start and reads it again the way step did, so the position lands just
    // after the item whatever the handler had consumed.
    codeReader_.setPosition(start);
    if (id == kDefaultCommand) {
        codeReader_.readText();
    } else {
        codeReader_.skipCodeUnit();
        codeReader_.readCommandId();
        codeReader_.skipArguments();
    }
    endCommand(true);
}

void Decoder::endCommand(bool keepRunning) {
    if (!keepRunning) {
        // endScenario sets the ended state, so neither branch below matches and no run is
        // scheduled; only the command fields are cleared.
        endScenario(0);
    }
    // A pause that arrived during the command is kept: the decoder stays paused and onResume
    // schedules the next run.
    if (state_ == kPausedInCommand) {
        state_ = kPaused;
    } else if (state_ == kInCommand) {
        state_ = kRunning;
        scheduleOnce(this, 0);
    }
    currentId_ = kNoCommand;
    currentExecutor_ = nullptr;
    commandStart_ = -1;
}

void Decoder::endScenario(std::int32_t code) {
    state_ = kEnded;
    notifyEnd(code);
}

bool Decoder::isInDefaultCommand() const {
    return (state_ == kInCommand || state_ == kPausedInCommand) && currentId_ == kDefaultCommand;
}

void Decoder::skipCommand() {
    // The skip loop serves only message text in an unpaused decoder with a default executor. Every
    // exit from it is a return, so the lines below serve the other cases.
    if (state_ == kInCommand && currentId_ == kDefaultCommand && defaultExecutor_ != nullptr) {
        for (;;) {
            while (state_ == kInCommand && isInDefaultCommand()) {
                CodeCmdExecutor* executor = currentExecutor_;
                // If the same default command is still in progress after the executor was asked to
                // skip, the text is not done and skipping stops.
                executor->skipCommand();
                if (state_ == kInCommand && currentExecutor_ == executor &&
                    currentId_ == kDefaultCommand) {
                    return; // the text did not finish
                }
            }
            if (state_ != kRunning) {
                return;
            }
            // Drops the run that endCommand scheduled, because the next item is taken here. More
            // text is skipped in turn, a command that ends at once is looped over, and one that
            // stays in progress ends the loop.
            cancel(this);
            step();
        }
    }
    if ((state_ == kInCommand || state_ == kPausedInCommand) && currentExecutor_ != nullptr) {
        currentExecutor_->skipCommand();
    }
}

// ---- pause

void Decoder::onPause(const PauseEvent& /*event*/) {
    // Pauses nest: only the first changes the state, telling an executor in progress to pause.
    if (pauseCount_++ != 0) {
        return;
    }
    if (state_ == kRunning) {
        state_ = kPaused;
    } else if (state_ == kInCommand) {
        state_ = kPausedInCommand;
        if (currentExecutor_ != nullptr) {
            currentExecutor_->pauseCommand();
        }
    }
}

void Decoder::onResume(const PauseEvent& /*event*/) {
    // A resume with no pause outstanding is ignored, so the count never goes negative.
    if (pauseCount_ == 0) {
        return;
    }
    // Only the last resume restores the state; after two pauses, the first resume leaves the count
    // at 1 and the decoder paused.
    if (--pauseCount_ != 0) {
        return;
    }
    if (state_ == kPaused) {
        state_ = kRunning;
        scheduleOnce(this, 0);
    } else if (state_ == kPausedInCommand) {
        state_ = kInCommand;
        if (currentExecutor_ != nullptr) {
            currentExecutor_->resumeCommand();
        }
    }
}

// ---- saved state

void Decoder::clearSavedCommand() {
    savedId_ = kNoCommand;
    savedStart_ = -1;
    savedState_.clear();
}

bool Decoder::reset() {
    // Run mode returns to one item per run and the default budget.
    keepRunning_ = false;
    runBudget_ = kDefaultRunBudgetMs;
    if ((state_ == kInCommand || state_ == kPausedInCommand) && currentExecutor_ != nullptr) {
        // The executor is told to abort while the decoder still names its command.
        currentExecutor_->abortCommand();
    }
    // The reset state has no command in progress, whether or not the executor ended its own:
    // a restore that a command started must not leave that command to be saved or ended later.
    if (state_ == kInCommand || state_ == kPausedInCommand) {
        dropCommand();
    }
    codeReader_.reset();
    clearSavedCommand();
    return true;
}

void Decoder::save(kelp::io::OutputStream& out) {
    writeU8(out, keepRunning_ ? 1 : 0);
    writeU32(out, runBudget_);
    codeReader_.save(out);
    // A command is saved only with an id, an executor and an in-command state; otherwise -2 is
    // written and the record stops there.
    bool inCommand = currentId_ != kNoCommand && currentExecutor_ != nullptr &&
                     (state_ == kInCommand || state_ == kPausedInCommand);
    if (!inCommand) {
        writeI32(out, kNoCommand);
        return;
    }
    // The executor's state goes to a buffer first so its byte count can be written ahead of it.
    kelp::io::ByteArrayOutputStream state;
    currentExecutor_->saveCommandState(state);
    writeI32(out, currentId_);
    writeCodePointer(out, *reader_, commandStart_);
    writeU32(out, state.size());
    writeBytes(out, state.view());
}

bool Decoder::load(kelp::io::InputStream& in) {
    bool keepRunning = kelp::io::readU8(in) != 0;
    std::uint32_t budget = kelp::io::readU32(in);
    keepRunning_ = keepRunning;
    // The budget goes through setRunBudget, so a stored value above kMaxRunBudgetMs comes back as
    // 1000.
    setRunBudget(budget);
    if (!codeReader_.load(in)) {
        return false;
    }
    std::int32_t id = static_cast<std::int32_t>(kelp::io::readU32(in));
    // Any id below -1, including -2, or above 65535 means no command and clears what an earlier
    // load kept.
    if (id < kDefaultCommand || id > 65535) {
        clearSavedCommand();
        return true;
    }
    std::int32_t start = readCodePointer(in, *reader_);
    std::uint32_t length = kelp::io::readU32(in);
    // A length over 65536 fails the load with a format exception before any bytes are read.
    if (length > kMaxSavedStateBytes) {
        throw kelp::io::IOFormatException();
    }
    std::vector<std::uint8_t> bytes = kelp::io::readBytes(in, length);
    // The command is only kept here; afterLoad rebuilds it.
    savedId_ = id;
    savedStart_ = start;
    savedState_ = std::move(bytes);
    return true;
}

// A saved command that cannot be rebuilt: the scenario goes on after it.
void Decoder::dropCommand() {
    if (state_ == kPausedInCommand) {
        state_ = kPaused;
    } else if (state_ == kInCommand) {
        state_ = kRunning;
        scheduleOnce(this, 0);
    }
    currentId_ = kNoCommand;
    currentExecutor_ = nullptr;
    commandStart_ = -1;
}

bool Decoder::afterLoad() {
    if (savedId_ == kNoCommand) {
        return true;
    }
    // A kept command needs a running or paused decoder; otherwise it is discarded and afterLoad
    // returns false.
    if (state_ != kRunning && state_ != kPaused) {
        clearSavedCommand();
        return false;
    }
    std::int32_t id = savedId_;
    // The default id uses the default executor, since the table lookup gives null for -1.
    CodeCmdExecutor* executor = id == kDefaultCommand ? defaultExecutor_ : findExecutor(id);
    if (executor == nullptr) {
        kelp::core::log(3,
                        translateFormat("The saved scenario command %d cannot be restarted; "
                                        "the scenario goes on after it."),
                        static_cast<int>(id));
        clearSavedCommand();
        // With the command gone, a running decoder needs a run scheduled to go on.
        if (state_ == kRunning) {
            scheduleOnce(this, 0);
        }
        return true;
    }
    currentId_ = id;
    currentExecutor_ = executor;
    commandStart_ = savedStart_;
    // The state enters the command before restartCommand, as in dispatch, so the executor can end
    // it from within.
    state_ = state_ == kPaused ? kPausedInCommand : kInCommand;
    // The bytes are moved out before clearSavedCommand empties savedState_.
    std::vector<std::uint8_t> bytes = std::move(savedState_);
    clearSavedCommand();
    bool failed = false;
    try {
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        executor->restartCommand(in, id, codeReader_, *this, pauseCount_ > 0);
    } catch (const kelp::io::IOException&) {
        failed = true;
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        kelp::core::log(3,
                        translateFormat("The saved scenario command %d cannot be restarted; "
                                        "the scenario goes on after it."),
                        static_cast<int>(id));
        // Dropped only if the failing executor still holds the decoder; a command it already ended
        // is left alone.
        if (currentExecutor_ == executor) {
            dropCommand();
        }
    }
    return true;
}

} // namespace nov
