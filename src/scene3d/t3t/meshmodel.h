#pragma once

#include "scene3d/t3t/t3tobjects.h"

#include <cstdint>
#include <memory>

namespace nov {
class QelReader;
}

namespace kelp::gl::t3t {

// The model of a "mesh3d" resource stored as a "file-vek" archive entry, converted to the
// player's coordinates; empty when the entry is missing, of another kind or not a valid model.
std::shared_ptr<T3TModel> loadMeshModel(int32_t resourceIndex, const nov::QelReader& reader);

// The model read from a stream and converted; empty on any fault.
std::shared_ptr<T3TModel> loadMeshModelFromStream(kelp::io::InputStream& in);

} // namespace kelp::gl::t3t
