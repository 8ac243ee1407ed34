/*
 * Loads one numbered image from an archive held in a file or in a program resource. readIar checks
 * the file header, the index header and the offset table, reads the image's header and then its
 * palette and pixel blocks. From these it builds a plain bitmap, a span image, or a derived image
 * (delta or composed); a derived image loads other images of the same archive through an
 * IarSource. One LoadBudget per top-level call is shared by every nested load and caps nesting
 * depth, part loads and pixel bytes. IO exceptions and bad_alloc are caught and give null, or -1
 * from countIarImages.
 */
#include "image/iarreader.h"

#include "image/draw.h"
#include "image/lzdecoder.h"
#include "image/readerinput.h"
#include "image/spanblockcheck.h"
#include "imagemodel/spanrows.h"
#include "platform/io/ioexception.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kelp::image {

namespace {

using detail::FileReaderInput;
using detail::MemoryReaderInput;
using detail::ReaderInput;

constexpr uint8_t kMagic[4] = {'i', 'a', 'r', ' '};
// readIndexHeader refuses an index that declares more slots than this.
constexpr uint32_t kMaxSlots = 0x40000000;

// Image flags.
constexpr uint16_t kFlagChannelMask = 0x003F;
constexpr uint16_t kFlagPalette = 0x0200;
constexpr uint16_t kFlagDelta = 0x0800;
constexpr uint16_t kFlagComposed = 0x1000;
// An image with any of these bits is refused: by isHeaderValid before version 4002, and by readIar
// after its blocks are read.
constexpr uint16_t kFlagsRefused = 0x6000;
// Keeps the channel bits, bit 0x0100 and the delta and composed bits, but not kFlagPalette or the
// refused bits. A palette therefore never changes the kind: flags 0x0201 and 0x0001 both give
// KindIndexed.
constexpr uint16_t kKindMask = 0x193F;

// Image kinds (flags & kKindMask).
enum Kind : uint16_t {
    // Only these exact masked values are built; any other value makes readIar return null.
    KindIndexed = 0x0001,
    KindSingle = 0x0002,
    KindRgb = 0x001C,
    KindArgb = 0x003C,
    KindSpanRgb = 0x011C,
    KindSpanArgb = 0x013C,
    KindDeltaRgb = 0x081C,
    KindDeltaArgb = 0x083C,
    KindComposedRgb = 0x101C,
    KindComposedArgb = 0x103C,
};

// Commands of a composed image's stream.
constexpr uint8_t kCommandDraw = 0x00;
// Draw and mask are each followed by a 32-bit image number; a move is followed by two signed
// 16-bit offsets that are added to the pen.
constexpr uint8_t kCommandMask = 0x20;
constexpr uint8_t kCommandMove = 0x21;

// Reads the unsigned little-endian value as signed. It is used for origins, pitch, image numbers
// and the delta header.
int32_t le32s(const uint8_t* p) {
    return int32_t(readLe32(p));
}

// version packs major and minor. Majors 1 to 3 give 1000, 2000 and 3000; major 4 gives 4000 plus
// its minor, clamped to 2.
struct FileHeader {
    int version = 0;
    uint32_t headerSize = 0;
};

// The file header: magic, major and minor version, header size. False when it is not an
// archive.
bool readFileHeader(ReaderInput& in, FileHeader& h) {
    uint8_t b[12];
    in.read(b, sizeof b);
    if (std::memcmp(b, kMagic, 4) != 0) {
        return false;
    }
    const unsigned major = readLe16(b + 4);
    const unsigned minor = readLe16(b + 6);
    h.headerSize = readLe32(b + 8);
    // Only majors 1 to 4 are accepted, and the header must at least cover its own 12 bytes.
    if (major < 1 || major > 4 || h.headerSize < 12) {
        return false;
    }
    // Major 4 with minor 7 gives 4002. Major 2 gives 2000 whatever its minor is.
    h.version = major < 4 ? int(major) * 1000 : 4000 + int(std::min(minor, 2u));
    return true;
}

// size is the index header's own length; the offset table starts right after it, at headerSize
// plus size.
struct IndexHeader {
    uint32_t size = 0;
    uint32_t slots = 0;
    uint32_t images = 0;
};

bool readIndexHeader(ReaderInput& in, IndexHeader& x) {
    uint8_t b[20];
    in.read(b, sizeof b);
    x.size = readLe32(b);
    x.slots = readLe32(b + 12);
    x.images = readLe32(b + 16);
    // Only the size, slot count and image count are taken from the 20 bytes. The index must cover
    // them, and the image count may not exceed the slot count.
    return x.size >= 20 && x.slots <= kMaxSlots && x.images <= x.slots;
}

struct ImageHeader {
    uint16_t flags = 0;
    uint8_t paletteCompression = 0;
    uint8_t pixelCompression = 0;
    uint32_t paletteDecoded = 0;
    uint32_t pixelDecoded = 0;
    uint32_t paletteStored = 0;
    uint32_t pixelStored = 0;
    uint32_t paletteCount = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    int32_t ext32[4] = {};
    int16_t ext16[4] = {};
};

// The header is 48 bytes before version 2000, 64 bytes for versions 2000 and 3000, and 72 bytes
// from major 4. readIar reads into a zeroed 72-byte buffer, so ext32 and ext16 are zero in the
// shorter forms.
size_t imageHeaderSize(int version) {
    return version >= 4000 ? 72 : version >= 2000 ? 64 : 48;
}

// Bytes 44 to 47 are skipped. ext32 starts at byte 48 and ext16 at byte 64.
ImageHeader parseImageHeader(const uint8_t* b) {
    ImageHeader h;
    h.flags = readLe16(b);
    h.paletteCompression = b[2];
    h.pixelCompression = b[3];
    h.paletteDecoded = readLe32(b + 4);
    h.pixelDecoded = readLe32(b + 8);
    h.paletteStored = readLe32(b + 12);
    h.pixelStored = readLe32(b + 16);
    h.paletteCount = readLe32(b + 20);
    h.originX = le32s(b + 24);
    h.originY = le32s(b + 28);
    h.width = readLe32(b + 32);
    h.height = readLe32(b + 36);
    h.pitch = le32s(b + 40);
    for (int i = 0; i < 4; ++i) {
        h.ext32[i] = le32s(b + 48 + 4 * i);
        h.ext16[i] = int16_t(readLe16(b + 64 + 2 * i));
    }
    return h;
}

bool isHeaderValid(const ImageHeader& h, int version) {
    // Each side must be under 0x20000 and the area under 0x1000000 pixels. For example, 4096 by
    // 4096 equals 0x1000000 and is refused, while 4096 by 4095 passes.
    if (h.width >= 0x20000 || h.height >= 0x20000 || uint64_t(h.width) * h.height >= 0x1000000) {
        return false;
    }
    auto originOk = [](int32_t v) { return v >= -0x20000 && v <= 0x40000; };
    if (!originOk(h.originX) || !originOk(h.originY)) {
        return false;
    }
    if (h.pixelDecoded >= 0x4000000 || h.pixelStored >= 0x4000000 || h.paletteDecoded >= 0x100000 ||
        h.paletteStored >= 0x100000) {
        return false;
    }
    // Pixel compression is 0 (raw) or 1 (LZ), and at least one channel bit must be set.
    if (h.pixelCompression > 1 || (h.flags & kFlagChannelMask) == 0) {
        return false;
    }
    // A palette has at most 1024 entries of 4 bytes, and its decoded size must match exactly: 256
    // entries need paletteDecoded 1024.
    if ((h.flags & kFlagPalette) && (h.paletteCompression > 1 || h.paletteCount > 1024 ||
                                     uint64_t(h.paletteCount) * 4 != h.paletteDecoded)) {
        return false;
    }
    // Delta images need version 2000 or later, composed images need 4001 or later.
    if ((h.flags & kFlagDelta) && version < 2000) {
        return false;
    }
    if ((h.flags & kFlagComposed) && version < 4001) {
        return false;
    }
    if ((h.flags & kFlagsRefused) && version < 4002) {
        return false;
    }
    return true;
}

// What one top-level call may still spend on nested loads and pixel memory.
struct LoadBudget {
    // The number of loadImage calls currently active on the stack.
    int depth = 0;
    int partLoadsLeft = kIarMaxPartLoads;
    int64_t pixelBytesLeft = kIarMaxPixelBytes;
    // scaleTo takes effect once. readIar calls it before any nested load starts, so the requested
    // top-level image sets the limit and the parts it loads do not.
    bool scaled = false;
    // The most pixel bytes the archive's stored bytes can stand for (its size times the LZ
    // decoder's largest expansion): no picture of it, derived ones included, is larger.
    uint64_t producibleBytes = UINT64_MAX;

