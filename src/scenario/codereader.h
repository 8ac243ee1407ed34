#pragma once

#include "scenario/qelreader.h"
#include "scenario/vm/machine.h"
#include "scenario/vm/object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

class VariableManager;

// The cursor over the scenario code. The code is a string of code units of 1, 2 or 4 bytes
// (2 for the code text code page 1200, 4 for 12000, 1 otherwise), little-endian:
//   26          the end of the code;
//   27          an engine command: a u16 command id (two bytes whatever the unit width), then
//               the argument list;
//   any other   message text, up to the next 26 or 27.
// An argument list is a series of entries, each a tag byte, a u16 byte count and the
// expression's code; the tag 255 ends the list. Command handlers read the tag themselves and
// then call an evaluator at the position of the count.
//
// Every evaluator runs the expression in a fresh ExpressionEvaluator and reads the result
// from the top of the value stack; a failed expression has been logged and gives the
// evaluator's default value. Each has a form that starts at a given position (and tells the
// position after the expression) and one that starts at the reader's position and moves it.
//
// The reader also keeps the call stack of return positions (at most 64, oldest first) and
// saves its position and call stack as the record "CoRd".
class CodeReader : public QelReaderEventListener {
public:
    static constexpr std::size_t kMaxCallDepth = 64;
    static constexpr std::uint32_t kEndUnit = 26;
    static constexpr std::uint32_t kCommandUnit = 27;
    static constexpr std::uint8_t kEndOfArguments = 255;

    CodeReader(QelReader& reader, VariableManager& variables);
    ~CodeReader() override;
    CodeReader(const CodeReader&) = delete;
    CodeReader& operator=(const CodeReader&) = delete;

    // Takes the reader's current code block; the position and the call stack stay.
    void onQelLoaded(QelReader& reader) override;
    // Position 0, call stack emptied.
    virtual bool reset();
    virtual void save(kelp::io::OutputStream& out);
    // False when the record's tag is not "CoRd" (nothing more read) or its depth is negative
    // or above 64. kelp::io::IOFormatException for a short record or a position that cannot
    // be placed.
    virtual bool load(kelp::io::InputStream& in);

    // ---- position and code units
    std::int32_t position() const { return position_; }
    void setPosition(std::int32_t position) { position_ = position; }
    const std::vector<std::uint8_t>& code() const;
    std::size_t codeLength() const { return code_ ? code_->size() : 0; }
    // Width in bytes of one code unit.
    std::uint32_t unitWidth() const;

    // The unit at the position without moving; 26 when the position is negative or less than
    // a whole unit is left.
    std::uint32_t peekCodeUnit() const;
    // Moves past one code unit.
    void skipCodeUnit() { position_ += static_cast<std::int32_t>(unitWidth()); }
    // Reads two bytes little-endian and moves past them (a command id); -1 when fewer are left.
    std::int32_t readCommandId();
    // Reads one byte and moves past it (an argument tag); 255 when none is left.
    std::uint8_t readTag();
    // Message text from the position up to the next 26 or 27 unit or the end of the code,
    // converted from the code text code page to the system code page. Moves to its end.
    std::string readText();
    // Skips a whole argument list, its ending 255 included.
    void skipArguments();

    // ---- evaluators
    void evaluateVoid(std::int32_t start, std::int32_t* end = nullptr);
    void evaluateVoid();
    // A tag-0 result; 0 otherwise.
    std::int32_t evaluateInt(std::int32_t start, std::int32_t* end = nullptr);
    std::int32_t evaluateInt();
    bool evaluateBool(std::int32_t start, std::int32_t* end = nullptr);
    bool evaluateBool();
    // An integer, float or double result as a double; 0.0 otherwise.
    double evaluateReal(std::int32_t start, std::int32_t* end = nullptr);
    double evaluateReal();
    // A string array of the string code page's unit width, each unit's low 8 bits as one byte,
    // not converted; empty otherwise.
    std::string evaluateString(std::int32_t start, std::int32_t* end = nullptr);
    std::string readString();
    // A string object converted to the system code page; empty otherwise.
    std::string evaluateNativeString(std::int32_t start, std::int32_t* end = nullptr);
    std::string readNativeString();
    // A tracked element reference; an empty reference otherwise.
    drovm::ElementRef evaluateReference(std::int32_t start, std::int32_t* end = nullptr);
    drovm::ElementRef readReference();
    // A counted object; null otherwise.
    drovm::ObjectPtr evaluateObject(std::int32_t start, std::int32_t* end = nullptr);
    drovm::ObjectPtr readObject();

    // ---- call stack of return positions, oldest first
    // Drops the oldest entry when 64 are held, then pushes.
    void pushReturnPosition(std::int32_t position);
    std::vector<std::int32_t>& callStack() { return callStack_; }
    const std::vector<std::int32_t>& callStack() const { return callStack_; }

    QelReader& scenario() const { return reader_; }
    VariableManager& variables() const { return variables_; }

private:
    template <class Read>
    auto evaluate(std::int32_t start, std::int32_t* end, Read read);
    template <class Read>
    auto evaluateHere(Read read);

    QelReader& reader_;
    VariableManager& variables_;
    QelReader::CodeBlock code_;
    std::int32_t position_ = 0;
    std::vector<std::int32_t> callStack_;
    // The value stack's buffer, kept from one evaluation to the next.
    std::vector<drovm::StackValue> stackStorage_;
};

// Reads a reference argument at the reader's position (the same as readReference).
drovm::ElementRef readReferenceArgument(CodeReader& reader);

} // namespace nov
