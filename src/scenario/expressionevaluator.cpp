/*
 * Runs one command argument's expression in the virtual machine and reads its result. The
 * constructor moves the caller's stack buffer into the machine and seeks to the argument. run
 * reads the byte count, sets the three presets, then dispatches instructions until the machine
 * stops or the budget runs out. Every failure goes through fail, which empties the stack and seeks
 * to the expression's end. The result readers check only the top value's tag, and the destructor
 * returns the buffer.
 */
#include "scenario/expressionevaluator.h"

#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "scenario/formattranslation.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/cyclecollector.h"
#include "scenario/vm/instructiontable.h"
#include "scenario/vm/vmexception.h"

#include <new>

namespace nov {

namespace {

constexpr const char* kFailureFormat =
    "Failed to evaluate expression in this scenario program.\nBecause: %s";

// The caller's buffer is moved into the machine; with no buffer the machine starts with a fresh
// vector.
std::vector<drovm::StackValue> takeStorage(std::vector<drovm::StackValue>* storage) {
    return storage != nullptr ? std::move(*storage) : std::vector<drovm::StackValue>();
}

// The units of an int16 or int32 array, each unit's low byte.
std::string lowBytes(std::span<const std::uint8_t> units, std::size_t width) {
    // A trailing partial unit is dropped. Six bytes at width 2 give three characters, taken from
    // bytes 0, 2 and 4.
    std::string text(units.size() / width, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(units[i * width]);
    }
    return text;
}

} // namespace

// machine_ is built from reader_, so reader_ must stay declared before machine_ in the class.
ExpressionEvaluator::ExpressionEvaluator(VariableManager& variables, const std::uint8_t* code,
                                         std::uint32_t size, std::uint32_t start,
                                         std::vector<drovm::StackValue>* storage)
    : variables_(&variables), reader_(code, size),
      machine_(variables.typeManager(), reader_, takeStorage(storage)), storage_(storage) {
    reader_.seek(start);
}

// The buffer goes back to the CodeReader, which reuses it for its next evaluation.
ExpressionEvaluator::~ExpressionEvaluator() {
    if (storage_ != nullptr) {
        *storage_ = machine_.releaseStorage();
    }
}

void ExpressionEvaluator::run() {
    if (reader_.left() < 2) {
        // Not even the byte count is there: the code ends here.
        fail("Instruction buffer overrun.", reader_.size());
        return;
    }
    std::uint32_t length = reader_.readU16();
    // For example, a count at position 100 with L = 12 gives a reader position of 102 and an end
    // of 114.
    std::uint32_t end = reader_.position() + length;

    machine_.presets[0].reset(variables_->gameRoot());
    machine_.presets[1].reset(variables_->systemRoot());
    machine_.presets[2].reset(variables_->topFrame());

    try {
        const drovm::DispatchTable& table = drovm::dispatchTable();
        // Between two instructions no object is half-way through a change: a pass over the
        // possible cycle roots that came due runs there.
        const bool* passDue = drovm::cyclePassDueFlag();
        // A local copy, so each run starts with the full budget_ whatever earlier runs used.
        std::uint64_t budget = budget_;
        while (machine_.stop == 0) {
            if (budget == 0) {
                throw drovm::VMException("Instruction limit exceeded.");
            }
            --budget;
            // The opcode byte indexes the dispatch table directly.
            table[reader_.readU8()](machine_);
            if (*passDue) {
                drovm::collectCycles();
            }
        }
    } catch (const drovm::VMException& e) {
        fail(e.what(), end);
    } catch (const std::bad_alloc&) {
        fail("Out of memory.", end);
    } catch (const std::exception& e) {
        fail(e.what(), end);
    } catch (...) {
        fail("Unknown error.", end);
    }
    // Runs after both success and failure, so a pass that came due during a failed run still
    // happens.
    drovm::collectCyclesIfDue();
}

void ExpressionEvaluator::fail(const char* message, std::uint32_t end) {
    // With an empty stack every result reader falls to its default.
    machine_.clear();
    reader_.seek(end);
    const char* reason = kelp::MessageCatalog::translate(message);
    // The reason falls back to the untranslated message when the catalogue has none.
    kelp::core::log(2, translateFormat(kFailureFormat), reason != nullptr ? reason : message);
}

// Null when the stack is empty or the top value has a different tag.
const drovm::StackValue* ExpressionEvaluator::top(std::int32_t tag) const {
    const drovm::StackValue* value = machine_.topOrNull();
    return value != nullptr && value->tag == tag ? value : nullptr;
}

std::int32_t ExpressionEvaluator::integerResult() const {
    const drovm::StackValue* value = top(drovm::kTagInt32);
    return value != nullptr ? value->i32 : 0;
}

// Any nonzero int32 is true; any other tag reads as 0, so it gives false.
bool ExpressionEvaluator::booleanResult() const {
    return integerResult() != 0;
}

double ExpressionEvaluator::realResult() const {
    const drovm::StackValue* value = machine_.topOrNull();
    if (value == nullptr) {
        return 0.0;
    }
    switch (value->tag) {
    case drovm::kTagInt32:
        return value->i32;
    case drovm::kTagInt64:
        // Large int64 values may round when they become a double.
        return static_cast<double>(value->i64);
    case drovm::kTagFloat:
        return value->f32;
    case drovm::kTagDouble:
        return value->f64;
    default:
        return 0.0;
    }
}

std::string ExpressionEvaluator::nameStringResult() const {
    const drovm::StackValue* value = top(drovm::kTagObject);
    if (value == nullptr || value->object == nullptr) {
        return {};
    }
    // The unit width is chosen by the string code page, not by the code page of the code text.
    int codePage = variables_->reader().stringCodePage();
    if (codePage == kelp::kCodePageUtf16Le) {
        return lowBytes(drovm::int16ArrayRange(value->object), 2);
    }
    if (codePage == kelp::kCodePageUtf32Le) {
        return lowBytes(drovm::int32ArrayRange(value->object), 4);
    }
    return drovm::byteArrayToString(value->object);
}

std::string ExpressionEvaluator::textResult() const {
    const drovm::StackValue* value = top(drovm::kTagObject);
    if (value == nullptr || value->object == nullptr) {
        return {};
    }
    return VariableManager::objectToAcpString(value->object, variables_->reader().stringCodePage());
}

drovm::ObjectPtr ExpressionEvaluator::objectResult() const {
    const drovm::StackValue* value = top(drovm::kTagObject);
    return value != nullptr ? drovm::ObjectPtr(value->object) : drovm::ObjectPtr();
}

drovm::ElementRef ExpressionEvaluator::referenceResult() const {
    const drovm::StackValue* value = top(drovm::kTagRef);
    if (value == nullptr) {
        return {};
    }
    // The object, offset and type of the stack value are handed to the variable manager to track.
    return variables_->trackReference(value->object, value->offset, value->type);
}

} // namespace nov
