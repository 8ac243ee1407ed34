#pragma once

#include <cstddef>
#include <cstdint>

namespace kelp::dsound {

// The leading 16 bytes of a wave file's "fmt " chunk: the PCM data a reader delivers.
struct PcmFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// Decodes the 16-byte record at p (little-endian).
PcmFormat parsePcmFormat(const std::uint8_t* p);

// Highest sample rate a sound file may declare; higher rates are refused as malformed.
inline constexpr std::uint32_t kMaxSampleRate = 384000;

// Whether a PCM record is one the player can play: 1 or more channels, a rate of 1..384000,
// 8 or 16 bits and a block align of channels x bytes per sample.
bool isPlayablePcm(const PcmFormat& format);

// Sounds longer than this many frames (3 seconds at 44100 Hz) are streamed.
inline constexpr std::int64_t kStreamThresholdFrames = 132300;

// A source of PCM sample frames with a length, a position, loop points and a streaming hint.
// Every reader reports the format of the PCM data it delivers. A reader is used by one thread
// at a time.
class WaveReader {
public:
    virtual ~WaveReader() = default;

    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Reads up to count bytes; false only when the reader is not open. A short count means the
    // data ended.
    virtual bool read(void* destination, std::size_t count, std::size_t* bytesRead) = 0;
    virtual bool seek(std::int64_t frame) = 0;
    virtual std::int64_t tell() = 0;
    virtual bool atEnd() const = 0;
    virtual PcmFormat format() const = 0;
    // In frames.
    virtual std::int64_t length() const = 0;
    // Loop points in frames; no loop information: 0 and the length.
    virtual std::int64_t loopStart() const { return 0; }
    virtual std::int64_t loopEnd() const { return length(); }
    // 0 no loop, n > 0 jump back n more times, -1 loop forever.
    virtual std::int32_t loopCount() const { return 0; }
    virtual bool wantsStream() const { return length() > kStreamThresholdFrames; }
};

} // namespace kelp::dsound
