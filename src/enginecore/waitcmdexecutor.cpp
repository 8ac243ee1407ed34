/*
 * Carries out the wait command. execute reads the arguments, and a wait that counts starts a
 * one-shot timer and keeps the decoder until finish ends the command. The state moves from idle to
 * waiting, to paused and back. Pausing stores the nanoseconds left and cancels the timer; resuming
 * schedules them again. The timer's run, skip and abort all end through finish. saveCommandState
 * and restartCommand carry the skippable flag and the time left through a save.
 */
#include "enginecore/waitcmdexecutor.h"

#include "enginecore/execspeed.h"
#include "platform/frame/nanoclock.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

namespace nov {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

} // namespace

WaitCmdExecutor::WaitCmdExecutor(std::shared_ptr<ExecSpeed> speed) : speed_(std::move(speed)) {}

// Only index 0 names a command; every other index gives 0.
std::int32_t WaitCmdExecutor::commandId(std::int32_t index) {
    return index == 0 ? kCommandId : 0;
}

void WaitCmdExecutor::execute(std::int32_t /*id*/, CodeReader& reader, Decoder& decoder) {
    std::int32_t ms = 0;
    bool forced = false;
    bool skippable = true;
    for (std::uint8_t tag = reader.readTag(); tag != CodeReader::kEndOfArguments;
         tag = reader.readTag()) {
        if (tag == 0) {
            ms = reader.evaluateInt();
        } else if (tag == 1) {
            forced = reader.evaluateBool();
        } else if (tag == 2) {
            skippable = reader.evaluateBool();
        } else {
            // Unknown tags are still evaluated, so their values are consumed from the code.
            reader.evaluateVoid();
        }
    }
    bool fastForwarding = speed_ && speed_->isFastForwarding();
    // The command ends at once when ms is 0 or negative, or when fast forwarding a skippable,
    // unforced wait. With ms 500, fast forward on and forced true, the timer runs 500 × 1,000,000
    // ns.
    if (ms > 0 && !(fastForwarding && skippable && !forced)) {
        if (state_ != kIdle) {
            return;
        }
        decoder_ = &decoder;
        skippable_ = skippable;
        state_ = kWaiting;
        scheduleOnceNs(this, static_cast<std::uint64_t>(ms) * kNsPerMs);
        return;
    }
    decoder.endCommand(true);
}

void WaitCmdExecutor::finish() {
    // The decoder and state are cleared before endCommand, so a wait started again from inside
    // endCommand finds the executor idle. On an idle executor nothing is ended.
    cancel(this);
    Decoder* decoder = decoder_;
    decoder_ = nullptr;
    state_ = kIdle;
    skippable_ = false;
    remaining_ = 0;
    if (decoder != nullptr) {
        decoder->endCommand(true);
    }
}

void WaitCmdExecutor::run() {
    finish();
}

std::uint64_t WaitCmdExecutor::remainingNs() const {
    if (state_ == kPausedWait) {
        return remaining_;
    }
    if (!isScheduled()) {
        return 0;
    }
    std::uint64_t now = kelp::core::getNanoTime();
    // A due time already past gives 0 instead of wrapping the unsigned subtraction.
    return getDue() > now ? getDue() - now : 0;
}

void WaitCmdExecutor::pauseCommand() {
    if (state_ != kWaiting) {
        return;
    }
    // Read before the state changes, since remainingNs returns the stored value once paused.
    remaining_ = remainingNs();
    state_ = kPausedWait;
    cancel(this);
}

void WaitCmdExecutor::resumeCommand() {
    if (state_ != kPausedWait) {
        return;
    }
    state_ = kWaiting;
    scheduleOnceNs(this, remaining_);
}

void WaitCmdExecutor::skipCommand() {
    // A paused wait cannot be skipped; only a running, skippable one can.
    if (state_ == kWaiting && skippable_) {
        finish();
    }
}

void WaitCmdExecutor::abortCommand() {
    finish();
}

void WaitCmdExecutor::saveCommandState(kelp::io::OutputStream& out) {
    writeU8(out, skippable_ ? 1 : 0);
    kelp::io::writeU64(out, remainingNs());
}

void WaitCmdExecutor::restartCommand(kelp::io::InputStream& in, std::int32_t /*id*/,
                                     CodeReader& /*reader*/, Decoder& decoder, bool paused) {
    bool skippable = kelp::io::readU8(in) != 0;
    std::uint64_t remaining = kelp::io::readU64(in);
    // A time left that does not fit a signed count counts as none.
    if (static_cast<std::int64_t>(remaining) < 0) {
        remaining = 0;
    }
    if (state_ != kIdle) {
        return;
    }
    decoder_ = &decoder;
    skippable_ = skippable;
    // A paused restart keeps the time without a timer; resumeCommand schedules it later.
    if (paused) {
        state_ = kPausedWait;
        remaining_ = remaining;
    } else {
        state_ = kWaiting;
        scheduleOnceNs(this, remaining);
    }
}

} // namespace nov
