#pragma once

#include "raster/spanfunctions.h"

namespace kelp::gl::spankernel {

struct TableHalf;
// Indices 0-15 and 16-31, without and with the depth test.
const TableHalf& plainHalf();
const TableHalf& blendHalf();
const TableHalf& depthPlainHalf();
const TableHalf& depthBlendHalf();

} // namespace kelp::gl::spankernel
