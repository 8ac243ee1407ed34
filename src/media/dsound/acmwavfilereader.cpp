/*
 * Decodes compressed RIFF wave data to interleaved 16-bit PCM with libavcodec. open scans the RIFF
 * layout and hands the file to openOnFile, which checks the format block, opens a decoder and
 * decodes until the first frame fixes the output rate and channels. After that, read pulls data
 * through fillSource, which tops up the source buffer from the data chunk, and convert, which
 * feeds blocks to the decoder and appends converted samples to the destination buffer. seek
 * reopens the decoder at a block boundary. The counters remaining_, sourceHeld_, readOffset_ and
 * drained_ tie these steps together.
 */
#include "media/dsound/acmwavfilereader.h"

#include "media/dsound/wavfile.h"
#include "platform/io/ioexception.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace kelp::dsound {

namespace {

// Bytes of a WAVEFORMATEX before its extra data.
constexpr std::size_t kFormatExBytes = 18;

// Reads one sample of one channel from a planar or packed frame and scales it to signed 16 bits.
// Planar formats keep each channel in its own plane; packed ones interleave channels, so for
// stereo, index 3 of the right channel is element 7. Unhandled formats give 0.
std::int16_t toS16(const AVFrame& frame, AVSampleFormat fmt, int channel, int index, int channels) {
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    const int plane = planar ? channel : 0;
    const int at = planar ? index : index * channels + channel;
    const std::uint8_t* base = frame.extended_data[plane];
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit samples centre on 128: 255 becomes 127 << 8 = 32512, and 0 becomes
        // -32768.
        return static_cast<std::int16_t>((int(base[at]) - 128) << 8);
    case AV_SAMPLE_FMT_S16: {
        std::int16_t v;
        std::memcpy(&v, base + at * 2, 2);
        return v;
    }
    case AV_SAMPLE_FMT_S32: {
        std::int32_t v;
        std::memcpy(&v, base + at * 4, 4);
        // Keeps the top 16 bits of the 32-bit sample.
        return static_cast<std::int16_t>(v >> 16);
    }
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: {
        double v;
        if (av_get_packed_sample_fmt(fmt) == AV_SAMPLE_FMT_FLT) {
            float f;
            std::memcpy(&f, base + at * 4, 4);
            v = f;
        } else {
            std::memcpy(&v, base + at * 8, 8);
        }
        // NaN is the only value unequal to itself, and it becomes silence.
        if (!(v == v)) {
            return 0;
        }
        // Full scale ±1.0 maps to ±32768, clamped to the int16 range, so 1.0 gives 32767.
        v = std::clamp(v * 32768.0, -32768.0, 32767.0);
        return static_cast<std::int16_t>(std::lrint(v));
    }
    default:
        return 0;
    }
}

} // namespace

