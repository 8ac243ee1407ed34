/*
 * Plays one opened movie: a decode thread started by start() decodes pictures into the renderer
 * and converts sound into a mixer voice's ring, pacing both by a clock in 100 ns media units kept
 * in base_, anchor_ and rate_. Main-thread control calls change the shared state under lock_ and
 * wake the thread through changed_. Each pass of threadMain handles a pending seek first, then
 * decodes, writes sound ahead and shows the picture whose time the clock has reached. Picture
 * packets wait in videoPackets_, while sound packets are decoded as soon as they are read. The end
 * of play, or a failure, is reported through onEnd_.
 */
#include "media/movie/movieplayback.h"

#include "media/dsound/mixer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace kelp::movie {

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000; // media time: 100 ns
// The same 100 ns unit as a rational, for av_rescale_q from a stream's time base.
constexpr AVRational kMediaTimeBase = {1, 10000000};
constexpr std::uint32_t kOutRate = kelp::dsound::kOutputRate;
constexpr std::size_t kFrameBytes = 4; // 16-bit stereo
// The sound ring: half a second; the decode thread keeps about kLeadBytes written ahead of the
// play cursor.
constexpr std::size_t kRingBytes = kOutRate / 2 * kFrameBytes;
// 3/20 of a second of output, 150 ms, well inside the half-second ring.
constexpr std::size_t kLeadBytes = kOutRate * 3 / 20 * kFrameBytes;
// Sound that is late by more than this after a seek or a stall is dropped.
constexpr std::int64_t kLateAudio = kUnitsPerSecond / 10;
// Without a picture stream, decoding pauses while this much sound waits.
constexpr std::int64_t kAudioAhead = 2 * kUnitsPerSecond;
// Bounds every timed wait, so the stop position, the end and sound feeding are rechecked at least
// this often even when no control call wakes the thread.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Sound the converter is asked to take: at most this rate and this many channels.
constexpr int kMaxSourceRate = 384000;
constexpr int kMaxChannels = 64;
// In a stream of unknown length, a picture or sound time further than this ahead of the end of
// its predecessor is taken for a discontinuity of the stream, not a pause in it.
constexpr std::int64_t kMaxTimeGap = kUnitsPerSecond;
// Picture packets read ahead while looking for sound; a stream whose sound lies further away
// than this is refused.
constexpr std::size_t kMaxQueuedPackets = 4096;

// Counts whole output frames (4 bytes each, a trailing partial frame dropped) and multiplies
// before dividing to keep precision; at an output rate of 44100, 176400 bytes are 44100 frames,
// 10,000,000 units.
std::int64_t bytesToMediaTime(std::size_t bytes) {
    return static_cast<std::int64_t>(bytes / kFrameBytes) * kUnitsPerSecond / kOutRate;
}

