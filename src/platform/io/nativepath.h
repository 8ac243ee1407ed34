#pragma once

#include <string>
#include <string_view>

namespace kelp::io {

// Turns a path as the engine keeps it into the name the operating system uses. Engine paths
// are in the system code page, may use "\" as well as "/" as separators and were often
// written for a case-insensitive file system. The result is UTF-8 with "/" separators. When
// the exact path does not exist, each missing component is looked up in its directory without
// regard to ASCII letter case; a component that matches nothing is kept as written (so that a
// new file can be created under its own name). Directory listings are cached and re-read when
// a lookup in them fails. Safe to call from any thread.
std::string toNativePath(std::string_view path);

// Forgets the cached directory listings.
void clearNativePathCache();

} // namespace kelp::io