// Owns the libavcodec objects of one decoding run. The destructor frees them, closing the parser
// only if one was made, so a partly built Codec left by a failed openDecoder is freed as well.
struct AcmWavFileReader::Codec {
    AVCodecContext* context = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Codec() {
        if (parser != nullptr) {
            av_parser_close(parser);
        }
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

// openOnFile refuses any format tag for which this returns null.
const char* AcmWavFileReader::decoderName(std::uint16_t formatTag) {
    switch (formatTag) {
    case 0x0002:
        return "adpcm_ms";
    case 0x0011:
        return "adpcm_ima_wav";
    case 0x0055:
        return "mp3";
    case 0x0050:
        return "mp2";
    case 0x0031:
        return "gsm_ms";
    case 0x0006:
        return "pcm_alaw";
    case 0x0007:
        return "pcm_mulaw";
    default:
        return nullptr;
    }
}

AcmWavFileReader::AcmWavFileReader() = default;

AcmWavFileReader::~AcmWavFileReader() {
    close();
}

// Fails if a file is already open, the path cannot be opened or the RIFF scan fails. Otherwise the
// format body and the data chunk bounds go to openOnFile.
bool AcmWavFileReader::open(const std::string& path) {
    if (isOpen()) {
        return false;
    }
    kelp::io::PosixFile file;
    if (!file.open(path, kelp::io::PosixFile::kRead, 4)) {
        return false;
    }
    RiffWaveLayout layout;
    if (!scanRiffWave(file, 1, layout)) {
        return false;
    }
    return openOnFile(std::move(file), std::move(layout.formatBody), layout.dataStart,
                      layout.dataSize);
}

bool AcmWavFileReader::openOnFile(kelp::io::PosixFile file, std::vector<std::uint8_t> sourceFormat,
                                  std::uint64_t dataStart, std::uint64_t dataSize) {
    // Fewer than 16 format bytes are refused before parsePcmFormat reads them.
    if (isOpen() || !file.isOpen() || sourceFormat.size() < 16) {
        return false;
    }
    // Zero block alignment, byte rate or sample rate would later divide by zero in buffer sizing,
    // length or seek. A tag with no decoder cannot be played.
    PcmFormat source = parsePcmFormat(sourceFormat.data());
    if (source.channels == 0 || source.samplesPerSec == 0 ||
        source.samplesPerSec > kMaxSampleRate || source.avgBytesPerSec == 0 ||
        source.blockAlign == 0 || decoderName(source.formatTag) == nullptr) {
        return false;
    }
    sourceFormatBytes_ = std::move(sourceFormat);
    source_ = source;
    dataStart_ = dataStart;
    dataSize_ = dataSize;
    // openDecoder reads source_ and sourceFormatBytes_, so both are set first.
    if (!openDecoder()) {
        codec_.reset();
        return false;
    }
    try {
        // The reader stays closed if this seek fails, because file_ has not taken the file yet;
        // the new decoder is dropped.
        file.seek(static_cast<std::int64_t>(dataStart), 0);
    } catch (const kelp::io::IOException&) {
        codec_.reset();
        return false;
    }
    file_ = std::move(file);
    // A little more than 16 KiB of whole source blocks.
    sourceBuffer_.assign(std::size_t(source_.blockAlign) * (16383 / source_.blockAlign + 1), 0);
    sourceHeld_ = 0;
    destinationBuffer_.clear();
    readOffset_ = 0;
    remaining_ = dataSize;
    position_ = 0;
    atEnd_ = false;
    drained_ = false;
    // Until a frame says otherwise, the header's rate and the decoder's channels.
    setDestination(source_.samplesPerSec, codec_->context->ch_layout.nb_channels);
    formatKnown_ = false;
    // Decode up to the first frame: its rate and channels are those of every sample read.
    while (!formatKnown_ && !drained_) {
        const std::size_t held = sourceHeld_;
        const std::uint64_t remaining = remaining_;
        fillSource();
        convert();
        if (sourceHeld_ == held && remaining_ == remaining) {
            break;
        }
    }
    // This is an estimate from the header's byte rate. E.g. 1000000 data bytes at 16000 bytes per
    // second, decoded to 44100 Hz, give 1000000 x 44100 / 16000 = 2756250 frames.
    length_ = dataSize * destination_.samplesPerSec / source_.avgBytesPerSec;
    return true;
}

bool AcmWavFileReader::openDecoder() {
    // Builds a new Codec from source_ and sourceFormatBytes_ and stores it in codec_ only on
    // success. On any failure the local unique_ptr frees what was allocated and codec_ is left
    // untouched.
    const AVCodec* decoder = avcodec_find_decoder_by_name(decoderName(source_.formatTag));
    if (decoder == nullptr) {
        return false;
    }
    auto codec = std::make_unique<Codec>();
    codec->context = avcodec_alloc_context3(decoder);
    codec->packet = av_packet_alloc();
    codec->frame = av_frame_alloc();
    if (codec->context == nullptr || codec->packet == nullptr || codec->frame == nullptr) {
        return false;
    }
    AVCodecContext* c = codec->context;
    c->sample_rate = static_cast<int>(source_.samplesPerSec);
    av_channel_layout_default(&c->ch_layout, source_.channels);
    c->block_align = source_.blockAlign;
    // The header gives bytes per second; the context takes bits per second.
    c->bit_rate = std::int64_t(source_.avgBytesPerSec) * 8;
    c->bits_per_coded_sample = source_.bitsPerSample;
    // The extra bytes after the 18-byte format header (samples per block, coefficients...).
    if (sourceFormatBytes_.size() > kFormatExBytes) {
        std::size_t extra = sourceFormatBytes_.size() - kFormatExBytes;
        // libavcodec needs the zeroed padding after extradata, and av_mallocz provides it.
        c->extradata = static_cast<std::uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (c->extradata == nullptr) {
            return false;
        }
        std::memcpy(c->extradata, sourceFormatBytes_.data() + kFormatExBytes, extra);
        c->extradata_size = static_cast<int>(extra);
    }
    if (avcodec_open2(c, decoder, nullptr) < 0) {
        return false;
    }
    // Only mono and stereo output is accepted.
    if (c->ch_layout.nb_channels < 1 || c->ch_layout.nb_channels > 2) {
        return false;
    }
    // MPEG data is cut into frames by a parser rather than by blockAlign.
    if (source_.formatTag == 0x0055 || source_.formatTag == 0x0050) {
        codec->parser = av_parser_init(decoder->id);
        if (codec->parser == nullptr) {
            return false;
        }
    }
    codec_ = std::move(codec);
    return true;
}

// E.g. 22050 Hz stereo gives blockAlign 4 and 88200 bytes per second.
void AcmWavFileReader::setDestination(std::uint32_t rate, int channels) {
    destination_ = PcmFormat{};
    destination_.formatTag = 1;
    destination_.channels = static_cast<std::uint16_t>(channels);
    destination_.samplesPerSec = rate;
    destination_.bitsPerSample = 16;
    destination_.blockAlign = static_cast<std::uint16_t>(destination_.channels * 2);
    destination_.avgBytesPerSec = destination_.samplesPerSec * destination_.blockAlign;
}

// Empties the decoder and buffers. The format, length and position fields keep their values until
// the next open.
void AcmWavFileReader::close() {
    file_.close();
    codec_.reset();
    sourceBuffer_.clear();
    destinationBuffer_.clear();
    sourceHeld_ = 0;
    readOffset_ = 0;
}

// Appends as much of the data chunk as fits after the held bytes, never past remaining_. E.g. with
// a 16384-byte buffer, 4096 bytes held and 1000 bytes left in the chunk, it asks for 1000. A read
// error counts as an early end of file.
void AcmWavFileReader::fillSource() {
    std::size_t space = sourceBuffer_.size() - sourceHeld_;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(space, remaining_));
    std::size_t got = 0;
    try {
        while (got < want) {
            std::size_t n = file_.read(sourceBuffer_.data() + sourceHeld_ + got, want - got);
            if (n == 0) {
                break;
            }
            got += n;
        }
    } catch (const kelp::io::IOException&) {
    }
    sourceHeld_ += got;
    remaining_ -= got;
    if (got < want) {
        // The file ended inside the data chunk.
        remaining_ = 0;
    }
}

// Sends usable bytes of sourceBuffer_ to the decoder, moves the unused rest to the front, and on
// the final call flushes the parser and decoder. collect appends every decoded frame to
// destinationBuffer_.
void AcmWavFileReader::convert() {
    if (!codec_) {
        return;
    }
    AVCodecContext* c = codec_->context;
    AVPacket* packet = codec_->packet;
    AVFrame* frame = codec_->frame;
    const bool last = remaining_ == 0;
    const std::size_t block = source_.blockAlign;
    // Whole blocks; with the data exhausted, the last partial block as well.
    std::size_t usable = last ? sourceHeld_ : sourceHeld_ / block * block;

    // Drains every frame the decoder has ready. The first valid frame fixes destination_; later
    // frames with a different channel count are dropped, so the output stays in one interleaved
    // format.
    auto collect = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            const int channels = frame->ch_layout.nb_channels;
            const auto fmt = static_cast<AVSampleFormat>(frame->format);
            if (!formatKnown_ && frame->nb_samples > 0 && channels >= 1 && channels <= 2 &&
                frame->sample_rate > 0 &&
                static_cast<std::uint32_t>(frame->sample_rate) <= kMaxSampleRate) {
                setDestination(static_cast<std::uint32_t>(frame->sample_rate), channels);
                formatKnown_ = true;
            }
            if (channels == destination_.channels && frame->nb_samples > 0) {
                std::size_t at = destinationBuffer_.size();
                // Two bytes per sample per channel, e.g. 1152 stereo samples append 4608 bytes.
                destinationBuffer_.resize(at + std::size_t(frame->nb_samples) * channels * 2);
                std::uint8_t* out = destinationBuffer_.data() + at;
                for (int i = 0; i < frame->nb_samples; ++i) {
                    for (int ch = 0; ch < channels; ++ch) {
                        std::int16_t v = toS16(*frame, fmt, ch, i, channels);
                        std::memcpy(out, &v, 2);
                        out += 2;
                    }
                }
            }
            av_frame_unref(frame);
        }
    };
    auto send = [&](const std::uint8_t* data, std::size_t size) {
        // If no packet can be allocated, these bytes are skipped.
        if (av_new_packet(packet, static_cast<int>(size)) < 0) {
            return;
        }
        std::memcpy(packet->data, data, size);
        // A rejected packet (a broken block) is dropped; decoding goes on with the next one.
        avcodec_send_packet(c, packet);
        av_packet_unref(packet);
        collect();
    };

    std::size_t used = 0;
    if (codec_->parser != nullptr) {
        while (used < usable) {
            std::uint8_t* out = nullptr;
            int outSize = 0;
            // The parser returns how many input bytes it took and, once a frame is complete, hands
            // that frame back in out.
            int n = av_parser_parse2(codec_->parser, c, &out, &outSize, sourceBuffer_.data() + used,
                                     static_cast<int>(usable - used), AV_NOPTS_VALUE,
                                     AV_NOPTS_VALUE, 0);
            // A parser error discards the rest of the usable bytes.
            if (n < 0) {
                used = usable;
                break;
            }
            used += static_cast<std::size_t>(n);
            if (outSize > 0) {
                send(out, static_cast<std::size_t>(outSize));
            }
            // Nothing was taken and nothing was produced, so the rest waits for more data.
            if (n == 0 && outSize == 0) {
                break;
            }
        }
    } else {
        // A-law and mu-law blocks are a frame each: feed them in larger packets.
        const std::size_t step =
            block <= 4 ? std::max<std::size_t>(block, 4096 / block * block) : block;
        while (used < usable) {
            std::size_t n = std::min(step, usable - used);
            send(sourceBuffer_.data() + used, n);
            used += n;
        }
    }
    // Moving the leftover bytes to the front lets fillSource append after them.
    std::memmove(sourceBuffer_.data(), sourceBuffer_.data() + used, sourceHeld_ - used);
    sourceHeld_ -= used;

    // Runs once, after the last byte is consumed. The parser gives up any frame it still buffers,
    // and a null packet makes the decoder emit what it holds. drained_ then stops further refills.
    if (last && sourceHeld_ == 0 && !drained_) {
        drained_ = true;
        if (codec_->parser != nullptr) {
            std::uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(codec_->parser, c, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE,
                             AV_NOPTS_VALUE, 0);
            if (outSize > 0) {
                send(out, static_cast<std::size_t>(outSize));
            }
        }
        avcodec_send_packet(c, nullptr);
        collect();
    }
}

