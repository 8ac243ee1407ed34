/*
 * Executes four script commands that feed a shared history buffer: clearing and switching
 * recording, writing text and breaks, writing voice records and writing block and message marks.
 * Each handler reads tagged arguments until the end marker, evaluating and discarding tags it does
 * not know so the reader moves past them, and then calls the buffer's writers.
 */
#include "text/history/messagehistorycmdexecutor.h"

#include "text/history/messagehistorybuffer.h"

#include <vector>

namespace nov {

// Command codes map to handlers; a zero code with a null handler ends the table.
const CodeCmdEntry<MessageHistoryCmdExecutor> MessageHistoryCmdExecutor::kCommandTable[] = {
    {128, false, &MessageHistoryCmdExecutor::cmdControl},
    {129, false, &MessageHistoryCmdExecutor::cmdWrite},
    {130, false, &MessageHistoryCmdExecutor::cmdVoice},
    {131, false, &MessageHistoryCmdExecutor::cmdMark},
    {0, false, nullptr},
};

MessageHistoryCmdExecutor::MessageHistoryCmdExecutor(std::shared_ptr<MessageHistoryBuffer> buffer)
    : buffer_(std::move(buffer)) {}

void MessageHistoryCmdExecutor::cmdControl() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            // Tag 0 clears only when it evaluates true; tag 1 turns recording on or off.
            if (code.evaluateBool()) {
                buffer_->clear();
            }
        } else if (tag == 1) {
            buffer_->setEnabled(code.evaluateBool());
        } else {
            code.evaluateVoid();
        }
    }
}

void MessageHistoryCmdExecutor::cmdWrite() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            buffer_->appendText(code.readNativeString());
        } else if (tag == 1 || tag == 2) {
            // Each break is a header-only record; zero or negative n writes none.
            const std::int32_t n = code.evaluateInt();
            const auto kind =
                tag == 1 ? MessageHistoryBuffer::kLineFeed : MessageHistoryBuffer::kPageBreak;
            // Records beyond what the array can hold would only evict each other.
            const std::int32_t limit = static_cast<std::int32_t>(
                buffer_->capacity() / MessageHistoryBuffer::kHeaderSize + 1);
            for (std::int32_t i = 0; i < n && i < limit; ++i) {
                // The first refusal, for example while recording is off, ends the loop.
                if (!buffer_->beginRecord(kind)) {
                    break;
                }
            }
        } else {
            code.evaluateVoid();
        }
    }
}

void MessageHistoryCmdExecutor::cmdVoice() {
    CodeReader& code = reader();
    std::vector<std::int32_t> resources;
    std::vector<std::int32_t> classes;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0 || tag == 1) {
            const std::int32_t value = code.evaluateInt();
            std::vector<std::int32_t>& list = tag == 0 ? resources : classes;
            // Values beyond kMaxVoices for either tag are evaluated but not kept.
            if (list.size() < kMaxVoices) {
                list.push_back(value);
            }
        } else {
            code.evaluateVoid();
        }
    }
    // Resources and classes pair by index; a resource without a class stores -1, and classes
    // without a resource are ignored.
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const std::int32_t audioClass = i < classes.size() ? classes[i] : -1;
        buffer_->writeIntPairRecord(static_cast<std::uint32_t>(resources[i]),
                                    static_cast<std::uint32_t>(audioClass));
    }
}

void MessageHistoryCmdExecutor::cmdMark() {
    CodeReader& code = reader();
    std::int32_t mark = -1;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            mark = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    static constexpr std::uint16_t kMarks[] = {
        MessageHistoryBuffer::kBlockBegin, MessageHistoryBuffer::kBlockEnd,
        MessageHistoryBuffer::kMessageBegin, MessageHistoryBuffer::kMessageEnd};
    // Marks 0 to 3 open or close a block or a message; any other value, including the default -1,
    // writes nothing.
    if (mark >= 0 && mark < 4) {
        buffer_->beginRecord(kMarks[mark]);
    }
}

} // namespace nov