// Opens a decoder for the best stream of this type with that stream's parameters; null when there
// is no such stream or codec or opening fails, in which case the context is freed and index is
// left untouched.
AVCodecContext* openDecoder(AVFormatContext* format, AVMediaType type, int* index) {
    const AVCodec* codec = nullptr;
    const int found = av_find_best_stream(format, type, -1, -1, &codec, 0);
    if (found < 0 || codec == nullptr) {
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        return nullptr;
    }
    if (avcodec_parameters_to_context(context, format->streams[found]->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    *index = found;
    return context;
}

} // namespace

std::unique_ptr<MoviePlayback>
MoviePlayback::create(AVFormatContext* format, std::unique_ptr<StreamSourceFilter> source,
                      std::shared_ptr<CMemoryVideoRenderer> renderer,
                      const std::shared_ptr<kelp::dsound::Mixer>& mixer, EndCallback onEnd) {
    // Everything given is stored before any check, so an early null return destroys p, whose
    // destructor closes format and frees source: ownership passes even on failure. The thread is
    // not started here; start() does that.
    std::unique_ptr<MoviePlayback> p(new MoviePlayback());
    p->format_ = format;
    p->source_ = std::move(source);
    p->renderer_ = std::move(renderer);
    p->onEnd_ = std::move(onEnd);
    if (format == nullptr || avformat_find_stream_info(format, nullptr) < 0) {
        return nullptr;
    }
    p->video_ = openDecoder(format, AVMEDIA_TYPE_VIDEO, &p->videoIndex_);
    // A picture size the renderer refuses drops the picture stream, leaving a sound-only movie.
    if (p->video_ != nullptr && !p->renderer_->setMediaType(p->video_->width, p->video_->height)) {
        avcodec_free_context(&p->video_);
        p->videoIndex_ = -1;
    }
    p->audio_ = openDecoder(format, AVMEDIA_TYPE_AUDIO, &p->audioIndex_);
    if (p->video_ == nullptr && p->audio_ == nullptr) {
        return nullptr;
    }
    p->packet_ = av_packet_alloc();
    p->decoded_ = av_frame_alloc();
    if (p->packet_ == nullptr || p->decoded_ == nullptr) {
        return nullptr;
    }
    // All media times are taken relative to the container's start, so the first picture sits near
    // 0.
    if (format->start_time != AV_NOPTS_VALUE) {
        p->startTime_ = av_rescale(format->start_time, kUnitsPerSecond, AV_TIME_BASE);
    }
    if (p->video_ != nullptr) {
        // The frame rate gives a picture's default length: 25/1 frames per second gives 10,000,000
        // × 1 / 25 = 400,000 units.
        const AVRational rate =
            av_guess_frame_rate(format, format->streams[p->videoIndex_], nullptr);
        if (rate.num > 0 && rate.den > 0) {
            p->frameDuration_ = av_rescale(kUnitsPerSecond, rate.den, rate.num);
        }
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0 &&
        format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        p->duration_ = av_rescale(format->duration, kUnitsPerSecond, AV_TIME_BASE);
    } else {
        // A raw stream's length guessed from its bit rate is no length at all: the time stamps
        // tell it.
        p->duration_ = p->scanDuration();
    }
    // The voice is 16-bit stereo PCM at the output rate with a kRingBytes ring; without a mixer or
    // voice, sound is still decoded to time the end but is never queued.
    if (p->audio_ != nullptr && mixer) {
        kelp::dsound::PcmFormat pcm;
        pcm.formatTag = 1;
        pcm.channels = 2;
        pcm.samplesPerSec = kOutRate;
        pcm.blockAlign = kFrameBytes;
        pcm.avgBytesPerSec = kOutRate * kFrameBytes;
        pcm.bitsPerSample = 16;
        p->voice_ = mixer->createVoice(pcm, kRingBytes, true);
        if (p->voice_) {
            p->voice_->setDataEnd(0); // nothing written yet
        }
    }
    return p;
}

// quit_ is set under the lock and the thread is woken and joined before any codec, frame or format
// object it uses is freed.
MoviePlayback::~MoviePlayback() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (voice_) {
        voice_->stop();
    }
    av_frame_free(&pending_);
    av_frame_free(&held_);
    clearVideoPackets();
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    swr_free(&resampler_);
    av_channel_layout_uninit(&resamplerLayout_);
    avformat_close_input(&format_);
    source_.reset();
}

void MoviePlayback::start() {
    // A second call keeps the thread already running.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { threadMain(); });
    }
}

// ---- control (main thread)

std::int64_t MoviePlayback::positionLocked() const {
    // The clock stands at base_ while stopped, paused, completed or waiting for the first picture
    // after a seek; otherwise it runs from anchor_ at rate_. Elapsed nanoseconds / 100 give media
    // units: 50 ms at rate 2 is 500,000 × 2 = 1,000,000 units. The result never exceeds
    // stopPosition_.
    if (state_ != 2 || completed_ || seekCue_) {
        return std::min(base_, stopPosition_);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - anchor_).count();
    const auto advanced = static_cast<std::int64_t>(double(elapsed / 100) * rate_);
    return std::min(base_ + advanced, stopPosition_);
}

std::int64_t MoviePlayback::endLocked() const {
    // The movie's end is the later of its last picture end and last sound end, cut to a known
    // duration and to the stop position.
    std::int64_t end = std::max(lastVideoEnd_, lastAudioEnd_);
    if (duration_ > 0) {
        end = std::min(end, duration_);
    }
    return std::min(stopPosition_, end);
}

