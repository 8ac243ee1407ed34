/*
 * Finds the running executable's path through the /proc/self/exe link and derives its directory,
 * first in UTF-8 and then in the system code page.
 */
#include "platform/resources/modulepath.h"

#include "platform/text/codepage.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace kelp {

std::string getModulePath() {
    std::vector<char> buffer(PATH_MAX);
    // readlink does not add a terminating zero, so only the returned length n is used.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        // Failure, or the buffer was filled and the path may have been cut.
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string getExeDirectoryUtf8() {
    std::string path = getModulePath();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // "/opt/game/player" gives "/opt/game/", the slash included.
    return path.substr(0, slash + 1);
}

std::string getExeDirectory() {
    // When the directory has no exact code-page form, the result is empty.
    return utf8ToAcpExact(getExeDirectoryUtf8()).value_or(std::string());
}

} // namespace kelp
