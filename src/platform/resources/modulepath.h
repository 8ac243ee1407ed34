#pragma once

#include <string>

namespace kelp {

// The executable's path (UTF-8, as the operating system names it); empty when it cannot be
// read.
std::string getModulePath();

// The directory part of the module path, up to and including its last "/", as the operating
// system names it (UTF-8).
std::string getExeDirectoryUtf8();

// The same directory in the system code page, as every path inside the player is; empty when it
// cannot be read or the code page cannot represent it.
std::string getExeDirectory();

} // namespace kelp
