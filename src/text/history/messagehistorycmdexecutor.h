#pragma once

#include "enginecore/codecmdexecutor.h"

#include <cstdint>
#include <memory>

namespace nov {

class MessageHistoryBuffer;

// The message history commands; none blocks and none reports a failure.
//   128  tag 0 bool clear (empties the history at once), tag 1 bool recording on or off;
//   129  tag 0 text, tag 1 n line feeds, tag 2 n page breaks, each written when read;
//   130  voices: tag 0 resource (up to 256), tag 1 audio class (up to 256, -1 for the missing);
//   131  tag 0 mark: 0 block begin, 1 block end, 2 message begin, 3 message end.
class MessageHistoryCmdExecutor : public NoBlockCodeCmdExecutorImpl<MessageHistoryCmdExecutor> {
public:
    static const CodeCmdEntry<MessageHistoryCmdExecutor> kCommandTable[];
    static constexpr std::size_t kMaxVoices = 256;

    explicit MessageHistoryCmdExecutor(std::shared_ptr<MessageHistoryBuffer> buffer);

private:
    void cmdControl();
    void cmdWrite();
    void cmdVoice();
    void cmdMark();

    std::shared_ptr<MessageHistoryBuffer> buffer_;
};

} // namespace nov
