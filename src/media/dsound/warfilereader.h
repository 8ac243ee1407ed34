#pragma once

#include "media/dsound/wavereader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::dsound {

// One index entry of a "war " sound archive.
struct WarEntry {
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::int32_t loopCount = 0;
    std::uint8_t kind = 0;  // 0 PCM, 1 compressed wave data, 2 Ogg Vorbis
    std::uint8_t flags = 0; // bit 0: stream this entry
};

// One entry of a "war " sound archive:
//   header: "war ", u32 index base, u32 entry count, u32 entry stride (at least 24);
//   entry i at 8 + index base + i x stride: u32 data offset, u32 data size, u32 loop start,
//   u32 loop end, i32 loop count, u8 kind, u8 flags, 2 bytes unused;
//   kinds 0 and 1: at the data offset u32 format size F, u32 sample data size D, the F-byte
//   format block and the D bytes of samples; kind 2: data size bytes of one Ogg Vorbis stream.
// The entry carries the loop points, the loop count and the streaming flag; the data is read
// by the plain, compressed or Ogg reader. Every offset is checked against the file.
class WarFileReader : public WaveReader {
public:
    WarFileReader();
    ~WarFileReader() override;

    bool open(const std::string& path, std::int32_t index);
    const WarEntry& entry() const { return entry_; }

    void close() override;
    bool isOpen() const override;
    bool read(void* destination, std::size_t count, std::size_t* bytesRead) override;
    bool seek(std::int64_t frame) override;
    std::int64_t tell() override;
    bool atEnd() const override;
    PcmFormat format() const override;
    std::int64_t length() const override;
    std::int64_t loopStart() const override;
    std::int64_t loopEnd() const override;
    std::int32_t loopCount() const override;
    bool wantsStream() const override;

private:
    std::unique_ptr<WaveReader> inner_;
    WarEntry entry_;
};

} // namespace kelp::dsound
