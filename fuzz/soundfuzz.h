#pragma once

// What the sound reader fuzz targets share: the input written to a scratch file (the readers
// open paths), and a read of every frame the reader delivers.
#include "fixtures/scratchdir.h"
#include "media/dsound/wavereader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quaven::fuzz {

// A file holding the input, removed again when done. It lies in a directory of the process's
// own, removed when the process ends normally.
class ScratchInput {
public:
    ScratchInput(const char* name, const std::uint8_t* data, std::size_t size) {
        static const fixtures::ScratchDir dir("fuzz-sound");
        path_ = dir.file(name);
        if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
            if (size > 0) {
                std::fwrite(data, 1, size, f);
            }
            std::fclose(f);
        }
    }
    ~ScratchInput() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads the whole sound in small pieces (at most 4 MiB), seeks back to the middle and to the
// start, and reads a little again.
inline unsigned drain(kelp::dsound::WaveReader& reader) {
    unsigned sum = 0;
    std::uint8_t buffer[4096];
    std::size_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (;;) {
            std::size_t got = 0;
            if (!reader.read(buffer, sizeof buffer, &got) || got == 0) {
                break;
            }
            for (std::size_t i = 0; i < got; ++i) {
                sum += buffer[i];
            }
            total += got;
            if (total > (4u << 20)) {
                break;
            }
        }
        sum += static_cast<unsigned>(reader.tell());
        reader.seek(reader.length() / 2);
        reader.seek(0);
    }
    sum += static_cast<unsigned>(reader.loopStart() + reader.loopEnd() + reader.loopCount());
    return sum;
}

} // namespace quaven::fuzz
