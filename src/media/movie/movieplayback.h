#pragma once

#include "media/movie/memoryvideorenderer.h"
#include "media/movie/streamsource.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace kelp::dsound {
class Mixer;
class Voice;
} // namespace kelp::dsound

namespace kelp::movie {

// The decoding side of one open movie: the demuxer, the picture and sound decoders and the
// thread that runs them. The thread reads packets, hands pictures to the renderer when the
// movie clock reaches them and writes sound into a ring voice of the mixer shortly before it is
// due. The clock runs only in the running state, at the set rate. Reaching the end (or the stop
// position) and any read or decode error are reported once through the end callback; the
// thread then waits for a seek or the end of the playback.
//
// Every stop, pause and seek begins a new play, numbered in turn. An end is reported with the
// number of the play it ended, decided under the playback lock together with the end itself, so
// the receiver can tell the end of the current play from one that a stop, pause or seek has
// overtaken on its way.
//
// The control operations are called on the main thread and take the playback lock briefly.
class MoviePlayback {
public:
    // code: 1 completed, 2 aborted by an error; play: the number of the play that ended. Called
    // on the decode thread under the playback lock.
    using EndCallback = std::function<void(std::int32_t code, std::int32_t play)>;

    // Takes over the opened demuxer (and the source it reads from); null when neither a picture
    // nor a sound stream can be decoded, or the picture size is not one the renderer takes.
    static std::unique_ptr<MoviePlayback> create(AVFormatContext* format,
                                                 std::unique_ptr<StreamSourceFilter> source,
                                                 std::shared_ptr<CMemoryVideoRenderer> renderer,
                                                 const std::shared_ptr<kelp::dsound::Mixer>& mixer,
                                                 EndCallback onEnd);
    ~MoviePlayback();
    MoviePlayback(const MoviePlayback&) = delete;
    MoviePlayback& operator=(const MoviePlayback&) = delete;

    void start();

    void run();
    void pause();
    void stop();
    std::int32_t state() const;
    // The number of the current play.
    std::int32_t play() const;
    void seek(std::int64_t position);
    void setStopPosition(std::int64_t position);
    std::int64_t position() const;
    std::int64_t stopPosition() const;
    std::int64_t duration() const { return duration_; }
    void setRate(double rate);
    double rate() const;

    bool hasAudio() const { return audio_ != nullptr; }
    bool hasVideo() const { return video_ != nullptr; }
    void setVolume(std::int32_t mb);
    void setBalance(std::int32_t mb);
    const std::shared_ptr<kelp::dsound::Voice>& voice() const { return voice_; }

private:
    using Clock = std::chrono::steady_clock;
    struct AudioChunk {
        std::int64_t pts = 0;
        std::vector<std::uint8_t> bytes;
        std::size_t used = 0;
    };

    MoviePlayback() = default;
    void threadMain();
    enum class VideoResult { Frame, NeedPacket, Ended };
    // The next picture into decoded_, from the packets read so far.
    VideoResult videoStep();
    // Reads one packet: a picture packet is queued, a sound packet decoded into the sound
    // queue. Marks the end of the input (and failed_ on an error).
    void demuxStep();
    bool receiveAudio();
    void clearVideoPackets();
    // Takes a decoded picture as the next one to show (under the lock).
    void takePicture(AVFrame* frame);
    void doSeek(std::int64_t position);
    // Keeps about kLeadBytes of sound written ahead of the ring's play cursor, from the sound
    // queue at the times the clock gives it, silence where none is due, and ends the voice's
    // data there: a mixer that runs past it (this thread was held up, the device took a backlog
    // at once) plays silence, never the ring's old sound, and the sound goes on at the clock's
    // time.
    void feedAudio(std::unique_lock<std::mutex>& lock);
    void updateVoiceLocked();
    std::int64_t positionLocked() const;
    // Where the movie ends: its last picture or sound, never later than its duration or the
    // stop position.
    std::int64_t endLocked() const;
    // Whether a picture or sound time lies outside the clip: beyond the duration when the length
    // is known (a gap inside it is a pause of the clip and kept), else more than about a second
    // after its predecessor's end (when there is one since the start or the last seek). Such a
    // time is replaced by the predecessor's end.
    bool isDiscontinuity(std::int64_t at, std::int64_t previousEnd, bool timed) const;
    // The length from the time stamps of every packet (discontinuities timed from their
    // predecessors), read once at open; the demuxer is back at the start afterwards.
    std::int64_t scanDuration();
    std::int64_t toMediaTime(std::int64_t pts, int streamIndex) const;

    AVFormatContext* format_ = nullptr;
    std::unique_ptr<StreamSourceFilter> source_;
    std::shared_ptr<CMemoryVideoRenderer> renderer_;
    EndCallback onEnd_;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    SwrContext* resampler_ = nullptr;
    // The sound format the converter was made for.
    AVChannelLayout resamplerLayout_{};
    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;
    AVPacket* packet_ = nullptr;
    AVFrame* decoded_ = nullptr;
    std::int64_t startTime_ = 0;
    std::int64_t duration_ = 0;
    std::shared_ptr<kelp::dsound::Voice> voice_;
    // Where the next sound goes in the ring, and the voice's played count (bytes) at which the
    // mixer reaches it: the end of the voice's data. The sound written ahead is that count less
    // the played count.
    std::size_t ringWrite_ = 0;
    std::uint64_t ringEnd_ = 0;

    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    // Owned by the main thread's requests, read by the thread.
    std::int32_t state_ = 0;
    // The current play's number, counted on (modulo 2^32) by every stop, pause and seek.
    std::uint32_t play_ = 0;
    bool quit_ = false;
    std::optional<std::int64_t> seekRequest_;
    std::int64_t stopPosition_ = INT64_MAX;
    double rate_ = 1.0;
    std::int32_t volumeMb_ = 0;
    std::int32_t balanceMb_ = 0;
    // The clock: base position at anchor time, advancing while running.
    std::int64_t base_ = 0;
    Clock::time_point anchor_{};
    // Thread state (also read by the main thread under the lock).
    bool cue_ = false;
    bool completed_ = false;
    bool endOfInput_ = false;
    bool failed_ = false;
    bool seekCue_ = false;
    AVFrame* pending_ = nullptr;
    // A picture decoded after the pending one (while seeking), and the seek's target.
    AVFrame* held_ = nullptr;
    std::int64_t heldPts_ = 0;
    std::int64_t seekTarget_ = 0;
    std::int64_t pendingPts_ = 0;
    std::int64_t lastVideoEnd_ = 0;
    std::int64_t lastAudioEnd_ = 0;
    // A picture (a sound) has been timed since the start or the last seek.
    bool videoTimed_ = false;
    bool audioTimed_ = false;
    std::int64_t frameDuration_ = 400000;
    std::deque<AudioChunk> audioQueue_;
    // Decode-thread only.
    std::deque<AVPacket*> videoPackets_;
    bool demuxEnded_ = false;
    bool videoEnded_ = false;
    bool videoFlushed_ = false;
};

} // namespace kelp::movie
