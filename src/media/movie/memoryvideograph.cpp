/*
 * Drives one movie for the main thread. An OpenParam builds the demuxer, and open wraps it with a
 * renderer and a MoviePlayback whose decode thread reports through notifyEvent. The graph is
 * entered into the application's main loop, so onSignalled runs processEvents on the main thread.
 * notifyEvent appends (code, parameter) pairs under eventLock_ and signals an auto-reset event.
 * processEvents takes the whole queue at once and turns ends into a loop or a stop, and frame
 * counts into listener messages. Stop, pause and seek discard queued ends of earlier plays.
 */
#include "media/movie/memoryvideograph.h"

#include "media/movie/movieplayback.h"
#include "media/movie/streamsource.h"
#include "platform/frame/app.h"
#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace kelp::movie {

namespace {

// Whether the name ends in ".mpg", in any case.
bool endsWithMpg(const std::string& path) {
    // Names shorter than ".mpg" cannot match.
    if (path.size() < 4) {
        return false;
    }
    const char* tail = path.c_str() + path.size() - 4;
    // Each char is cast to unsigned char before tolower, since a negative char value is undefined
    // for it.
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'm' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'p' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'g';
}

} // namespace

void postMovieEvent(MovieHandler handler, const MovieEvent& event,
                    const std::vector<MovieListener*>& listeners) {
    // Null entries are skipped. Every other listener gets its own message carrying its own copy of
    // the event.
    for (MovieListener* listener : listeners) {
        if (listener != nullptr) {
            kelp::core::MessagePump::post<
                kelp::core::TemplateEventMessage<MovieListener, MovieEvent>>(listener, handler,
                                                                             event);
        }
    }
}

// ---- open parameters

bool MemoryVideoGraph::OpenParamFile::openInput(AVFormatContext** format,
                                                std::unique_ptr<StreamSourceFilter>* /*source*/) {
    // An empty path fails here before libavformat is asked; openFile passes an empty path for a
    // null name.
    if (path_.empty()) {
        return false;
    }
    // A null demuxer lets avformat_open_input probe the contents to choose one.
    const AVInputFormat* demuxer = endsWithMpg(path_) ? av_find_input_format("mpeg") : nullptr;
    return avformat_open_input(format, path_.c_str(), demuxer, nullptr) >= 0;
}

bool MemoryVideoGraph::OpenParamInputStream::openInput(
    AVFormatContext** format, std::unique_ptr<StreamSourceFilter>* source) {
    const AVInputFormat* demuxer = demuxerForExtension(extension_);
    if (demuxer == nullptr) {
        return false;
    }
    // The filter supplies the I/O context that reads the stream. It is handed to the caller only
    // on success, so it outlives the format context.
    std::unique_ptr<StreamSourceFilter> filter = createStreamSourceFilter(stream_);
    if (!filter) {
        return false;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        return false;
    }
    context->pb = filter->context();
    // The flag marks pb as caller-supplied, so libavformat does not close it itself.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&context, nullptr, demuxer, nullptr) < 0) {
        // avformat_open_input freed the context.
        return false;
    }
    *format = context;
    *source = std::move(filter);
    return true;
}

// ---- graph

