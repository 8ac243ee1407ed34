#pragma once

// Scratch files of the fuzz targets, for readers that only take a path. Each lies in a fresh
// directory of its own under the temporary directory, removed with everything in it (what the
// player writes beside a scenario too) when the process ends normally, or when a replay is
// stopped by a signal. libFuzzer ends the process at once when it is stopped or finds a crash:
// ./build.sh fuzz gives each run a temporary directory of its own and removes it afterwards.
#include "fixtures/scratchdir.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace quaven::fuzz {

// The file that a fuzz target writes each input to.
class ScratchFile {
public:
    explicit ScratchFile(const char* name)
        : dir_(std::string("fuzz-") + name), path_(dir_.file(name)) {}

    const std::string& path() const { return path_; }

private:
    fixtures::ScratchDir dir_;
    std::string path_;
};

// A directory holding the given files (name to bytes), for targets that load records against a
// scenario and its files.
class ScratchDirectory {
public:
    ScratchDirectory(const char* name, const std::map<std::string, std::string>& files)
        : dir_(std::string("fuzz-") + name), path_(dir_.str()) {
        for (const auto& [file, bytes] : files) {
            const std::string full = dir_.file(file);
            std::FILE* f = std::fopen(full.c_str(), "wb");
            if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
                std::abort();
            }
            std::fclose(f);
        }
    }

    const std::string& path() const { return path_; }

private:
    fixtures::ScratchDir dir_;
    std::string path_;
};

} // namespace quaven::fuzz
