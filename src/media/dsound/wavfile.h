#pragma once

#include "media/dsound/wavereader.h"
#include "platform/io/posixfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelp::dsound {

// Largest "fmt " chunk body (or archive format block) a reader takes in.
inline constexpr std::uint64_t kMaxFormatBytes = 64 * 1024;

// What the scan of a RIFF wave file found: the "fmt " body and where the "data" chunk lies.
struct RiffWaveLayout {
    std::vector<std::uint8_t> formatBody;
    std::uint64_t dataStart = 0;
    std::uint64_t dataSize = 0;
};

// Reads the RIFF header of an open file: "RIFF", size, "WAVE", a "fmt " chunk of at least
// minimumFormatBytes (and not more than kMaxFormatBytes) whose body is read, and the chunks after
// it up to the RIFF end until a "data" chunk. Offsets are 64-bit and bounded by the file; the
// walk stops when an offset stops advancing. A chunk of odd size is followed by its pad byte
// when no plausible chunk id stands right after the chunk. A data chunk that reaches past the
// end of the file is cut there. False on any failure.
bool scanRiffWave(kelp::io::PosixFile& file, std::uint64_t minimumFormatBytes,
                  RiffWaveLayout& layout);

// A RIFF wave file holding PCM data (format tag 1), or the PCM data of an archive entry.
class PlainWavFileReader : public WaveReader {
public:
    PlainWavFileReader() = default;
    ~PlainWavFileReader() override;

    // False for anything but a readable PCM wave file; a reader already open refuses.
    bool open(const std::string& path);
    // Takes over an open file whose PCM data of the given format lies at dataStart.
    bool openOnFile(kelp::io::PosixFile file, const PcmFormat& format, std::uint64_t dataStart,
                    std::uint64_t dataSize);

    void close() override;
    bool isOpen() const override { return file_.isOpen(); }
    bool read(void* destination, std::size_t count, std::size_t* bytesRead) override;
    bool seek(std::int64_t frame) override;
    std::int64_t tell() override;
    bool atEnd() const override { return isOpen() && remaining_ == 0; }
    PcmFormat format() const override { return format_; }
    std::int64_t length() const override;

private:
    kelp::io::PosixFile file_;
    std::uint64_t dataStart_ = 0;
    std::uint64_t dataSize_ = 0;
    std::uint64_t remaining_ = 0;
    PcmFormat format_;
};

} // namespace kelp::dsound
