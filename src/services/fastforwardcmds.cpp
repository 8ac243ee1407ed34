/*
 * Implements the fast-forward user commands that start, force, stop or toggle fast forward on a
 * shared execution speed, plus a helper that skips the decoder's current command. Each command
 * registers as a speed listener at the end of its own constructor. It then keeps its enabled state
 * in one disabler, recomputed from the derived isApplicable on the notifications it follows. The
 * starting variants skip the command in progress so the pending wait ends under the new speed,
 * while stopping leaves the decoder alone. Every run ends with finish(true), even when no speed
 * was given.
 */
#include "services/fastforwardcmds.h"

#include "enginecore/codecmdexecutor.h"
#include "enginecore/decoder.h"

namespace nov {

// Does nothing for a null decoder, for a decoder that is neither running nor paused inside a
// command, or when it has no current executor.
void skipDecoderCommand(Decoder* decoder) {
    if (decoder == nullptr) {
        return;
    }
    const std::int32_t state = decoder->state();
    if (state != Decoder::kInCommand && state != Decoder::kPausedInCommand) {
        return;
    }
    if (CodeCmdExecutor* executor = decoder->currentExecutor()) {
        executor->skipCommand();
    }
}

UserCmdFastForwardBase::UserCmdFastForwardBase(std::string name, std::int32_t group, bool exclusive,
                                               std::shared_ptr<ExecSpeed> speed, Decoder* decoder,
                                               bool followsModeChanges)
    : UserCmd(std::move(name), group, exclusive), speed_(std::move(speed)), decoder_(decoder),
      followsModeChanges_(followsModeChanges) {}

UserCmdFastForwardBase::~UserCmdFastForwardBase() {
    // Unregisters only when a speed exists, mirroring listen, so a null speed is never touched.
    if (speed_) {
        speed_->removeListener(this);
    }
}

// Derived constructors call this because isApplicable is pure virtual and would not reach the
// derived override while the base is being constructed.
void UserCmdFastForwardBase::listen() {
    if (speed_) {
        speed_->addListener(this);
    }
    updateApplicability();
}

void UserCmdFastForwardBase::updateApplicability() {
    // The null check must come first: every isApplicable dereferences speed_, and a missing speed
    // leaves the command disabled.
    disabler_.setEnabled(this, speed_ && isApplicable());
}

void UserCmdFastForwardBase::onExecSpeedModeChanged(const ExecSpeedEvent& /*event*/) {
    // Only the toggle passes false here, since its applicability depends on availability alone.
    if (followsModeChanges_) {
        updateApplicability();
    }
}

void UserCmdFastForwardBase::onFastForwardAvailabilityChanged(const ExecSpeedEvent& /*event*/) {
    updateApplicability();
}

UserCmdFastForwardOn::UserCmdFastForwardOn(std::shared_ptr<ExecSpeed> speed, Decoder* decoder)
    : UserCmdFastForwardOn("FastForwardOn", std::move(speed), decoder, -1) {}

UserCmdFastForwardOn::UserCmdFastForwardOn(std::string name, std::shared_ptr<ExecSpeed> speed,
                                           Decoder* decoder, std::int32_t waitMs)
    : UserCmdFastForwardBase(std::move(name), 0, false, std::move(speed), decoder, true),
      waitMs_(waitMs) {
    listen();
}

bool UserCmdFastForwardOn::isApplicable() const {
    return speed_->mode() == 0 && speed_->isAvailable();
}

void UserCmdFastForwardOn::run() {
    if (speed_) {
        speed_->startFastForward(waitMs_);
    }
    // Skipping after starting lets the click or timed wait now in progress end at once under fast
    // forward.
    skipDecoderCommand(decoder_);
    finish(true);
}

UserCmdFastForwardOnFastest::UserCmdFastForwardOnFastest(std::shared_ptr<ExecSpeed> speed,
                                                         Decoder* decoder)
    : UserCmdFastForwardOn("FastForwardOnFastest", std::move(speed), decoder, 0) {}

UserCmdFastForwardOnForced::UserCmdFastForwardOnForced(std::shared_ptr<ExecSpeed> speed,
                                                       Decoder* decoder)
    : UserCmdFastForwardBase("FastForwardOnForced", 0, false, std::move(speed), decoder, true) {
    listen();
}

bool UserCmdFastForwardOnForced::isApplicable() const {
    return speed_->mode() == 0 && speed_->isPermitted();
}

void UserCmdFastForwardOnForced::run() {
    if (speed_) {
        speed_->startForcedFastForward();
    }
    skipDecoderCommand(decoder_);
    finish(true);
}

UserCmdFastForwardOff::UserCmdFastForwardOff(std::string name, std::shared_ptr<ExecSpeed> speed,
                                             std::int32_t group, bool exclusive)
    : UserCmdFastForwardBase(std::move(name), group, exclusive, std::move(speed), nullptr, true) {
    listen();
}

bool UserCmdFastForwardOff::isApplicable() const {
    return speed_->mode() != 0;
}

void UserCmdFastForwardOff::run() {
    if (speed_) {
        speed_->stop();
    }
    finish(true);
}

UserCmdFastForwardToggle::UserCmdFastForwardToggle(std::shared_ptr<ExecSpeed> speed,
                                                   Decoder* decoder)
    : UserCmdFastForwardBase("FastForwardToggle", 0, false, std::move(speed), decoder, false) {
    listen();
}

bool UserCmdFastForwardToggle::isApplicable() const {
    return speed_->isAvailable();
}

void UserCmdFastForwardToggle::run() {
    // Availability is checked again at run time rather than trusting the last applicability
    // update.
    if (speed_ && speed_->isAvailable()) {
        // A nonzero mode means fast forward is running, so the toggle stops it; mode 0 starts it
        // with wait -1 and skips the current command.
        if (speed_->mode() != 0) {
            speed_->stop();
        } else {
            speed_->startFastForward(-1);
            skipDecoderCommand(decoder_);
        }
    }
    finish(true);
}

} // namespace nov
