/*
 * Decodes Ogg Vorbis into 16-bit PCM by giving libvorbisfile four callbacks that work on a
 * DataSource: a file plus a byte range, with position counted from the range start. open measures
 * a whole file and passes it to openOnRange, which seeks to the range start, moves the file into
 * source_ and calls openOnSource. Only openOnSource makes the Decoder, and only for a seekable
 * stream of 1 or 2 channels, a rate up to kMaxSampleRate and a known length. read, seek and tell
 * need decoder_ to be set; close clears the decoder and then closes the file.
 */
#include "media/dsound/oggfilereader.h"

#include "platform/text/log.h"
#include "platform/io/ioexception.h"

#include <cstdio>
#include <vorbis/vorbisfile.h>

namespace kelp::dsound {

namespace {

using Source = OggFileReader::DataSource;

// Returns whole items read, never more than the range has left: with 100 bytes left and a request
// of 4096 items of size 1, it reads at most 100. An IOException gives 0, the same result as
// reaching the range end.
std::size_t readCallback(void* buffer, std::size_t size, std::size_t count, void* data) {
    auto* source = static_cast<Source*>(data);
    if (!source->file.isOpen() || size == 0) {
        return 0;
    }
    // The product is taken in 64 bits so that a large size times count cannot wrap before it is
    // cut down to what is left.
    std::uint64_t want = std::uint64_t(size) * count;
    const std::int64_t left = source->rangeSize - source->position;
    if (left <= 0) {
        return 0;
    }
    if (want > static_cast<std::uint64_t>(left)) {
        want = static_cast<std::uint64_t>(left);
    }
    std::size_t got = 0;
    try {
        got = source->file.read(buffer, static_cast<std::size_t>(want));
    } catch (const kelp::io::IOException&) {
        return 0;
    }
    source->position += static_cast<std::int64_t>(got);
    // vorbisfile counts whole items; our items are single bytes.
    return size == 1 ? got : got / size;
}

int seekCallback(void* data, ogg_int64_t offset, int origin) {
    auto* source = static_cast<Source*>(data);
    if (!source->file.isOpen()) {
        return -1;
    }
    // base becomes an absolute file offset: the range start, plus the position for SEEK_CUR or the
    // range size for SEEK_END. With a range at 1000 of 500 bytes, SEEK_END with offset -10 gives
    // 1490, stored as position 490.
    std::int64_t base = source->rangeStart;
    if (origin == SEEK_CUR) {
        base += source->position;
    } else if (origin == SEEK_END) {
        base += source->rangeSize;
    } else if (origin != SEEK_SET) {
        return -1;
    }
    // Offsets far outside the range are refused before they could overflow.
    if (offset < -source->rangeStart - source->rangeSize || offset > source->rangeSize * 2 + 1) {
        return -1;
    }
    const std::int64_t target = base + offset;
    // The range end itself is allowed, so a seek to SEEK_END with offset 0 succeeds and the next
    // read returns 0.
    if (target < source->rangeStart || target > source->rangeStart + source->rangeSize) {
        return -1;
    }
    try {
        source->file.seek(target, 0);
    } catch (const kelp::io::IOException&) {
        return -1;
    }
    // Positions are kept relative to the range, matching what tellCallback reports and what a
    // SEEK_SET offset means.
    source->position = target - source->rangeStart;
    return 0;
}

int closeCallback(void* data) {
    auto* source = static_cast<Source*>(data);
    // With the file closed and the range emptied, any later readCallback or seekCallback fails at
    // its isOpen check.
    source->file.close();
    source->rangeStart = 0;
    source->rangeSize = 0;
    source->position = 0;
    return 0;
}

// Reports the range-relative position, which is the same offset a later SEEK_SET seek expects.
long tellCallback(void* data) {
    return static_cast<long>(static_cast<Source*>(data)->position);
}

} // namespace

struct OggFileReader::Decoder {
    OggVorbis_File file{};
};

OggFileReader::OggFileReader() = default;

OggFileReader::~OggFileReader() {
    close();
}

bool OggFileReader::isOpen() const {
    return decoder_ != nullptr;
}

bool OggFileReader::open(const std::string& path) {
    if (isOpen()) {
        return false;
    }
    kelp::io::PosixFile file;
    std::int64_t size = 0;
    // When size() throws, the file is closed here, so the single isOpen check below covers both
    // failures.
    if (file.open(path, kelp::io::PosixFile::kRead, 4)) {
        try {
            size = file.size();
        } catch (const kelp::io::IOException&) {
            file.close();
        }
    }
    if (!file.isOpen()) {
        kelp::core::log(3, "cannot open .ogg file.");
        return false;
    }
    return openOnRange(std::move(file), 0, size);
}

bool OggFileReader::openOnRange(kelp::io::PosixFile file, std::int64_t start, std::int64_t size) {
    // A reader opens only once; close must come first.
    if (isOpen() || !file.isOpen() || start < 0 || size < 0) {
        return false;
    }
    try {
        file.seek(start, 0);
    } catch (const kelp::io::IOException&) {
        return false;
    }
    source_.file = std::move(file);
    source_.rangeStart = start;
    source_.rangeSize = size;
    source_.position = 0;
    return openOnSource();
}

bool OggFileReader::openOnSource() {
    auto decoder = std::make_unique<Decoder>();
    const ov_callbacks callbacks{readCallback, seekCallback, closeCallback, tellCallback};
    if (ov_open_callbacks(&source_, &decoder->file, nullptr, 0, callbacks) < 0) {
        // On failure the source is closed here directly, so the moved-in file is not left open
        // without a decoder.
        closeCallback(&source_);
        kelp::core::log(3, "ov_open_callbacks failed.");
        return false;
    }
    // seek and length depend on a seekable stream; ov_clear also releases the source through
    // closeCallback.
    if (ov_seekable(&decoder->file) == 0) {
        ov_clear(&decoder->file);
        return false;
    }
    vorbis_info* info = ov_info(&decoder->file, -1);
    const ogg_int64_t total = ov_pcm_total(&decoder->file, -1);
    // The mixer plays one or two channels; a stream without a length cannot be placed.
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate < 1 ||
        info->rate > static_cast<long>(kMaxSampleRate) || total < 0) {
        ov_clear(&decoder->file);
        return false;
    }
    const auto channels = static_cast<std::uint16_t>(info->channels);
    const auto rate = static_cast<std::uint32_t>(info->rate);
    // 16-bit output frames: stereo at 44100 Hz gives 176400 bytes per second and 4-byte frames.
    format_ = PcmFormat{
        1, channels, rate, rate * channels * 2u, static_cast<std::uint16_t>(channels * 2), 16};
    // Length is in frames, the per-channel sample count vorbisfile reports.
    length_ = total;
    atEnd_ = false;
    decoder_ = std::move(decoder);
    return true;
}

