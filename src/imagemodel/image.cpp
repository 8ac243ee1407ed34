/*
 * Implements the image classes and their factories. The base Image answers every query with a
 * neutral value: other format, null address, zero pitch, no clone, and a crop that does nothing.
 * ImageBitmap adds addressing through pitch and bytes per pixel, plus in-place cropping. Each
 * format class fixes its format, channel flags and pixel size. A factory computes the pitch,
 * checks the block with blockSize, allocates through a local ImageMemoryHolder, zeroes the block
 * and hands the holder to the constructor through makeImage. cloneBitmap builds a blank image with
 * a factory and fills it with copyInto.
 */
#include "imagemodel/image.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelp::image {

// ---- Image ----------------------------------------------------------------------------------

Image::Image(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
             int32_t originX, int32_t originY)
    : pixels(pixels), width(width), height(height), originX(originX), originY(originY), clipX(0),
      clipY(0), clipWidth(width), clipHeight(height), memory_(std::move(holder)) {}

// The memory_ holder frees the pixel block, if it owns one, and extra_ deletes the extra record.
Image::~Image() = default;

int32_t Image::pixelFormat() const {
    return PixelFormatOther;
}
int32_t Image::channelFlags() const {
    return 0;
}
bool Image::isBitmap() const {
    return false;
}
uint8_t* Image::pixelAddress(int32_t, int32_t) const {
    return nullptr;
}
int32_t Image::pitch() const {
    return 0;
}
int32_t Image::bytesPerPixel() const {
    return 0;
}
std::unique_ptr<ImageBitmap> Image::cloneBitmap() const {
    return nullptr;
}
void Image::crop(const Rect&) {}

// ---- ImageBitmap ----------------------------------------------------------------------------

ImageBitmap::ImageBitmap(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
                         int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel)
    : Image(holder, pixels, width, height, originX, originY), pitch_(pitch),
      bytesPerPixel_(bytesPerPixel) {}

bool ImageBitmap::isBitmap() const {
    return true;
}

// With a negative pitch a larger y moves backwards. For example, x = 2, y = 1, 4 bytes per pixel
// and pitch -40 give pixels + 8 - 40.
uint8_t* ImageBitmap::pixelAddress(int32_t x, int32_t y) const {
    return pixels + ptrdiff_t(x) * bytesPerPixel_ + ptrdiff_t(y) * pitch_;
}

int32_t ImageBitmap::pitch() const {
    return pitch_;
}
int32_t ImageBitmap::bytesPerPixel() const {
    return bytesPerPixel_;
}

void ImageBitmap::crop(const Rect& rect) {
    // The arithmetic is 64-bit, so rect.x + rect.width cannot wrap before it is clamped to 0 ..
    // the image size.
    auto clampTo = [](int64_t v, int32_t hi) { return int32_t(std::clamp<int64_t>(v, 0, hi)); };
    const int32_t x0 = clampTo(rect.x, width);
    const int32_t y0 = clampTo(rect.y, height);
    const int32_t x1 = clampTo(int64_t(rect.x) + rect.width, width);
    const int32_t y1 = clampTo(int64_t(rect.y) + rect.height, height);
    // When the rectangle covers the whole image, the clip is left untouched as well.
    if (x0 == 0 && y0 == 0 && x1 == width && y1 == height) {
        return;
    }
    // pixels moves to the new corner while the pitch stays, so rows keep the original block's
    // stride. Cropping (10, 5, 20, 30) from a 100 x 100 image gives pixels at (10, 5), width 20
    // and height 30.
    if (x0 < x1 && y0 < y1) {
        pixels = pixelAddress(x0, y0);
        width = x1 - x0;
        height = y1 - y0;
    } else {
        // An empty intersection leaves pixels where it was and only zeroes the size.
        width = 0;
        height = 0;
    }
    // Keep the clip inside the new pixel area.
    const int64_t cx0 = std::clamp<int64_t>(clipX, 0, width);
    const int64_t cy0 = std::clamp<int64_t>(clipY, 0, height);
    // The clip keeps its coordinates, without any shift by x0 and y0. The end is clamped to at
    // least the start, so no size goes negative. A clip (50, 0, 40, 100) after cropping to width
    // 20 gives cx0 = 20, cx1 = 20 and clipWidth 0.
    const int64_t cx1 = std::clamp<int64_t>(int64_t(clipX) + clipWidth, cx0, width);
    const int64_t cy1 = std::clamp<int64_t>(int64_t(clipY) + clipHeight, cy0, height);
    clipX = int32_t(cx0);
    clipY = int32_t(cy0);
    clipWidth = int32_t(cx1 - cx0);
    clipHeight = int32_t(cy1 - cy0);
}

