/*
 * Builds and checks the images the image tests use: bitmaps of the four byte formats filled from a
 * seeded random source, span-compressed images built together with their decoded pixels, and a
 * comparison that reports the first pixel that differs. CanaryImage surrounds a bitmap's rows with
 * guard rows and row padding holding known bytes, and fails the test on destruction if any of them
 * changed. GuardedBuffer instead places the pixels right after an inaccessible page, or uses a
 * debug allocation with Guard::After. wrapPixels lays both kinds of memory out as images that do
 * not own them.
 */
#include "testimages.h"

#include "testrandom.h"

#include <cstring>
#include <new>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

using namespace kelp::image;

namespace imagetest {

// Bytes per pixel for the byte formats only. Any other format gives 0, and for those wrapPixels
// also builds nothing.
int32_t formatBytes(int32_t format) {
    switch (format) {
    case PixelFormatBRGB:
        return 3;
    case PixelFormatBARGB:
        return 4;
    case PixelFormatBI:
    case PixelFormatBS:
        return 1;
    default:
        return 0;
    }
}

const char* formatName(int32_t format) {
    switch (format) {
    case PixelFormatBRGB:
        return "BRGB";
    case PixelFormatBARGB:
        return "BARGB";
    case PixelFormatBI:
        return "BI";
    case PixelFormatBS:
        return "BS";
    case PixelFormatCRGB:
        return "CRGB";
    case PixelFormatCARGB:
        return "CARGB";
    default:
        return "other";
    }
}

// Only width × bytes-per-pixel bytes of each row are filled, so row padding keeps its contents;
// CanaryImage relies on this for its padding canaries. Palette entries get a fully set alpha byte
// over random colour bits.
void fillRandom(ImageBitmap& image, uint64_t seed) {
    TestRandom random(seed);
    const size_t rowBytes = size_t(image.width) * size_t(image.bytesPerPixel());
    for (int32_t y = 0; y < image.height; ++y) {
        random.fill(image.pixelAddress(0, y), rowBytes);
    }
    if (auto* indexed = dynamic_cast<ImageBI*>(&image)) {
        for (Argb& entry : indexed->palette) {
            entry = 0xFF000000u | (random.next() & 0xFFFFFFu);
        }
    }
}

namespace {

// Builds a bitmap of format over pixels that the image does not own.
std::unique_ptr<ImageBitmap> wrapPixels(int32_t format, uint8_t* pixels, int32_t width,
                                        int32_t height, int32_t pitch) {
    // The empty holder means the image takes no ownership of pixels; the caller's buffer must
    // outlive it.
    ImageMemoryHolder none;
    switch (format) {
    case PixelFormatBRGB:
        return std::make_unique<ImageBRGB>(none, pixels, width, height, 0, 0, pitch);
    case PixelFormatBARGB:
        return std::make_unique<ImageBARGB>(none, pixels, width, height, 0, 0, pitch);
    case PixelFormatBI:
        return std::make_unique<ImageBI>(none, pixels, width, height, 0, 0, pitch, 1, nullptr, 0);
    case PixelFormatBS:
        return std::make_unique<ImageBS>(none, pixels, width, height, 0, 0, pitch);
    default:
        return nullptr;
    }
}

} // namespace

// For an unknown format nothing is built or filled and null is returned. The same seed gives the
// same pixels.
std::unique_ptr<ImageBitmap> makeRandomImage(int32_t format, int32_t width, int32_t height,
                                             uint64_t seed, bool bottomUp) {
    std::unique_ptr<ImageBitmap> image;
    switch (format) {
    case PixelFormatBRGB:
        image = newImageBRGB(width, height, 4, bottomUp);
        break;
    case PixelFormatBARGB:
        image = newImageBARGB(width, height, true);
        break;
    case PixelFormatBI:
        image = newImageBI(width, height);
        break;
    case PixelFormatBS:
        image = newImageBS(width, height);
        break;
    default:
        break;
    }
    if (image) {
        fillRandom(*image, seed);
    }
    return image;
}

// data begins with one 4-byte offset per row, copied in host byte order. Each row then has a
// 16-bit run count followed by its runs, and 16-bit fields are stored low byte first. decoded
// starts at 0 for every pixel, so pixels that no run covers stay 0.
SpanBlock makeRandomSpanBlock(int32_t width, int32_t height, bool withAlpha, uint64_t seed) {
    TestRandom random(seed);
    SpanBlock block;
    block.decoded.assign(size_t(width) * size_t(height), 0);
    std::vector<uint8_t>& d = block.data;
    d.resize(size_t(height) * 4);
    auto put16 = [&d](size_t at, uint16_t v) {
        d[at] = uint8_t(v);
        d[at + 1] = uint8_t(v >> 8);
    };
    for (int32_t y = 0; y < height; ++y) {
        // The row's offset is where its run count begins, counted from the start of data.
        const uint32_t offset = uint32_t(d.size());
        std::memcpy(&d[size_t(y) * 4], &offset, 4);
        const size_t countAt = d.size();
        d.resize(d.size() + 2);
        uint16_t runs = 0;
        int32_t x = 0;
        while (x < width) {
            // The run length is capped at what remains of the row, so x never passes width.
            const int32_t length = std::min(random.range(1, 9), width - x);
            const bool gap = random.range(0, 3) == 0;
            uint32_t* out = &block.decoded[size_t(y) * width + x];
            const size_t at = d.size();
            if (!withAlpha) {
                // A span: skip, count, pixels. Gaps become skips of the next span.
                const int32_t skip = gap ? length : 0;
                const int32_t count = gap ? std::min(random.range(0, 4), width - x - skip) : length;
                d.resize(at + 4 + size_t(count) * 3);
                put16(at, uint16_t(skip));
                put16(at + 2, uint16_t(count));
                for (int32_t i = 0; i < count; ++i) {
                    uint8_t* p = &d[at + 4 + size_t(i) * 3];
                    random.fill(p, 3);
                    // The three stored bytes become the low, middle and high bytes of the decoded
                    // value, under an opaque alpha.
                    out[skip + i] =
                        0xFF000000u | uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                }
                x += skip + count;
            } else {
                // Each run header holds its length plus flags. A gap run has no flags and no pixel
                // bytes. A pixel run carries 4 bytes per pixel with its alpha flag and 3 without,
                // and with 3 bytes the decoded alpha is opaque.
                const bool alpha = random.range(0, 1) == 1;
                uint16_t header = uint16_t(length);
                size_t bytes = 0;
                if (!gap) {
                    header |= kSpanRunHasPixels | (alpha ? kSpanRunHasAlpha : 0);
                    bytes = size_t(length) * (alpha ? 4 : 3);
                }
                d.resize(at + 2 + bytes);
                put16(at, header);
                for (int32_t i = 0; i < length && !gap; ++i) {
                    uint8_t* p = &d[at + 2 + size_t(i) * (alpha ? 4 : 3)];
                    random.fill(p, alpha ? 4 : 3);
                    out[i] = (alpha ? uint32_t(p[3]) << 24 : 0xFF000000u) | uint32_t(p[0]) |
                             uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                }
                x += length;
            }
            ++runs;
        }
        // The count goes into the slot reserved at the start of the row, once all the row's runs
        // are known.
        put16(countAt, runs);
    }
    return block;
}

std::unique_ptr<Image> makeSpanImage(const SpanBlock& block, int32_t width, int32_t height,
                                     bool withAlpha) {
    ImageMemoryHolder holder;
    // Copies the span bytes into an allocation from the holder, which is then passed to the image
    // together with the data.
    uint8_t* data = holder.allocate(block.data.size());
    std::memcpy(data, block.data.data(), block.data.size());
    if (withAlpha) {
        return std::make_unique<ImageCARGB>(holder, data, width, height, 0, 0);
    }
    return std::make_unique<ImageCRGB>(holder, data, width, height, 0, 0);
}

::testing::AssertionResult pixelsEqual(const ImageBitmap& expected, const ImageBitmap& actual) {
    // A size mismatch is reported before any bytes are compared. Rows are then compared only
    // across their pixel bytes, so padding is ignored.
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.bytesPerPixel() != actual.bytesPerPixel()) {
        return ::testing::AssertionFailure()
               << "size differs: expected " << expected.width << "x" << expected.height << "x"
               << expected.bytesPerPixel() << ", actual " << actual.width << "x" << actual.height
               << "x" << actual.bytesPerPixel();
    }
    const int32_t bpp = expected.bytesPerPixel();
    for (int32_t y = 0; y < expected.height; ++y) {
        const uint8_t* e = expected.pixelAddress(0, y);
        const uint8_t* a = actual.pixelAddress(0, y);
        for (int32_t x = 0; x < expected.width; ++x) {
            if (std::memcmp(e + x * bpp, a + x * bpp, size_t(bpp)) != 0) {
                std::ostringstream s;
                s << "pixel (" << x << ", " << y << ") differs: expected";
                for (int32_t i = 0; i < bpp; ++i) {
                    s << ' ' << int(e[x * bpp + i]);
                }
                s << ", actual";
                for (int32_t i = 0; i < bpp; ++i) {
                    s << ' ' << int(a[x * bpp + i]);
                }
                return ::testing::AssertionFailure() << s.str();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- CanaryImage ------------------------------------------------------------------------------

CanaryImage::CanaryImage(int32_t format, int32_t width, int32_t height, uint64_t seed,
                         bool bottomUp)
    : rowBytes_(width * formatBytes(format)), pitch_(rowBytes_ + kRowPadding), height_(height) {
    // The buffer has kGuardRows rows above and below the image, each row padded by kRowPadding.
    // Every byte starts as its canary value, and fillRandom later overwrites only the pixel bytes.
    const size_t rows = size_t(height) + 2 * kGuardRows;
    buffer_.resize(rows * size_t(pitch_));
    for (size_t i = 0; i < buffer_.size(); ++i) {
        buffer_[i] = canaryAt(i);
    }
    uint8_t* first = buffer_.data() + size_t(kGuardRows) * pitch_;
    if (bottomUp) {
        // Bottom-up images start at the last image row in memory and step back by pitch, so image
        // row 0 is the lowest memory row. Height 0 keeps the start at the first row.
        uint8_t* last = first + (height > 0 ? size_t(height - 1) * pitch_ : 0);
        image_ = wrapPixels(format, last, width, height, -pitch_);
    } else {
        image_ = wrapPixels(format, first, width, height, pitch_);
    }
    fillRandom(*image_, seed);
}

CanaryImage::~CanaryImage() {
    // Checking in the destructor gives every test that uses a CanaryImage the check without having
    // to ask for it.
    EXPECT_TRUE(canariesIntact()) << "(checked on destruction)";
}

// A byte is a pixel byte only inside the image rows and within the first rowBytes_ bytes of its
// row. Every other byte must still hold its canary value.
bool CanaryImage::isPixelByte(size_t offset) const {
    const size_t row = offset / size_t(pitch_);
    const size_t column = offset % size_t(pitch_);
    return row >= size_t(kGuardRows) && row < size_t(kGuardRows + height_) &&
           column < size_t(rowBytes_);
}

::testing::AssertionResult CanaryImage::canariesIntact() const {
    for (size_t i = 0; i < buffer_.size(); ++i) {
        if (!isPixelByte(i) && buffer_[i] != canaryAt(i)) {
            // The row is reported relative to the first image row, so a write into the guard rows
            // above shows as a negative row.
            const int64_t row = int64_t(i / size_t(pitch_)) - kGuardRows;
            const int64_t column = int64_t(i % size_t(pitch_));
            return ::testing::AssertionFailure()
                   << "write outside the image: memory row " << row << " (of " << height_
                   << "), byte " << column << " (row has " << rowBytes_ << " pixel bytes)";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- GuardedBuffer ----------------------------------------------------------------------------

GuardedBuffer::GuardedBuffer(size_t size, Guard guard) : size_(size), guard_(guard) {
    if (guard == Guard::After) {
        data_ = allocateImageMemoryDebug(size);
        return;
    }
    // The body is rounded up to whole pages, and one page is added in front; even size 0 gets one
    // page. For example, with 4096-byte pages and size 5000, the body is 8192 and the mapping is
    // 12288.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t body = (std::max<size_t>(size, 1) + page - 1) / page * page;
    mappingSize_ = body + page;
    void* m =
        mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        throw std::bad_alloc();
    }
    mapping_ = static_cast<uint8_t*>(m);
    // The first page is made inaccessible and the data starts right after it, so any access just
    // before the data faults.
    mprotect(mapping_, page, PROT_NONE);
    data_ = mapping_ + page;
}

GuardedBuffer::~GuardedBuffer() {
    if (guard_ == Guard::After) {
        freeImageMemoryDebug(data_);
    } else {
        munmap(mapping_, mappingSize_);
    }
}

GuardedImage::GuardedImage(int32_t format, int32_t width, int32_t height, uint64_t seed) {
    // The pitch is exactly the row bytes, with no padding.
    const int32_t pitch = width * formatBytes(format);
    memory = std::make_unique<GuardedBuffer>(size_t(pitch) * size_t(height));
    image = wrapPixels(format, memory->data(), width, height, pitch);
    fillRandom(*image, seed);
}

} // namespace imagetest