// Copies decoded PCM out of destinationBuffer_, refilling it whenever it runs out, until count
// bytes are copied or the decoder is drained. Returns false only when the reader is closed; fewer
// bytes than asked means the end was reached.
bool AcmWavFileReader::read(void* destination, std::size_t count, std::size_t* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!isOpen()) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    while (done < count) {
        if (readOffset_ >= destinationBuffer_.size()) {
            destinationBuffer_.clear();
            readOffset_ = 0;
            while (destinationBuffer_.empty() && !drained_) {
                const std::size_t held = sourceHeld_;
                const std::uint64_t remaining = remaining_;
                fillSource();
                convert();
                if (destinationBuffer_.empty() && sourceHeld_ == held && remaining_ == remaining) {
                    // The decoder takes nothing more: treat the data as ended.
                    drained_ = true;
                }
            }
            if (destinationBuffer_.empty()) {
                break;
            }
        }
        std::size_t n = std::min(count - done, destinationBuffer_.size() - readOffset_);
        std::memcpy(out + done, destinationBuffer_.data() + readOffset_, n);
        readOffset_ += n;
        done += n;
    }
    position_ += done;
    // atEnd_ is also set when a full read took the last byte of fully drained data.
    if (done < count || (remaining_ == 0 && sourceHeld_ == 0 &&
                         readOffset_ >= destinationBuffer_.size() && drained_)) {
        atEnd_ = true;
    }
    if (bytesRead != nullptr) {
        *bytesRead = done;
    }
    return true;
}

