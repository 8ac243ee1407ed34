/*
 * Keeps a layer's image filters as entries sorted by priority, maps the layer attributes from each
 * entry's base upward onto that filter's parameters, and runs the chain over a source picture.
 * prepare works out the geometry each entry produces, decides whether the chain may run at all and
 * allocates the output picture. update then fills rectangles of that output on demand: it walks
 * back through the entries to find the input each one needs, and forward again to apply them.
 * changed_ marks edits that call for a new prepare, and valid_ marks the part of the output
 * already computed. write and read carry the entries and their parameters in a record.
 */
#include "image/draw.h"
#include "layers/imagefilter.h"
#include "layers/layerattributes.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "platform/text/log.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <cmath>

namespace nov::imagefilter {

namespace {

using kelp::image::Image;
using kelp::image::ImageBARGB;

// Length limit handed to readSizedString for a filter type tag and for an empty resource
// placeholder.
constexpr uint32_t kMaxTypeTagLength = 1'048'576;

// Reads the four bytes as unsigned and reinterprets them as signed, so 0xFFFFFFFF comes back as
// -1.
int32_t readI32(kelp::io::InputStream& in) {
    return int32_t(kelp::io::readU32(in));
}

// A header of all ones means ratios of 1/1 on both axes, as ImageLayerBase::imageBounds reads
// these words, so it needs no extra record.
bool hasHeader(const ImageGeometry& g) {
    return g.header != std::array<int32_t, 4>{1, 1, 1, 1};
}

// A new 32-bit picture of the geometry (negative sizes count as 0) carrying its header values.
std::shared_ptr<ImageBARGB> newBuffer(const ImageGeometry& g) {
    std::shared_ptr<ImageBARGB> image =
        kelp::image::newImageBARGB(std::max(g.width, 0), std::max(g.height, 0), true);
    // A failed allocation returns null; prepare then draws unfiltered and update drops that step's
    // picture.
    if (!image) {
        return nullptr;
    }
    image->originX = g.originX;
    image->originY = g.originY;
    if (hasHeader(g)) {
        auto record = std::make_unique<kelp::image::ImageExtraRecord>();
        // Words 4 and 5 are the horizontal ratio, 6 and 7 the vertical one, as
        // ImageLayerBase::imageBounds reads them.
        record->words[4] = g.header[0];
        record->words[5] = g.header[1];
        record->words[6] = g.header[2];
        record->words[7] = g.header[3];
        image->setExtraRecord(std::move(record));
    }
    return image;
}

// Sizes are widened to 64 bits so the product cannot wrap: 70000 x 70000 gives 4.9e9 pixels,
// checked against the area limit as it is.
bool withinBufferLimits(const ImageGeometry& g) {
    const int64_t w = std::max(g.width, 0);
    const int64_t h = std::max(g.height, 0);
    return w <= kMaxFilterBufferSide && h <= kMaxFilterBufferSide &&
           w * h <= kMaxFilterBufferPixels;
}

int64_t pixelsOf(const ImageGeometry& g) {
    return int64_t(std::max(g.width, 0)) * std::max(g.height, 0);
}

// A rectangle in layer coordinates as pixel coordinates of an image.
Rect toPixels(const Rect& r, const Image& image) {
    // Pixel coordinates are layer coordinates plus the origin: with originX 10, a layer x of -10
    // is pixel column 0.
    return Rect{r.x + image.originX, r.y + image.originY, r.width, r.height};
}

} // namespace

// ---- Entries ----------------------------------------------------------------------------------

void FilterSequence::addFilter(std::shared_ptr<Filter> filter, int32_t filterId, int32_t priority,
                               int32_t attributeBase) {
    // A null filter is ignored and leaves changed_ untouched.
    if (!filter) {
        return;
    }
    // An existing entry with the same id is replaced, so ids stay unique.
    removeFilter(filterId);
    // Inserting before the first entry of greater priority keeps the entries ascending, and a new
    // entry runs after existing ones of equal priority: with priorities 1, 5, 5, 9, a new 5 goes
    // just before the 9.
    auto at = std::find_if(entries_.begin(), entries_.end(),
                           [priority](const Entry& e) { return e.priority > priority; });
    entries_.insert(at, Entry{filterId, priority, std::move(filter), attributeBase});
    changed_ = true;
}

void FilterSequence::removeFilter(int32_t filterId) {
    auto at = std::find_if(entries_.begin(), entries_.end(),
                           [filterId](const Entry& e) { return e.filterId == filterId; });
    if (at != entries_.end()) {
        entries_.erase(at);
        changed_ = true;
    }
}

void FilterSequence::removeAllFilters() {
    entries_.clear();
    changed_ = true;
}

// Returns whether the id exists, even when the filter reports no change; only a reported change
// marks the sequence for a new prepare.
bool FilterSequence::setFilterParam(int32_t filterId, int32_t index, int32_t value) {
    for (Entry& e : entries_) {
        if (e.filterId == filterId) {
            if (e.filter->setParam(index, value)) {
                changed_ = true;
            }
            return true;
        }
    }
    return false;
}

bool FilterSequence::hasFilter(int32_t filterId) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [filterId](const Entry& e) { return e.filterId == filterId; });
}

