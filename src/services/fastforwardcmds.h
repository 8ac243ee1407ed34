#pragma once

#include "enginecore/execspeed.h"
#include "enginecore/usercmd.h"

#include <memory>
#include <string>

namespace nov {

class Decoder;

// Asks the command in progress (a click wait, a timed wait) to finish at once, when the decoder
// is inside a command.
void skipDecoderCommand(Decoder* decoder);

// The base of the fast-forward user commands: it listens to the execution speed and holds one
// disable count on itself while the command makes no sense. Applicability is evaluated at
// construction and again on the notifications the command cares for.
class UserCmdFastForwardBase : public UserCmd, public ExecSpeedListener {
public:
    ~UserCmdFastForwardBase() override;

    void onExecSpeedModeChanged(const ExecSpeedEvent& event) override;
    void onFastForwardAvailabilityChanged(const ExecSpeedEvent& event) override;
    // Sets the disable count of applicability from the current state.
    void updateApplicability();

protected:
    UserCmdFastForwardBase(std::string name, std::int32_t group, bool exclusive,
                           std::shared_ptr<ExecSpeed> speed, Decoder* decoder,
                           bool followsModeChanges);
    // Whether the command can do something now.
    virtual bool isApplicable() const = 0;
    // Registers with the execution speed and evaluates; call from the end of the derived
    // constructor.
    void listen();

    std::shared_ptr<ExecSpeed> speed_;
    Decoder* decoder_;

private:
    bool followsModeChanges_;
    UserCmdDisabler disabler_;
};

// "FastForwardOn": fast forward over read text at the user's speed, then the current wait is
// skipped. Applicable while off and available.
class UserCmdFastForwardOn : public UserCmdFastForwardBase {
public:
    UserCmdFastForwardOn(std::shared_ptr<ExecSpeed> speed, Decoder* decoder);
    void run() override;

protected:
    UserCmdFastForwardOn(std::string name, std::shared_ptr<ExecSpeed> speed, Decoder* decoder,
                         std::int32_t waitMs);
    bool isApplicable() const override;

private:
    std::int32_t waitMs_;
};

// "FastForwardOnFastest": as "FastForwardOn" with no wait at all at clicks.
class UserCmdFastForwardOnFastest : public UserCmdFastForwardOn {
public:
    UserCmdFastForwardOnFastest(std::shared_ptr<ExecSpeed> speed, Decoder* decoder);
};

// "FastForwardOnForced": fast forward also over unread text. Applicable while off and
// permitted.
class UserCmdFastForwardOnForced : public UserCmdFastForwardBase {
public:
    UserCmdFastForwardOnForced(std::shared_ptr<ExecSpeed> speed, Decoder* decoder);
    void run() override;

protected:
    bool isApplicable() const override;
};

// "FastForwardOff" (group 0) and "FastForwardOffExclusive" (group 1, exclusive): stops fast
// forward. Applicable while fast forwarding.
class UserCmdFastForwardOff : public UserCmdFastForwardBase {
public:
    UserCmdFastForwardOff(std::string name, std::shared_ptr<ExecSpeed> speed, std::int32_t group,
                          bool exclusive);
    void run() override;

protected:
    bool isApplicable() const override;
};

// "FastForwardToggle": stops fast forward when on, starts it (and skips the current wait) when
// off. Applicable while fast forward is available; follows availability changes only.
class UserCmdFastForwardToggle : public UserCmdFastForwardBase {
public:
    UserCmdFastForwardToggle(std::shared_ptr<ExecSpeed> speed, Decoder* decoder);
    void run() override;

protected:
    bool isApplicable() const override;
};

} // namespace nov
