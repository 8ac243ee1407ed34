#pragma once

#include "imagemodel/image.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace imagetest {

// Bytes per pixel of a bitmap format (BRGB 3, BARGB 4, BI and BS 1).
int32_t formatBytes(int32_t format);
const char* formatName(int32_t format);

// Fills every pixel byte of the image (width * bytesPerPixel bytes per row, nothing of the
// padding) from the generator seeded with seed; an ImageBI also gets a random opaque palette.
void fillRandom(kelp::image::ImageBitmap& image, uint64_t seed);

// A deterministic random bitmap of format BRGB, BARGB, BI or BS, owning its memory, with rows
// padded to 4 bytes (BRGB optionally bottom-up).
std::unique_ptr<kelp::image::ImageBitmap> makeRandomImage(int32_t format, int32_t width,
                                                          int32_t height, uint64_t seed,
                                                          bool bottomUp = false);

// A span-coded block for ImageCRGB (withAlpha false) or ImageCARGB (true): random spans that
// exactly cover each row's width (gaps included), random pixel data. Also returns the decoded
// picture as 32-bit B, G, R, A pixels (alpha 0 in gaps, 255 for 24-bit data), width * height.
struct SpanBlock {
    std::vector<uint8_t> data;
    std::vector<uint32_t> decoded;
};
SpanBlock makeRandomSpanBlock(int32_t width, int32_t height, bool withAlpha, uint64_t seed);
// The block copied into image memory and wrapped as ImageCRGB or ImageCARGB.
std::unique_ptr<kelp::image::Image> makeSpanImage(const SpanBlock& block, int32_t width,
                                                  int32_t height, bool withAlpha);

// Compares the pixel bytes of two bitmaps of the same size and pixel size; the failure message
// names the first differing pixel with both values.
::testing::AssertionResult pixelsEqual(const kelp::image::ImageBitmap& expected,
                                       const kelp::image::ImageBitmap& actual);

// A bitmap whose memory is surrounded by canary bytes: extra bytes at the end of every row
// and whole canary rows above and below the image. Any write outside the image's pixels
// changes a canary; the destructor fails the current test when a canary was changed, so a
// test catches out-of-bounds writes without asking. The pixels start random (seed).
class CanaryImage {
public:
    static constexpr int32_t kRowPadding = 16;
    static constexpr int32_t kGuardRows = 3;

    CanaryImage(int32_t format, int32_t width, int32_t height, uint64_t seed,
                bool bottomUp = false);
    ~CanaryImage();
    CanaryImage(const CanaryImage&) = delete;
    CanaryImage& operator=(const CanaryImage&) = delete;

    kelp::image::ImageBitmap& image() { return *image_; }
    kelp::image::ImageBitmap* operator->() { return image_.get(); }
    template <typename T>
    T& as() {
        return dynamic_cast<T&>(*image_);
    }

    // Success when every canary byte is as written; otherwise names the first changed byte.
    ::testing::AssertionResult canariesIntact() const;

private:
    uint8_t canaryAt(size_t offset) const { return uint8_t((offset * 151 + 0x5A) ^ (offset >> 8)); }
    bool isPixelByte(size_t offset) const;

    std::vector<uint8_t> buffer_;
    std::unique_ptr<kelp::image::ImageBitmap> image_;
    int32_t rowBytes_;
    int32_t pitch_;
    int32_t height_;
};

// Memory with an inaccessible page range right after it (or right before it): a read or write
// one byte past the end (or before the start) faults at once. For reads of sources by kernels
// and for readers of untrusted data.
class GuardedBuffer {
public:
    enum class Guard { After, Before };
    explicit GuardedBuffer(size_t size, Guard guard = Guard::After);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    Guard guard_;
    uint8_t* mapping_ = nullptr; // Guard::Before only
    size_t mappingSize_ = 0;
};

// A random bitmap with tightly packed rows (pitch = width * bytes per pixel) whose last pixel
// is the last byte before a guard page: a kernel that reads past the image's end faults.
struct GuardedImage {
    GuardedImage(int32_t format, int32_t width, int32_t height, uint64_t seed);
    std::unique_ptr<GuardedBuffer> memory;
    std::unique_ptr<kelp::image::ImageBitmap> image;
};

} // namespace imagetest
