/*
 * Implements a movie layer: an image layer whose picture comes from a video graph, plus its own
 * attributes with ids from kSrc up to kAttributeEnd. Writes to those attributes wait in a pending
 * array and bit mask until applyAttributes carries them to the graph in a fixed order. Reads
 * return a pending value before asking the graph. The source attribute is a scenario resource
 * index, opened either as a plain file or as a byte range inside an archive. Audio volume combines
 * the layer's volume with its audio class's volume.
 */
#include "layers/movielayer.h"

#include "layers/filterhooks.h"
#include "media/audio/audiomanager.h"
#include "media/audio/audioplayer.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/vek/vekarchivecache.h"
#include "scenario/qelreader.h"

#include <cmath>

namespace nov {

namespace {

constexpr char kRecordTag[4] = {'M', 'o', 'v', 'L'};
constexpr std::uint32_t kRecordVersion = 0;

// Indexed by id - kSrc, so its order must follow the movie attribute ids.
const LayerAttributeInfo kMovieAttributes[] = {
    {"SRC", true, 3, 1},           {"STATE", true, 0, 1},
    {"CURR_POS", false, 0, 1},     {"STOP_POS", false, 0, 1},
    {"RATE", false, 0, 1},         {"LOOP_ENABLED", true, 0, 1},
    {"LOOP_COUNT", true, 0, 1},    {"LOOP_BEGIN", false, 0, 1},
    {"AUDIO_VOLUME", false, 0, 1}, {"AUDIO_BALANCE", false, 0, 1},
    {"AUDIO_CLASS", true, 0, 1},
};

// The rate attribute is the graph's playback rate times this unit: rate 0.5 reads as 1024, and
// setting 4096 asks for rate 2.0.
constexpr double kRateUnit = 2048.0;

bool isMovieAttribute(std::int32_t id) {
    return id >= MovieLayer::kSrc && id < MovieLayer::kAttributeEnd;
}

} // namespace

MovieLayer::MovieLayer(const QelReader* reader, Camera3DManager* cameras,
                       std::shared_ptr<AudioManager> audio,
                       std::shared_ptr<kelp::dsound::Mixer> mixer)
    : ImageLayerBase(reader, cameras), audio_(std::move(audio)) {
    graph()->setMixer(std::move(mixer));
}

MovieLayer::~MovieLayer() {
    // Whoever waits for this movie learns that it is gone.
    std::vector<kelp::movie::MovieListener*> others = graph()->listeners();
    // The layer removes itself from the list so that only other listeners are told.
    std::erase(others, static_cast<kelp::movie::MovieListener*>(this));
    kelp::movie::MovieEvent event;
    event.source = graph();
    event.loopCount = graph()->loopCount();
    kelp::movie::postMovieEvent(&kelp::movie::MovieListener::movieStateChanged, event, others);
}

const LayerAttributeInfo* MovieLayer::getAttributeInfo(std::int32_t id) const {
    if (isMovieAttribute(id)) {
        return &kMovieAttributes[id - kSrc];
    }
    return ImageLayerBase::getAttributeInfo(id);
}

double MovieLayer::getAttribute(std::int32_t id) {
    if (!isMovieAttribute(id)) {
        return ImageLayerBase::getAttribute(id);
    }
    // A value that is set but not yet applied reads back exactly as it was set.
    if ((pendingMask_ & (1u << (id - kSrc))) != 0) {
        return pendingValues_[std::size_t(id - kSrc)];
    }
    kelp::movie::MemoryVideoGraph& movie = *graph();
    switch (id) {
    case kSrc:
        return src_;
    case kState:
        return getState();
    case kCurrPos:
        return getCurrentPosition();
    case kStopPos:
        return getStopPosition();
    case kRate: {
        double rate = 0;
        // When the graph reports no rate, the unit (rate 1.0) is returned.
        return movie.getRate(&rate) ? rate * kRateUnit : kRateUnit;
    }
    case kLoopEnabled:
        return movie.loopEnabled() ? 1 : 0;
    case kLoopCount:
        return movie.loopCount();
    case kLoopBegin:
        return movie.loopBeginMs();
    case kAudioVolume:
        return audioVolume_;
    case kAudioBalance:
        return movie.audioBalance();
    default:
        return audioClass_;
    }
}

void MovieLayer::setAttribute(std::int32_t id, double value) {
    if (!isMovieAttribute(id)) {
        ImageLayerBase::setAttribute(id, value);
        return;
    }
    // Only stored here; nothing reaches the graph until applyAttributes.
    pendingValues_[std::size_t(id - kSrc)] = value;
    pendingMask_ |= 1u << (id - kSrc);
}

void MovieLayer::applyAttributes() {
    auto pending = [this](std::int32_t id, double* value) {
        if ((pendingMask_ & (1u << (id - kSrc))) == 0) {
            return false;
        }
        *value = pendingValues_[std::size_t(id - kSrc)];
        return true;
    };
    kelp::movie::MemoryVideoGraph& movie = *graph();
    double v = 0;
    // The source goes first, so the other values in the same batch act on the newly opened movie.
    // A source change also recomputes the volume.
    if (pending(kSrc, &v)) {
        setSource(attributeFloor(v));
        applyAudioVolume();
    }
    // Positions are ignored while no movie is open, and the mask reset below discards them.
    if (pending(kCurrPos, &v) && movie.isOpened()) {
        movie.setPositions(kelp::movie::MemoryVideoGraph::msecToMediaTime(attributeFloor(v)),
                           std::nullopt);
    }
    if (pending(kStopPos, &v) && movie.isOpened()) {
        movie.setPositions(std::nullopt,
                           kelp::movie::MemoryVideoGraph::msecToMediaTime(attributeFloor(v)));
    }
    if (pending(kRate, &v)) {
        movie.setRate(v / kRateUnit);
    }
    if (pending(kLoopEnabled, &v)) {
        movie.setLoopEnabled(v != 0);
    }
    if (pending(kLoopCount, &v)) {
        movie.setLoopCount(attributeFloor(v));
    }
    if (pending(kLoopBegin, &v)) {
        movie.setLoopBeginMs(attributeFloor(v));
    }
    if (pending(kAudioVolume, &v)) {
        audioVolume_ = attributeFloor(v);
        applyAudioVolume();
    }
    if (pending(kAudioBalance, &v)) {
        movie.putBalance(attributeFloor(v));
    }
    if (pending(kAudioClass, &v)) {
        audioClass_ = attributeFloor(v);
        applyAudioVolume();
    }
    // The state goes last, after every other setting in the batch. Any value other than paused or
    // running stops the movie and clears the renderer's sample.
    if (pending(kState, &v)) {
        const std::int32_t state = attributeFloor(v);
        if (state == kelp::movie::MemoryVideoGraph::kPaused) {
            movie.pause();
        } else if (state == kelp::movie::MemoryVideoGraph::kRunning) {
            movie.run();
        } else {
            movie.stop();
            if (movie.renderer() != nullptr) {
                movie.renderer()->clearSample();
            }
        }
    }
    // Clearing the mask makes later reads ask the graph again, including for values that could not
    // be applied.
    pendingMask_ = 0;
    ImageLayerBase::applyAttributes();
}

// Setting the current index again succeeds without reopening. Otherwise the old movie is stopped
// and closed before the index is stored, so src_ changes even when the new resource fails to open.
bool MovieLayer::setSource(std::int32_t index) {
    if (index == src_) {
        return true;
    }
    kelp::movie::MemoryVideoGraph& movie = *graph();
    movie.stop();
    if (movie.renderer() != nullptr) {
        movie.renderer()->dropSample();
    }
    close();
    src_ = index;
    return openVideoResource(index);
}

bool MovieLayer::openVideoResource(std::int32_t index) {
    const QelReader* reader = scenario();
    // Index -1 opens nothing. Only resources typed "video" are opened, and a storage key other
    // than the three handled below fails.
    if (index == -1 || reader == nullptr) {
        return false;
    }
    const ResourceEntry* entry = reader->getResource(index);
    if (entry == nullptr || !equalsLengthPrefixed(entry->typeKey, "video")) {
        return false;
    }
    if (equalsLengthPrefixed(entry->storageKey, "file-avi") ||
        equalsLengthPrefixed(entry->storageKey, "file-mpg")) {
        const std::string path = entry->getFilePath(*reader, "");
        if (path.empty()) {
            return false;
        }
        close();
        return graph()->openFile(path.c_str());
    }
    if (equalsLengthPrefixed(entry->storageKey, "file-vek")) {
        // The resource's file is the archive, "arc-path" the movie inside it.
        const std::string archive = entry->getFilePath(*reader, "");
        const std::string inside = entry->getArchivePath("");
        if (archive.empty() || inside.empty()) {
            return false;
        }
        // The text after the last dot becomes the format passed with the byte range, so "clip.mpg"
        // gives "mpg"; a name without a dot fails.
        const std::size_t dot = inside.rfind('.');
        if (dot == std::string::npos) {
            return false;
        }
        vek::EntryLocation location;
        // Any lookup exception becomes a plain failure.
        try {
            location = vek::VekArchiveCache::instance().locateEntry(archive, inside);
        } catch (const std::exception&) {
            return false;
        }
        if (location.empty()) {
            return false;
        }
        close();
        return graph()->openFileRange(location.path.c_str(), location.offset, location.size,
                                      inside.c_str() + dot + 1);
    }
    return false;
}

// Scales the class volume by the layer volume, with 10000 meaning full, and clamps the result to
// 0-10000 before converting it to millibels. Class volume 5000 and layer volume 8000 give 4000. A
// disabled class gives 0, no audio manager uses the layer volume alone, and an out-of-range class
// keeps 10000.
void MovieLayer::applyAudioVolume() {
    std::int32_t linear = 10000;
    if (audioClass_ >= 0 && audioClass_ < AudioManager::kClassCount) {
        std::int64_t a = 0;
        if (!audio_) {
            a = audioVolume_;
        } else if (audio_->isClassEnabled(audioClass_)) {
            a = std::int64_t(audio_->effectiveClassVolume(audioClass_)) * audioVolume_ / 10000;
        }
        linear = static_cast<std::int32_t>(std::clamp<std::int64_t>(a, 0, 10000));
    }
    const std::int32_t mb = linearToMillibel(linear);
    // The graph is written only when the millibel value changes, since this also runs on every
    // frame change.
    if (mb != graph()->audioVolume()) {
        graph()->putVolume(mb);
    }
}

// Replaces the source image only when the graph hands over a different buffer, then refreshes the
// drawn image and its matrix.
void MovieLayer::frameImageChanged(const std::shared_ptr<kelp::image::ImageBRGB>& image) {
    if (image != sourceImage()) {
        setSourceImage(image);
    }
    refreshImageAndMatrix();
    applyAudioVolume();
}

void MovieLayer::save(kelp::io::OutputStream& out) {
    // load reads the head, the attribute values and the filters back in this same order.
    writeRecordHead(out, kRecordTag, kRecordVersion);
    writeAttributeValues(out, kAttributeEnd);
    filterhooks::write(filterSequence(), out, scenario());
}

void MovieLayer::load(kelp::io::InputStream& in) {
    readRecordHead(in, kRecordTag, kRecordVersion);
    readAttributeValues(in, kAttributeEnd);
    std::shared_ptr<imagefilter::FilterSequence> filters = filterhooks::read(in, scenario());
    if (!filters) {
        // A record without a readable filter sequence counts as a format error.
        throw kelp::io::IOFormatException();
    }
    setFilterSequence(std::move(filters));
    // Carries the loaded values to the graph and the image.
    applyAttributes();
}

std::shared_ptr<ManagedLayer> MovieLayerType::createLayer() {
    return makeComponentLayer<MovieLayer>(reader_, cameras_, audio_, mixer_);
}

std::shared_ptr<ManagedLayer> MovieLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    // Built with the type's shared reader, cameras, audio manager and mixer, the same as
    // createLayer.
    std::shared_ptr<MovieLayer> layer =
        makeComponentLayer<MovieLayer>(reader_, cameras_, audio_, mixer_);
    layer->load(in); // a failure drops the half-built layer on the way out
    return layer;
}

} // namespace nov
