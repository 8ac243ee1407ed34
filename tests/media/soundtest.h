#pragma once

#include "fixtures/soundwriters.h"
#include "media/dsound/wavereader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quaven::test {

// Everything a reader delivers, read in pieces of the given size.
inline std::string readAll(kelp::dsound::WaveReader& reader, std::size_t piece = 1000) {
    std::string out;
    std::vector<char> buffer(piece);
    for (;;) {
        std::size_t got = 0;
        if (!reader.read(buffer.data(), piece, &got) || got == 0) {
            break;
        }
        out.append(buffer.data(), got);
        if (out.size() > (64u << 20)) {
            break;
        }
    }
    return out;
}

// 16-bit samples of PCM bytes.
inline fixtures::Samples toSamples(const std::string& bytes) {
    fixtures::Samples out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

} // namespace quaven::test
