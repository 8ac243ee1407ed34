/*
 * Keeps the fast-forward state and reports its changes through queued messages. Each setter
 * changes one condition, revalidateMode then stops a mode whose condition no longer holds, and
 * post queues one message per listener, so listeners read the state when the message is delivered.
 * Only setCurrentMessageId marks messages in the shared read set and enters mode 1.
 */
#include "enginecore/execspeed.h"

#include "enginecore/bitset.h"
#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <algorithm>

namespace nov {

namespace {

using SpeedMessage = kelp::core::TemplateEventMessage<ExecSpeedListener, ExecSpeedEvent>;

// Codes carried in ExecSpeedEvent; post treats any code other than 0 as an availability change.
constexpr std::int32_t kModeChanged = 0;
constexpr std::int32_t kAvailabilityChanged = 1;

} // namespace

ExecSpeed::ExecSpeed(std::shared_ptr<BitSet> readSet) : readSet_(std::move(readSet)) {}

void ExecSpeed::addListener(ExecSpeedListener* listener) {
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void ExecSpeed::removeListener(ExecSpeedListener* listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end()) {
        listeners_.erase(it);
    }
}

void ExecSpeed::post(std::int32_t code) {
    SpeedMessage::Handler handler = code == kModeChanged
                                        ? &ExecSpeedListener::onExecSpeedModeChanged
                                        : &ExecSpeedListener::onFastForwardAvailabilityChanged;
    for (ExecSpeedListener* listener : listeners_) {
        kelp::core::MessagePump::post<SpeedMessage>(listener, handler, ExecSpeedEvent{this, code});
    }
}

bool ExecSpeed::isCurrentMessageRead() const {
    // A negative id or a missing read set counts as unread.
    return currentMessage_ >= 0 && readSet_ && readSet_->test(currentMessage_);
}

bool ExecSpeed::isAvailable() const {
    return permitted_ && (always_ || isCurrentMessageRead());
}

// Each mode keeps the condition that could start it: mode 1 needs auto on a read message, mode 2
// needs availability, and mode 3 needs permission only.
void ExecSpeed::revalidateMode() {
    bool keep = true;
    switch (mode_) {
    case 1:
        keep = canAutoStart() && isCurrentMessageRead();
        break;
    case 2:
        keep = permitted_ && (always_ || isCurrentMessageRead());
        break;
    case 3:
        keep = permitted_;
        break;
    default:
        break;
    }
    if (!keep) {
        stop();
    }
}

// The outgoing message is marked read before the switch. Example: showing 5 and then 6 sets bit 5;
// if bit 6 was already set, auto is on and the mode is 0, mode 1 starts at speed -1, which
// getWaitTime turns into the user's speed.
void ExecSpeed::setCurrentMessageId(std::int32_t id) {
    bool wasRead = isCurrentMessageRead();
    if (currentMessage_ >= 0 && readSet_) {
        readSet_->set(currentMessage_);
    }
    currentMessage_ = id;
    bool isRead = isCurrentMessageRead();
    revalidateMode();
    if (isRead != wasRead) {
        post(kAvailabilityChanged);
    }
    if (isRead && mode_ == 0 && canAutoStart()) {
        speed_ = -1;
        mode_ = 1;
        post(kModeChanged);
    }
}

void ExecSpeed::setPermitted(bool permitted) {
    if (permitted == permitted_) {
        return;
    }
    permitted_ = permitted;
    revalidateMode();
    post(kAvailabilityChanged);
}

void ExecSpeed::setAlways(bool always) {
    if (always == always_) {
        return;
    }
    always_ = always;
    revalidateMode();
    post(kAvailabilityChanged);
}

void ExecSpeed::setAuto(bool enabled) {
    if (enabled == auto_) {
        return;
    }
    auto_ = enabled;
    revalidateMode();
    post(kAvailabilityChanged);
}

void ExecSpeed::startFastForward(std::int32_t speed) {
    if ((mode_ != 0 && mode_ != 1) || !isAvailable()) {
        return;
    }
    // Example: 20000 becomes 10000 and -5 becomes 0; moving from mode 1 to mode 2 posts nothing,
    // since fast forward was already on.
    speed_ = speed == -1 ? -1 : std::clamp(speed, 0, 10000);
    bool wasOff = mode_ == 0;
    mode_ = 2;
    if (wasOff) {
        post(kModeChanged);
    }
}

void ExecSpeed::startForcedFastForward() {
    if (mode_ == 3 || !permitted_) {
        return;
    }
    speed_ = -1;
    bool wasOff = mode_ == 0;
    mode_ = 3;
    if (wasOff) {
        post(kModeChanged);
    }
}

void ExecSpeed::stop() {
    if (mode_ != 0) {
        mode_ = 0;
        post(kModeChanged);
    }
}

// The always, auto and user speed settings survive a reset.
bool ExecSpeed::reset() {
    stop();
    permitted_ = true;
    currentMessage_ = -1;
    post(kAvailabilityChanged);
    post(kModeChanged);
    return true;
}

void ExecSpeed::save(kelp::io::OutputStream& out) {
    writeU8(out, permitted_ ? 1 : 0);
    // -1 is stored as 0xFFFFFFFF and comes back as -1 through the signed cast in load.
    writeU32(out, static_cast<std::uint32_t>(currentMessage_));
    writeU32(out, readSet_ ? readSet_->size() : 0);
}

bool ExecSpeed::load(kelp::io::InputStream& in) {
    bool permitted = kelp::io::readU8(in) != 0;
    std::int32_t message = static_cast<std::int32_t>(kelp::io::readU32(in));
    std::uint32_t size = kelp::io::readU32(in);
    // A record saved with a read set of another size keeps its permission but loses its message,
    // which becomes none.
    if (size != (readSet_ ? readSet_->size() : 0)) {
        message = -1;
    }
    // Stopping first means a loaded game never resumes fast forward.
    stop();
    currentMessage_ = message;
    permitted_ = permitted;
    post(kAvailabilityChanged);
    post(kModeChanged);
    return true;
}

} // namespace nov
