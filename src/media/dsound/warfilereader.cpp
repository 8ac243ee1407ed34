/*
 * Opens one entry of a "war " sound archive and hands its data to the plain, compressed or Ogg
 * reader that the entry's kind names, while keeping the entry's loop points, loop count and
 * streaming flag for itself. open checks the header, the entry and the data range, then moves the
 * open file into the chosen inner reader. Every WaveReader call after that is forwarded to the
 * inner reader, with empty answers when there is none. Loop points are clamped to the inner
 * reader's length in frames once it is open.
 */
#include "media/dsound/warfilereader.h"

#include "media/dsound/acmwavfilereader.h"
#include "media/dsound/oggfilereader.h"
#include "media/dsound/wavfile.h"
#include "platform/io/ioexception.h"
#include "platform/io/posixfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kelp::dsound {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

constexpr std::uint32_t kEntryBytes = 24;

} // namespace

WarFileReader::WarFileReader() = default;

WarFileReader::~WarFileReader() {
    close();
}

// Fails on an open reader, a negative index, a bad magic, an index past the count, any offset or
// size beyond the file, an unknown kind or a read error; the reader then stays without an inner
// reader.
bool WarFileReader::open(const std::string& path, std::int32_t index) {
    if (isOpen() || index < 0) {
        return false;
    }
    kelp::io::PosixFile file;
    if (!file.open(path, kelp::io::PosixFile::kRead, 4)) {
        return false;
    }
    WarEntry entry;
    std::vector<std::uint8_t> formatBlock;
    std::uint64_t dataStart = 0;
    std::uint64_t dataBytes = 0;
    try {
        const auto fileSize = static_cast<std::uint64_t>(file.size());
        std::uint8_t header[16];
        file.readExact(header, 16);
        if (std::memcmp(header, "war ", 4) != 0) {
            return false;
        }
        const std::uint64_t base = le32(header + 4);
        const std::uint64_t count = le32(header + 8);
        const std::uint64_t stride = le32(header + 12);
        if (static_cast<std::uint64_t>(index) >= count || stride < kEntryBytes) {
            return false;
        }
        // Entries are counted from byte 8 and computed in 64 bits. With base 16, stride 32 and
        // index 3 the entry sits at 8 + 16 + 96 = 120 and must end by 144 within the file.
        const std::uint64_t at = 8 + base + std::uint64_t(index) * stride;
        if (at + kEntryBytes > fileSize) {
            return false;
        }
        std::uint8_t raw[kEntryBytes];
        file.seek(static_cast<std::int64_t>(at), 0);
        file.readExact(raw, kEntryBytes);
        entry.dataOffset = le32(raw);
        entry.dataSize = le32(raw + 4);
        entry.loopStart = le32(raw + 8);
        entry.loopEnd = le32(raw + 12);
        // The stored bits are read as signed, so 0xFFFFFFFF gives -1 (loop forever).
        entry.loopCount = static_cast<std::int32_t>(le32(raw + 16));
        entry.kind = raw[20];
        entry.flags = raw[21];
        // Only the start is checked here; each kind checks its full range below.
        if (entry.dataOffset > fileSize) {
            return false;
        }
        file.seek(entry.dataOffset, 0);
        // For kinds 0 and 1 the entry's data size is not used. With offset 1000, F 18 and D 4000,
        // the samples run from 1026 to 5026, and that range must lie within the file.
        if (entry.kind == 0 || entry.kind == 1) {
            std::uint8_t sizes[8];
            file.readExact(sizes, 8);
            const std::uint64_t formatSize = le32(sizes);
            dataBytes = le32(sizes + 4);
            if (formatSize < 16 || formatSize > kMaxFormatBytes) {
                return false;
            }
            dataStart = std::uint64_t(entry.dataOffset) + 8 + formatSize;
            if (dataStart + dataBytes > fileSize) {
                return false;
            }
            formatBlock.assign(formatSize, 0);
            file.readExact(formatBlock.data(), formatSize);
        } else if (entry.kind == 2) {
            if (std::uint64_t(entry.dataOffset) + entry.dataSize > fileSize) {
                return false;
            }
        } else {
            return false;
        }
    } catch (const kelp::io::IOException&) {
        return false;
    }

    if (entry.kind == 0) {
        // The kind says the data is PCM, whatever the block's format tag.
        auto reader = std::make_unique<PlainWavFileReader>();
        PcmFormat format = parsePcmFormat(formatBlock.data());
        format.formatTag = 1;
        if (!reader->openOnFile(std::move(file), format, dataStart, dataBytes)) {
            return false;
        }
        inner_ = std::move(reader);
    } else if (entry.kind == 1) {
        auto reader = std::make_unique<AcmWavFileReader>();
        // The compressed reader takes the whole format block, including any bytes past the first
        // 16.
        if (!reader->openOnFile(std::move(file), std::move(formatBlock), dataStart, dataBytes)) {
            return false;
        }
        inner_ = std::move(reader);
    } else {
        auto reader = std::make_unique<OggFileReader>();
        if (!reader->openOnRange(std::move(file), entry.dataOffset, entry.dataSize)) {
            return false;
        }
        inner_ = std::move(reader);
    }
    // Loop points lie within the data: a start past it leaves nothing to loop, an end past it
    // is the data's end.
    const std::int64_t length = std::max<std::int64_t>(inner_->length(), 0);
    // With a length of 5000 frames, a stored end of 9000 becomes 5000 and a start of 6000 also
    // becomes 5000. The max with 0 keeps a negative length from wrapping in the cast.
    const auto bound = [length](std::uint32_t v) {
        return static_cast<std::uint32_t>(std::min<std::int64_t>(v, length));
    };
    entry.loopStart = bound(entry.loopStart);
    entry.loopEnd = bound(entry.loopEnd);
    entry_ = entry;
    return true;
}

void WarFileReader::close() {
    inner_.reset();
}

bool WarFileReader::isOpen() const {
    return inner_ && inner_->isOpen();
}

// With nothing open it reports zero bytes and false, as WaveReader requires of a closed reader.
bool WarFileReader::read(void* destination, std::size_t count, std::size_t* bytesRead) {
    if (!inner_) {
        if (bytesRead != nullptr) {
            *bytesRead = 0;
        }
        return false;
    }
    return inner_->read(destination, count, bytesRead);
}

bool WarFileReader::seek(std::int64_t frame) {
    return inner_ && inner_->seek(frame);
}

std::int64_t WarFileReader::tell() {
    return inner_ ? inner_->tell() : 0;
}

bool WarFileReader::atEnd() const {
    return inner_ ? inner_->atEnd() : true;
}

PcmFormat WarFileReader::format() const {
    return inner_ ? inner_->format() : PcmFormat{};
}

std::int64_t WarFileReader::length() const {
    return inner_ ? inner_->length() : 0;
}

std::int64_t WarFileReader::loopStart() const {
    return entry_.loopStart;
}

std::int64_t WarFileReader::loopEnd() const {
    // An end not past the start, including the 0 of an entry without loop points, means the whole
    // data: start 1000 with end 1000 loops to length().
    return entry_.loopEnd > entry_.loopStart ? std::int64_t(entry_.loopEnd) : length();
}

std::int32_t WarFileReader::loopCount() const {
    return entry_.loopCount;
}

// Bit 0 alone decides, replacing the length threshold of the WaveReader default.
bool WarFileReader::wantsStream() const {
    return (entry_.flags & 1) != 0;
}

} // namespace kelp::dsound
