/*
 * Loads one image from an SGF0 container held in a file or in resource bytes. loadSgfFrom reads
 * the count and the offset table and moves to the record. Bytes in memory go straight to
 * createImageFromSgfRecord; from a file, the header and data are first copied into a buffer.
 * createImageFromSgfRecord parses the 48-byte header and picks the image kind. It checks limits,
 * offsets and sizes, then decodes into an ImageMemoryHolder block and passes that block to the
 * image's constructor.
 */
#include "image/sgfreader.h"

#include "image/lzdecoder.h"
#include "image/readerinput.h"
#include "image/spanblockcheck.h"
#include "imagemodel/spanrows.h"
#include "platform/io/ioexception.h"

#include <cstring>
#include <new>
#include <vector>

namespace kelp::image {

namespace {

constexpr uint8_t kMagic[4] = {'S', 'G', 'F', '0'};
constexpr size_t kRecordHeaderSize = 48;
// Flag bit selecting LZ-compressed stored data; without it the data is raw.
constexpr uint32_t kFlagCompressed = 0x2;

// The header's little-endian fields at offsets 0 to 40, in declaration order; bytes 44 to 47 are
// not read.
struct SgfRecord {
    uint32_t flags = 0;
    uint32_t indexed = 0;
    uint32_t decodedSize = 0;
    uint32_t dataOffset = 0;
    uint32_t storedSize = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t type = 0;
    uint16_t bytesPerPixel = 0;
    int32_t pitch = 0;
};

SgfRecord parseRecord(const uint8_t* b) {
    SgfRecord r;
    r.flags = readLe32(b);
    r.indexed = readLe32(b + 4);
    r.decodedSize = readLe32(b + 8);
    r.dataOffset = readLe32(b + 12);
    r.storedSize = readLe32(b + 16);
    r.originX = int32_t(readLe32(b + 20));
    r.originY = int32_t(readLe32(b + 24));
    r.width = readLe32(b + 28);
    r.height = readLe32(b + 32);
    r.type = readLe16(b + 36);
    r.bytesPerPixel = readLe16(b + 38);
    r.pitch = int32_t(readLe32(b + 40));
    return r;
}

enum class SgfKind { None, Rgb, Argb, SpanRgb, SpanArgb, Indexed, Single };

// Five type and bytes-per-pixel pairs are accepted: 2/3, 6/4, 1/3, 5/4 and 2/1, the last split by
// the indexed field; any other pair gives None and the record is rejected.
SgfKind kindOf(const SgfRecord& r) {
    if (r.type == 2 && r.bytesPerPixel == 3) {
        return SgfKind::Rgb;
    }
    if (r.type == 6 && r.bytesPerPixel == 4) {
        return SgfKind::Argb;
    }
    if (r.type == 1 && r.bytesPerPixel == 3) {
        return SgfKind::SpanRgb;
    }
    if (r.type == 5 && r.bytesPerPixel == 4) {
        return SgfKind::SpanArgb;
    }
    if (r.type == 2 && r.bytesPerPixel == 1) {
        return r.indexed != 0 ? SgfKind::Indexed : SgfKind::Single;
    }
    return SgfKind::None;
}

// Sizes and origins within the limits that the image archive reader applies.
bool withinLimits(const SgfRecord& r) {
    // Origins range from -0x20000 to 0x40000 inclusive; width and height each stay below 0x20000
    // and their product below 0x1000000, so 4096 by 4096 (exactly 0x1000000) is refused.
    auto originOk = [](int32_t v) { return v >= -0x20000 && v <= 0x40000; };
    return r.decodedSize != 0 && r.decodedSize < 0x4000000 && r.width < 0x20000 &&
           r.height < 0x20000 && uint64_t(r.width) * r.height < 0x1000000 && originOk(r.originX) &&
           originOk(r.originY);
}

// A bitmap's rows fit the decoded block, top-down.
bool bitmapFits(const SgfRecord& r) {
    const int64_t rowBytes = int64_t(r.width) * r.bytesPerPixel;
    if (r.pitch <= 0 || r.pitch < rowBytes) {
        return false;
    }
    // The last row needs only rowBytes after pitch * (height - 1), so no padding is required after
    // it; width 10, 3 bytes per pixel, pitch 32 and height 4 need 32 * 3 + 30 = 126 bytes. Zero
    // height always fits.
    return r.height == 0 || int64_t(r.pitch) * (r.height - 1) + rowBytes <= r.decodedSize;
}

std::unique_ptr<Image> loadSgfFrom(detail::ReaderInput& in, int32_t number) {
    uint8_t head[8];
    in.read(head, sizeof head);
    const uint32_t count = readLe32(head + 4);
    // A negative image number becomes a large unsigned value and fails the count check.
    if (std::memcmp(head, kMagic, 4) != 0 || uint32_t(number) >= count) {
        return nullptr;
    }
    // Each table entry is 4 bytes after the 8-byte head, and it gives the record's offset counted
    // from the end of the table.
    in.moveTo(8 + uint64_t(number) * 4);
    uint8_t entry[4];
    in.read(entry, sizeof entry);
    in.moveTo(8 + uint64_t(count) * 4 + readLe32(entry));
    // view(0) moves nothing; it only tests whether the input can lend its bytes, which a file
    // cannot.
    if (const uint8_t* record = in.view(0)) {
        // Bytes in memory: the record is read in place.
        return createImageFromSgfRecord(record, size_t(in.remaining()));
    }
    uint8_t header[kRecordHeaderSize];
    in.read(header, sizeof header);
    const SgfRecord r = parseRecord(header);
    const uint64_t rest = uint64_t(r.dataOffset) + r.storedSize;
    if (rest > in.remaining()) {
        return nullptr;
    }
    std::vector<uint8_t> buffer(kRecordHeaderSize + size_t(rest));
    std::memcpy(buffer.data(), header, kRecordHeaderSize);
    in.read(buffer.data() + kRecordHeaderSize, size_t(rest));
    return createImageFromSgfRecord(buffer.data(), buffer.size());
}

} // namespace

std::unique_ptr<Image> createImageFromSgfRecord(const uint8_t* record, size_t size) {
    if (record == nullptr || size < kRecordHeaderSize) {
        return nullptr;
    }
    const SgfRecord r = parseRecord(record);
    const SgfKind kind = kindOf(r);
    if (kind == SgfKind::None || !withinLimits(r)) {
        return nullptr;
    }
    // Subtracting the header size cannot underflow, since size was checked against it above.
    if (uint64_t(r.dataOffset) + r.storedSize > size - kRecordHeaderSize) {
        return nullptr;
    }
    const bool spanCoded = kind == SgfKind::SpanRgb || kind == SgfKind::SpanArgb;
    // Span-coded images have no pitch; their block is walked after decoding instead.
    if (!spanCoded && !bitmapFits(r)) {
        return nullptr;
    }
    // The block is allocated only when the stored bytes can fill it.
    const bool compressed = (r.flags & kFlagCompressed) != 0;
    // Compressed data may be smaller than decodedSize by at most the factor kLzMaxExpansion; raw
    // data may be longer, and only its first decodedSize bytes are copied.
    if (compressed ? uint64_t(r.decodedSize) > uint64_t(r.storedSize) * kLzMaxExpansion
                   : r.storedSize < r.decodedSize) {
        return nullptr;
    }
    const uint8_t* data = record + kRecordHeaderSize + r.dataOffset;
    // Allocation failures here, in the holder or an image constructor, are caught below and give
    // null.
    try {
        ImageMemoryHolder holder;
        uint8_t* block = holder.allocate(r.decodedSize);
        if (compressed) {
            if (!decompressLzExact(data, r.storedSize, block, r.decodedSize)) {
                return nullptr;
            }
        } else {
            std::memcpy(block, data, r.decodedSize);
        }
        const int32_t w = int32_t(r.width), h = int32_t(r.height);
        switch (kind) {
        case SgfKind::Rgb:
            return std::make_unique<ImageBRGB>(holder, block, w, h, r.originX, r.originY, r.pitch);
        case SgfKind::Argb:
            return std::make_unique<ImageBARGB>(holder, block, w, h, r.originX, r.originY, r.pitch);
        case SgfKind::Indexed:
            return std::make_unique<ImageBI>(holder, block, w, h, r.originX, r.originY, r.pitch, 1,
                                             nullptr, 0);
        case SgfKind::Single:
            return std::make_unique<ImageBS>(holder, block, w, h, r.originX, r.originY, r.pitch);
        case SgfKind::SpanRgb:
        case SgfKind::SpanArgb: {
            const bool withAlpha = kind == SgfKind::SpanArgb;
            // Span rows vary in length, so the block is walked before an image is built, to keep
            // decoders inside it.
            if (!isSpanBlockValid(block, r.decodedSize, w, h, withAlpha)) {
                return nullptr;
            }
            if (withAlpha) {
                return std::make_unique<ImageCARGB>(holder, block, w, h, r.originX, r.originY);
            }
            return std::make_unique<ImageCRGB>(holder, block, w, h, r.originX, r.originY);
        }
        case SgfKind::None:
            break;
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

std::unique_ptr<Image> loadSgf(const std::string& path, int32_t number) {
    try {
        detail::FileReaderInput in;
        if (!in.open(path)) {
            return nullptr;
        }
        return loadSgfFrom(in, number);
    } catch (const kelp::io::IOException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Image> loadSgfFromResource(std::string_view name, const ResourceModule* module,
                                           int32_t number) {
    try {
        const std::span<const uint8_t> bytes = moduleOrExecutable(module).findResource("SGF", name);
        if (bytes.empty()) {
            return nullptr;
        }
        detail::MemoryReaderInput in(bytes, false);
        return loadSgfFrom(in, number);
    } catch (const kelp::io::IOException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace kelp::image
