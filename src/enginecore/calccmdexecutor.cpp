/*
 * Carries out the calculation commands. Each handler reads the command's tagged arguments from the
 * code reader up to the end-of-arguments tag and then acts. Most handlers keep only the last value
 * given for each tag. Unknown tags are still evaluated and their values discarded. Results go into
 * scenario variables through element references, with strings in the variable manager's string
 * context. The random generator and a replaceable clock supply random numbers, seeds and the time,
 * and as a no-block executor every command ends once its handler returns.
 */
#include "enginecore/calccmdexecutor.h"

#include "enginecore/randomgenerator.h"
#include "platform/text/formatdecimal.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/util/systemfolders.h"
#include "scenario/formattranslation.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <optional>
#include <string>

namespace nov {

namespace {

// Seconds from std::time. This is the default clock, and the one put back when the test clock is
// cleared.
std::int64_t systemTime() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

// Every row leaves skipArguments false, so each handler reads its own argument list. The id-0 row
// ends the table.
const CodeCmdEntry<CalcCmdExecutor> CalcCmdExecutor::kCommandTable[] = {
    {16, false, &CalcCmdExecutor::cmdEvaluateIf},
    {17, false, &CalcCmdExecutor::cmdEvaluateFirstTrue},
    {18, false, &CalcCmdExecutor::cmdEnterFrame},
    {19, false, &CalcCmdExecutor::cmdLeaveFrame},
    {20, false, &CalcCmdExecutor::cmdSeedRandom},
    {21, false, &CalcCmdExecutor::cmdRandomInteger},
    {22, false, &CalcCmdExecutor::cmdDateTimeField},
    {23, false, &CalcCmdExecutor::cmdBuildString},
    {24, false, &CalcCmdExecutor::cmdStringLength},
    {26, false, &CalcCmdExecutor::cmdIntegerToReal},
    {27, false, &CalcCmdExecutor::cmdRealToInteger},
    {28, false, &CalcCmdExecutor::cmdRepeatCharacter},
    {29, false, &CalcCmdExecutor::cmdSquareRootAndTrigonometry},
    {0, false, nullptr},
};

CalcCmdExecutor::CalcCmdExecutor(std::shared_ptr<VariableManager> variables,
                                 std::shared_ptr<RandomGenerator> random)
    : variables_(std::move(variables)), random_(std::move(random)), clock_(&systemTime) {}

void CalcCmdExecutor::setClockForTesting(std::function<std::int64_t()> clock) {
    // An empty function puts the system clock back, so clock_ is never left empty.
    clock_ = clock ? std::move(clock) : std::function<std::int64_t()>(&systemTime);
}

void CalcCmdExecutor::skipExpression() {
    CodeReader& code = reader();
    const std::vector<std::uint8_t>& bytes = code.code();
    std::int64_t at = code.position();
    // With fewer than two bytes left, or a negative position, the reader is moved to the end of
    // the code instead of reading past it.
    if (at < 0 || at + 2 > static_cast<std::int64_t>(bytes.size())) {
        code.setPosition(static_cast<std::int32_t>(bytes.size()));
        return;
    }
    // The expression starts with its length in two little-endian bytes. Bytes 0x05 0x01 give 261,
    // so the position moves to at + 2 + 261, past the prefix and the body.
    std::int32_t length = bytes[at] | (bytes[at + 1] << 8);
    code.setPosition(static_cast<std::int32_t>(at + 2 + length));
}

// 16: each tag-0 entry sets the condition; any other entry runs only while it is true.
void CalcCmdExecutor::cmdEvaluateIf() {
    CodeReader& code = reader();
    // The condition starts true, so entries before the first condition always run. Tags 0 (false),
    // 1, 0 (true), 1 skip the first expression and run the second.
    bool condition = true;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            condition = code.evaluateBool();
        } else if (condition) {
            code.evaluateVoid();
        } else {
            // Skipping instead of evaluating keeps a disabled expression's side effects from
            // happening while still advancing the reader.
            skipExpression();
        }
    }
}

// 17: the expressions that follow the first true condition, up to the next condition, run;
// nothing else does (later conditions are not even evaluated).
void CalcCmdExecutor::cmdEvaluateFirstTrue() {
    CodeReader& code = reader();
    enum { kSearching, kRunning, kDone } phase = kSearching;
    bool lastCondition = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            if (phase == kSearching) {
                lastCondition = code.evaluateBool();
                if (lastCondition) {
                    phase = kRunning;
                }
            } else {
                // The first condition met after a group has begun ends the command's work. For 0
                // false, 1 A, 0 true, 1 B, 0 C, 1 D, only B runs, C is never evaluated and D is
                // skipped.
                phase = kDone;
                skipExpression();
            }
        } else if (phase == kRunning) {
            code.evaluateVoid();
        } else {
            skipExpression();
        }
    }
}

