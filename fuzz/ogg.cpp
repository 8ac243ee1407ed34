// Reads arbitrary bytes as an Ogg Vorbis stream over a byte range of a file: the input is a
// u32 range start and a u32 range size, then the file's bytes.
#include "media/dsound/oggfilereader.h"
#include "platform/io/posixfile.h"
#include "soundfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
        return 0;
    }
    auto le32 = [](const std::uint8_t* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    };
    const std::uint32_t start = le32(data);
    const std::uint32_t length = le32(data + 4);
    quaven::fuzz::ScratchInput input("ogg", data + 8, size - 8);
    kelp::io::PosixFile file;
    if (!file.open(input.path(), kelp::io::PosixFile::kRead, 4)) {
        return 0;
    }
    // The range is kept inside the file, as the archive reader keeps it.
    const std::uint64_t fileSize = size - 8;
    if (start > fileSize || std::uint64_t(start) + length > fileSize) {
        return 0;
    }
    kelp::dsound::OggFileReader reader;
    volatile unsigned sink = 0;
    if (reader.openOnRange(std::move(file), start, length)) {
        sink = sink + quaven::fuzz::drain(reader);
    }
    return 0;
}
