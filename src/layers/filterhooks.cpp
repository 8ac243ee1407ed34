/*
 * Wraps the image filter sequence in free functions that accept a null sequence. For null, prepare
 * returns the source unchanged, queries return 0, false or the filter attribute base, mutators do
 * nothing, and write still writes the record of an empty sequence.
 */
#include "layers/filterhooks.h"

#include "layers/imagefilter.h"

namespace nov::filterhooks {

using imagefilter::FilterSequence;

std::shared_ptr<FilterSequence> makeSequence() {
    return std::make_shared<FilterSequence>();
}

void update(FilterSequence* sequence, const Rect& region) {
    if (sequence != nullptr) {
        sequence->update(region.x, region.y, region.width, region.height);
    }
}

std::shared_ptr<kelp::image::Image> prepare(FilterSequence* sequence,
                                            const std::shared_ptr<kelp::image::Image>& source) {
    return sequence != nullptr ? sequence->prepare(source) : source;
}

bool isChanged(const FilterSequence* sequence) {
    return sequence != nullptr && sequence->isChanged();
}

void clearChanged(FilterSequence* sequence) {
    if (sequence != nullptr) {
        sequence->clearChanged();
    }
}

double getAttribute(FilterSequence* sequence, std::int32_t id) {
    if (sequence == nullptr) {
        return 0.0;
    }
    // An attribute id that no filter answers reads as 0.0.
    return sequence->getAttribute(id).value_or(0.0);
}

void setAttribute(FilterSequence* sequence, std::int32_t id, double value) {
    if (sequence != nullptr) {
        sequence->setAttribute(id, value);
    }
}

const LayerAttributeInfo* getAttributeInfo(const FilterSequence* sequence, std::int32_t id) {
    return sequence != nullptr ? sequence->getAttributeInfo(id) : nullptr;
}

std::int32_t attributeEnd(const FilterSequence* sequence) {
    // With no sequence, the attribute range ends at the filter attribute base.
    return sequence != nullptr ? sequence->getAttributeEnd() : attr::kFilterAttributeBase;
}

std::int32_t nextFilterId(const FilterSequence* sequence) {
    return sequence != nullptr ? sequence->nextFilterId() : 0;
}

bool hasFilter(const FilterSequence* sequence, std::int32_t filterId) {
    return sequence != nullptr && sequence->hasFilter(filterId);
}

std::int32_t filterCount(const FilterSequence* sequence) {
    return sequence != nullptr ? std::int32_t(sequence->size()) : 0;
}

bool addFilterByName(FilterSequence* sequence, const std::string& typeTag, std::int32_t filterId,
                     std::int32_t priority, std::int32_t attributeBase, const QelReader* reader) {
    if (sequence == nullptr) {
        return false;
    }
    // createFilter returns null for an unknown tag, and the sequence is then left untouched.
    std::shared_ptr<imagefilter::Filter> filter = imagefilter::createFilter(typeTag, reader);
    if (!filter) {
        return false;
    }
    sequence->addFilter(std::move(filter), filterId, priority, attributeBase);
    return true;
}

void removeFilter(FilterSequence* sequence, std::int32_t filterId) {
    if (sequence != nullptr) {
        sequence->removeFilter(filterId);
    }
}

void clear(FilterSequence* sequence) {
    if (sequence != nullptr) {
        sequence->removeAllFilters();
        // The sequence is marked changed even if it held no filters, so isChanged reports true
        // after any clear.
        sequence->setChanged();
    }
}

void setFilterParam(FilterSequence* sequence, std::int32_t filterId, std::int32_t index,
                    std::int32_t value) {
    if (sequence != nullptr) {
        sequence->setFilterParam(filterId, index, value);
    }
}

void write(const FilterSequence* sequence, kelp::io::OutputStream& out, const QelReader* reader) {
    if (sequence != nullptr) {
        sequence->write(out, reader);
    } else {
        // A null sequence writes a default-constructed sequence, so every saved record has the
        // same layout.
        FilterSequence().write(out, reader);
    }
}

std::shared_ptr<FilterSequence> read(kelp::io::InputStream& in, const QelReader* reader) {
    // read is called even without a sequence, because it builds the sequence from the stream.
    return FilterSequence::read(in, reader);
}

} // namespace nov::filterhooks