    void setArchiveSize(uint64_t bytes) {
        // Every readIar calls this. Taking the minimum means repeated calls for the same archive
        // never raise the bound.
        producibleBytes = std::min(producibleBytes, bytes * kLzMaxExpansion);
    }

    // Once the requested image's size is known: its whole load may do at most
    // kIarWorkFactor times its pixel bytes of work, or kIarMinWorkBytes for a small image.
    void scaleTo(uint64_t finalBytes) {
        if (scaled) {
            return;
        }
        scaled = true;
        // For a 100 by 100 request, finalBytes is 40000. The limit becomes the larger of
        // kIarMinWorkBytes and 40000 times kIarWorkFactor, and the remaining budget can only
        // shrink to it.
        const uint64_t bytes = std::min({finalBytes, producibleBytes, uint64_t(kIarMaxPixelBytes)});
        const uint64_t limit =
            std::max<uint64_t>(uint64_t(kIarMinWorkBytes), bytes * uint64_t(kIarWorkFactor));
        pixelBytesLeft = int64_t(std::min<uint64_t>(uint64_t(pixelBytesLeft), limit));
    }

    // Takes bytes from the pixel budget; false when it is exhausted.
    bool spend(uint64_t bytes) {
        // A failed spend empties the budget, so every later nonzero spend in the same load fails
        // too.
        if (bytes > uint64_t(pixelBytesLeft)) {
            pixelBytesLeft = 0;
            return false;
        }
        pixelBytesLeft -= int64_t(bytes);
        return true;
    }
};

// A source of further images of the same archive while a derived image is built.
class IarSource {
public:
    // The budget is held by reference and must outlive the source.
    explicit IarSource(LoadBudget& budget) : budget_(budget) {}
    virtual ~IarSource() = default;