namespace {

// Copies pixels, origin and clip of src into the blank clone dst of the same size.
void copyInto(const ImageBitmap& src, ImageBitmap& dst) {
    // Only width * bytesPerPixel bytes are copied per row, one row at a time, so row padding is
    // not copied. The two images may also have different pitches or row directions.
    const size_t rowBytes = size_t(src.width) * size_t(src.bytesPerPixel());
    for (int32_t y = 0; y < src.height; ++y) {
        std::memcpy(dst.pixelAddress(0, y), src.pixelAddress(0, y), rowBytes);
    }
    dst.originX = src.originX;
    dst.originY = src.originY;
    dst.setClipRect(src.clipRect());
}

// Bytes of a block of height rows of pitch bytes, or -1 when a size is negative or the block
// would be larger than kMaxImageBytes.
int64_t blockSize(int64_t width, int64_t height, int64_t pitch) {
    // pitch is capped before the multiply, so pitch * height stays below 2^61 and cannot overflow
    // int64.
    if (width < 0 || height < 0 || pitch < 0 || pitch > kMaxImageBytes) {
        return -1;
    }
    const int64_t size = pitch * height;
    return size > kMaxImageBytes ? -1 : size;
}

} // namespace

// ---- ImageBRGB --------------------------------------------------------------------------------

ImageBRGB::ImageBRGB(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
                     int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel)
    : ImageBitmap(holder, pixels, width, height, originX, originY, pitch, bytesPerPixel) {}

int32_t ImageBRGB::pixelFormat() const {
    return PixelFormatBRGB;
}
int32_t ImageBRGB::channelFlags() const {
    return ChannelColor;
}
uint8_t* ImageBRGB::pixelAddress(int32_t x, int32_t y) const {
    // The stride is a fixed 3 bytes here, whatever bytesPerPixel_ the constructor received.
    return pixels + ptrdiff_t(x) * 3 + ptrdiff_t(y) * pitch_;
}
int32_t ImageBRGB::bytesPerPixel() const {
    return 3;
}

std::unique_ptr<ImageBitmap> ImageBRGB::cloneBitmap() const {
    // The clone uses packed, top-down rows (alignment 1) whatever the source's pitch was.
    auto clone = newImageBRGB(width, height, 1, false);
    if (clone) {
        copyInto(*this, *clone);
    }
    return clone;
}

// ---- ImageBARGB -------------------------------------------------------------------------------

ImageBARGB::ImageBARGB(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
                       int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel)
    : ImageBitmap(holder, pixels, width, height, originX, originY, pitch, bytesPerPixel) {}

int32_t ImageBARGB::pixelFormat() const {
    return PixelFormatBARGB;
}
int32_t ImageBARGB::channelFlags() const {
    return ChannelColor | ChannelAlpha;
}
uint8_t* ImageBARGB::pixelAddress(int32_t x, int32_t y) const {
    return pixels + ptrdiff_t(x) * 4 + ptrdiff_t(y) * pitch_;
}
int32_t ImageBARGB::bytesPerPixel() const {
    return 4;
}