void CalcCmdExecutor::cmdEnterFrame() {
    CodeReader& code = reader();
    std::int32_t typeIndex = -1;
    drovm::ObjectPtr object;
    std::optional<std::int32_t> target;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            typeIndex = code.evaluateInt();
        } else if (tag == 1) {
            object = code.readObject();
        } else if (tag == 2) {
            target = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    // An object given with tag 1 wins over the type index of tag 0. With neither (the index still
    // -1), no frame is pushed.
    if (object) {
        variables_->pushAutoFrameObject(object.get());
    } else if (typeIndex >= 0) {
        variables_->pushAutoFrame(static_cast<std::uint32_t>(typeIndex));
    }
    // With tag 2 the command acts as a call: the position after the argument list is pushed as the
    // return point and reading continues at the target.
    if (target) {
        code.pushReturnPosition(code.position());
        code.setPosition(*target);
    }
}

void CalcCmdExecutor::cmdLeaveFrame() {
    CodeReader& code = reader();
    std::int32_t typeIndex = -1;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            typeIndex = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    // An empty frame stack is logged at level 2, and the command ends normally with the scenario
    // still running.
    if (variables_->frames().empty()) {
        kelp::core::log(2, "%s",
                        kelp::MessageCatalog::translate(
                            "Auto variable stack is empty. Failed to leave frame.\nPlease check "
                            "the scenario files.\nThe scenario file may have lost saved game "
                            "data compatibility."));
        return;
    }
    const auto& types = variables_->typeManager();
    // A negative or out-of-range type index, or no type manager, throws a VM exception.
    if (typeIndex < 0 || !types || static_cast<std::uint32_t>(typeIndex) >= types->count()) {
        throw drovm::VMException("Invalid type index.");
    }
    // The frame is popped only when the top frame's type is the named one. A mismatch is logged
    // and the frame stays on the stack.
    if (variables_->topFrame()->type() == types->typeAt(static_cast<std::uint32_t>(typeIndex))) {
        variables_->popAutoFrame();
        return;
    }
    kelp::core::log(2, "%s",
                    kelp::MessageCatalog::translate(
                        "Auto variable stack has lost consistency. Failed to leave frame.\n"
                        "Please check the scenario files.\nThe scenario file may have lost "
                        "saved game data compatibility."));
}

void CalcCmdExecutor::cmdSeedRandom() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            std::int32_t seed = code.evaluateInt();
            // A seed of -1 takes the clock's seconds, cast to 32 bits. Every tag 0 reseeds, so the
            // last one decides the sequence.
            random_->seed(seed == -1 ? static_cast<std::uint32_t>(clock_())
                                     : static_cast<std::uint32_t>(seed));
        } else {
            code.evaluateVoid();
        }
    }
}

void CalcCmdExecutor::cmdRandomInteger() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    // The defaults 0 and 100 fill whichever bound the command leaves out. Without a reference, no
    // number is drawn.
    std::int32_t minimum = 0;
    std::int32_t maximum = 100;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            target.emplace(code.readReference());
        } else if (tag == 1) {
            minimum = code.evaluateInt();
        } else if (tag == 2) {
            maximum = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (target) {
        target->setInt(random_->nextInt(minimum, maximum));
    }
}

void CalcCmdExecutor::cmdDateTimeField() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    std::int32_t selector = -1;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            target.emplace(code.readReference());
        } else if (tag == 1) {
            selector = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    // Selectors 0 to 6 pick year, month, weekday, day, hour, minute and second of the clock's
    // time; selector 4 at 14:05:09 writes 14. Any other selector, or no reference, writes nothing.
    if (!target || selector < 0 || selector > 6) {
        return;
    }
    kelp::util::LocalDateTime now = kelp::util::toLocalDateTime(clock_());
    const std::int32_t fields[] = {now.year, now.month,  now.weekday, now.day,
                                   now.hour, now.minute, now.second};
    target->setInt(fields[selector]);
}