int32_t FilterSequence::nextFilterId() const {
    // The result is 0 for an empty sequence, the 64-bit sum cannot overflow, and the result
    // saturates at INT32_MAX. Ids 3 and -5 give 4.
    int64_t next = 0;
    for (const Entry& e : entries_) {
        next = std::max<int64_t>(next, int64_t(e.filterId) + 1);
    }
    return int32_t(std::min<int64_t>(next, INT32_MAX));
}

int32_t FilterSequence::getAttributeEnd() const {
    // The end is never below kFirstAttribute; an entry with base 100 and 4 parameters moves it to
    // 104 unless it is already higher.
    int64_t end = kFirstAttribute;
    for (const Entry& e : entries_) {
        end = std::max<int64_t>(end, int64_t(e.attributeBase) + e.filter->getParamCount());
    }
    return int32_t(std::min<int64_t>(end, INT32_MAX));
}

// Returns the first entry, in priority order, whose range base .. base + count - 1 holds the id,
// so where ranges overlap the earlier entry wins. The 64-bit offset keeps a distant id from
// wrapping into range.
const FilterSequence::Entry* FilterSequence::owner(int32_t attributeId) const {
    for (const Entry& e : entries_) {
        const int64_t offset = int64_t(attributeId) - e.attributeBase;
        if (offset >= 0 && offset < e.filter->getParamCount()) {
            return &e;
        }
    }
    return nullptr;
}

std::optional<double> FilterSequence::getAttribute(int32_t attributeId) const {
    const Entry* e = owner(attributeId);
    if (e == nullptr) {
        return std::nullopt;
    }
    return double(e->filter->getParam(attributeId - e->attributeBase));
}

bool FilterSequence::setAttribute(int32_t attributeId, double value) {
    const Entry* e = owner(attributeId);
    if (e == nullptr) {
        return false;
    }
    // The value is truncated to an integer parameter; a known id returns true even when nothing
    // changed.
    if (e->filter->setParam(attributeId - e->attributeBase, attributeTrunc(value))) {
        changed_ = true;
    }
    return true;
}

const LayerAttributeInfo* FilterSequence::getAttributeInfo(int32_t attributeId) const {
    const Entry* e = owner(attributeId);
    return e != nullptr ? e->filter->getParamInfo(attributeId - e->attributeBase) : nullptr;
}

// ---- Prepare and update -----------------------------------------------------------------------

