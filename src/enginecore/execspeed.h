#pragma once

#include "platform/frame/message.h"
#include "scenario/contextholder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nov {

class BitSet;
class ExecSpeed;

// What an execution-speed notification carries: the state and the kind of change (0 the mode,
// 1 whether fast forward is available, which follows the current message's read state).
struct ExecSpeedEvent {
    ExecSpeed* source = nullptr;
    std::int32_t code = 0;
};

// Told of execution-speed changes through queued messages on the main thread; listeners read
// the state again when they are called.
class ExecSpeedListener : public kelp::core::MessageListener {
public:
    virtual void onExecSpeedModeChanged(const ExecSpeedEvent& event) = 0;
    virtual void onFastForwardAvailabilityChanged(const ExecSpeedEvent& event) = 0;
};

// The execution-speed state: the fast-forward mode, its wait time, the message being shown and
// which messages were read before (one bit per message number in the read set), and the
// scenario's permission for fast forward.
//
// Modes: 0 off; 1 automatic (started by itself on read text when auto is on); 2 on; 3 forced
// (also over unread text).
//
// Record (no tag, 9 bytes): permitted byte, u32 current message (0xFFFFFFFF none), u32 size
// of the read set when saved. Mode and speed are not saved: a loaded game never starts fast
// forwarding.
class ExecSpeed : public ContextHolder {
public:
    explicit ExecSpeed(std::shared_ptr<BitSet> readSet);
    ExecSpeed(const ExecSpeed&) = delete;
    ExecSpeed& operator=(const ExecSpeed&) = delete;

    // Appends unless present or null; removing keeps the order of the rest.
    void addListener(ExecSpeedListener* listener);
    void removeListener(ExecSpeedListener* listener);

    std::int32_t mode() const { return mode_; }
    bool isFastForwarding() const { return mode_ != 0; }
    // The wait of a click under fast forward in milliseconds: the speed of this run, or the
    // user's speed when that is -1.
    std::int32_t getWaitTime() const { return speed_ == -1 ? userSpeed_ : speed_; }
    std::int32_t currentMessageId() const { return currentMessage_; }
    bool isCurrentMessageRead() const;
    bool isPermitted() const { return permitted_; }
    // Permitted, and the current message was read or fast forward over unread text is allowed.
    bool isAvailable() const;
    bool canAutoStart() const { return isAvailable() && auto_; }
    const std::shared_ptr<BitSet>& readSet() const { return readSet_; }

    // Marks the message shown so far as read, makes id current, stops a mode whose condition
    // no longer holds, tells the listeners when the read state of the current message changed,
    // and starts the automatic mode on a read message when auto is on.
    void setCurrentMessageId(std::int32_t id);
    // The scenario's permission; a change re-checks the mode and tells the listeners.
    void setPermitted(bool permitted);
    void setAlways(bool always);
    void setAuto(bool enabled);
    bool isAlways() const { return always_; }
    bool isAuto() const { return auto_; }
    void setUserSpeed(std::int32_t ms) { userSpeed_ = ms; }
    // Mode 2 with the speed (-1 kept, else clamped to 0..10000), when the mode is 0 or 1 and
    // fast forward is available.
    void startFastForward(std::int32_t speed);
    // Mode 3 (forced, also over unread text) at the user's speed, when the mode is not 3 already
    // and fast forward is permitted; the listeners are told when the mode was 0.
    void startForcedFastForward();
    // Mode 0; the listeners are told when the mode was not 0.
    void stop();

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    void revalidateMode();
    void post(std::int32_t code);

    std::shared_ptr<BitSet> readSet_;
    std::int32_t mode_ = 0;
    std::int32_t speed_ = 0;
    std::int32_t currentMessage_ = -1;
    bool permitted_ = true;
    bool always_ = false;
    bool auto_ = false;
    std::int32_t userSpeed_ = 0;
    std::vector<ExecSpeedListener*> listeners_;
};

} // namespace nov