    // The image with that number, or null; null too when the nesting depth or the budget of
    // part loads is exhausted.
    std::unique_ptr<Image> loadImage(int32_t number) {
        // Both checks come before anything is counted, so a refused call costs nothing.
        if (budget_.depth >= kIarMaxNesting || budget_.partLoadsLeft <= 0) {
            return nullptr;
        }
        // A part load is counted even when it then fails.
        --budget_.partLoadsLeft;
        ++budget_.depth;
        std::unique_ptr<Image> image = load(number);
        // Depth is restored once the nested load returns, so siblings at the same level see the
        // same depth.
        --budget_.depth;
        return image;
    }

protected:
    virtual std::unique_ptr<Image> load(int32_t number) = 0;
    LoadBudget& budget_;
};

// Declared ahead because the sources call them, and they call readIar with those sources: the
// loading is mutually recursive.
std::unique_ptr<Image> loadIarFile(const std::string& path, int32_t number, bool attachExtra,
                                   LoadBudget& budget);
std::unique_ptr<Image> loadIarResource(std::string_view name, const ResourceModule* module,
                                       int32_t number, bool attachExtra, LoadBudget& budget);

// Each nested load opens the file afresh at path_ and reads it as a new archive that shares the
// same budget.
class IarSourceFile final : public IarSource {
public:
    // path_ is a reference, so the string must outlive the source. loadIarFile passes its own
    // argument.
    IarSourceFile(const std::string& path, LoadBudget& budget) : IarSource(budget), path_(path) {}

protected:
    // Nested images never get the extra record.
    std::unique_ptr<Image> load(int32_t number) override {
        return loadIarFile(path_, number, false, budget_);
    }

private:
    const std::string& path_;
};

// The resource is looked up again by name for every nested load. name_ is a view, so the caller's
// string must outlive the source.
class IarSourceResource final : public IarSource {
public:
    IarSourceResource(std::string_view name, const ResourceModule* module, LoadBudget& budget)
        : IarSource(budget), name_(name), module_(module) {}

protected:
    std::unique_ptr<Image> load(int32_t number) override {
        return loadIarResource(name_, module_, number, false, budget_);
    }

private:
    std::string_view name_;
    const ResourceModule* module_;
};

// A decoded block: palette or pixel data of the stated decoded size, held in image memory.
struct Block {
    // The holder is passed to the built images, so a bitmap can point straight into the block's
    // memory instead of copying it.
    ImageMemoryHolder memory;
    size_t size = 0; // the decoded size; the memory holds at least this many bytes
};

// Reads a stored block of storedSize bytes and gives the decodedSize bytes it stands for: a
// raw block must hold at least decodedSize bytes; an LZ block must decode to exactly
// decodedSize bytes (nothing is decoded for size 0). False for a block that does not fit.
bool readBlock(ReaderInput& in, uint32_t storedSize, uint32_t decodedSize, bool compressed,
               LoadBudget& budget, Block& block) {
    // A stored size beyond the remaining input is a format error and is thrown, not returned as
    // false.
    if (storedSize > in.remaining()) {
        throw kelp::io::IOFormatException();
    }
    // This is refused before anything is spent or allocated.
    if (compressed && uint64_t(decodedSize) > uint64_t(storedSize) * kLzMaxExpansion) {
        return false; // more than the stored bytes can decode to
    }
    if (!compressed) {
        // Raw data spends and keeps all stored bytes. A block stored as 1200 bytes with a decoded
        // size of 1000 gets a 1200-byte buffer with size 1000.
        if (storedSize < decodedSize || !budget.spend(storedSize)) {
            return false;
        }
        uint8_t* p = block.memory.allocate(storedSize);
        // The bytes are copied from a view when the input can give one, and read otherwise.
        if (const uint8_t* view = in.view(storedSize)) {
            std::memcpy(p, view, storedSize);
        } else {
            in.read(p, storedSize);
        }
        block.size = decodedSize;
        return true;
    }
    // The charge covers both the stored bytes, which are copied when the input gives no view, and
    // the decoded output.
    if (!budget.spend(uint64_t(storedSize) + decodedSize)) {
        return false;
    }
    const uint8_t* stored = in.view(storedSize);
    std::vector<uint8_t> copy;
    if (stored == nullptr) {
        copy.resize(storedSize);
        in.read(copy.data(), storedSize);
        stored = copy.data();
    }
    uint8_t* out = block.memory.allocate(decodedSize);
    block.size = decodedSize;
    // decompressLzExact must produce exactly decodedSize bytes. Size 0 skips the decoder.
    return decodedSize == 0 || decompressLzExact(stored, storedSize, out, decodedSize);
}

// Bytes per pixel of the bitmap kinds.
int bitmapBytes(uint16_t kind) {
    // Returns 0 for any other kind; buildBitmap is called only with these four.
    switch (kind) {
    case KindIndexed:
    case KindSingle:
        return 1;
    case KindRgb:
        return 3;
    case KindArgb:
        return 4;
    default:
        return 0;
    }
}

// A plain bitmap over the block itself.
std::unique_ptr<Image> buildBitmap(const ImageHeader& h, uint16_t kind, Block& pixels,
                                   const Block* palette) {
    const int bpp = bitmapBytes(kind);
    const int64_t absPitch = h.pitch < 0 ? -int64_t(h.pitch) : int64_t(h.pitch);
    // Rows are padded to 4 bytes. An RGB image 5 wide has 15 bytes per row, padded to 16, so its
    // pitch must be 16 or -16 and its block exactly 16 times its height.
    const int64_t rowBytes = (int64_t(h.width) * bpp + 3) & ~int64_t(3);
    if (absPitch != rowBytes || absPitch * h.height != int64_t(pixels.size)) {
        return nullptr;
    }
    uint8_t* block = pixels.memory.get();
    // A negative pitch means rows are stored bottom-up, so the first row is the last stored one.
    // With height 3 and pitch -16, first is block plus 32.
    uint8_t* first = h.pitch < 0 && h.height > 0 ? block + absPitch * (h.height - 1) : block;
    const int32_t w = int32_t(h.width), ht = int32_t(h.height);
    switch (kind) {
    case KindIndexed: {
        // An indexed image without a palette gets null bytes and count 0. With a palette, count
        // equals paletteCount, because isHeaderValid ties paletteDecoded to it.
        const uint8_t* bytes = palette != nullptr ? palette->memory.get() : nullptr;
        const int32_t count = palette != nullptr ? int32_t(palette->size / 4) : 0;
        return std::make_unique<ImageBI>(pixels.memory, first, w, ht, h.originX, h.originY, h.pitch,
                                         1, bytes, count);
    }
    case KindSingle:
        return std::make_unique<ImageBS>(pixels.memory, first, w, ht, h.originX, h.originY,
                                         h.pitch);
    case KindRgb:
        return std::make_unique<ImageBRGB>(pixels.memory, first, w, ht, h.originX, h.originY,
                                           h.pitch);
    default:
        return std::make_unique<ImageBARGB>(pixels.memory, first, w, ht, h.originX, h.originY,
                                            h.pitch);
    }
}

// The blank image of a derived kind: 24-bit, or 32-bit zero-filled (transparent).
std::unique_ptr<ImageBitmap> newDerivedImage(const ImageHeader& h, bool withAlpha,
                                             LoadBudget& budget) {
    // A derived picture is made of the archive's other pictures: none can be larger than
    // what the archive's bytes can produce.
    const uint64_t bytes = uint64_t(h.width) * h.height * (withAlpha ? 4 : 3);
    // The size is checked against what the archive can produce before any budget is spent.
    if (bytes > budget.producibleBytes || !budget.spend(bytes)) {
        return nullptr;
    }
    std::unique_ptr<ImageBitmap> image;
    if (withAlpha) {
        image = newImageBARGB(int32_t(h.width), int32_t(h.height), true);
    } else {
        image = newImageBRGB(int32_t(h.width), int32_t(h.height), 1, false);
    }
    // The origin is copied only when allocation gave an image; otherwise null is returned
    // unchanged.
    if (image) {
        image->originX = h.originX;
        image->originY = h.originY;
    }
    return image;
}

// The pixel work of drawing part into image: no more than either holds.
uint64_t drawCost(const ImageBitmap& image, const Image& part) {
    // Negative sizes count as 0. A 100 by 100 ARGB target drawing a 10 by 10 part costs 10 × 10 ×
    // 4 = 400 bytes.
    const uint64_t target =
        uint64_t(std::max(image.width, 0)) * uint64_t(std::max(image.height, 0));
    const uint64_t source = uint64_t(std::max(part.width, 0)) * uint64_t(std::max(part.height, 0));
    return std::min(target, source) * uint64_t(image.bytesPerPixel());
}

// A delta image: a copy of the base image with rows of runs written over it.
std::unique_ptr<Image> buildDelta(const ImageHeader& h, bool withAlpha, const Block& data,
                                  IarSource& source, LoadBudget& budget) {
    const uint8_t* p = data.memory.get();
    const size_t size = data.size;
    // The 12-byte head holds the base image number, the first row to write and the row count.
    if (size < 12) {
        return nullptr;
    }
    // The blank image is allocated and charged before the base loads, so a failing base still
    // spends the budget.
    std::unique_ptr<ImageBitmap> image = newDerivedImage(h, withAlpha, budget);
    if (!image) {
        return nullptr;
    }
    const int32_t baseNumber = le32s(p);
    const int64_t y0 = le32s(p + 4);
    const int64_t rows = le32s(p + 8);
    // The base is a nested load and counts against depth and part loads.
    std::unique_ptr<Image> base = source.loadImage(baseNumber);
    if (!base || !budget.spend(drawCost(*image, *base))) {
        return nullptr;
    }
    copyImage(image.get(), base.get(), -base->originX, -base->originY, -base->originX,
              -base->originY, base->width, base->height);
    // The base is released right after copying, so its memory is not held while rows are applied.
    base.reset();
    // The row range is checked only after the copy: a start of 10 with 5 rows on an image 12 high
    // is refused.
    if (y0 < 0 || rows < 0 || y0 + rows > image->height) {
        return nullptr;
    }
    const size_t bpp = withAlpha ? 4 : 3;
    size_t pos = 12;
    // Each row holds a 16-bit run count and then runs of (skip, count, count pixels) in the
    // image's own 3- or 4-byte layout. The rows are consecutive from y0.
    for (int64_t r = 0; r < rows; ++r) {
        // pos never passes size, so the subtraction cannot wrap.
        if (size - pos < 2) {
            return nullptr;
        }
        const unsigned runs = readLe16(p + pos);
        pos += 2;
        int64_t x = 0;
        for (unsigned i = 0; i < runs; ++i) {
            if (size - pos < 4) {
                return nullptr;
            }
            // Skips are relative to the end of the previous run. Runs (2,3) then (1,1) write x 2
            // to 4 and then x 6.
            x += readLe16(p + pos);
            const int64_t count = readLe16(p + pos + 2);
            pos += 4;
            const size_t bytes = size_t(count) * bpp;
            // The run must stay inside the width, and the block must hold all its pixels.
            if (x + count > image->width || size - pos < bytes) {
                return nullptr;
            }
            if (bytes != 0) {
                std::memcpy(image->pixelAddress(int32_t(x), int32_t(y0 + r)), p + pos, bytes);
            }
            x += count;
            pos += bytes;
        }
    }
    return image;
}

// Keeps a far-away position far away without leaving int32.
int32_t clampPosition(int64_t v) {
    // The value is held to ±2^30.
    return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30));
}

