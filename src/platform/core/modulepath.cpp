#include "platform/core/modulepath.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace kelp {

std::string getModulePath() {
    std::vector<char> buffer(PATH_MAX);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        // Failure, or the buffer was filled and the path may have been cut.
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string getExeDirectory() {
    std::string path = getModulePath();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return path.substr(0, slash + 1);
}

} // namespace kelp
