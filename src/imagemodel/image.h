#pragma once

#include "imagemodel/imagememory.h"
#include "imagemodel/pixeltypes.h"
#include "imagemodel/rect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelp::image {

class ImageBitmap;

// Eight values the image archive reader attaches on request: words 0 to 3 are the image
// header's four 32-bit extension values, words 4 to 7 its four 16-bit ones, sign-extended.
struct ImageExtraRecord {
    std::array<int32_t, 8> words{};
};

// The largest pixel block the factories create. Every row offset y * pitch of an image stays
// far inside int32, and a size from a scenario can never ask for an absurd block.
inline constexpr int64_t kMaxImageBytes = int64_t(1) << 30;

// An image: pixel pointer, size, origin and clip rectangle, and the virtual operations every
// format answers. Logical coordinate (x, y) is pixel (x + originX, y + originY). The clip
// rectangle is in pixel coordinates; drawing into the image never touches pixels outside it.
class Image {
public:
    // Takes the memory block out of holder (which may be empty when somebody else owns the
    // pixels, which then must outlive the image). The clip becomes (0, 0, width, height).
    Image(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
          int32_t originX, int32_t originY);
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    virtual int32_t pixelFormat() const;  // a PixelFormat value
    virtual int32_t channelFlags() const; // ChannelFlags bits
    virtual bool isBitmap() const;
    // Address of pixel (x, y), origin not applied, bounds not checked; null for images whose
    // rows are not directly addressable.
    virtual uint8_t* pixelAddress(int32_t x, int32_t y) const;
    virtual int32_t pitch() const;
    virtual int32_t bytesPerPixel() const;
    // A new top-down copy with the same class, size, pixels, origin and clip (no extra
    // record); null for classes without a copy.
    virtual std::unique_ptr<ImageBitmap> cloneBitmap() const;
    // Narrows the image to rect (pixel coordinates) in place; nothing for images that are not
    // bitmaps.
    virtual void crop(const Rect& rect);

    Rect clipRect() const { return Rect{clipX, clipY, clipWidth, clipHeight}; }
    void setClipRect(const Rect& r) {
        clipX = r.x;
        clipY = r.y;
        clipWidth = r.width;
        clipHeight = r.height;
    }

    uint8_t* memoryBlock() const { return memory_.get(); }
    const ImageExtraRecord* extraRecord() const { return extra_.get(); }
    // Takes ownership of record, deleting the previous one.
    void setExtraRecord(std::unique_ptr<ImageExtraRecord> record) { extra_ = std::move(record); }

    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t originX;
    int32_t originY;
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;

private:
    ImageMemoryHolder memory_;
    std::unique_ptr<ImageExtraRecord> extra_;
};

// An image whose rows are directly addressable: pixel (x, y) is at
// pixels + x * bytesPerPixel + y * pitch. A negative pitch means bottom-up storage (pixels then
// points at the last row of the block).
class ImageBitmap : public Image {
public:
    ImageBitmap(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
                int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel);

    bool isBitmap() const override;
    uint8_t* pixelAddress(int32_t x, int32_t y) const override;
    int32_t pitch() const override;
    int32_t bytesPerPixel() const override;
    // Keeps the part of the image inside rect (clamped to the image). The pitch, block and
    // origin stay; the clip rectangle is narrowed to the new size, so that no later draw can
    // reach memory outside the cropped area.
    void crop(const Rect& rect) override;

protected:
    int32_t pitch_;
    int32_t bytesPerPixel_;
};

// 24-bit colour: bytes B, G, R.
class ImageBRGB final : public ImageBitmap {
public:
    ImageBRGB(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
              int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel = 3);
    int32_t pixelFormat() const override;
    int32_t channelFlags() const override;
    uint8_t* pixelAddress(int32_t x, int32_t y) const override;
    int32_t bytesPerPixel() const override;
    std::unique_ptr<ImageBitmap> cloneBitmap() const override;
};