// A composed image: parts drawn and alpha masks applied at a moving position.
std::unique_ptr<Image> buildComposed(const ImageHeader& h, bool withAlpha, const Block& stream,
                                     IarSource& source, LoadBudget& budget) {
    std::unique_ptr<ImageBitmap> image = newDerivedImage(h, withAlpha, budget);
    if (!image) {
        return nullptr;
    }
    const uint8_t* p = stream.memory.get();
    const size_t size = stream.size;
    size_t pos = 0;
    // The pen starts at 0,0 and adds up moves in 64 bits, so long chains of moves cannot overflow
    // before clampPosition.
    int64_t cx = 0, cy = 0;
    // The stream must end exactly after a command. An empty stream gives the blank image.
    while (pos < size) {
        const uint8_t command = p[pos++];
        if (command == kCommandMove) {
            if (size - pos < 4) {
                return nullptr;
            }
            cx += int16_t(readLe16(p + pos));
            cy += int16_t(readLe16(p + pos + 2));
            pos += 4;
            continue;
        }
        // Any other command byte fails the whole image.
        if (command != kCommandDraw && command != kCommandMask) {
            return nullptr;
        }
        if (size - pos < 4) {
            return nullptr;
        }
        const int32_t number = le32s(p + pos);
        pos += 4;
        std::unique_ptr<Image> part = source.loadImage(number);
        // Each part spends its own draw cost on top of the load it caused.
        if (!part || !budget.spend(drawCost(*image, *part))) {
            return nullptr;
        }
        // The pen marks where the part's origin lands. A pen at (100,50) and a part origin of
        // (10,5) give 90,45.
        const int32_t x = clampPosition(cx - part->originX);
        const int32_t y = clampPosition(cy - part->originY);
        if (command == kCommandDraw) {
            drawImage(image.get(), part.get(), x, y, -part->originX, -part->originY, part->width,
                      part->height);
        } else {
            // The image's own alpha scaled by the part read as a mask; pixels outside the mask
            // keep their alpha.
            drawImageMaskAlpha(image.get(), image.get(), x, y, x, y, part->width, part->height,
                               part.get(), 255, -part->originX, -part->originY);
        }
    }
    return image;
}

