/*
 * Checks the depth buffer's row pitch, its clearing of whole and clipped rectangles to the far
 * value, and its refusal of sizes it cannot allocate.
 */
#include "raster/depthbuffer.h"

#include <gtest/gtest.h>
#include <new>

using kelp::gl::DepthBuffer;

namespace {

TEST(DepthBuffer, LayoutAndClearing) {
    DepthBuffer depth(100, 100);
    // Each row is 100 entries of four bytes.
    EXPECT_EQ(depth.pitch, 400);
    EXPECT_EQ(depth.pixels, depth.block.get());
    for (int32_t y = 0; y < 100; ++y) {
        std::fill_n(depth.row(y), 100, 7);
    }
    // The rectangle is clipped to the buffer, so only x and y from 0 to 4 change.
    depth.clearRect(-5, -5, 10, 10);
    depth.clearRect(200, 0, 10, 10); // wholly outside: nothing
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            ASSERT_EQ(depth.row(y)[x], (x < 5 && y < 5) ? DepthBuffer::kFar : 7) << x << "," << y;
        }
    }
    depth.clear();
    EXPECT_EQ(depth.row(99)[99], 2147483647);
    EXPECT_EQ(depth.row(0)[50], 2147483647);
}

TEST(DepthBuffer, SizesWhoseByteCountExceeds32BitsCannotBeAllocated) {
    // 32768 × 32768 entries of four bytes is exactly 2^32 bytes.
    EXPECT_THROW(DepthBuffer(32768, 32768), std::bad_alloc);
    EXPECT_THROW(DepthBuffer(-1, 4), std::bad_alloc);
    DepthBuffer empty(0, 0);
    empty.clear();
    empty.clearRect(0, 0, 5, 5);
}

} // namespace
