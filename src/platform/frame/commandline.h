#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelp::core {

// Splits a command line into arguments the way Windows programs do: blanks and tabs separate
// arguments outside double quotes; 2n backslashes before a double quote give n backslashes and
// the quote opens or closes quoting, 2n+1 give n backslashes and a literal quote; backslashes
// anywhere else are kept. The byte after a double-byte lead byte of the system code page is
// always taken as it is. "" followed by a blank is an empty argument.
std::vector<std::string> splitCommandLine(std::string_view line);

} // namespace kelp::core