// With no known duration, the first stamp of a stream (timed false) is never a discontinuity;
// later, with a previous end of 5,000,000, a time of 16,000,000 is one and 14,000,000 is not.
bool MoviePlayback::isDiscontinuity(std::int64_t at, std::int64_t previousEnd, bool timed) const {
    if (duration_ > 0) {
        // A clip of known length may hold a still or fall silent for as long as it likes:
        // only a time past its end is damaged.
        return at > duration_;
    }
    return timed && at > previousEnd + kMaxTimeGap;
}

// Reads every packet to find where the decoded streams end, folding time jumps beyond kMaxTimeGap
// back onto the previous end; sound packets without a duration add nothing, pictures add
// frameDuration_. Returns 0 when no packet has a time. Reading moves the input position, so it
// rewinds before returning.
std::int64_t MoviePlayback::scanDuration() {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        return 0;
    }
    std::int64_t end = 0;
    std::int64_t videoEnd = 0;
    std::int64_t audioEnd = 0;
    bool videoTimed = false;
    bool audioTimed = false;
    while (av_read_frame(format_, packet) >= 0) {
        const int index = packet->stream_index;
        const bool isVideo = index == videoIndex_ && video_ != nullptr;
        const bool isAudio = index == audioIndex_ && audio_ != nullptr;
        // pts is preferred; dts stands in when it is missing.
        const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if ((isVideo || isAudio) && stamp != AV_NOPTS_VALUE) {
            std::int64_t& previousEnd = isVideo ? videoEnd : audioEnd;
            bool& timed = isVideo ? videoTimed : audioTimed;
            std::int64_t at = toMediaTime(stamp, index);
            if (timed && at > previousEnd + kMaxTimeGap) {
                at = previousEnd;
            }
            std::int64_t length =
                packet->duration > 0
                    ? av_rescale_q(packet->duration, format_->streams[index]->time_base,
                                   kMediaTimeBase)
                    : 0;
            if (isVideo && length <= 0) {
                length = frameDuration_;
            }
            previousEnd = std::max(previousEnd, at + length);
            timed = true;
            end = std::max(end, previousEnd);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Back to the start for playing.
    const std::int64_t start = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    // start_time is already in AV_TIME_BASE units, as av_seek_frame with no stream expects; when
    // both seeks fail, reading goes back to byte 0.
    if (av_seek_frame(format_, -1, start, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, -1, INT64_MIN, start, INT64_MAX, 0) < 0) {
        av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE);
    }
    return end;
}

void MoviePlayback::run() {
    {
        // Re-anchoring at the frozen position lets the clock continue from where it stood; an
        // already running playback is left untouched.
        std::lock_guard guard(lock_);
        if (state_ != 2) {
            base_ = positionLocked();
            anchor_ = Clock::now();
            state_ = 2;
            // A completed playback runs from its end, so it completes again at once.
            completed_ = false;
        }
    }
    changed_.notify_all();
}

void MoviePlayback::pause() {
    {
        std::lock_guard guard(lock_);
        // From running, the clock freezes at its current position. From stopped, cue_ makes the
        // thread decode and show one picture while paused. play_ advances with each pause, stop
        // and seek and is passed to onEnd_ with the end event.
        if (state_ == 2) {
            base_ = positionLocked();
        } else if (state_ == 0) {
            cue_ = true;
        }
        anchor_ = Clock::now();
        state_ = 1;
        ++play_;
    }
    changed_.notify_all();
}

// State 0 sends the thread to wait; it stops the voice on its next pass.
void MoviePlayback::stop() {
    {
        std::lock_guard guard(lock_);
        base_ = positionLocked();
        state_ = 0;
        ++play_;
    }
    changed_.notify_all();
}

std::int32_t MoviePlayback::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

std::int32_t MoviePlayback::play() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int32_t>(play_);
}

void MoviePlayback::seek(std::int64_t position) {
    {
        std::lock_guard guard(lock_);
        position = std::max<std::int64_t>(position, 0);
        seekRequest_ = position;
        base_ = position;
        anchor_ = Clock::now();
        completed_ = false;
        cue_ = true;
        seekCue_ = true;
        ++play_;
    }
    changed_.notify_all();
}

void MoviePlayback::setStopPosition(std::int64_t position) {
    {
        std::lock_guard guard(lock_);
        // The position is re-based before the new stop takes effect, so the clock does not jump.
        base_ = positionLocked();
        anchor_ = Clock::now();
        stopPosition_ = std::max<std::int64_t>(position, 0);
    }
    changed_.notify_all();
}