MemoryVideoGraph::MemoryVideoGraph() {
    // Damaged clips are normal input here: the libraries' own complaints are not shown.
    static std::once_flag quiet;
    // call_once sets the process-wide log level once, however many graphs are built and on
    // whatever thread.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}

MemoryVideoGraph::~MemoryVideoGraph() {
    // The graph is closed before the listeners are forgotten, so the teardown does not post to a
    // cleared list.
    close();
    listeners_.clear();
}

bool MemoryVideoGraph::open(OpenParam& param) {
    // Any previous movie is closed first, so a failed open leaves the graph closed.
    close();
    AVFormatContext* format = nullptr;
    std::unique_ptr<StreamSourceFilter> source;
    // A param that claims success without producing a context is treated as a failure.
    if (!param.openInput(&format, &source) || format == nullptr) {
        return false;
    }
    auto renderer = std::make_shared<CMemoryVideoRenderer>();
    std::unique_ptr<MoviePlayback> playback = MoviePlayback::create(
        format, std::move(source), renderer, mixer_,
        [this](std::int32_t code, std::int32_t play) { notifyEvent(code, play); });
    if (!playback) {
        return false;
    }
    // Each stored frame queues a frame event whose parameter is the renderer's frame count;
    // processEvents compares it with the latest count.
    renderer->setNotify([this](std::int32_t count, const MemoryVideoSample* /*sample*/) {
        notifyEvent(kEventFrame, count);
    });
    // Volume and balance stored while closed take effect here.
    playback->setVolume(audioVolume_);
    playback->setBalance(audioBalance_);
    renderer_ = std::move(renderer);
    playback_ = std::move(playback);
    // Auto-reset means one signal wakes the main loop once. That is enough because processEvents
    // drains every event queued up to that point.
    eventHandle_ =
        std::make_shared<kelp::core::SignalEvent>(kelp::core::SignalEvent::ResetMode::Automatic);
    // opened_ must be set before registerEventHandle, which refuses a closed graph.
    opened_ = true;
    registerEventHandle();
    playback_->start();
    return true;
}

bool MemoryVideoGraph::openFile(const char* path) {
    // A null path becomes an empty one, which OpenParamFile rejects.
    OpenParamFile param(path != nullptr ? path : "");
    return open(param);
}

bool MemoryVideoGraph::openInputStream(const std::shared_ptr<InputStream>& stream,
                                       const char* extension) {
    OpenParamInputStream param(stream, extension != nullptr ? extension : "");
    return open(param);
}

bool MemoryVideoGraph::openFileRange(const char* path, std::uint64_t offset, std::uint64_t size,
                                     const char* extension) {
    // Rejects an end that would overflow: offset UINT64_MAX - 10 with size 20 fails.
    if (path == nullptr || offset > UINT64_MAX - size) {
        return false;
    }
    auto stream = std::make_shared<InputStreamFileRanged>(path, offset, offset + size);
    // The stream stays closed when the file cannot be opened or positioned at offset.
    if (!stream->isOpen()) {
        return false;
    }
    return openInputStream(stream, extension);
}

void MemoryVideoGraph::close() {
    if (!opened_) {
        return;
    }
    // Once the thread is joined, no further notifyEvent call can arrive while the rest is torn
    // down.
    playback_.reset(); // joins the decode thread
    // The notify callback is cleared first, because clearSample stores a null sample and would
    // otherwise queue one more frame event.
    renderer_->setNotify(nullptr);
    renderer_->clearSample();
    // The graph leaves the main loop before eventHandle_ is released, so the loop stops waiting on
    // a handle the graph is about to drop.
    if (inMainLoop_) {
        if (kelp::core::App* app = kelp::core::getCurrentApp()) {
            app->getMainLoop().removeSignalWaitObject(this);
        }
        inMainLoop_ = false;
    }
    eventHandle_.reset();
    {
        // Whatever was queued before close is discarded, so a later open starts with an empty
        // queue.
        std::lock_guard guard(eventLock_);
        events_.clear();
    }
    renderer_.reset();
    opened_ = false;
}

std::int32_t MemoryVideoGraph::mediaTimeToMsec(std::int64_t position) {
    // Rounds to nearest: 15000 gives (15000+5000)/10000 = 2 ms and 14999 gives 1. The guard avoids
    // overflowing the +5000. A negative position such as -20000 gives -1, which the clamp turns
    // into 0.
    const std::int64_t ms =
        position > INT64_MAX - 5000 ? INT64_MAX / 10000 : (position + 5000) / 10000;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, INT32_MAX));
}

std::int64_t MemoryVideoGraph::msecToMediaTime(std::int32_t milliseconds) {
    // The product is taken in 64 bits; INT32_MAX * 10000 fits there.
    return std::int64_t(milliseconds) * 10000;
}

// ---- control

bool MemoryVideoGraph::run() {
    if (!opened_) {
        return false;
    }
    playback_->run();
    return true;
}

bool MemoryVideoGraph::pause() {
    if (!opened_) {
        return false;
    }
    playback_->pause();
    // A pause begins a new play, so queued ends of the previous play are discarded.
    dropEndsOfEarlierPlays();
    return true;
}

bool MemoryVideoGraph::stop() {
    if (!opened_) {
        return false;
    }
    playback_->stop();
    dropEndsOfEarlierPlays();
    return true;
}

std::int32_t MemoryVideoGraph::getState() const {
    // A closed graph answers kStopped.
    return opened_ ? playback_->state() : kStopped;
}

bool MemoryVideoGraph::setPositions(std::optional<std::int64_t> current,
                                    std::optional<std::int64_t> stop) {
    if (!opened_) {
        return false;
    }
    // The stop position is set before any seek.
    if (stop) {
        playback_->setStopPosition(*stop);
    }
    if (current) {
        playback_->seek(*current);
        dropEndsOfEarlierPlays();
    }
    return true;
}

bool MemoryVideoGraph::getCurrentPosition(std::int64_t* position) const {
    if (!opened_ || position == nullptr) {
        return false;
    }
    *position = playback_->position();
    return true;
}

bool MemoryVideoGraph::getStopPosition(std::int64_t* position) const {
    if (!opened_ || position == nullptr) {
        return false;
    }
    *position = playback_->stopPosition();
    return true;
}

bool MemoryVideoGraph::setRate(double rate) {
    // !(rate > 0.0) also rejects NaN; rates above 1000 are refused as well.
    if (!opened_ || !(rate > 0.0) || rate > 1000.0) {
        return false;
    }
    playback_->setRate(rate);
    return true;
}

bool MemoryVideoGraph::getRate(double* rate) const {
    if (!opened_ || rate == nullptr) {
        return false;
    }
    *rate = playback_->rate();
    return true;
}

bool MemoryVideoGraph::hasAudio() const {
    return opened_ && playback_->hasAudio();
}

