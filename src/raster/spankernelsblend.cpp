// Span kernels and dispatchers of indices 16 to 31.
#include "raster/spankernels.inl"
#include "raster/spantables.h"

namespace kelp::gl::spankernel {

const TableHalf& blendHalf() {
    static constexpr TableHalf table = makeTableHalf<false, 16>(std::make_index_sequence<16>());
    return table;
}

} // namespace kelp::gl::spankernel
