#pragma once

#include "imagemodel/image.h"

#include <cstdint>
#include <memory>

namespace nov {

class QelReader;

// The image of a scenario image resource, shared through one process-wide cache of weak
// references keyed by resource index: while anybody holds the image, every request returns
// the same object; once all holders let go, the next request loads it again. Index -1 gives
// null at once. A failed load gives null and leaves nothing behind, so later requests try
// again. Main thread only.
std::shared_ptr<kelp::image::Image> getImageResource(const QelReader* reader, std::int32_t index);

// Loads the image of a resource without the cache: the entry must have the type key "image"
// and the storage key "file-sgf" or "file-iar" with a "path" and an "arc-index" of 0 or more
// (iar images keep their header values, which carry the display ratio). Null otherwise or when
// the reader fails.
std::unique_ptr<kelp::image::Image> loadImageResource(std::int32_t index, const QelReader* reader);

// How many loads getImageResource has started since the process began (for tests and
// diagnostics).
std::uint64_t imageResourceLoadCount();

} // namespace nov