// Reads image number from an archive; source loads the other images of the same archive.
std::unique_ptr<Image> readIar(ReaderInput& in, int32_t number, bool attachExtra, IarSource& source,
                               LoadBudget& budget) {
    // Taken at the start of the input, this is the archive's whole size. It bounds derived images
    // before anything is read.
    budget.setArchiveSize(in.position() + in.remaining());
    FileHeader file;
    if (!readFileHeader(in, file)) {
        return nullptr;
    }
    // Header bytes beyond the first 12 are skipped.
    in.moveTo(file.headerSize);
    IndexHeader index;
    // Callers have already refused negative numbers, so the unsigned cast only compares valid
    // indices.
    if (!readIndexHeader(in, index) || uint32_t(number) >= index.images) {
        return nullptr;
    }
    const uint64_t tableStart = uint64_t(file.headerSize) + index.size;
    // From version 3000 the entries are 64-bit offsets, low word first; before that they are
    // 32-bit.
    const uint64_t entrySize = file.version >= 3000 ? 8 : 4;
    in.moveTo(tableStart + uint64_t(number) * entrySize);
    uint8_t entry[8] = {};
    in.read(entry, entrySize);
    const uint64_t offset = entrySize == 8
                                ? uint64_t(readLe32(entry)) | uint64_t(readLe32(entry + 4)) << 32
                                : readLe32(entry);
    in.moveTo(offset);

    // The buffer is zeroed so the fields missing from a shorter header read as zero.
    uint8_t headerBytes[72] = {};
    in.read(headerBytes, imageHeaderSize(file.version));
    const ImageHeader h = parseImageHeader(headerBytes);
    if (!isHeaderValid(h, file.version)) {
        return nullptr;
    }
    // The image asked for sets how much work its whole load may do.
    budget.scaleTo(uint64_t(h.width) * h.height * 4);

    // In the stream the palette block comes before the pixel block, so the order of these reads
    // matters.
    Block palette;
    const bool hasPalette = (h.flags & kFlagPalette) != 0;
    if (hasPalette && !readBlock(in, h.paletteStored, h.paletteDecoded, h.paletteCompression == 1,
                                 budget, palette)) {
        return nullptr;
    }
    Block pixels;
    if (!readBlock(in, h.pixelStored, h.pixelDecoded, h.pixelCompression == 1, budget, pixels)) {
        return nullptr;
    }
    // Both blocks are read and charged before this refusal.
    if (h.flags & kFlagsRefused) {
        return nullptr;
    }

    const uint16_t kind = h.flags & kKindMask;
    std::unique_ptr<Image> image;
    switch (kind) {
    case KindIndexed:
    case KindSingle:
    case KindRgb:
    case KindArgb:
        image = buildBitmap(h, kind, pixels, hasPalette ? &palette : nullptr);
        break;
    case KindSpanRgb:
    case KindSpanArgb: {
        const bool withAlpha = kind == KindSpanArgb;
        // The span data is checked against the size before the image is built over it.
        if (!isSpanBlockValid(pixels.memory.get(), pixels.size, int32_t(h.width), int32_t(h.height),
                              withAlpha)) {
            return nullptr;
        }
        uint8_t* data = pixels.memory.get();
        if (withAlpha) {
            image = std::make_unique<ImageCARGB>(pixels.memory, data, int32_t(h.width),
                                                 int32_t(h.height), h.originX, h.originY);
        } else {
            image = std::make_unique<ImageCRGB>(pixels.memory, data, int32_t(h.width),
                                                int32_t(h.height), h.originX, h.originY);
        }
        break;
    }
    case KindDeltaRgb:
    case KindDeltaArgb:
        image = buildDelta(h, kind == KindDeltaArgb, pixels, source, budget);
        break;
    case KindComposedRgb:
    case KindComposedArgb:
        image = buildComposed(h, kind == KindComposedArgb, pixels, source, budget);
        break;
    default:
        return nullptr;
    }
    // Words 0 to 3 come from ext32 and words 4 to 7 from ext16.
    if (image && attachExtra) {
        auto record = std::make_unique<ImageExtraRecord>();
        for (int i = 0; i < 4; ++i) {
            record->words[size_t(i)] = h.ext32[i];
            record->words[size_t(i) + 4] = h.ext16[i];
        }
        image->setExtraRecord(std::move(record));
    }
    return image;
}

