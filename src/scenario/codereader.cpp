/*
 * Reads the scenario's code block byte by byte for the command loop, and runs command arguments as
 * expressions. It also saves and restores the reader's position and call stack. The code block
 * comes from the QelReader at construction and again on each onQelLoaded. position_ is the one
 * cursor shared by the code-unit readers, the "here" evaluators (which move it to the expression's
 * end) and the call stack. Each evaluation builds an ExpressionEvaluator that borrows
 * stackStorage_ and hands it back when it is destroyed.
 */
#include "scenario/codereader.h"

#include "platform/text/codepage.h"
#include "platform/io/streamreaders.h"
#include "scenario/codepointer.h"
#include "scenario/expressionevaluator.h"
#include "scenario/streamwriters.h"
#include "scenario/variablemanager.h"

#include <algorithm>
#include <cstring>

namespace nov {

namespace {

// Four characters with no terminator, so every use passes the length 4 explicitly.
constexpr char kRecordTag[4] = {'C', 'o', 'R', 'd'};

// A function-local static, so code() can return a valid reference even when no code block is held.
const std::vector<std::uint8_t>& emptyCode() {
    static const std::vector<std::uint8_t> empty;
    return empty;
}

} // namespace

// The code block is taken here once; onQelLoaded replaces it later.
CodeReader::CodeReader(QelReader& reader, VariableManager& variables)
    : reader_(reader), variables_(variables), code_(reader.code()) {}

CodeReader::~CodeReader() = default;

void CodeReader::onQelLoaded(QelReader& reader) {
    code_ = reader.code();
}

// The code block is kept; only the cursor and the return positions go.
bool CodeReader::reset() {
    position_ = 0;
    callStack_.clear();
    return true;
}

// Record layout: the tag, the position, a u32 count, then each call-stack entry oldest first, in
// the same order load reads them.
void CodeReader::save(kelp::io::OutputStream& out) {
    writeBytes(out, std::string_view(kRecordTag, 4));
    writeCodePointer(out, reader_, position_);
    writeU32(out, static_cast<std::uint32_t>(callStack_.size()));
    for (std::int32_t entry : callStack_) {
        writeCodePointer(out, reader_, entry);
    }
}

// The stack is cleared only after the tag has matched. A later false return therefore leaves an
// empty call stack and an already changed position.
bool CodeReader::load(kelp::io::InputStream& in) {
    std::string tag = kelp::io::readFixedString(in, 4);
    if (std::memcmp(tag.data(), kRecordTag, 4) != 0) {
        return false;
    }
    position_ = readCodePointer(in, reader_);
    callStack_.clear();
    // The count is stored as u32. A value of 2^31 or more turns negative here and is rejected by
    // the depth < 0 test.
    std::int32_t depth = static_cast<std::int32_t>(kelp::io::readU32(in));
    if (depth < 0 || depth > static_cast<std::int32_t>(kMaxCallDepth)) {
        return false;
    }
    for (std::int32_t i = 0; i < depth; ++i) {
        callStack_.push_back(readCodePointer(in, reader_));
    }
    return true;
}

// ---- position and code units

const std::vector<std::uint8_t>& CodeReader::code() const {
    // With no block loaded, every reader sees zero bytes and takes its end-of-code path.
    return code_ ? *code_ : emptyCode();
}

std::uint32_t CodeReader::unitWidth() const {
    switch (reader_.codeCodePage()) {
    case kelp::kCodePageUtf16Le:
        return 2;
    case kelp::kCodePageUtf32Le:
        return 4;
    default:
        return 1;
    }
}

std::uint32_t CodeReader::peekCodeUnit() const {
    const std::vector<std::uint8_t>& bytes = code();
    std::uint32_t width = unitWidth();
    // The min keeps the subtraction from wrapping when the position is past the end. For example,
    // 10 bytes, position 9 and width 2 leave 1 < 2, so the result is 26.
    if (position_ < 0 || bytes.size() - std::min<std::size_t>(bytes.size(), position_) < width) {
        return kEndUnit;
    }
    const std::uint8_t* at = bytes.data() + position_;
    std::uint32_t unit = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        // Little-endian assembly. The UTF-16 bytes 0x1B 0x00 give 27, a command unit.
        unit |= std::uint32_t{at[i]} << (8 * i);
    }
    return unit;
}

std::int32_t CodeReader::readCommandId() {
    const std::vector<std::uint8_t>& bytes = code();
    if (position_ < 0 || static_cast<std::size_t>(position_) + 2 > bytes.size()) {
        return -1;
    }
    // The id is always two bytes, whatever unitWidth is. The bytes 0x34 0x12 give 0x1234.
    std::int32_t id = bytes[position_] | (bytes[position_ + 1] << 8);
    position_ += 2;
    return id;
}

std::uint8_t CodeReader::readTag() {
    const std::vector<std::uint8_t>& bytes = code();
    // At the end this returns 255, so loops over argument tags stop there.
    if (position_ < 0 || static_cast<std::size_t>(position_) >= bytes.size()) {
        return kEndOfArguments;
    }
    return bytes[position_++];
}

std::string CodeReader::readText() {
    const std::vector<std::uint8_t>& bytes = code();
    if (position_ < 0 || static_cast<std::size_t>(position_) >= bytes.size()) {
        return {};
    }
    std::int32_t start = position_;
    std::uint32_t width = unitWidth();
    while (true) {
        // peekCodeUnit also gives 26 when only a partial unit is left, so the position never
        // passes the last whole unit.
        std::uint32_t unit = peekCodeUnit();
        if (unit == kEndUnit || unit == kCommandUnit) {
            break;
        }
        position_ += static_cast<std::int32_t>(width);
    }
    // At the end of the code the loop stops short of a partial unit.
    std::size_t stop = std::min<std::size_t>(position_, bytes.size());
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    return kelp::decodeToAcp(begin + start, begin + stop, reader_.codeCodePage());
}