void OggFileReader::close() {
    if (decoder_) {
        ov_clear(&decoder_->file);
        decoder_.reset();
    }
    source_.file.close();
}

bool OggFileReader::read(void* destination, std::size_t count, std::size_t* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!decoder_) {
        return false;
    }
    auto* out = static_cast<char*>(destination);
    std::size_t done = 0;
    while (done < count) {
        // Each request is capped at 1 MiB so it fits ov_read's int length; ov_read often returns
        // less, hence the loop.
        const int want = static_cast<int>(std::min<std::size_t>(count - done, 1 << 20));
        // Arguments 0, 2, 1 ask for little-endian, 2-byte, signed samples.
        long n = ov_read(&decoder_->file, out + done, want, 0, 2, 1, nullptr);
        // Zero (end of stream) and a negative error code both end the read and mark the end; the
        // call still succeeds with the bytes read so far.
        if (n < 1) {
            atEnd_ = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (bytesRead != nullptr) {
        *bytesRead = done;
    }
    return true;
}

bool OggFileReader::seek(std::int64_t frame) {
    if (!decoder_ || ov_pcm_seek(&decoder_->file, frame) != 0) {
        return false;
    }
    // A successful seek clears the end mark so reads resume.
    atEnd_ = false;
    return true;
}

std::int64_t OggFileReader::tell() {
    if (!decoder_) {
        return 0;
    }
    return ov_pcm_tell(&decoder_->file);
}

} // namespace kelp::dsound
