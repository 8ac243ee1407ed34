#pragma once

#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "layers/layerattributes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {
class QelReader;
namespace imagefilter {
class FilterSequence;
}

// What the image layers ask of their filter sequence, in one place. A null sequence counts as
// an empty one that never changes.
namespace filterhooks {

std::shared_ptr<imagefilter::FilterSequence> makeSequence();
// Brings the region (image coordinates of the drawn image) of the filtered image up to date.
void update(imagefilter::FilterSequence* sequence, const Rect& region);
// The drawn image for a source image: the source itself without active filters.
std::shared_ptr<kelp::image::Image> prepare(imagefilter::FilterSequence* sequence,
                                            const std::shared_ptr<kelp::image::Image>& source);
bool isChanged(const imagefilter::FilterSequence* sequence);
void clearChanged(imagefilter::FilterSequence* sequence);
// The integer parameter behind a filter attribute id; 0 when no filter owns it.
double getAttribute(imagefilter::FilterSequence* sequence, std::int32_t id);
void setAttribute(imagefilter::FilterSequence* sequence, std::int32_t id, double value);
const LayerAttributeInfo* getAttributeInfo(const imagefilter::FilterSequence* sequence,
                                           std::int32_t id);
// The largest end of a filter's attribute range, at least 100.
std::int32_t attributeEnd(const imagefilter::FilterSequence* sequence);
// One more than the largest filter id; 0 without filters.
std::int32_t nextFilterId(const imagefilter::FilterSequence* sequence);
bool hasFilter(const imagefilter::FilterSequence* sequence, std::int32_t filterId);
std::int32_t filterCount(const imagefilter::FilterSequence* sequence);
// Creates a filter of the type tag and adds it (replacing one with that id); false for an
// unknown tag.
bool addFilterByName(imagefilter::FilterSequence* sequence, const std::string& typeTag,
                     std::int32_t filterId, std::int32_t priority, std::int32_t attributeBase,
                     const QelReader* reader);
void removeFilter(imagefilter::FilterSequence* sequence, std::int32_t filterId);
// Removes every filter and marks the sequence changed.
void clear(imagefilter::FilterSequence* sequence);
void setFilterParam(imagefilter::FilterSequence* sequence, std::int32_t filterId,
                    std::int32_t index, std::int32_t value);
void write(const imagefilter::FilterSequence* sequence, kelp::io::OutputStream& out,
           const QelReader* reader);
// Null when the record cannot be read as a sequence.
std::shared_ptr<imagefilter::FilterSequence> read(kelp::io::InputStream& in,
                                                  const QelReader* reader);

} // namespace filterhooks
} // namespace nov