std::unique_ptr<Image> loadIarFile(const std::string& path, int32_t number, bool attachExtra,
                                   LoadBudget& budget) {
    // Negative numbers are refused before the file is opened.
    if (number < 0) {
        return nullptr;
    }
    try {
        FileReaderInput in;
        if (!in.open(path)) {
            return nullptr;
        }
        // The source refers to path and budget, both of which outlive this call.
        IarSourceFile source(path, budget);
        return readIar(in, number, attachExtra, source, budget);
    } catch (const kelp::io::IOException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Image> loadIarResource(std::string_view name, const ResourceModule* module,
                                       int32_t number, bool attachExtra, LoadBudget& budget) {
    if (number < 0) {
        return nullptr;
    }
    try {
        const std::span<const uint8_t> bytes = moduleOrExecutable(module).findResource("IAR", name);
        // Resources of 31 bytes or fewer are refused before parsing.
        if (bytes.size() <= 31) {
            return nullptr;
        }
        MemoryReaderInput in(bytes, true);
        IarSourceResource source(name, module, budget);
        return readIar(in, number, attachExtra, source, budget);
    } catch (const kelp::io::IOException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Image> loadIar(const std::string& path, int32_t number, bool attachExtra) {
    // Each top-level call starts with a fresh budget, so separate loads never limit each other.
    LoadBudget budget;
    return loadIarFile(path, number, attachExtra, budget);
}

std::unique_ptr<Image> loadIarFromResource(std::string_view name, const ResourceModule* module,
                                           int32_t number, bool attachExtra) {
    LoadBudget budget;
    return loadIarResource(name, module, number, attachExtra, budget);
}

// Gives the image count from the index without reading any image. It returns -1 on any failure.
int32_t countIarImages(const std::string& path) {
    try {
        FileReaderInput in;
        if (!in.open(path)) {
            return -1;
        }
        FileHeader file;
        if (!readFileHeader(in, file)) {
            return -1;
        }
        in.moveTo(file.headerSize);
        IndexHeader index;
        if (!readIndexHeader(in, index)) {
            return -1;
        }
        return int32_t(index.images);
    } catch (const kelp::io::IOException&) {
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

} // namespace kelp::image
