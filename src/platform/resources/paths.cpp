/*
 * Splits, inspects and resolves engine paths held in the system code page, where "\" and "/" both
 * separate components and a double-byte character is never split. Every scan goes through
 * forEachCharacter, which asks the code page module for lead bytes, so results depend on the code
 * page current at the time of the call. getFullPath builds an absolute path from text and the
 * working directory alone. isExistingDirectory and ensureSubdirectory reach the file system
 * through the native form of the path.
 */
#include "platform/resources/paths.h"

#include "platform/text/codepage.h"
#include "platform/io/nativepath.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelp {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Start index of every character of text, double-byte characters counted once.
template <typename F>
void forEachCharacter(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        // A lead byte in the last position has no second byte and counts as a one-byte character.
        std::size_t width =
            (isDbcsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
        f(i, width);
        i += width;
    }
}

// The components of path between separators, empty ones left out.
std::vector<std::string> splitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    forEachCharacter(path, [&](std::size_t i, std::size_t width) {
        // Only a one-byte character can be a separator.
        if (width == 1 && isSeparator(path[i])) {
            if (!current.empty()) {
                parts.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.append(path.substr(i, width));
        }
    });
    if (!current.empty()) {
        parts.push_back(std::move(current));
    }
    return parts;
}

std::string currentDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    std::string utf8 = buffer.data();
    std::string acp = utf8ToAcp(utf8);
    // getcwd returns the native UTF-8 name; when it cannot be converted to the code page, the
    // UTF-8 text is used as it is.
    return acp.empty() ? utf8 : acp;
}

} // namespace

int findLastSeparator(std::string_view path) {
    int last = -1;
    forEachCharacter(path, [&](std::size_t i, std::size_t width) {
        if (width == 1 && isSeparator(path[i])) {
            last = static_cast<int>(i);
        }
    });
    return last;
}

int findLastDot(std::string_view name) {
    int last = -1;
    forEachCharacter(name, [&](std::size_t i, std::size_t width) {
        if (width == 1 && name[i] == '.') {
            last = static_cast<int>(i);
        }
    });
    return last;
}

int findFileNamePosition(std::string_view path) {
    const int length = static_cast<int>(path.size());
    const int s = findLastSeparator(path);
    const int start = s < 0 ? 0 : s + 1;
    // A path ending with a separator has an empty file part: "a/b/" gives 4.
    if (start >= length) {
        return length;
    }
    if (s == 1 && isSeparator(path[0])) {
        return 0;
    }
    // "C:name" gives 2. "C:" alone is shorter than three bytes, so it gives 0 and the whole text
    // counts as the file part.
    if (s < 0 && length >= 3 && path[1] == ':') {
        return 2;
    }
    return start;
}

std::string getFileName(std::string_view path) {
    return std::string(path.substr(static_cast<std::size_t>(findFileNamePosition(path))));
}

std::string getDirectoryPart(std::string_view path) {
    return std::string(path.substr(0, static_cast<std::size_t>(findFileNamePosition(path))));
}

std::string getPathExtension(std::string_view path) {
    std::string name = getFileName(path);
    // "archive.tar.gz" gives ".gz", and ".profile" gives ".profile".
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    int dot = findLastDot(name);
    return dot < 0 ? std::string() : name.substr(static_cast<std::size_t>(dot));
}

bool hasTrailingSeparator(std::string_view path) {
    std::size_t last = std::string_view::npos;
    std::size_t lastWidth = 0;
    std::size_t previous = std::string_view::npos;
    // Tracks where the last two characters start, so that the character before the final one is
    // known.
    forEachCharacter(path, [&](std::size_t i, std::size_t width) {
        previous = last;
        last = i;
        lastWidth = width;
    });
    if (last == std::string_view::npos || lastWidth != 1 || !isSeparator(path[last]) ||
        previous == std::string_view::npos) {
        return false;
    }
    // A preceding double-byte character is neither ":" nor "?".
    char before = path[previous];
    // "C:\" and "?\" keep their separator, and "a\" is true. A double-byte character before the
    // separator is at least two bytes back, so it never matches.
    return !(last - previous == 1 && (before == ':' || before == '?'));
}

std::string removeTrailingSeparator(std::string_view path) {
    if (hasTrailingSeparator(path)) {
        path.remove_suffix(1);
    }
    return std::string(path);
}

std::string getFullPath(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    std::vector<std::string> parts;
    // A leading separator makes the path absolute; otherwise the working directory's components
    // come first, and without a working directory there is no result.
    if (!isSeparator(path[0])) {
        std::string cwd = currentDirectory();
        if (cwd.empty()) {
            return {};
        }
        parts = splitComponents(cwd);
    }
    for (auto& part : splitComponents(path)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // ".." at the root is dropped: "/../x" gives "/x". With working directory "/home/u",
            // "a/../b" gives "/home/u/b".
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string full;
    for (const auto& part : parts) {
        full += '/';
        full += part;
    }
    // A root-only result such as "/" or "/.." becomes "/". A trailing separator is kept only when
    // the path's last character is a one-byte separator.
    if (full.empty() || (isSeparator(path.back()) &&
                         findLastSeparator(path) + 1 == static_cast<int>(path.size()))) {
        full += '/';
    }
    if (full.size() >= PATH_MAX) {
        return {};
    }
    return full;
}

std::string getFullPathDirectory(std::string_view path) {
    std::string full = getFullPath(path);
    if (full.empty() || full.back() == '/') {
        return full;
    }
    // "/a/b.txt" gives "/a/".
    return full.substr(0, full.rfind('/') + 1);
}

bool isExistingDirectory(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as one.
    return ::stat(io::toNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ensureSubdirectory(std::string_view directory, std::string_view name) {
    // Rejects any name that contains a zero byte or is not one plain component.
    if (directory.empty() || name.empty() || name == "." || name == ".." ||
        name.find('\0') != std::string_view::npos || findLastSeparator(name) >= 0) {
        return {};
    }
    std::string path = removeTrailingSeparator(directory);
    // "saves\" with "slot1" gives "saves/slot1": the trailing separator is dropped and "/" is used
    // to join.
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    if (!isExistingDirectory(path)) {
        // When mkdir fails but the directory exists afterwards, for example made by someone else
        // meanwhile, the path is still returned. The permission bits pass through the process
        // umask.
        if (::mkdir(io::toNativePath(path).c_str(), 0777) != 0 && !isExistingDirectory(path)) {
            return {};
        }
    }
    return path;
}

} // namespace kelp