std::int64_t MoviePlayback::position() const {
    std::lock_guard guard(lock_);
    return positionLocked();
}

std::int64_t MoviePlayback::stopPosition() const {
    std::lock_guard guard(lock_);
    // INT64_MAX stands for no stop position and reads back as the movie's length.
    return stopPosition_ == INT64_MAX ? duration_ : stopPosition_;
}

void MoviePlayback::setRate(double rate) {
    {
        // Re-basing at the current position makes the new rate apply from now only; the voice's
        // frequency follows the rate.
        std::lock_guard guard(lock_);
        base_ = positionLocked();
        anchor_ = Clock::now();
        rate_ = rate;
        updateVoiceLocked();
    }
    changed_.notify_all();
}

double MoviePlayback::rate() const {
    std::lock_guard guard(lock_);
    return rate_;
}

void MoviePlayback::setVolume(std::int32_t mb) {
    std::lock_guard guard(lock_);
    // Millibels: volume from -10000 (quietest) to 0, balance from -10000 to 10000.
    volumeMb_ = std::clamp(mb, -10000, 0);
    updateVoiceLocked();
}

void MoviePlayback::setBalance(std::int32_t mb) {
    std::lock_guard guard(lock_);
    balanceMb_ = std::clamp(mb, -10000, 10000);
    updateVoiceLocked();
}

void MoviePlayback::updateVoiceLocked() {
    if (!voice_) {
        return;
    }
    voice_->setGainMb(volumeMb_);
    voice_->setPanMb(balanceMb_);
    // Sound speed follows the rate by playing the ring at kOutRate × rate, clamped to the mixer's
    // range: rate 0.5 plays at half the output rate.
    const double hz = std::clamp(double(kOutRate) * rate_, double(kelp::dsound::kMinFrequency),
                                 double(kelp::dsound::kMaxFrequency));
    voice_->setFrequency(static_cast<std::uint32_t>(hz));
}

// ---- decode thread

std::int64_t MoviePlayback::toMediaTime(std::int64_t pts, int streamIndex) const {
    // Stream ticks to media units, less the start time: with a 1/90000 time base, pts 90000 is
    // 10,000,000 units before the subtraction.
    return av_rescale_q(pts, format_->streams[streamIndex]->time_base, kMediaTimeBase) - startTime_;
}

