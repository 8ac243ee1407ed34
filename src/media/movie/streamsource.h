#pragma once

#include "media/movie/inputstream.h"

#include <memory>
#include <string_view>

struct AVIOContext;
struct AVInputFormat;

namespace kelp::movie {

// The demuxer that reads a stream named with the file-name extension (given without its dot,
// compared case-sensitively): "mpg" and "dat" an MPEG program stream, "mpa" and "m1a" MPEG
// audio, "mpv" and "m1v" an MPEG-1 video elementary stream, "avi", "mov" and "wav" their
// containers. Null for every other extension: such a stream cannot be opened.
const char* demuxerNameForExtension(std::string_view extension);
const AVInputFormat* demuxerForExtension(std::string_view extension);

// The source side of a movie read from a byte stream: an AVIO context whose read, seek and size
// callbacks go to the stream. Reads end at the stream's end; a stream error surfaces as an I/O
// error of the demuxer, never as a hang.
class StreamSourceFilter {
public:
    ~StreamSourceFilter();
    StreamSourceFilter(const StreamSourceFilter&) = delete;
    StreamSourceFilter& operator=(const StreamSourceFilter&) = delete;

    AVIOContext* context() const { return context_; }
    const std::shared_ptr<InputStream>& stream() const { return stream_; }

private:
    friend std::unique_ptr<StreamSourceFilter>
    createStreamSourceFilter(std::shared_ptr<InputStream> stream);
    explicit StreamSourceFilter(std::shared_ptr<InputStream> stream);

    static int readPacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seekTo(void* opaque, std::int64_t offset, int whence);

    std::shared_ptr<InputStream> stream_;
    AVIOContext* context_ = nullptr;
    std::uint64_t position_ = 0;
};

// A source over the stream; null without a stream or when the context cannot be made.
std::unique_ptr<StreamSourceFilter> createStreamSourceFilter(std::shared_ptr<InputStream> stream);

} // namespace kelp::movie
