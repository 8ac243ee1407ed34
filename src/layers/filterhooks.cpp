#include "layers/filterhooks.h"

#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

// Until the filter kinds exist, a sequence holds no filter: its record is an empty count.
namespace nov::imagefilter {
class FilterSequence {};
} // namespace nov::imagefilter

namespace nov::filterhooks {

std::shared_ptr<imagefilter::FilterSequence> makeSequence() {
    return std::make_shared<imagefilter::FilterSequence>();
}

void update(imagefilter::FilterSequence* /*sequence*/, const Rect& /*region*/) {}

std::shared_ptr<kelp::image::Image> prepare(imagefilter::FilterSequence* /*sequence*/,
                                            const std::shared_ptr<kelp::image::Image>& source) {
    return source;
}

bool isChanged(const imagefilter::FilterSequence* /*sequence*/) {
    return false;
}

void clearChanged(imagefilter::FilterSequence* /*sequence*/) {}

double getAttribute(imagefilter::FilterSequence* /*sequence*/, std::int32_t /*id*/) {
    return 0.0;
}

void setAttribute(imagefilter::FilterSequence* /*sequence*/, std::int32_t /*id*/,
                  double /*value*/) {}

const LayerAttributeInfo* getAttributeInfo(const imagefilter::FilterSequence* /*sequence*/,
                                           std::int32_t /*id*/) {
    return nullptr;
}

std::int32_t attributeEnd(const imagefilter::FilterSequence* /*sequence*/) {
    return attr::kFilterAttributeBase;
}

std::int32_t nextFilterId(const imagefilter::FilterSequence* /*sequence*/) {
    return 0;
}

bool hasFilter(const imagefilter::FilterSequence* /*sequence*/, std::int32_t /*filterId*/) {
    return false;
}

std::int32_t filterCount(const imagefilter::FilterSequence* /*sequence*/) {
    return 0;
}

bool addFilterByName(imagefilter::FilterSequence* /*sequence*/, const std::string& /*typeTag*/,
                     std::int32_t /*filterId*/, std::int32_t /*priority*/,
                     std::int32_t /*attributeBase*/, const QelReader* /*reader*/) {
    return false;
}

void removeFilter(imagefilter::FilterSequence* /*sequence*/, std::int32_t /*filterId*/) {}

void clear(imagefilter::FilterSequence* /*sequence*/) {}

void setFilterParam(imagefilter::FilterSequence* /*sequence*/, std::int32_t /*filterId*/,
                    std::int32_t /*index*/, std::int32_t /*value*/) {}

void write(const imagefilter::FilterSequence* /*sequence*/, kelp::io::OutputStream& out,
           const QelReader* /*reader*/) {
    writeU32(out, 0);
}

std::shared_ptr<imagefilter::FilterSequence> read(kelp::io::InputStream& in,
                                                  const QelReader* /*reader*/) {
    if (kelp::io::readU32(in) != 0) {
        return nullptr;
    }
    return makeSequence();
}

} // namespace nov::filterhooks