void MoviePlayback::threadMain() {
    std::unique_lock lock(lock_);
    while (!quit_) {
        // A seek goes first; doSeek does its demuxer and codec work unlocked and takes the lock
        // itself for the shared state.
        if (seekRequest_) {
            const std::int64_t target = *seekRequest_;
            seekRequest_.reset();
            lock.unlock();
            doSeek(target);
            lock.lock();
            continue;
        }
        const bool running = state_ == 2;
        if (voice_) {
            if (running && !completed_) {
                // The ring is filled before the voice starts, so it does not begin on stale data.
                if (!voice_->isPlaying()) {
                    feedAudio(lock);
                    voice_->play(true);
                }
            } else if (voice_->isPlaying()) {
                voice_->stop();
            }
        }
        // Idle until a control call notifies: after completion, while stopped, or while paused
        // with no picture to cue.
        if (completed_ || !(running || (state_ == 1 && cue_))) {
            changed_.wait(lock);
            continue;
        }
        // Once the running clock reaches the stop position nothing more is decoded and the waiting
        // picture is dropped.
        if (running && !endOfInput_ && positionLocked() >= stopPosition_) {
            endOfInput_ = true;
            av_frame_free(&pending_);
        }
        // held_ keeps the picture following the one shown after a seek; once the seek is resolved
        // it becomes the next to show.
        if (pending_ == nullptr && held_ != nullptr && !seekCue_) {
            pending_ = held_;
            held_ = nullptr;
            pendingPts_ = heldPts_;
        }
        // Sound is read while less than kAudioAhead of it lies ahead of the clock, but stops once
        // picture packets queue up to half the limit, so reading for sound alone never reaches the
        // failure at kMaxQueuedPackets.
        const bool pictureWanted =
            pending_ == nullptr && !endOfInput_ && video_ != nullptr && !videoEnded_;
        const bool soundWanted = audio_ != nullptr && !demuxEnded_ && !failed_ &&
                                 lastAudioEnd_ - positionLocked() < kAudioAhead &&
                                 videoPackets_.size() < kMaxQueuedPackets / 2;
        if (pictureWanted || soundWanted) {
            lock.unlock();
            AVFrame* frame = nullptr;
            if (pictureWanted) {
                // Decoding runs unlocked; the picture is cloned because decoded_ is reused by the
                // next step.
                const VideoResult r = videoStep();
                if (r == VideoResult::Frame) {
                    frame = av_frame_clone(decoded_);
                    av_frame_unref(decoded_);
                } else if (r == VideoResult::NeedPacket) {
                    demuxStep();
                } else {
                    videoEnded_ = true;
                }
            } else {
                demuxStep();
            }
            lock.lock();
            if (frame != nullptr) {
                takePicture(frame);
            }
            // Input ends on failure, or once the demuxer is done and the picture decoder, if there
            // is one, has drained.
            if (failed_ || (demuxEnded_ && (video_ == nullptr || videoEnded_))) {
                endOfInput_ = true;
                if (seekCue_ && held_ != nullptr && pending_ == nullptr) {
                    // The input ended before the seek target: show the last key frame. (A
                    // picture past the target already waits in pending_ when the last one read
                    // was beyond it.)
                    pending_ = held_;
                    pendingPts_ = heldPts_;
                    held_ = nullptr;
                }
            }
            continue;
        }
        if (running) {
            feedAudio(lock);
        }
        if (pending_ != nullptr) {
            // A picture at or past the stop position is not shown and ends the input.
            if (running && pendingPts_ >= stopPosition_) {
                av_frame_free(&pending_);
                endOfInput_ = true;
                continue;
            }
            const std::int64_t now = positionLocked();
            // cue_ forces the picture out regardless of the clock (paused after stop, or after a
            // seek); after a seek the clock restarts at the shown picture's time, never below 0.
            if (cue_ || now >= pendingPts_) {
                if (seekCue_) {
                    base_ = std::max<std::int64_t>(pendingPts_, 0);
                    anchor_ = Clock::now();
                    seekCue_ = false;
                }
                cue_ = false;
                AVFrame* frame = pending_;
                pending_ = nullptr;
                // The renderer is called unlocked: it takes its own frame lock and runs its notify
                // callback.
                lock.unlock();
                renderer_->renderFrame(*frame);
                av_frame_free(&frame);
                lock.lock();
                continue;
            }
            // Media units / 10 are microseconds of movie time, divided by the rate for real time:
            // 200,000 units ahead at rate 2 is 20,000 / 2 = 10,000 µs. The 1e-3 rate floor avoids
            // a division by zero, and the wait is capped at kPollInterval.
            const auto wait = std::chrono::microseconds(static_cast<std::int64_t>(
                double(pendingPts_ - now) / 10.0 / std::max(rate_, 1e-3)));
            changed_.wait_for(lock, std::min<std::chrono::microseconds>(wait, kPollInterval));
            continue;
        }
        // Nothing to decode now (the sound lead is full or the packet queue is long): poll.
        if (!endOfInput_) {
            changed_.wait_for(lock, kPollInterval);
            continue;
        }
        // Everything is decoded: the movie ends when the clock passes its last picture and
        // sound, at once after an error.
        cue_ = false;
        seekCue_ = false;
        // onEnd_ gets 2 after a failure, else 1, with the play counter; it runs under lock_, so it
        // must not call this object's locking methods. The clock freezes at the end, and
        // completed_ idles the thread until a seek, or run() from another state, clears it.
        if (failed_ || (running && positionLocked() >= endLocked())) {
            base_ = positionLocked();
            completed_ = true;
            audioQueue_.clear();
            if (voice_) {
                voice_->stop();
            }
            if (onEnd_) {
                onEnd_(failed_ ? 2 : 1, static_cast<std::int32_t>(play_));
            }
            continue;
        }
        changed_.wait_for(lock, kPollInterval);
    }
    if (voice_) {
        voice_->stop();
    }
}