// frame is counted in output frames. E.g. frame 44100, with 16000 source bytes per second and a
// 44100 Hz output, gives byte 16000, rounded down to a multiple of blockAlign 2048, which is
// 14336. The new decoder starts there with no earlier state.
bool AcmWavFileReader::seek(std::int64_t frame) {
    if (!isOpen() || frame < 0 || static_cast<std::uint64_t>(frame) > length_) {
        return false;
    }
    std::uint64_t byte =
        static_cast<std::uint64_t>(frame) * source_.avgBytesPerSec / destination_.samplesPerSec;
    byte = byte / source_.blockAlign * source_.blockAlign;
    byte = std::min(byte, dataSize_);
    // The old decoder is kept until the new one opens and the file seeks, and either failure puts
    // it back.
    std::unique_ptr<Codec> previous = std::move(codec_);
    if (!openDecoder()) {
        codec_ = std::move(previous);
        return false;
    }
    try {
        file_.seek(static_cast<std::int64_t>(dataStart_ + byte), 0);
    } catch (const kelp::io::IOException&) {
        codec_ = std::move(previous);
        return false;
    }
    remaining_ = dataSize_ - byte;
    // Decoding resumes at the earlier block, so the first samples read lie a little before the
    // frame that tell reports.
    position_ = static_cast<std::uint64_t>(frame) * destination_.blockAlign;
    atEnd_ = false;
    drained_ = false;
    sourceHeld_ = 0;
    readOffset_ = 0;
    destinationBuffer_.clear();
    return true;
}

// Converts bytes read to frames, and gives 0 while no output format is set.
std::int64_t AcmWavFileReader::tell() {
    if (destination_.blockAlign == 0) {
        return 0;
    }
    return static_cast<std::int64_t>(position_ / destination_.blockAlign);
}

} // namespace kelp::dsound