std::unique_ptr<ImageBitmap> ImageBARGB::cloneBitmap() const {
    auto clone = newImageBARGB(width, height, true);
    if (clone) {
        copyInto(*this, *clone);
    }
    return clone;
}

// ---- ImageBI ----------------------------------------------------------------------------------

ImageBI::ImageBI(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
                 int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel,
                 const uint8_t* paletteBytes, int32_t paletteCount)
    : ImageBitmap(holder, pixels, width, height, originX, originY, pitch, bytesPerPixel) {
    // A null palette counts as 0 entries, and the count is clamped to 0 .. 256; entries past it
    // keep the zero from palette{}. A count of 300 gives 256, and -5 gives 0.
    const int32_t count = paletteBytes == nullptr ? 0 : std::clamp(paletteCount, 0, 256);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* group = paletteBytes + 4 * i;
        // Byte 0 goes to bits 16-23, byte 1 to bits 8-15 and byte 2 to bits 0-7, with alpha forced
        // to 0xFF. Bytes (10, 20, 30, x) give 0xFF0A141E.
        palette[i] = 0xFF000000u | Argb(group[0]) << 16 | Argb(group[1]) << 8 | Argb(group[2]);
    }
}

int32_t ImageBI::pixelFormat() const {
    return PixelFormatBI;
}
uint8_t* ImageBI::pixelAddress(int32_t x, int32_t y) const {
    return pixels + ptrdiff_t(x) + ptrdiff_t(y) * pitch_;
}
int32_t ImageBI::bytesPerPixel() const {
    return 1;
}

// ---- ImageBS ----------------------------------------------------------------------------------

ImageBS::ImageBS(ImageMemoryHolder& holder, uint8_t* pixels, int32_t width, int32_t height,
                 int32_t originX, int32_t originY, int32_t pitch, int32_t bytesPerPixel)
    : ImageBitmap(holder, pixels, width, height, originX, originY, pitch, bytesPerPixel) {}

int32_t ImageBS::pixelFormat() const {
    return PixelFormatBS;
}
uint8_t* ImageBS::pixelAddress(int32_t x, int32_t y) const {
    return pixels + ptrdiff_t(x) + ptrdiff_t(y) * pitch_;
}
int32_t ImageBS::bytesPerPixel() const {
    return 1;
}

std::unique_ptr<ImageBitmap> ImageBS::cloneBitmap() const {
    // The clone gets padded rows from newImageBS; copyInto fills width bytes of each row, so the
    // padding stays zero.
    auto clone = newImageBS(width, height);
    if (clone) {
        copyInto(*this, *clone);
    }
    return clone;
}

// ---- Span-coded images ------------------------------------------------------------------------

ImageCRGB::ImageCRGB(ImageMemoryHolder& holder, uint8_t* data, int32_t width, int32_t height,
                     int32_t originX, int32_t originY)
    : Image(holder, data, width, height, originX, originY) {}

// The span-coded classes override only the format. Every other query gives the Image defaults: not
// a bitmap, null address, zero pitch, no clone, and crop does nothing.
int32_t ImageCRGB::pixelFormat() const {
    return PixelFormatCRGB;
}

ImageCARGB::ImageCARGB(ImageMemoryHolder& holder, uint8_t* data, int32_t width, int32_t height,
                       int32_t originX, int32_t originY)
    : Image(holder, data, width, height, originX, originY) {}

int32_t ImageCARGB::pixelFormat() const {
    return PixelFormatCARGB;
}

// ---- Factories --------------------------------------------------------------------------------

