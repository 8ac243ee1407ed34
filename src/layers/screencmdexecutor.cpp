/*
 * Runs the screen fade commands. A fade reads its duration and colour from the tagged arguments
 * and asks the screen area to fade. If the screen's effector is still busy after that, the
 * executor marks itself waiting and ends the command from the effector's completion callback;
 * otherwise it ends the command at once. Pause, resume, skip and abort reach the effector only
 * while its target is this screen area.
 */
#include "layers/screencmdexecutor.h"

#include "enginecore/execspeed.h"
#include "layers/imageeffector.h"
#include "layers/screenarea.h"

namespace nov {

const CodeCmdEntry<ScreenCmdExecutor> ScreenCmdExecutor::kCommandTable[] = {
    {kFadeIn, false, &ScreenCmdExecutor::fadeIn},
    {kFadeOut, false, &ScreenCmdExecutor::fadeOut},
    {0, false, nullptr},
};

ScreenCmdExecutor::ScreenCmdExecutor(ScreenArea* screenArea, std::shared_ptr<ExecSpeed> speed)
    : screenArea_(screenArea), speed_(std::move(speed)) {}

// The completion callback holds only a weak pointer to this flag, so a callback that fires after
// destruction finds it false or expired and does nothing.
ScreenCmdExecutor::~ScreenCmdExecutor() {
    *alive_ = false;
}

bool ScreenCmdExecutor::screenIsTarget() const {
    return screenArea_ != nullptr && screenArea_->effector() != nullptr &&
           screenArea_->effector()->getTarget() == screenArea_;
}

void ScreenCmdExecutor::fadeIn() {
    runFade(true);
}

void ScreenCmdExecutor::fadeOut() {
    runFade(false);
}

void ScreenCmdExecutor::runFade(bool in) {
    CodeReader& r = reader();
    int32_t duration = kDefaultDuration;
    uint32_t colour = 0x000000u; // black unless a selector says otherwise
    // Tags are read until 255. Unknown tags are still evaluated, which keeps the reader in step.
    for (;;) {
        const uint8_t tag = r.readTag();
        if (tag == 255) {
            break;
        }
        if (tag == 0) {
            duration = r.evaluateInt();
        } else if (tag == 1) {
            const int32_t selector = r.evaluateInt();
            // For example, selector 0 gives black on fade in (144) and white on fade out (145);
            // selector -1 gives the reverse.
            const bool black = in ? selector >= 0 : selector < 0;
            colour = black ? 0x000000u : 0xFFFFFFu;
        } else {
            r.evaluateVoid();
        }
    }
    if (speed_ && speed_->isFastForwarding()) {
        duration = 0;
    }
    if (screenArea_ != nullptr) {
        screenArea_->fade(colour, in, duration);
    }
    // The effector is dereferenced below only after screenIsTarget, which has already checked that
    // it is not null.
    ImageEffector* effector = screenArea_ != nullptr ? screenArea_->effector() : nullptr;
    // An idle effector means the fade has already ended, for example with a zero duration, so the
    // command can finish now.
    if (screenIsTarget() && effector->getState() != ImageEffector::kIdle) {
        waiting_ = true;
        std::weak_ptr<bool> alive = alive_;
        effector->setCompletionCallback([this, alive] {
            if (auto a = alive.lock(); a && *a) {
                endOfFade();
            }
        });
        return;
    }
    finishBlockingCommand();
}

void ScreenCmdExecutor::endOfFade() {
    // The guard makes the command finish only once. It also lets a callback that arrives after
    // restartCommand has cleared waiting_ do nothing.
    if (!waiting_) {
        return;
    }
    waiting_ = false;
    finishBlockingCommand();
}

void ScreenCmdExecutor::pauseCommand() {
    if (screenIsTarget() && screenArea_->effector()->getState() == ImageEffector::kRunning) {
        screenArea_->effector()->pause();
    }
}

void ScreenCmdExecutor::resumeCommand() {
    if (screenIsTarget() && screenArea_->effector()->getState() == ImageEffector::kPaused) {
        screenArea_->effector()->resume();
    }
}

void ScreenCmdExecutor::skipCommand() {
    if (screenIsTarget()) {
        screenArea_->effector()->finish();
    }
}

void ScreenCmdExecutor::abortCommand() {
    if (screenIsTarget()) {
        screenArea_->effector()->finish();
    }
}

void ScreenCmdExecutor::saveCommandState(kelp::io::OutputStream& /*out*/) {
    if (!waiting_) {
        throw kelp::io::IOException();
    }
}

void ScreenCmdExecutor::restartCommand(kelp::io::InputStream& /*in*/, int32_t /*id*/,
                                       CodeReader& /*reader*/, Decoder& decoder,
                                       bool /*paused*/) {
    waiting_ = false;
    forget();
    decoder.endCommand(true);
}

} // namespace nov