bool MemoryVideoGraph::hasVideo() const {
    return opened_ && playback_->hasVideo();
}

void MemoryVideoGraph::putVolume(std::int32_t mb) {
    // The value is always kept for the next open but reaches the playback only when there is a
    // sound track.
    audioVolume_ = mb;
    if (opened_ && playback_->hasAudio()) {
        playback_->setVolume(mb);
    }
}

void MemoryVideoGraph::putBalance(std::int32_t mb) {
    audioBalance_ = mb;
    if (opened_ && playback_->hasAudio()) {
        playback_->setBalance(mb);
    }
}

// ---- frames and events

std::shared_ptr<MemoryVideoSample> MemoryVideoGraph::getCurrentSample() const {
    // Null when closed, since close releases the renderer.
    return renderer_ ? renderer_->getCurrentSample() : nullptr;
}

bool MemoryVideoGraph::registerEventHandle() {
    if (!opened_ || !eventHandle_) {
        return false;
    }
    // inMainLoop_ prevents a second registration. With no current application the graph stays
    // unregistered, yet the call still returns true.
    if (!inMainLoop_) {
        if (kelp::core::App* app = kelp::core::getCurrentApp()) {
            app->getMainLoop().addSignalWaitObject(this);
            inMainLoop_ = true;
        }
    }
    return true;
}

bool MemoryVideoGraph::getHandle(kelp::core::SignalHandle& handle) {
    if (!opened_ || !eventHandle_) {
        return false;
    }
    handle = eventHandle_;
    return true;
}

bool MemoryVideoGraph::onSignalled() {
    processEvents();
    return true;
}

void MemoryVideoGraph::notifyEvent(std::int32_t code, std::int32_t parameter) {
    // The handle is copied under the lock and signalled after releasing it, so signal is not
    // called while eventLock_ is held.
    kelp::core::SignalHandle handle;
    {
        std::lock_guard guard(eventLock_);
        // The parameter is the play number for an end and the frame count for a frame event.
        events_.emplace_back(code, parameter);
        handle = eventHandle_;
    }
    if (handle) {
        handle->signal();
    }
}

void MemoryVideoGraph::dropEndsOfEarlierPlays() {
    // The decode thread queues an end only under the playback lock, with the number of the play
    // it ended, and the play is counted on under the same lock: an end queued once the new play
    // began carries its number and stays.
    const std::int32_t play = playback_->play();
    // The play number is read before taking eventLock_.
    std::lock_guard guard(eventLock_);
    std::erase_if(events_, [play](const std::pair<std::int32_t, std::int32_t>& event) {
        // Frame events always stay; only ends that carry another play's number go.
        return isEnd(event.first) && event.second != play;
    });
}

void MemoryVideoGraph::processEvents() {
    if (!opened_) {
        return;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> events;
    {
        std::lock_guard guard(eventLock_);
        // Swapping takes the whole queue at once, so the decode thread can keep queuing meanwhile.
        // Events queued during the loop wait for the next signal.
        events.swap(events_);
    }
    for (const auto& [code, parameter] : events) {
        // Rechecked for every event: once the graph is closed, the remaining events are dropped.
        if (!opened_) {
            return;
        }
        // The pause and seek of a loop start a new play. Ends of the old play that come later in
        // the same batch are therefore skipped here.
        if (isEnd(code) && parameter != playback_->play()) {
            continue; // a stop, pause or seek (a loop's too) overtook it
        }
        // A negative loopCount_ repeats forever and a positive one counts down. For example, with
        // 2 the first two completions loop, and the third stops and posts loopCount 0.
        if (code == kEventComplete && loopEnabled_ && loopCount_ != 0) {
            playback_->pause();
            if (loopCount_ > 0) {
                --loopCount_;
            }
            playback_->seek(msecToMediaTime(loopBeginMs_));
            playback_->run();
        } else if (code == kEventComplete || code == kEventUserAbort) {
            // A completion without a further repetition and an abort end the same way: stop, drop
            // the picture, and post kind 0.
            playback_->stop();
            renderer_->clearSample();
            MovieEvent event;
            event.source = this;
            event.kind = 0;
            event.loopCount = loopCount_;
            postMovieEvent(&MovieListener::movieStateChanged, event, listeners_);
        } else if (code == kEventFrame) {
            // Only the newest frame is announced. With events 5, 6, 7 queued and the counter at 7,
            // only 7 is posted.
            if (renderer_->getFrameCount() != parameter) {
                continue;
            }
            MovieEvent event;
            event.source = this;
            event.kind = 1;
            event.frameNumber = parameter;
            postMovieEvent(&MovieListener::movieFrameUpdated, event, listeners_);
        }
    }
}

void MemoryVideoGraph::addListener(MovieListener* listener) {
    // Null and already-registered listeners are ignored, so each listener is held once.
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void MemoryVideoGraph::removeListener(MovieListener* listener) {
    if (listener == nullptr) {
        return;
    }
    // Erases every entry equal to listener.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

} // namespace kelp::movie
