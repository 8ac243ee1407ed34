#pragma once

#include <string>
#include <string_view>

namespace kelp::util {

// Makes a text from a scenario (a manufacturer, application or category name) safe to use as
// one file-name component: "/", "\" (not the second byte of a double-byte character), "%",
// NUL and other control bytes become "%" and two hex digits, and the names "." and ".." are
// escaped as a whole, so the result never climbs out of or past its directory. Other texts
// come back unchanged. Works on system-code-page text.
std::string escapePathComponent(std::string_view name);

} // namespace kelp::util