// Pulls one picture from the decoder, feeding it queued packets on EAGAIN. With no packet queued
// it asks for more unless the demuxer has ended; then it sends the end-of-stream packet once
// (videoFlushed_) to drain the decoder, and Ended follows when that is done. Any other decoder
// error sets failed_.
MoviePlayback::VideoResult MoviePlayback::videoStep() {
    av_frame_unref(decoded_);
    for (;;) {
        const int r = avcodec_receive_frame(video_, decoded_);
        if (r == 0) {
            return VideoResult::Frame;
        }
        if (r == AVERROR_EOF) {
            return VideoResult::Ended;
        }
        if (r != AVERROR(EAGAIN)) {
            failed_ = true;
            return VideoResult::Ended;
        }
        if (videoPackets_.empty()) {
            if (!demuxEnded_) {
                return VideoResult::NeedPacket;
            }
            if (videoFlushed_) {
                return VideoResult::Ended;
            }
            videoFlushed_ = true;
            if (avcodec_send_packet(video_, nullptr) < 0) {
                return VideoResult::Ended;
            }
            continue;
        }
        AVPacket* packet = videoPackets_.front();
        videoPackets_.pop_front();
        const int sent = avcodec_send_packet(video_, packet);
        av_packet_free(&packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            failed_ = true;
            return VideoResult::Ended;
        }
    }
}

// Reads one packet: picture packets are queued for videoStep, sound packets go straight into the
// sound decoder and are drained, others are dropped. At the end of input, or on a read error
// (which also sets failed_), the sound decoder is flushed so its last frames are still converted.
void MoviePlayback::demuxStep() {
    const int read = av_read_frame(format_, packet_);
    if (read < 0) {
        if (read != AVERROR_EOF) {
            failed_ = true;
        }
        demuxEnded_ = true;
        if (audio_ != nullptr && avcodec_send_packet(audio_, nullptr) == 0) {
            receiveAudio();
        }
        return;
    }
    if (packet_->stream_index == videoIndex_ && video_ != nullptr) {
        if (videoPackets_.size() >= kMaxQueuedPackets) {
            failed_ = true; // pictures this far apart from their sound: not a playable stream
        } else {
            videoPackets_.push_back(av_packet_clone(packet_));
        }
    } else if (packet_->stream_index == audioIndex_ && audio_ != nullptr) {
        const int r = avcodec_send_packet(audio_, packet_);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            failed_ = true;
        } else {
            receiveAudio();
        }
    }
    av_packet_unref(packet_);
}

// Drains the sound decoder, converting each frame to 16-bit stereo at kOutRate. Conversion happens
// unlocked into a local list; the chunks are stamped and queued under lock_ at the end. Returns
// false, with failed_ set, on a decoder, format or converter error; chunks converted before the
// error are still queued.
bool MoviePlayback::receiveAudio() {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        failed_ = true;
        return false;
    }
    std::vector<AudioChunk> chunks;
    bool ok = true;
    for (;;) {
        const int r = avcodec_receive_frame(audio_, frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            break;
        }
        if (r < 0) {
            failed_ = true;
            ok = false;
            break;
        }
        if (frame->nb_samples <= 0) {
            av_frame_unref(frame);
            continue;
        }
        // Rates and channel counts outside these limits count as a broken stream.
        if (frame->sample_rate <= 0 || frame->sample_rate > kMaxSourceRate ||
            frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > kMaxChannels) {
            failed_ = true;
            ok = false;
            break;
        }
        // A stream may change its sound format between frames: the converter follows it.
        if (resampler_ != nullptr &&
            (av_channel_layout_compare(&resamplerLayout_, &frame->ch_layout) != 0 ||
             resamplerFormat_ != frame->format || resamplerRate_ != frame->sample_rate)) {
            swr_free(&resampler_);
        }
        if (resampler_ == nullptr) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, kOutRate,
                                    &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                    frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler_) < 0 ||
                av_channel_layout_copy(&resamplerLayout_, &frame->ch_layout) < 0) {
                swr_free(&resampler_);
                failed_ = true;
                ok = false;
                break;
            }
            resamplerFormat_ = frame->format;
            resamplerRate_ = frame->sample_rate;
        }
        // An upper bound on output samples, including those the converter holds back; the buffer
        // is cut to what was really produced.
        const int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
        if (capacity < 0) {
            failed_ = true;
            ok = false;
            break;
        }
        AudioChunk chunk;
        chunk.bytes.resize(std::size_t(capacity) * kFrameBytes);
        std::uint8_t* out = chunk.bytes.data();
        const int got =
            swr_convert(resampler_, &out, capacity,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (got < 0) {
            failed_ = true;
            ok = false;
            break;
        }
        chunk.bytes.resize(std::size_t(got) * kFrameBytes);
        const std::int64_t pts = frame->best_effort_timestamp;
        // -1 marks a missing time; any negative time, like this one, is later placed right after
        // the previous sound.
        chunk.pts = pts == AV_NOPTS_VALUE ? -1 : toMediaTime(pts, audioIndex_);
        av_frame_unref(frame);
        if (!chunk.bytes.empty()) {
            chunks.push_back(std::move(chunk));
        }
    }
    av_frame_free(&frame);
    if (!chunks.empty()) {
        std::lock_guard guard(lock_);
        for (AudioChunk& chunk : chunks) {
            // A chunk without a usable time, after sound ending at 3,000,000, starts at 3,000,000.
            // lastAudioEnd_ grows even without a voice, so the end of the movie still counts its
            // sound.
            if (chunk.pts < 0 || isDiscontinuity(chunk.pts, lastAudioEnd_, audioTimed_)) {
                chunk.pts = lastAudioEnd_;
            }
            audioTimed_ = true;
            lastAudioEnd_ =
                std::max(lastAudioEnd_, chunk.pts + bytesToMediaTime(chunk.bytes.size()));
            if (voice_) {
                audioQueue_.push_back(std::move(chunk));
            }
        }
    }
    return ok;
}

