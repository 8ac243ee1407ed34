// Span kernels and dispatchers of indices 0 to 15.
#include "raster/spankernels.inl"
#include "raster/spantables.h"

namespace kelp::gl::spankernel {

const TableHalf& plainHalf() {
    static constexpr TableHalf table = makeTableHalf<false, 0>(std::make_index_sequence<16>());
    return table;
}

} // namespace kelp::gl::spankernel