void CodeReader::skipArguments() {
    const std::vector<std::uint8_t>& bytes = code();
    // Each entry is skipped as tag + 2 + count bytes. A tag of 0 with a count of 5 moves the
    // position by 1 + 7.
    for (std::uint8_t tag = readTag(); tag != kEndOfArguments; tag = readTag()) {
        // A count cut off by the end of the code moves the position to the end and stops.
        if (static_cast<std::size_t>(position_) + 2 > bytes.size()) {
            position_ = static_cast<std::int32_t>(bytes.size());
            return;
        }
        std::int32_t length = bytes[position_] | (bytes[position_ + 1] << 8);
        position_ += 2 + length;
    }
}

// ---- evaluators

template <class Read>
auto CodeReader::evaluate(std::int32_t start, std::int32_t* end, Read read) {
    const std::vector<std::uint8_t>& bytes = code();
    ExpressionEvaluator evaluator(variables_, bytes.data(),
                                  static_cast<std::uint32_t>(bytes.size()),
                                  static_cast<std::uint32_t>(start), &stackStorage_);
    evaluator.run();
    // The evaluator stops at the expression's end even after a failure, so *end is always set to
    // where the next argument starts.
    if (end != nullptr) {
        *end = static_cast<std::int32_t>(evaluator.position());
    }
    // The result is read while the evaluator still holds its stack; storage goes back to
    // stackStorage_ only when the evaluator is destroyed after this return.
    return read(evaluator);
}

template <class Read>
auto CodeReader::evaluateHere(Read read) {
    // Passing &position_ as the end makes the reader's cursor jump past the expression.
    return evaluate(position_, &position_, read);
}

namespace {

// Gives 0 so that evaluate has a return type to deduce; the void forms drop it.
struct ReadVoid {
    int operator()(const ExpressionEvaluator&) const { return 0; }
};
struct ReadInt {
    std::int32_t operator()(const ExpressionEvaluator& e) const { return e.integerResult(); }
};
struct ReadBool {
    bool operator()(const ExpressionEvaluator& e) const { return e.booleanResult(); }
};
struct ReadReal {
    double operator()(const ExpressionEvaluator& e) const { return e.realResult(); }
};
struct ReadString {
    std::string operator()(const ExpressionEvaluator& e) const { return e.nameStringResult(); }
};
struct ReadNativeString {
    std::string operator()(const ExpressionEvaluator& e) const { return e.textResult(); }
};
struct ReadObject {
    drovm::ObjectPtr operator()(const ExpressionEvaluator& e) const { return e.objectResult(); }
};

} // namespace

void CodeReader::evaluateVoid(std::int32_t start, std::int32_t* end) {
    evaluate(start, end, ReadVoid{});
}
void CodeReader::evaluateVoid() {
    evaluateHere(ReadVoid{});
}
std::int32_t CodeReader::evaluateInt(std::int32_t start, std::int32_t* end) {
    return evaluate(start, end, ReadInt{});
}
std::int32_t CodeReader::evaluateInt() {
    return evaluateHere(ReadInt{});
}
bool CodeReader::evaluateBool(std::int32_t start, std::int32_t* end) {
    return evaluate(start, end, ReadBool{});
}
bool CodeReader::evaluateBool() {
    return evaluateHere(ReadBool{});
}
double CodeReader::evaluateReal(std::int32_t start, std::int32_t* end) {
    return evaluate(start, end, ReadReal{});
}
double CodeReader::evaluateReal() {
    return evaluateHere(ReadReal{});
}
std::string CodeReader::evaluateString(std::int32_t start, std::int32_t* end) {
    return evaluate(start, end, ReadString{});
}
std::string CodeReader::readString() {
    return evaluateHere(ReadString{});
}
std::string CodeReader::evaluateNativeString(std::int32_t start, std::int32_t* end) {
    return evaluate(start, end, ReadNativeString{});
}
std::string CodeReader::readNativeString() {
    return evaluateHere(ReadNativeString{});
}
drovm::ObjectPtr CodeReader::evaluateObject(std::int32_t start, std::int32_t* end) {
    return evaluate(start, end, ReadObject{});
}
drovm::ObjectPtr CodeReader::readObject() {
    return evaluateHere(ReadObject{});
}

// Follows the same steps as evaluate, but reads the result as a tracked reference.
drovm::ElementRef CodeReader::evaluateReference(std::int32_t start, std::int32_t* end) {
    const std::vector<std::uint8_t>& bytes = code();
    ExpressionEvaluator evaluator(variables_, bytes.data(),
                                  static_cast<std::uint32_t>(bytes.size()),
                                  static_cast<std::uint32_t>(start), &stackStorage_);
    evaluator.run();
    if (end != nullptr) {
        *end = static_cast<std::int32_t>(evaluator.position());
    }
    return evaluator.referenceResult();
}

drovm::ElementRef CodeReader::readReference() {
    return evaluateReference(position_, &position_);
}

// ---- call stack

void CodeReader::pushReturnPosition(std::int32_t position) {
    // At 64 entries the oldest one, callStack_[0], is dropped first, so the size stays at 64 and
    // the newest returns are kept.
    if (callStack_.size() >= kMaxCallDepth) {
        callStack_.erase(callStack_.begin());
    }
    callStack_.push_back(position);
}

drovm::ElementRef readReferenceArgument(CodeReader& reader) {
    return reader.readReference();
}

} // namespace nov
