#pragma once

#include "media/movie/inputstream.h"
#include "media/movie/memoryvideorenderer.h"
#include "platform/frame/mainloop.h"
#include "platform/frame/message.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;

namespace kelp::dsound {
class Mixer;
}

namespace kelp::movie {

class MemoryVideoGraph;
class MoviePlayback;
class StreamSourceFilter;

// What a graph tells its listeners on the main thread: kind 0 the movie stopped (it completed
// without a further repetition, or it was aborted), with the graph's loop count at that moment;
// kind 1 a new frame is ready, with the frame counter value that announced it.
struct MovieEvent {
    MemoryVideoGraph* source = nullptr;
    std::int32_t kind = 0;
    std::int32_t loopCount = 0;
    std::int32_t frameNumber = 0;
};

// A receiver of movie events. Events travel as queued messages, so destroying a listener drops
// those still queued for it.
class MovieListener : public kelp::core::MessageListener {
public:
    ~MovieListener() override = default;
    virtual void movieStateChanged(const MovieEvent& /*event*/) {}
    virtual void movieFrameUpdated(const MovieEvent& /*event*/) {}
};

using MovieHandler = void (MovieListener::*)(const MovieEvent&);

// Posts one message per non-null listener, in order, that calls handler with a copy of event.
void postMovieEvent(MovieHandler handler, const MovieEvent& event,
                    const std::vector<MovieListener*>& listeners);

// One movie: the demuxer and decoders over a file or a byte stream, a decode thread that paces
// the pictures by the movie clock into the memory renderer and the sound into a ring voice of
// the mixer, and the hand-over of what happens on that thread to the main thread through an
// event queue that the main loop waits on from open to close.
//
// Positions are in the graph's time format, units of 100 ns ("media time"); the owner speaks
// milliseconds through mediaTimeToMsec and msecToMediaTime. A graph is closed or open; an open
// graph is stopped, paused or running as the owner drives it. When a movie completes the graph
// either loops (pause, seek to the loop start, run, nothing posted) or stops, drops the frame and
// posts a kind-0 event. Every demuxer or decoder failure while playing ends the movie the same
// way. An end applies only to the play it ended: a stop, pause or seek begins a new play and
// drops the ends of earlier plays that are still queued, so an owner that stops or pauses a
// looping movie as it ends keeps it stopped or paused, and a replay the owner seeks back and runs
// is not ended by the end of the play before it. Main thread only, except what the decode thread
// does inside.
class MemoryVideoGraph : public kelp::core::MainLoopSignalWaitObject {
public:
    // States answered by getState.
    static constexpr std::int32_t kStopped = 0;
    static constexpr std::int32_t kPaused = 1;
    static constexpr std::int32_t kRunning = 2;
    // Codes of the event queue.
    static constexpr std::int32_t kEventComplete = 1;
    static constexpr std::int32_t kEventUserAbort = 2;
    static constexpr std::int32_t kEventFrame = 0x8001;

    // How the source side of the graph is built.
    class OpenParam {
    public:
        virtual ~OpenParam() = default;
        // Opens the demuxer; source receives the byte-stream source that must outlive it (left
        // empty for files). False when the input cannot be opened.
        virtual bool openInput(AVFormatContext** format,
                               std::unique_ptr<StreamSourceFilter>* source) = 0;
    };

    // A file by name: a name ending in ".mpg" (any case) is read as an MPEG program stream,
    // every other name by what its contents look like.
    class OpenParamFile : public OpenParam {
    public:
        explicit OpenParamFile(std::string path) : path_(std::move(path)) {}
        bool openInput(AVFormatContext** format,
                       std::unique_ptr<StreamSourceFilter>* source) override;

    private:
        std::string path_;
    };

    // A byte stream with the file-name extension that names its demuxer
    // (demuxerForExtension).
    class OpenParamInputStream : public OpenParam {
    public:
        OpenParamInputStream(std::shared_ptr<InputStream> stream, std::string extension)
            : stream_(std::move(stream)), extension_(std::move(extension)) {}
        bool openInput(AVFormatContext** format,
                       std::unique_ptr<StreamSourceFilter>* source) override;

    private:
        std::shared_ptr<InputStream> stream_;
        std::string extension_;
    };

    MemoryVideoGraph();
    ~MemoryVideoGraph() override;
    MemoryVideoGraph(const MemoryVideoGraph&) = delete;
    MemoryVideoGraph& operator=(const MemoryVideoGraph&) = delete;