std::shared_ptr<Image> FilterSequence::prepare(std::shared_ptr<Image> source) {
    enum class Mode { None, Replaced, Filtered };
    // geometries[0] is the source's geometry and geometries[i + 1] the one after entry i, so
    // update can index it by entry.
    std::vector<ImageGeometry> geometries;
    geometries.push_back(ImageGeometry::of(source.get()));
    std::shared_ptr<Image> current = source;
    ImageGeometry geometry = geometries.front();
    Mode mode = Mode::None;
    // The pixels of the largest picture the chain starts from: the layer's own and the images
    // the filters bring; and the first entry that runs (those before a replacement never do).
    int64_t startPixels = pixelsOf(geometry);
    size_t firstRunning = 0;
    // mode ends as the effect of the last entry that is not an identity. A replacing filter
    // restarts the chain from its own image, so the entries before it never run and firstRunning
    // moves past it.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Filter& f = *entries_[i].filter;
        if (f.isIdentity()) {
            // the geometry stays
        } else {
            // An image a filter brings counts toward the start size whether or not the filter
            // replaces: a 100 x 100 layer and a filter image of 200 x 50 give startPixels 10000.
            if (const std::shared_ptr<Image> own = f.getReplacementImage()) {
                startPixels = std::max(startPixels, pixelsOf(ImageGeometry::of(own.get())));
            }
            if (f.replacesImage()) {
                current = f.getReplacementImage();
                geometry = ImageGeometry::of(current.get());
                mode = Mode::Replaced;
                firstRunning = i + 1;
            } else {
                geometry = f.getOutputGeometry(geometry);
                mode = Mode::Filtered;
            }
        }
        geometries.push_back(geometry);
    }
    // Each prepare discards whatever update had computed.
    valid_ = Rect{};
    if (mode == Mode::Filtered) {
        // Every picture a running filter fills stays within the buffer limits and within the
        // growth the chain may take, and not too many filters run.
        const int64_t pictureLimit =
            std::max(kMaxFilterGrowth * startPixels, kMinFilterPictureLimit);
        int32_t running = 0;
        const ImageGeometry* tooLarge = nullptr;
        const ImageGeometry* grownTooFar = nullptr;
        // Only entries after the last replacement run; the first offender of each kind is kept for
        // the log message.
        for (size_t i = firstRunning; i < entries_.size(); ++i) {
            if (entries_[i].filter->isIdentity()) {
                continue;
            }
            ++running;
            const ImageGeometry& filled = geometries[i + 1];
            if (tooLarge == nullptr && !withinBufferLimits(filled)) {
                tooLarge = &filled;
            }
            if (grownTooFar == nullptr && pixelsOf(filled) > pictureLimit) {
                grownTooFar = &filled;
            }
        }
        std::shared_ptr<ImageBARGB> buffer;
        // The checks are taken in this order, so only one reason is logged, and any failure leaves
        // buffer empty.
        if (tooLarge != nullptr) {
            kelp::core::log(3,
                            "A filtered picture of %d x %d is too large; it is drawn unfiltered.",
                            tooLarge->width, tooLarge->height);
        } else if (running > kMaxFilterChainLength) {
            kelp::core::log(3,
                            "A filter chain that runs %d filters is too costly (at most %d run); "
                            "it is drawn unfiltered.",
                            running, kMaxFilterChainLength);
        } else if (grownTooFar != nullptr) {
            kelp::core::log(3,
                            "A filter chain that grows a picture of %lld pixels to %d x %d is "
                            "too costly; it is drawn unfiltered.",
                            static_cast<long long>(startPixels), grownTooFar->width,
                            grownTooFar->height);
        } else {
            buffer = newBuffer(geometry);
        }
        // On success the result is the new output, not yet filled; update must be called for the
        // regions that are drawn, and source_ keeps the input alive for it.
        if (buffer) {
            output_ = std::move(buffer);
            geometries_ = std::move(geometries);
            source_ = std::move(source);
            result_ = output_;
            return result_;
        }
        // A chain that may not run, or whose output could not be allocated, shows the layer's own
        // source, not any replacement image.
        current = source;
    }
    // Without an output (no active entry, a replacement last, or a fallback) update has nothing to
    // do, so its state is dropped.
    source_.reset();
    output_.reset();
    geometries_.clear();
    result_ = std::move(current);
    return result_;
}

