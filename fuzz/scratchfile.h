#pragma once

// A scratch file that fuzz targets write each input to, for readers that only take a path. It
// is made on the first input and removed when the process ends normally.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace quaven::fuzz {

class ScratchFile {
public:
    explicit ScratchFile(const char* name) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/quaven-fuzz-" +
                name + "-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace quaven::fuzz
