#pragma once

#include "enginecore/codecmdexecutor.h"
#include "platform/animation/animationtarget.h"

#include <cstdint>
#include <memory>

namespace nov {

class DynamicLayerController;
class ExecSpeed;
class QelReader;

// Commands 224-231: describe, start, chain, finish, stop and wait for layer attribute
// animations run by the dynamic layer controller. Only 228 (wait) stays in progress; it ends
// when the animation's end count reaches the awaited one, and a skippable wait goes to its
// label at once under fast forward.
class DynamicLayerControllerCmdExecutor
    : public CodeCmdExecutorImpl<DynamicLayerControllerCmdExecutor>,
      public kelp::animation::AnimationListener {
public:
    static const CodeCmdEntry<DynamicLayerControllerCmdExecutor> kCommandTable[];

    // The most keyframes one command 224 builds, repeats included, and the most entries of
    // each curve control list.
    static constexpr std::size_t kMaxKeyframes = 65'536;
    static constexpr std::size_t kMaxCurveEntries = 256;

    DynamicLayerControllerCmdExecutor(DynamicLayerController* controller,
                                      std::shared_ptr<ExecSpeed> speed, const QelReader* scenario);
    ~DynamicLayerControllerCmdExecutor() override;

    void skipCommand() override;
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    void onAnimationEvent(const kelp::animation::AnimationEvent& event) override;

    bool isWaiting() const { return waiting_; }
    std::int32_t awaitedId() const { return awaitedId_; }
    std::int32_t targetCount() const { return targetCount_; }

    void cmdAdd();
    void cmdStop();
    void cmdStart();
    void cmdChain();
    void cmdWait();
    void cmdFinish();
    void cmdFinishMany();
    void cmdUnchain();

protected:
    void afterHandler() override;

private:
    void beginAnimationWait(std::int32_t id, std::int32_t target, bool skippable,
                            std::int32_t label, bool relative);
    void endAnimationWait();

    DynamicLayerController* controller_;
    std::shared_ptr<ExecSpeed> speed_;
    const QelReader* scenario_;
    bool waiting_ = false;
    std::int32_t awaitedId_ = 0;
    std::int32_t targetCount_ = 0;
    bool skippable_ = false;
    std::int32_t label_ = -1;
};

} // namespace nov