void FilterSequence::update(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Works only against the state of the last successful prepare; if the number of entries has
    // changed since then, it does nothing until prepare runs again.
    if (!output_ || geometries_.size() != entries_.size() + 1) {
        return;
    }
    // The output's area in layer coordinates: pixel 0 lies at minus the origin.
    const Rect covered{-output_->originX, -output_->originY, output_->width, output_->height};
    Rect r = Rect::makeIntersection(Rect{x, y, width, height}, covered);
    // A request that lies inside the area already computed costs nothing.
    if (r.isEmpty() || (!valid_.isEmpty() && valid_.containsRect(r))) {
        return;
    }
    // valid_ stays a single rectangle: the new area is its union with the old one, and the whole
    // union is recomputed below. A valid area of 0,0,10,10 plus a request at 20,0,5,5 recomputes
    // 0,0,25,10.
    r.setUnion(r, valid_);
    r = Rect::makeIntersection(r, covered);

    // Walk back: the rectangle each entry must deliver, and where the computation starts.
    const int32_t n = int32_t(entries_.size());
    std::vector<Rect> needed(size_t(n) + 1);
    needed[size_t(n)] = r;
    int32_t stop = -1; // the entry where the walk stopped; -1: it passed the first entry
    std::shared_ptr<Image> start = source_;
    // needed[i] is the rectangle entry i must receive to deliver needed[i + 1]. The walk stops at
    // a replacing entry, whose image becomes the start, or at an entry whose output is empty,
    // which leaves no start picture. Otherwise it passes the first entry and starts from source_.
    for (int32_t i = n - 1; i >= 0; --i) {
        const Filter& f = *entries_[size_t(i)].filter;
        if (f.isIdentity()) {
            needed[size_t(i)] = needed[size_t(i) + 1];
            continue;
        }
        if (f.replacesImage()) {
            stop = i;
            start = f.getReplacementImage();
            break;
        }
        if (geometries_[size_t(i) + 1].isEmpty()) {
            stop = i;
            start = nullptr;
            break;
        }
        needed[size_t(i)] = f.getInputRect(needed[size_t(i) + 1]);
    }

    // The last entry that changes anything; it writes straight into the output.
    int32_t lastActive = -1;
    for (int32_t i = n - 1; i >= 0; --i) {
        if (!entries_[size_t(i)].filter->isIdentity()) {
            lastActive = i;
            break;
        }
    }

    // Nothing stale may remain where the walk leaves no picture.
    output_->setClipRect(Rect{0, 0, output_->width, output_->height});
    kelp::image::clearRect(output_.get(), r.x, r.y, r.width, r.height, 0);

    // No filter runs after the stop point: the start picture, if any, is copied in unchanged, and
    // otherwise the rectangle stays cleared.
    if (stop >= lastActive) {
        if (start) {
            kelp::image::convertImageWithAlpha(output_.get(), start.get(), r.x, r.y, r.x, r.y,
                                               r.width, r.height, 255);
        }
        valid_ = r;
        return;
    }

    std::shared_ptr<Image> current = start;
    for (int32_t i = stop + 1; i <= lastActive; ++i) {
        Filter& f = *entries_[size_t(i)].filter;
        if (f.isIdentity()) {
            continue;
        }
        if (f.replacesImage()) {
            current = f.getReplacementImage();
            continue;
        }
        // The geometry is taken from the picture actually present, and only the part of it that
        // the next entry needs is computed.
        const ImageGeometry g = f.getOutputGeometry(ImageGeometry::of(current.get()));
        const Rect area = Rect::makeIntersection(g.layerRect(), needed[size_t(i) + 1]);
        // An empty step passes null on, so the following filters get no input picture.
        if (area.isEmpty() || g.isEmpty()) {
            current = nullptr;
            continue;
        }
        std::shared_ptr<kelp::image::ImageBitmap> destination;
        if (i == lastActive) {
            destination = output_;
        } else {
            // An intermediate buffer covers exactly area, and origin -area.x puts layer x area.x
            // at pixel column 0: area 30,40,50,20 gives a 50 x 20 buffer with origin -30,-40.
            ImageGeometry temp = g;
            temp.originX = -area.x;
            temp.originY = -area.y;
            temp.width = area.width;
            temp.height = area.height;
            destination = newBuffer(temp);
            if (!destination) {
                current = nullptr;
                continue;
            }
        }
        // Clipping to area in pixels limits the filter's writes to the needed part; the clip is
        // restored afterwards so later draws into the buffer are not limited.
        destination->setClipRect(Rect::makeIntersection(
            toPixels(area, *destination), Rect{0, 0, destination->width, destination->height}));
        f.apply(*destination, current.get());
        destination->setClipRect(Rect{0, 0, destination->width, destination->height});
        current = std::move(destination);
    }
    valid_ = r;
}

