#pragma once

#include <functional>
#include <string>

// Replaceable ends of the logger's "MessageBox" and "DebugString" outputs. The player keeps the
// defaults (a message box captioned "Report", standard error); tests put their own sinks in so
// that messages can be inspected and no box ever blocks a headless run.
namespace kelp::core {

// Receives the message text (system code page, no time stamp) of a "MessageBox" output.
using MessageBoxSink = std::function<void(const std::string& text)>;
// Receives one finished "DebugString" line: stamp, blank, text and a line feed.
using DebugStringSink = std::function<void(const std::string& line)>;

// Each returns the previous sink; an empty function restores the default.
MessageBoxSink setMessageBoxSink(MessageBoxSink sink);
DebugStringSink setDebugStringSink(DebugStringSink sink);

// Rebuilds the output table as at process start ("MessageBox" 2, "DebugString" 3, no
// "UserLog"); the sinks are kept.
void resetLogOutputsForTesting();

// The time stamp of the given time in local time, "YY-MM-DD HH:MM:SS", or empty when the local
// time cannot be determined.
std::string formatLogTimeStamp(long long unixSeconds);

} // namespace kelp::core
