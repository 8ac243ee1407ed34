/*
 * Resolves a filter's image parameter to a scenario image; this resolver returns null for every
 * reader and index.
 */
#include "layers/imagefilterlinks.h"

namespace nov::imagefilter {

std::shared_ptr<kelp::image::Image> filterImageResource(const QelReader* /*reader*/,
                                                        int32_t /*index*/) {
    return nullptr;
}

} // namespace nov::imagefilter
