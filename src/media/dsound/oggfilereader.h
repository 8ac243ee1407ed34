#pragma once

#include "media/dsound/wavereader.h"
#include "platform/io/posixfile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::dsound {

// Ogg Vorbis through libvorbisfile's callback interface, over a byte range of a file (a whole
// ".ogg" file, or one entry of a sound archive). Delivers 16-bit signed little-endian PCM of 1
// or 2 channels.
class OggFileReader : public WaveReader {
public:
    // The byte range the decoder sees; every read and seek stays inside it.
    struct DataSource {
        kelp::io::PosixFile file;
        std::int64_t rangeStart = 0;
        std::int64_t rangeSize = 0;
        std::int64_t position = 0;
    };

    OggFileReader();
    ~OggFileReader() override;

    // Logs "cannot open .ogg file." or "ov_open_callbacks failed." (level 3) when it fails.
    bool open(const std::string& path);
    // Takes over an open file and decodes the size bytes at start.
    bool openOnRange(kelp::io::PosixFile file, std::int64_t start, std::int64_t size);

    void close() override;
    bool isOpen() const override;
    bool read(void* destination, std::size_t count, std::size_t* bytesRead) override;
    bool seek(std::int64_t frame) override;
    std::int64_t tell() override;
    bool atEnd() const override { return atEnd_; }
    PcmFormat format() const override { return format_; }
    std::int64_t length() const override { return length_; }

private:
    struct Decoder;

    bool openOnSource();

    DataSource source_;
    std::unique_ptr<Decoder> decoder_;
    PcmFormat format_;
    std::int64_t length_ = 0;
    bool atEnd_ = false;
};

} // namespace kelp::dsound