// Runs with lock_ held. The picture's time is its stamp, or the end of the previous picture when
// the stamp is missing or jumps; each picture extends lastVideoEnd_ by frameDuration_.
void MoviePlayback::takePicture(AVFrame* frame) {
    const std::int64_t pts = frame->best_effort_timestamp;
    std::int64_t at = pts == AV_NOPTS_VALUE ? lastVideoEnd_ : toMediaTime(pts, videoIndex_);
    if (isDiscontinuity(at, lastVideoEnd_, videoTimed_)) {
        at = lastVideoEnd_; // timed from its predecessor
    }
    videoTimed_ = true;
    lastVideoEnd_ = std::max(lastVideoEnd_, at + frameDuration_);
    if (!seekCue_) {
        pending_ = frame;
        pendingPts_ = at;
        return;
    }
    // After a seek the picture shown is the last key frame at or before the target; pictures
    // between it and the target are skipped.
    if (at <= seekTarget_ + frameDuration_ / 2) {
        // With a target of 10,000,000 and frames of 400,000, pictures up to 10,200,000 count as at
        // or before it; among them the latest key frame is kept in held_, or the first picture
        // while none is a key frame, and the rest are freed.
        if (frame->key_frame != 0 || held_ == nullptr) {
            av_frame_free(&held_);
            held_ = frame;
            heldPts_ = at;
        } else {
            av_frame_free(&frame);
        }
        return;
    }
    // The first picture past the target: with a held picture, that one is shown now and the new
    // one waits in held_ to follow; without one, the new picture is shown.
    if (held_ == nullptr) {
        pending_ = frame;
        pendingPts_ = at;
        return;
    }
    pending_ = held_;
    pendingPts_ = heldPts_;
    held_ = frame;
    heldPts_ = at;
}

void MoviePlayback::clearVideoPackets() {
    for (AVPacket*& packet : videoPackets_) {
        av_packet_free(&packet);
    }
    videoPackets_.clear();
}