void CalcCmdExecutor::cmdBuildString() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    std::string text;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            target.emplace(code.readReference());
        } else if (tag == 1) {
            // Text pieces and formatted integers are appended in argument order, so one command
            // can join several of each. The string is written once, after the list ends.
            text += code.readNativeString();
        } else if (tag == 2) {
            text += kelp::formatDecimal(code.evaluateInt(), 0, ' ');
        } else {
            code.evaluateVoid();
        }
    }
    if (target) {
        target->setString(text, variables_->stringContext());
    }
}

void CalcCmdExecutor::cmdStringLength() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    std::size_t length = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            target.emplace(code.readReference());
        } else if (tag == 1) {
            // A later tag 1 replaces an earlier one; the length written is the size() of the last
            // string read.
            length = code.readString().size();
        } else {
            code.evaluateVoid();
        }
    }
    if (target) {
        target->setInt(static_cast<std::int32_t>(length));
    }
}

void CalcCmdExecutor::cmdIntegerToReal() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    std::optional<std::int32_t> value;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            target.emplace(code.readReference());
        } else if (tag == 1) {
            value = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    // Nothing is written unless both a reference and a value came; there is no default value.
    if (target && value) {
        target->setReal(static_cast<double>(*value));
    }
}

void CalcCmdExecutor::cmdRealToInteger() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    std::optional<double> value;
    std::int32_t mode = 0;
    std::optional<drovm::ElementRef> overflowFlag;
    std::int32_t fallback = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            target.emplace(code.readReference());
            break;
        case 1:
            value = code.evaluateReal();
            break;
        case 2:
            mode = code.evaluateInt();
            break;
        case 3:
            overflowFlag.emplace(code.readReference());
            break;
        case 4:
            fallback = code.evaluateInt();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    if (!target || !value) {
        return;
    }
    double x = *value;
    std::int32_t result = 0;
    bool overflow = false;
    // NaN fails both comparisons and lands in the overflow branch. In range, mode 0 truncates, 1
    // floors, 2 ceils and any other mode gives 0, so -2.5 becomes -2, -3, -2 or 0.
    if (x >= -2147483648.0 && x <= 2147483647.0) {
        double converted = mode == 0   ? std::trunc(x)
                           : mode == 1 ? std::floor(x)
                           : mode == 2 ? std::ceil(x)
                                       : 0.0;
        result = static_cast<std::int32_t>(converted);
    } else {
        overflow = true;
        // Out of range, NaN takes the tag 4 fallback (0 unless given) and other values clamp: 3e9
        // gives 2147483647 and -3e9 gives -2147483648.
        result = std::isnan(x) ? fallback : x > 0 ? 2147483647 : -2147483647 - 1;
    }
    target->setInt(result);
    // The optional flag variable gets true only from the overflow branch, false otherwise.
    if (overflowFlag) {
        overflowFlag->setBool(overflow);
    }
}

void CalcCmdExecutor::cmdRepeatCharacter() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    std::int32_t count = 0;
    std::int32_t character = 32;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            target.emplace(code.readReference());
        } else if (tag == 1) {
            count = code.evaluateInt();
        } else if (tag == 2) {
            character = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (!target) {
        return;
    }
    // Counts above 1048576 are logged at level 3 and cut to that length.
    if (count > kMaxRepeatCount) {
        kelp::core::log(3,
                        translateFormat("A repeated character string of %d characters is too "
                                        "long; it is cut to %d."),
                        static_cast<int>(count), static_cast<int>(kMaxRepeatCount));
        count = kMaxRepeatCount;
    }
    // A negative or default count of 0 gives an empty string. Only the character's low byte is
    // used: 321 & 0xff = 65.
    std::string text(static_cast<std::size_t>(std::max(count, 0)),
                     static_cast<char>(character & 0xff));
    target->setString(text, variables_->stringContext());
}

void CalcCmdExecutor::cmdSquareRootAndTrigonometry() {
    CodeReader& code = reader();
    double x = 0.0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            x = code.evaluateReal();
            break;
        case 1:
            x = code.evaluateReal() * std::numbers::pi / 180.0;
            break;
        // Each result tag writes at once from the current x, so order matters. Tag 1 with 180 (pi
        // radians) then tag 17 writes cos(pi) = -1, and a later tag 0 changes x only for result
        // tags after it. A negative x gives NaN for tag 16.
        case 16:
            code.readReference().setReal(std::sqrt(x));
            break;
        case 17:
            code.readReference().setReal(std::cos(x));
            break;
        case 18:
            code.readReference().setReal(std::sin(x));
            break;
        case 19:
            code.readReference().setReal(std::tan(x));
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
}

} // namespace nov
