#pragma once

#include "media/dsound/wavereader.h"
#include "platform/io/posixfile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::dsound {

// A RIFF wave file holding compressed sample data, decoded to 16-bit PCM through libavcodec
// (or the compressed data of an archive entry). The format tag picks the decoder:
//   0x0002 MS ADPCM, 0x0011 IMA ADPCM, 0x0055 MPEG layer 3, 0x0050 MPEG layer 1/2,
//   0x0031 GSM 6.10, 0x0006 A-law, 0x0007 mu-law.
// The decoder is fed whole source blocks from a source buffer of a little more than 16 KiB;
// the last, partial block of the data goes through as well. The output's rate and channel count
// are the decoder's, found by decoding the first frames at open (the header's values are only
// what the file claims, and the first frames of an MPEG stream may differ from them). The length
// is the data size x that rate / average bytes per second of the compressed format; a seek
// lands on the compressed block at or before the frame while tell reports the frame asked for.
class AcmWavFileReader : public WaveReader {
public:
    AcmWavFileReader();
    ~AcmWavFileReader() override;

    bool open(const std::string& path);
    // Takes over an open file; sourceFormat is the whole format block of the compressed data.
    bool openOnFile(kelp::io::PosixFile file, std::vector<std::uint8_t> sourceFormat,
                    std::uint64_t dataStart, std::uint64_t dataSize);

    void close() override;
    bool isOpen() const override { return file_.isOpen(); }
    bool read(void* destination, std::size_t count, std::size_t* bytesRead) override;
    bool seek(std::int64_t frame) override;
    std::int64_t tell() override;
    bool atEnd() const override { return atEnd_; }
    PcmFormat format() const override { return destination_; }
    std::int64_t length() const override { return static_cast<std::int64_t>(length_); }

    // The decoder chosen for a format tag, by its libavcodec name; null for tags not handled.
    static const char* decoderName(std::uint16_t formatTag);

private:
    struct Codec;

    bool openDecoder();
    // Sets the output format to 16-bit PCM of the rate and channels.
    void setDestination(std::uint32_t rate, int channels);
    // Feeds held source blocks to the decoder and collects its output; the last partial block
    // too when no compressed byte remains in the file.
    void convert();
    void fillSource();

    kelp::io::PosixFile file_;
    std::uint64_t dataStart_ = 0;
    std::uint64_t dataSize_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
    bool atEnd_ = false;
    std::vector<std::uint8_t> sourceFormatBytes_;
    PcmFormat source_;
    PcmFormat destination_;
    std::vector<std::uint8_t> sourceBuffer_;
    std::size_t sourceHeld_ = 0;
    std::vector<std::uint8_t> destinationBuffer_;
    std::size_t readOffset_ = 0;
    bool drained_ = false;
    // The output format was taken from a decoded frame.
    bool formatKnown_ = false;
    std::unique_ptr<Codec> codec_;
};

} // namespace kelp::dsound