namespace {

// Rows of 8-bit images are padded to 4 bytes.
int64_t pitch8(int32_t width) {
    // Width 5 gives 8, 8 gives 8 and 0 gives 0. A negative width is rejected afterwards by
    // blockSize, which receives the width itself.
    return (int64_t(width) + 3) & ~int64_t(3);
}

// Creates the image object; when that fails the holder keeps the block and frees it, and the
// factory returns null.
template <typename T, typename... Args>
std::unique_ptr<T> makeImage(ImageMemoryHolder& holder, Args... args) {
    // If the object cannot be allocated, the result is null and the constructor never runs. The
    // caller's holder still owns the block then and frees it when the factory returns.
    return std::unique_ptr<T>(new (std::nothrow) T(holder, args...));
}

} // namespace

std::unique_ptr<ImageBS> newImageBS(int32_t width, int32_t height) {
    const int64_t pitch = pitch8(width);
    const int64_t size = blockSize(width, height, pitch);
    if (size < 0) {
        return nullptr;
    }
    ImageMemoryHolder holder;
    // allocate throws on failure, so block is never null here. A size of 0 still gets a 1-byte
    // block, and the memset then writes nothing.
    uint8_t* block = holder.allocate(size_t(size));
    std::memset(block, 0, size_t(size));
    // The narrowing is exact: blockSize has already rejected any pitch above kMaxImageBytes.
    return makeImage<ImageBS>(holder, block, width, height, 0, 0, int32_t(pitch));
}

std::unique_ptr<ImageBI> newImageBI(int32_t width, int32_t height) {
    const int64_t pitch = pitch8(width);
    const int64_t size = blockSize(width, height, pitch);
    if (size < 0) {
        return nullptr;
    }
    ImageMemoryHolder holder;
    uint8_t* block = holder.allocate(size_t(size));
    std::memset(block, 0, size_t(size));
    // A null palette with count 0 leaves all 256 entries at 0.
    return makeImage<ImageBI>(holder, block, width, height, 0, 0, int32_t(pitch), 1, nullptr, 0);
}

std::unique_ptr<ImageBRGB> newImageBRGB(int32_t width, int32_t height, int32_t rowAlignment,
                                        bool bottomUp) {
    // An alignment below 1 would make the division below by zero or meaningless. The width check
    // keeps packed non-negative.
    if (rowAlignment < 1 || width < 0) {
        return nullptr;
    }
    const int64_t packed = int64_t(width) * 3;
    // The row size is rounded up to a multiple of rowAlignment: width 5 with alignment 4 gives 15
    // bytes, rounded to 16.
    const int64_t pitch = (packed + rowAlignment - 1) / rowAlignment * rowAlignment;
    const int64_t size = blockSize(width, height, pitch);
    if (size < 0) {
        return nullptr;
    }
    ImageMemoryHolder holder;
    uint8_t* block = holder.allocate(size_t(size));
    std::memset(block, 0, size_t(size));
    if (bottomUp) {
        // Row y then lies at block + (height - 1 - y) * |pitch|. For height 3 and pitch 16, pixels
        // is block + 32, and row 2 is the block start.
        uint8_t* last = height > 0 ? block + (int64_t(height) - 1) * pitch : block;
        return makeImage<ImageBRGB>(holder, last, width, height, 0, 0, -int32_t(pitch));
    }
    return makeImage<ImageBRGB>(holder, block, width, height, 0, 0, int32_t(pitch));
}

std::unique_ptr<ImageBARGB> newImageBARGB(int32_t width, int32_t height, bool /*zeroFill*/) {
    // Rows are unpadded; a negative width gives a negative pitch, which blockSize rejects.
    const int64_t pitch = int64_t(width) * 4;
    const int64_t size = blockSize(width, height, pitch);
    if (size < 0) {
        return nullptr;
    }
    ImageMemoryHolder holder;
    uint8_t* block = holder.allocate(size_t(size));
    // Zeroed whatever the caller asked: pixels nobody wrote read as transparent black in every
    // build, never as whatever the allocator left there.
    std::memset(block, 0, size_t(size));
    return makeImage<ImageBARGB>(holder, block, width, height, 0, 0, int32_t(pitch));
}

} // namespace kelp::image
