// Span kernels and dispatchers of indices 16 to 31, with the depth test.
#include "raster/spankernels.inl"
#include "raster/spantables.h"

namespace kelp::gl::spankernel {

const TableHalf& depthBlendHalf() {
    static constexpr TableHalf table = makeTableHalf<true, 16>(std::make_index_sequence<16>());
    return table;
}

} // namespace kelp::gl::spankernel
