#pragma once

// A scratch file that fuzz targets write each input to, for readers that only take a path. It
// is made on the first input and removed when the process ends normally.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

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

// A scratch directory holding the given files (name to bytes), for targets that load records
// against a scenario and its files. Removed with its files when the process ends normally.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const char* name, const std::map<std::string, std::string>& files) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                              "/quaven-fuzz-" + name + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
        for (const auto& [file, bytes] : files) {
            const std::string full = path_ + "/" + file;
            std::FILE* f = std::fopen(full.c_str(), "wb");
            if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
                std::abort();
            }
            std::fclose(f);
            files_.push_back(full);
        }
    }
    ~ScratchDirectory() {
        for (const std::string& f : files_) {
            ::unlink(f.c_str());
        }
        ::rmdir(path_.c_str());
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

} // namespace quaven::fuzz
