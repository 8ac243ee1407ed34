// Span kernels and dispatchers of indices 0 to 15, with the depth test.
#include "raster/spankernels.inl"
#include "raster/spantables.h"

namespace kelp::gl::spankernel {

const TableHalf& depthPlainHalf() {
    static constexpr TableHalf table = makeTableHalf<true, 0>(std::make_index_sequence<16>());
    return table;
}

} // namespace kelp::gl::spankernel
