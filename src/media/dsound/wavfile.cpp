/*
 * Parses RIFF WAVE files and the 16-byte PCM format record, and reads uncompressed PCM from a byte
 * range of an open file. scanRiffWave requires "fmt " as the first chunk, then walks the later
 * chunks to "data" and reports the format body and the data range. PlainWavFileReader::open feeds
 * that result through parsePcmFormat into openOnFile, which other readers may also call with a
 * range they found themselves. The reader keeps its place as the bytes remaining in the range, and
 * tell derives its frame from that.
 */
#include "media/dsound/wavfile.h"

#include "platform/io/ioexception.h"

#include <algorithm>
#include <cstring>

namespace kelp::dsound {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Chunk ids are four printable ASCII bytes, 0x20 to 0x7E. The pad-byte check below relies on this.
bool plausibleChunkId(const std::uint8_t* id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

// Reads up to 8 bytes at offset; the number read.
std::size_t readAt(kelp::io::PosixFile& file, std::uint64_t offset, std::uint8_t* buffer,
                   std::size_t count) {
    // Each read is placed by an absolute offset, so callers need not track the file position.
    file.seek(static_cast<std::int64_t>(offset), 0);
    return file.read(buffer, count);
}

} // namespace

PcmFormat parsePcmFormat(const std::uint8_t* p) {
    PcmFormat f;
    f.formatTag = le16(p);
    f.channels = le16(p + 2);
    f.samplesPerSec = le32(p + 4);
    f.avgBytesPerSec = le32(p + 8);
    f.blockAlign = le16(p + 12);
    f.bitsPerSample = le16(p + 14);
    return f;
}

bool isPlayablePcm(const PcmFormat& f) {
    if (f.channels == 0 || f.samplesPerSec == 0 || f.samplesPerSec > kMaxSampleRate) {
        return false;
    }
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) {
        return false;
    }
    // The block align must match exactly: stereo 16-bit needs 4, mono 8-bit needs 1.
    return f.blockAlign == f.channels * (f.bitsPerSample / 8);
}

bool scanRiffWave(kelp::io::PosixFile& file, std::uint64_t minimumFormatBytes,
                  RiffWaveLayout& layout) {
    try {
        const std::uint64_t fileSize = static_cast<std::uint64_t>(file.size());
        std::uint8_t head[20];
        if (readAt(file, 0, head, 20) != 20) {
            return false;
        }
        if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0 ||
            std::memcmp(head + 12, "fmt ", 4) != 0) {
            return false;
        }
        // The RIFF size counts from byte 8. A size of 1000 in a 600-byte file gives 600, so the
        // walk stops at the real end.
        const std::uint64_t riffEnd =
            std::min<std::uint64_t>(std::uint64_t(le32(head + 4)) + 8, fileSize);
        const std::uint64_t formatSize = le32(head + 16);
        // The minimum comes from the caller (16 for plain PCM). The whole format chunk must fit
        // after the 20-byte head.
        if (formatSize < minimumFormatBytes || formatSize > kMaxFormatBytes ||
            20 + formatSize > fileSize) {
            return false;
        }
        layout.formatBody.assign(formatSize, 0);
        // The read continues from byte 20, where readAt left the file.
        if (formatSize > 0 && file.read(layout.formatBody.data(), formatSize) != formatSize) {
            return false;
        }

        std::uint64_t offset = 20 + formatSize;
        while (offset < riffEnd) {
            std::uint8_t chunk[8];
            if (readAt(file, offset, chunk, 8) != 8) {
                return false;
            }
            const std::uint64_t size = le32(chunk + 4);
            if (std::memcmp(chunk, "data", 4) == 0) {
                layout.dataStart = offset + 8;
                // A size running past the file is cut: data at 1000 claiming 5000 bytes in a
                // 3000-byte file gives 2000.
                layout.dataSize = std::min(size, fileSize - layout.dataStart);
                return true;
            }
            std::uint64_t next = offset + 8 + size;
            // With a chunk at 36 of size 7, next is 51. If byte 51 is not printable but bytes 52
            // to 55 are, the next id starts at 52.
            if ((size & 1) != 0 && next + 1 + 4 <= fileSize) {
                // Writers differ on the pad byte after an odd chunk: take the offset at which a
                // chunk id stands.
                std::uint8_t id[5];
                if (readAt(file, next, id, 5) == 5 && !plausibleChunkId(id) &&
                    plausibleChunkId(id + 1)) {
                    next += 1;
                }
            }
            if (next <= offset) {
                return false;
            }
            offset = next;
        }
        // Reaching the RIFF end without a "data" chunk fails.
        return false;
    } catch (const kelp::io::IOException&) {
        return false;
    }
}