void MoviePlayback::doSeek(std::int64_t position) {
    // The target goes back to container time in AV_TIME_BASE units; a backward seek lands on a key
    // frame at or before it, and takePicture skips forward to the target.
    const std::int64_t target = av_rescale(position + startTime_, AV_TIME_BASE, kUnitsPerSecond);
    if (av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) < 0) {
        avformat_seek_file(format_, -1, INT64_MIN, target, target, 0);
    }
    // Decoders, converter and queued packets are reset before the lock is taken; the time state
    // below is reset under it, so the thread sees the seek as one step.
    if (video_ != nullptr) {
        avcodec_flush_buffers(video_);
    }
    if (audio_ != nullptr) {
        avcodec_flush_buffers(audio_);
    }
    if (resampler_ != nullptr) {
        swr_free(&resampler_);
    }
    clearVideoPackets();
    demuxEnded_ = false;
    videoEnded_ = false;
    videoFlushed_ = false;
    std::lock_guard guard(lock_);
    av_frame_free(&pending_);
    av_frame_free(&held_);
    seekTarget_ = position;
    audioQueue_.clear();
    endOfInput_ = false;
    failed_ = false;
    // Untimed pictures and sound after the seek are placed from the target on.
    lastVideoEnd_ = position;
    lastAudioEnd_ = position;
    videoTimed_ = false;
    audioTimed_ = false;
    // The ring is silenced and restarted at 0, and ringEnd_ is set to the voice's played byte
    // total, so feedAudio sees an empty ring and fills it afresh.
    if (voice_) {
        voice_->stop();
        std::memset(voice_->data(), 0, voice_->size());
        voice_->setCursor(0);
        ringWrite_ = 0;
        voice_->cursors(nullptr, nullptr, &ringEnd_);
        voice_->setDataEnd(ringEnd_);
    }
}

// Called with lock_ held. Writes sound into the ring until kLeadBytes lie unplayed ahead of the
// play cursor; ringEnd_ and played are running byte totals, so their difference is the unplayed
// fill.
void MoviePlayback::feedAudio(std::unique_lock<std::mutex>& /*lock*/) {
    if (!voice_) {
        audioQueue_.clear();
        return;
    }
    const std::size_t ring = voice_->size();
    std::size_t play = 0;
    std::uint64_t played = 0;
    voice_->cursors(&play, nullptr, &played);
    std::size_t fill = 0;
    if (ringEnd_ >= played) {
        fill = static_cast<std::size_t>(ringEnd_ - played);
    } else {
        // The mixer ran past the sound written (this thread was held up, or the device took a
        // backlog at once) and played silence there: the sound goes on from the play cursor.
        ringWrite_ = play;
        ringEnd_ = played;
    }
    const std::int64_t now = positionLocked();
    // Writes n bytes at ringWrite_, wrapping at the ring's end; null bytes write silence.
    auto put = [&](const std::uint8_t* bytes, std::size_t n) {
        while (n > 0) {
            const std::size_t run = std::min(n, ring - ringWrite_);
            if (bytes != nullptr) {
                std::memcpy(voice_->data() + ringWrite_, bytes, run);
                bytes += run;
            } else {
                std::memset(voice_->data() + ringWrite_, 0, run);
            }
            ringWrite_ = (ringWrite_ + run) % ring;
            ringEnd_ += run;
            fill += run;
            n -= run;
        }
    };
    while (fill < kLeadBytes) {
        const std::size_t room = kLeadBytes - fill;
        // due is the media time at which the next byte written will play: with 0.05 s unplayed at
        // rate 2, it is the clock plus 0.1 s.
        const auto due = now + static_cast<std::int64_t>(double(bytesToMediaTime(fill)) * rate_);
        // Without queued sound the rest of the lead is filled with silence.
        if (audioQueue_.empty()) {
            put(nullptr, room);
            break;
        }
        AudioChunk& chunk = audioQueue_.front();
        const std::int64_t at = chunk.pts + bytesToMediaTime(chunk.used);
        const std::size_t left = chunk.bytes.size() - chunk.used;
        // A chunk whose remaining end lies more than kLateAudio behind the clock is dropped.
        if (at + bytesToMediaTime(left) < now - kLateAudio) {
            audioQueue_.pop_front();
            continue;
        }
        if (at > due + kLateAudio) {
            // Not due yet: silence until it is.
            const double gap = double(at - due) / std::max(rate_, 1e-3);
            // The gap in media time is divided by the rate for real time, then turned into whole
            // frames at kOutRate; at least one frame is written so the loop always advances.
            auto bytes = static_cast<std::size_t>(gap * kOutRate / kUnitsPerSecond) * kFrameBytes;
            put(nullptr, std::min(room, std::max<std::size_t>(bytes, kFrameBytes)));
            continue;
        }
        const std::size_t n = std::min(room, left);
        put(chunk.bytes.data() + chunk.used, n);
        chunk.used += n;
        if (chunk.used >= chunk.bytes.size()) {
            audioQueue_.pop_front();
        }
    }
    // Tells the voice how far valid data reaches.
    voice_->setDataEnd(ringEnd_);
}

} // namespace kelp::movie
