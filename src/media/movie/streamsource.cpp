/*
 * Maps file-name extensions to demuxers and lets a demuxer read an InputStream through an AVIO
 * context. createStreamSourceFilter rewinds the stream, allocates the context's buffer and
 * registers readPacket and seekTo, with the filter itself as their opaque pointer. The demuxer
 * then drives both callbacks, which share position_, the byte offset that relative seeks resolve
 * against. The destructor releases the buffer and the context together.
 */
#include "media/movie/streamsource.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <cstring>
#include <limits>

namespace kelp::movie {

namespace {

struct ExtensionRow {
    const char* extension;
    const char* demuxer;
};

// Searched front to back by exact, case-sensitive comparison; the first matching row wins.
constexpr ExtensionRow kExtensions[] = {
    {"mpg", "mpeg"},      {"dat", "mpeg"}, {"mpa", "mp3"}, {"m1a", "mp3"}, {"mpv", "mpegvideo"},
    {"m1v", "mpegvideo"}, {"avi", "avi"},  {"mov", "mov"}, {"wav", "wav"},
};

// Bytes of the AVIO context's own buffer.
constexpr int kBufferBytes = 32768;

} // namespace

const char* demuxerNameForExtension(std::string_view extension) {
    for (const ExtensionRow& row : kExtensions) {
        if (extension == row.extension) {
            return row.demuxer;
        }
    }
    return nullptr;
}

const AVInputFormat* demuxerForExtension(std::string_view extension) {
    const char* name = demuxerNameForExtension(extension);
    // An extension in the table still yields null when the named demuxer is not available in the
    // linked FFmpeg.
    return name != nullptr ? av_find_input_format(name) : nullptr;
}

StreamSourceFilter::StreamSourceFilter(std::shared_ptr<InputStream> stream)
    : stream_(std::move(stream)) {}

StreamSourceFilter::~StreamSourceFilter() {
    if (context_ != nullptr) {
        // Freed through the context, not through the pointer first handed in, because AVIO may
        // have replaced the buffer it was given.
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
}

int StreamSourceFilter::readPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<StreamSourceFilter*>(opaque);
    // A request for no bytes returns 0 without touching the stream.
    if (size <= 0) {
        return 0;
    }
    std::uint32_t got = 0;
    if (!self->stream_->read(buffer, static_cast<std::uint32_t>(size), &got)) {
        return AVERROR(EIO);
    }
    // A successful read of zero bytes is the stream's end; AVERROR_EOF rather than 0 tells the
    // demuxer to stop reading.
    if (got == 0) {
        return AVERROR_EOF;
    }
    // Kept in step with the stream so that SEEK_CUR can be resolved without asking the stream for
    // its position.
    self->position_ += got;
    return static_cast<int>(got);
}

std::int64_t StreamSourceFilter::seekTo(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<StreamSourceFilter*>(opaque);
    std::uint64_t size = 0;
    // Every seek mode needs the size first, so a stream without a size fails even SEEK_SET.
    if (!self->stream_->getSize(&size)) {
        return AVERROR(EIO);
    }
    if (size > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return AVERROR(EINVAL);
    }
    // AVSEEK_FORCE is only a hint; stripping it leaves the plain mode for the comparisons below.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        return static_cast<std::int64_t>(size);
    }
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<std::int64_t>(self->position_);
    } else if (whence == SEEK_END) {
        base = static_cast<std::int64_t>(size);
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    // Rejects a sum that would overflow, such as base INT64_MAX - 10 with offset 20, and any
    // target before the start, such as SEEK_CUR at 5 with offset -6.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) ||
        base + offset < 0) {
        return AVERROR(EINVAL);
    }
    const std::int64_t target = base + offset;
    if (!self->stream_->seek(static_cast<std::uint64_t>(target))) {
        return AVERROR(EINVAL);
    }
    self->position_ = static_cast<std::uint64_t>(target);
    return target;
}

std::unique_ptr<StreamSourceFilter> createStreamSourceFilter(std::shared_ptr<InputStream> stream) {
    if (!stream) {
        return nullptr;
    }
    std::unique_ptr<StreamSourceFilter> source(new StreamSourceFilter(std::move(stream)));
    // Rewinds so that the stream's position matches position_, which starts at 0.
    if (!source->stream_->seek(0)) {
        return nullptr;
    }
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) {
        return nullptr;
    }
    // Read-only context: the write flag is 0 and there is no write callback.
    source->context_ =
        avio_alloc_context(buffer, kBufferBytes, 0, source.get(), &StreamSourceFilter::readPacket,
                           nullptr, &StreamSourceFilter::seekTo);
    if (source->context_ == nullptr) {
        // The context was not made, so it does not own the buffer and it is freed here.
        av_free(buffer);
        return nullptr;
    }
    return source;
}

} // namespace kelp::movie
