#pragma once

#include "enginecore/codecmdexecutor.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace nov {

class RandomGenerator;
class VariableManager;

// The calculation commands: guarded evaluation (16, 17), auto-variable frames (18, 19), random
// numbers (20, 21), the date and time (22), strings (23, 24, 28), number conversion (26, 27)
// and square root and trigonometry (29). Results are written into scenario variables through
// references; a command without a reference computes and writes nothing.
class CalcCmdExecutor : public NoBlockCodeCmdExecutorImpl<CalcCmdExecutor> {
public:
    static const CodeCmdEntry<CalcCmdExecutor> kCommandTable[];
    // The longest string that command 28 builds.
    static constexpr std::int32_t kMaxRepeatCount = 1 << 20;

    CalcCmdExecutor(std::shared_ptr<VariableManager> variables,
                    std::shared_ptr<RandomGenerator> random);

    // The source of the current time in seconds since 1970 (the system clock by default).
    void setClockForTesting(std::function<std::int64_t()> clock);

private:
    void cmdEvaluateIf();
    void cmdEvaluateFirstTrue();
    void cmdEnterFrame();
    void cmdLeaveFrame();
    void cmdSeedRandom();
    void cmdRandomInteger();
    void cmdDateTimeField();
    void cmdBuildString();
    void cmdStringLength();
    void cmdIntegerToReal();
    void cmdRealToInteger();
    void cmdRepeatCharacter();
    void cmdSquareRootAndTrigonometry();

    // Steps over the expression at the reader's position without running it.
    void skipExpression();

    std::shared_ptr<VariableManager> variables_;
    std::shared_ptr<RandomGenerator> random_;
    std::function<std::int64_t()> clock_;
};

} // namespace nov