// ---- Record -----------------------------------------------------------------------------------

void FilterSequence::write(kelp::io::OutputStream& out, const QelReader* reader) const {
    // The record layout is the entry count, then for each entry its id, priority, attribute base,
    // type name and parameter count. Each parameter follows as a kind byte, 1 for a resource
    // reference and 0 for a plain value, then the reference or a 32-bit value. read expects the
    // same order.
    writeI32(out, int32_t(entries_.size()));
    for (const Entry& e : entries_) {
        writeI32(out, e.filterId);
        writeI32(out, e.priority);
        writeI32(out, e.attributeBase);
        writeSizedString(out, e.filter->getTypeName());
        const int32_t count = e.filter->getParamCount();
        writeI32(out, count);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t value = e.filter->getParam(i);
            if (e.filter->isResourceParam(i)) {
                writeU8(out, 1);
                if (reader != nullptr) {
                    reader->writeResourceRef(out, value);
                } else {
                    // Without a reader, a resource parameter is written as an empty name, which
                    // read turns back into -1.
                    writeSizedString(out, "");
                }
            } else {
                writeU8(out, 0);
                writeI32(out, value);
            }
        }
    }
}

std::shared_ptr<FilterSequence> FilterSequence::read(kelp::io::InputStream& in,
                                                     const QelReader* reader) {
    auto sequence = std::make_shared<FilterSequence>();
    const int32_t count = readI32(in);
    // A negative entry count is a format error.
    if (count < 0) {
        throw kelp::io::IOFormatException();
    }
    for (int32_t n = 0; n < count; ++n) {
        const int32_t filterId = readI32(in);
        const int32_t priority = readI32(in);
        const int32_t base = readI32(in);
        const std::string tag = kelp::io::readSizedString(in, kMaxTypeTagLength);
        // An unknown type tag ends the read with null rather than an exception and leaves the rest
        // of the record unread; ImageLayerBase turns that null into IOFormatException.
        std::shared_ptr<Filter> filter = createFilter(tag, reader);
        if (!filter) {
            return nullptr;
        }
        const int32_t params = readI32(in);
        if (params < 0) {
            throw kelp::io::IOFormatException();
        }
        for (int32_t i = 0; i < params; ++i) {
            const uint8_t kind = kelp::io::readU8(in);
            int32_t value = 0;
            // Any kind other than 1 is read as a plain value.
            if (kind == 1) {
                if (reader != nullptr) {
                    value = reader->readResourceRef(in);
                } else if (!kelp::io::readSizedString(in, kMaxTypeTagLength).empty()) {
                    throw kelp::io::IOFormatException();
                } else {
                    value = -1;
                }
            } else {
                value = readI32(in);
            }
            filter->setParam(i, value);
        }
        // A duplicate id later in the record replaces the earlier entry.
        sequence->addFilter(std::move(filter), filterId, priority, base);
    }
    // Marks the new sequence changed even when it has no entries, so the first applyAttributes
    // prepares it.
    sequence->changed_ = true;
    return sequence;
}

} // namespace nov::imagefilter
