#pragma once

#include <string>

// The process-wide logger: printf-style messages with numbered levels (2 errors the user must
// see, 3 warnings, 4 details), fanned out to the named outputs "MessageBox", "DebugString"
// and "UserLog", each with its own threshold. The outputs that do not wait are written first,
// in table order, and the box of "MessageBox", which waits until the user closes it, last.
namespace kelp::core {

void log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sets the threshold of the named output; false when there is no such output.
bool setLogLevel(const std::string& name, int level);

} // namespace kelp::core

namespace kelp {

// Appends the "UserLog" output writing to the file at path (UTF-8). Returns whether the file
// output is in place and working.
bool openUserLog(const std::string& path);

} // namespace kelp
