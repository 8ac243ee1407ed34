/*
 * Logs a message command's text at level 4 and ends the command at once; because no text stays in
 * progress, saving or restarting its state throws IOException.
 */
#include "enginecore/logtextcmdexecutor.h"

#include "platform/text/log.h"

namespace nov {

void LogTextCmdExecutor::execute(std::int32_t /*id*/, CodeReader& reader, Decoder& decoder) {
    std::string text = reader.readText();
    kelp::core::log(4, "%s", text.c_str());
    // Passing true to endCommand right after logging lets the decoder go on without waiting.
    decoder.endCommand(true);
}

void LogTextCmdExecutor::saveCommandState(kelp::io::OutputStream& /*out*/) {
    throw kelp::io::IOException();
}

void LogTextCmdExecutor::restartCommand(kelp::io::InputStream& /*in*/, std::int32_t /*id*/,
                                        CodeReader& /*reader*/, Decoder& /*decoder*/,
                                        bool /*paused*/) {
    throw kelp::io::IOException();
}

} // namespace nov
