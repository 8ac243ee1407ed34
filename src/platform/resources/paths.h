#pragma once

#include <string>
#include <string_view>

// Path helpers. File and directory names are 8-bit strings in the system code page; every
// scan treats a double-byte lead byte and the byte after it as one character, so a second
// byte of 0x5C ("\") is never taken for a separator. Both "\" and "/" separate components.
// Positions are byte indexes, -1 meaning none.
namespace kelp {

int findLastSeparator(std::string_view path);
int findLastDot(std::string_view name);

// Where the file part begins: after the last separator; the length when the path ends with a
// separator; 0 for a path of two separators and a name ("\\server"); 2 for a drive-relative
// name such as "C:name".
int findFileNamePosition(std::string_view path);

std::string getFileName(std::string_view path);
// The text before the file part, its trailing separator included.
std::string getDirectoryPart(std::string_view path);
// The file part's extension from its last dot, the dot included; empty when there is none or
// the file part is empty, "." or "..".
std::string getPathExtension(std::string_view path);

// True when the last character is "\" or "/" and a character other than ":" and "?" precedes
// it; removeTrailingSeparator then drops that one character.
bool hasTrailingSeparator(std::string_view path);
std::string removeTrailingSeparator(std::string_view path);

// The absolute form of path, worked out from the text alone (the file need not exist):
// relative paths are taken from the current directory, "." and ".." components are folded
// away and the separators become "/". A trailing separator is kept. Empty when path is empty
// or the result would be longer than the system's path limit.
std::string getFullPath(std::string_view path);
// The full path cut before its file part (its trailing "/" kept); the whole full path when it
// ends with a separator. Empty on failure.
std::string getFullPathDirectory(std::string_view path);

// Makes sure that directory/name exists as a directory, making that one level when it is
// missing, and returns its path ("/" joined); empty when directory or name is empty, when name
// is not a single plain component (a separator, "." or ".."), or when the directory cannot be
// made.
std::string ensureSubdirectory(std::string_view directory, std::string_view name);

// Whether path names an existing directory.
bool isExistingDirectory(std::string_view path);

} // namespace kelp