// 32-bit colour with straight alpha: bytes B, G, R, A.
class ImageBARGB final : public ImageBitmap {
public:
    ImageBARGB(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
               int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel = 4);
    int32_t pixelFormat() const override;
    int32_t channelFlags() const override;
    uint8_t* pixelAddress(int32_t x, int32_t y) const override;
    int32_t bytesPerPixel() const override;
    std::unique_ptr<ImageBitmap> cloneBitmap() const override;
};

// 8-bit palette index with a 256-entry palette of opaque Argb colours.
class ImageBI final : public ImageBitmap {
public:
    // paletteBytes holds paletteCount groups of four bytes R, G, B, (ignored); a count above
    // 256 is cut to 256 and the entries past the count are 0.
    ImageBI(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
            int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel,
            const uint8_t* paletteBytes, int32_t paletteCount);
    int32_t pixelFormat() const override;
    uint8_t* pixelAddress(int32_t x, int32_t y) const override;
    int32_t bytesPerPixel() const override;

    std::array<Argb, 256> palette{};
};

// 8-bit single channel: glyph coverage, masks, grey.
class ImageBS final : public ImageBitmap {
public:
    ImageBS(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
            int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel = 1);
    int32_t pixelFormat() const override;
    uint8_t* pixelAddress(int32_t x, int32_t y) const override;
    int32_t bytesPerPixel() const override;
    std::unique_ptr<ImageBitmap> cloneBitmap() const override;
};

// Span-coded 24-bit image. The block starts with a table of height little-endian int32 row
// offsets (from the block start); a row is a u16 span count, then per span a u16 skip, a u16
// count and count pixels of 3 bytes (B, G, R).
class ImageCRGB final : public Image {
public:
    ImageCRGB(ImageMemoryHolder& holder, uint8_t* data, int32_t width, int32_t height,
              int32_t originX, int32_t originY);
    int32_t pixelFormat() const override;
};

// Span-coded image with transparent, opaque 24-bit and 32-bit runs. Same row table as
// ImageCRGB; a row is a u16 run count, then runs with a u16 header: bits 0-13 the length,
// bit 15 set = the run carries pixels (bit 14 set: 4-byte B, G, R, A; clear: 3-byte B, G, R),
// bit 15 clear = a transparent gap without data.
class ImageCARGB final : public Image {
public:
    ImageCARGB(ImageMemoryHolder& holder, uint8_t* data, int32_t width, int32_t height,
               int32_t originX, int32_t originY);
    int32_t pixelFormat() const override;
};

inline constexpr uint16_t kSpanRunLengthMask = 0x3FFF;
inline constexpr uint16_t kSpanRunHasPixels = 0x8000;
inline constexpr uint16_t kSpanRunHasAlpha = 0x4000;

// Factories of blank images with origin (0, 0). A negative size, or one whose block would
// exceed kMaxImageBytes, gives null; allocation failure throws std::bad_alloc.

// Rows padded to a multiple of 4 bytes; zero-filled.
std::unique_ptr<ImageBS> newImageBS(int32_t width, int32_t height);
// Rows padded to a multiple of 4 bytes; zero-filled; all palette entries 0.
std::unique_ptr<ImageBI> newImageBI(int32_t width, int32_t height);
// Pitch: width * 3 rounded up to a multiple of rowAlignment (1 = packed rows; a power of two
// such as 4 for DIB-compatible rows; below 1 gives null). Bottom-up: pixels point at the last
// row of the block and the pitch is negative. Zero-filled.
std::unique_ptr<ImageBRGB> newImageBRGB(int32_t width, int32_t height, int32_t rowAlignment,
                                        bool bottomUp);
// Pitch width * 4. The block always starts zeroed (transparent black), in every build: a caller
// passing zeroFill = false may skip its own clear, never read leftovers.
std::unique_ptr<ImageBARGB> newImageBARGB(int32_t width, int32_t height, bool zeroFill);

} // namespace kelp::image