    // The mixer that plays the sound of graphs opened from now on (none: movies are silent).
    void setMixer(std::shared_ptr<kelp::dsound::Mixer> mixer) { mixer_ = std::move(mixer); }

    // Closes, then builds a new graph; true when the movie has a picture or a sound track that
    // can be decoded. The new graph is stopped at position 0.
    bool open(OpenParam& param);
    bool openFile(const char* path);
    bool openInputStream(const std::shared_ptr<InputStream>& stream, const char* extension);
    // Bytes [offset, offset + size) of the file: how movies inside archives are opened.
    bool openFileRange(const char* path, std::uint64_t offset, std::uint64_t size,
                       const char* extension);
    // Ends playback, joins the decode thread, drops the frame and releases everything; the
    // loop settings, volume, balance and listeners stay for the next open.
    void close();
    bool isOpened() const { return opened_; }

    // 100 ns units to milliseconds, rounded to nearest and clamped to 0..2147483647, and back.
    static std::int32_t mediaTimeToMsec(std::int64_t position);
    static std::int64_t msecToMediaTime(std::int32_t milliseconds);

    // ---- control of an open graph (false, or 0, when closed)
    bool run();
    bool pause();
    bool stop();
    std::int32_t getState() const;
    // Absolute positions; the current one lands on the key frame at or before it.
    bool setPositions(std::optional<std::int64_t> current, std::optional<std::int64_t> stop);
    bool getCurrentPosition(std::int64_t* position) const;
    bool getStopPosition(std::int64_t* position) const;
    // Playback speed, 1 = normal; false for a rate that is not positive.
    bool setRate(double rate);
    bool getRate(double* rate) const;
    // Whether the movie has a sound track (and so takes volume and balance).
    bool hasAudio() const;
    bool hasVideo() const;

    // ---- settings kept across opens
    bool loopEnabled() const { return loopEnabled_; }
    void setLoopEnabled(bool enabled) { loopEnabled_ = enabled; }
    std::int32_t loopCount() const { return loopCount_; }
    void setLoopCount(std::int32_t count) { loopCount_ = count; }
    std::int32_t loopBeginMs() const { return loopBeginMs_; }
    void setLoopBeginMs(std::int32_t ms) { loopBeginMs_ = ms; }
    // Hundredths of a decibel, 0 full, -10000 silence; applied now when the movie has sound, and
    // at the next open anyway.
    std::int32_t audioVolume() const { return audioVolume_; }
    void putVolume(std::int32_t mb);
    // -10000 full left .. 10000 full right.
    std::int32_t audioBalance() const { return audioBalance_; }
    void putBalance(std::int32_t mb);

    // ---- frames and events
    std::shared_ptr<MemoryVideoSample> getCurrentSample() const;
    // The renderer of the open graph, or null.
    CMemoryVideoRenderer* renderer() const { return renderer_.get(); }
    // Enters the graph into the running application's main loop; true when the graph is open.
    bool registerEventHandle();
    bool getHandle(kelp::core::SignalHandle& handle) override;
    bool onSignalled() override;
    // Handles every queued event: completion (loop or stop), abort, new frames. An end of an
    // earlier play than the current one is dropped.
    void processEvents();
    // Queues an event as the decode thread does: a completion or an abort with the number of
    // the play it ended (every stop, pause and seek, the owner's or a loop's, begins a new play),
    // a frame with the renderer's frame counter.
    void notifyEvent(std::int32_t code, std::int32_t parameter);

    void addListener(MovieListener* listener);
    void removeListener(MovieListener* listener);
    const std::vector<MovieListener*>& listeners() const { return listeners_; }

private:
    static bool isEnd(std::int32_t code) {
        return code == kEventComplete || code == kEventUserAbort;
    }
    // Drops the queued ends of plays before the current one (after a stop, pause or seek).
    void dropEndsOfEarlierPlays();

    std::shared_ptr<kelp::dsound::Mixer> mixer_;
    std::unique_ptr<MoviePlayback> playback_;
    std::shared_ptr<CMemoryVideoRenderer> renderer_;
    bool opened_ = false;
    bool loopEnabled_ = false;
    std::int32_t loopCount_ = 0;
    std::int32_t loopBeginMs_ = 0;
    std::int32_t audioVolume_ = 0;
    std::int32_t audioBalance_ = 0;
    kelp::core::SignalHandle eventHandle_;
    bool inMainLoop_ = false;
    std::mutex eventLock_;
    std::vector<std::pair<std::int32_t, std::int32_t>> events_;
    std::vector<MovieListener*> listeners_;
};

} // namespace kelp::movie
