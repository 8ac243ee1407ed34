#pragma once

#include "scenario/vm/instructionreader.h"
#include "scenario/vm/machine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nov {

class VariableManager;

// One evaluation of one command argument: the argument's expression runs in the virtual
// machine over the whole scenario code, from its start position to its halt instruction, and
// the result is read from the top of the value stack.
//
// An expression is a u16 byte count L followed by its instructions; its end is the position
// after the count plus L. Every failure while it runs (a drovm::VMException, running out of
// memory, or any other exception) is logged at level 2, empties the stack and leaves the
// reader at the expression's end, so that the argument reads as its default value and the
// command goes on with its next argument. An expression that runs more than its instruction
// budget without halting fails the same way.
class ExpressionEvaluator {
public:
    // An argument's expression is at most 64 KiB of code; four million instructions leave room
    // for any loop a real argument runs, while a runaway one stops within some 30-50 ms of a
    // release build (bench_vm's runaway benchmarks measure it).
    static constexpr std::uint64_t kDefaultInstructionBudget = 4'000'000;

    // storage: a stack buffer to reuse; the evaluator gives it back, emptied, when destroyed.
    ExpressionEvaluator(VariableManager& variables, const std::uint8_t* code, std::uint32_t size,
                        std::uint32_t start, std::vector<drovm::StackValue>* storage = nullptr);
    ~ExpressionEvaluator();
    ExpressionEvaluator(const ExpressionEvaluator&) = delete;
    ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;

    void run();
    // The reader's position after run.
    std::uint32_t position() const { return reader_.position(); }

    // Result readers: each looks only at the top value (an empty stack counts as any other tag)
    // and leaves the stack as it is.
    std::int32_t integerResult() const;
    bool booleanResult() const;
    // A tag-0 to tag-3 value as a double.
    double realResult() const;
    // A string object's units, each unit's low 8 bits as one byte (16-bit units for the string
    // code page 1200, 32-bit for 12000, bytes otherwise).
    std::string nameStringResult() const;
    // A string object in the system code page.
    std::string textResult() const;
    drovm::ObjectPtr objectResult() const;
    // A tracked reference (it joins the variable manager's ring).
    drovm::ElementRef referenceResult() const;

    drovm::Machine& machine() { return machine_; }
    void setInstructionBudget(std::uint64_t budget) { budget_ = budget; }

private:
    const drovm::StackValue* top(std::int32_t tag) const;
    void fail(const char* message, std::uint32_t end);

    VariableManager* variables_;
    drovm::InstructionReader reader_;
    drovm::Machine machine_;
    std::vector<drovm::StackValue>* storage_;
    std::uint64_t budget_ = kDefaultInstructionBudget;
};

} // namespace nov
