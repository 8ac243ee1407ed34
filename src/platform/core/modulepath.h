#pragma once

#include <string>

namespace kelp {

// The executable's path (UTF-8, as the operating system names it); empty when it cannot be
// read.
std::string getModulePath();

// The directory part of the module path, up to and including its last "/".
std::string getExeDirectory();

} // namespace kelp
