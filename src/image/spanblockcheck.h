#pragma once

#include <cstddef>
#include <cstdint>

namespace kelp::image {

// Checks a span-coded pixel block of an ImageCRGB (withAlpha false) or ImageCARGB (true)
// before an image is built over it, so that no decoder or draw reads outside the block or
// writes outside the image: the row table fits the block; every row lies inside the block,
// row 0 at its table entry and each further row exactly where the previous one ends (rows are
// stored in order, which the decoders that walk rows one after another rely on); and the
// spans or runs of each row cover at most width pixels.
bool isSpanBlockValid(const uint8_t* data, size_t size, int32_t width, int32_t height,
                      bool withAlpha);

} // namespace kelp::image