PlainWavFileReader::~PlainWavFileReader() {
    close();
}

bool PlainWavFileReader::open(const std::string& path) {
    if (isOpen()) {
        return false;
    }
    kelp::io::PosixFile file;
    if (!file.open(path, kelp::io::PosixFile::kRead, 4)) {
        return false;
    }
    RiffWaveLayout layout;
    if (!scanRiffWave(file, 16, layout)) {
        return false;
    }
    PcmFormat format = parsePcmFormat(layout.formatBody.data());
    // Only format tag 1, uncompressed PCM, is opened here.
    if (format.formatTag != 1) {
        return false;
    }
    return openOnFile(std::move(file), format, layout.dataStart, layout.dataSize);
}

bool PlainWavFileReader::openOnFile(kelp::io::PosixFile file, const PcmFormat& format,
                                    std::uint64_t dataStart, std::uint64_t dataSize) {
    // The file is seeked to the data start so that the first read begins there. The file is kept
    // only when every check passes.
    if (isOpen() || !file.isOpen() || !isPlayablePcm(format)) {
        return false;
    }
    try {
        file.seek(static_cast<std::int64_t>(dataStart), 0);
    } catch (const kelp::io::IOException&) {
        return false;
    }
    file_ = std::move(file);
    format_ = format;
    dataStart_ = dataStart;
    dataSize_ = dataSize;
    remaining_ = dataSize;
    return true;
}

void PlainWavFileReader::close() {
    file_.close();
    remaining_ = 0;
}

bool PlainWavFileReader::read(void* destination, std::size_t count, std::size_t* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!isOpen()) {
        return false;
    }
    // Bounding by remaining_ keeps reads inside the data range even when the file goes on past it.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, count));
    std::size_t got = 0;
    try {
        while (got < want) {
            // A read may return less than asked, so it loops until a read returns 0.
            std::size_t n = file_.read(static_cast<std::uint8_t*>(destination) + got, want - got);
            if (n == 0) {
                break;
            }
            got += n;
        }
    } catch (const kelp::io::IOException&) {
    }
    remaining_ -= got;
    // After this, tell reports the full length, although fewer bytes were delivered.
    if (got < want) {
        // The file ended before its data chunk did.
        remaining_ = 0;
    }
    if (bytesRead != nullptr) {
        *bytesRead = got;
    }
    return true;
}

bool PlainWavFileReader::seek(std::int64_t frame) {
    if (!isOpen() || frame < 0) {
        return false;
    }
    // With 4-byte frames, frame 1000 is byte 4000. A seek to exactly the end of the data is
    // allowed.
    std::uint64_t byte = static_cast<std::uint64_t>(frame) * format_.blockAlign;
    if (byte > dataSize_) {
        return false;
    }
    try {
        file_.seek(static_cast<std::int64_t>(dataStart_ + byte), 0);
    } catch (const kelp::io::IOException&) {
        return false;
    }
    // Resetting remaining_ also undoes a short-file end recorded by read.
    remaining_ = dataSize_ - byte;
    return true;
}

std::int64_t PlainWavFileReader::tell() {
    // A block align of 0 means no format was ever accepted, since isPlayablePcm refuses it.
    if (format_.blockAlign == 0) {
        return 0;
    }
    return static_cast<std::int64_t>((dataSize_ - remaining_) / format_.blockAlign);
}

std::int64_t PlainWavFileReader::length() const {
    if (format_.blockAlign == 0) {
        return 0;
    }
    // A trailing partial frame is not counted: 4002 bytes with a block align of 4 give 1000
    // frames.
    return static_cast<std::int64_t>(dataSize_ / format_.blockAlign);
}

} // namespace kelp::dsound
