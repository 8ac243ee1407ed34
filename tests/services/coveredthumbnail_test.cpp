// The thumbnail summary: its BMP bytes and what its reader accepts.

#include "imagemodel/image.h"
#include "layers/imageeffector.h"
#include "layers/managedlayer.h"
#include "layers/screenarea.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "services/coveredthumbnail.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Splits a 32-bit value into four bytes, lowest first, which is the order the BMP header fields
// use; 54 becomes the bytes 54, 0, 0, 0.
std::string u32leBytes(std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

// The two-byte form of u32leBytes, for the BMP fields that are 16 bits wide.
std::string u16le(std::uint16_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

// Builds the 54-byte header of a BMP with no colour table: a 14-byte file header followed by an
// info header whose size field defaults to 40, with pixels starting at offset 54. The defaults
// give a 24-bit uncompressed picture, and the other arguments build headers the reader refuses.
std::string bmpHeader(std::uint32_t width, std::uint32_t height, std::uint16_t bits = 24,
                      std::uint32_t compression = 0, std::uint32_t info = 40) {
    // Each 24-bit row is padded to a multiple of 4 bytes. Width 1 gives 3 + 3 = 6, which is masked
    // down to 4. Width 104 gives 312, already aligned, so 104 x 78 needs 312 * 78 = 24336 bytes.
    std::uint32_t n = ((width * 3 + 3) & ~3u) * height;
    // The fields in order: signature, file size 54 + n, two reserved halves, pixel offset, info
    // size, width, height, one plane, bit count, compression, image size n, then four zeroed
    // fields.
    return "BM" + u32leBytes(54 + n) + u16le(0) + u16le(0) + u32leBytes(54) + u32leBytes(info) +
           u32leBytes(width) + u32leBytes(height) + u16le(1) + u16le(bits) +
           u32leBytes(compression) + u32leBytes(n) + u32leBytes(0) + u32leBytes(0) + u32leBytes(0) +
           u32leBytes(0);
}

// A visible 640 x 480 screen area over its own image effector, for the thumbnail to capture.
struct Screen {
    Screen() : effector(std::make_shared<nov::ImageEffector>(640, 480)) {
        area = nov::makeComponentLayer<nov::ScreenArea>(effector);
        area->setSizeAndPosition(640, 480, 0, 0);
        area->setVisible(true);
    }
    std::shared_ptr<nov::ImageEffector> effector;
    std::shared_ptr<nov::ScreenArea> area;
};

std::string dataOf(nov::ContextSummarizer& summarizer) {
    kelp::io::ByteArrayOutputStream out;
    summarizer.writeData(out);
    return std::string(out.view());
}

// The expected size follows the header arithmetic: 54 + 24336 = 24390. The same bytes read back
// give a 104 x 78 picture.
TEST(CoveredThumbnailTest, BmpOfAScreenAtTheDefaultSize) {
    Screen screen;
    nov::ContextSummarizerCoveredThumbnail thumbnail(104, 78, screen.area, nullptr);
    EXPECT_EQ(thumbnail.getDataSize(), 24390u);
    std::string data = dataOf(thumbnail);
    ASSERT_EQ(data.size(), 24390u);
    EXPECT_EQ(data.substr(0, 54), bmpHeader(104, 78));
    EXPECT_EQ(data.substr(2, 4), u32leBytes(24390));
    EXPECT_EQ(data.substr(34, 4), u32leBytes(24336));

    kelp::io::MemoryInputStream in(data.data(), data.size());
    auto item = thumbnail.readSummary(in);
    auto* image = dynamic_cast<nov::ContextSummaryImage*>(item.get());
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->image);
    EXPECT_EQ(image->image->width, 104);
    EXPECT_EQ(image->image->height, 78);
}

// With no screen area, a full header is still written, for a 0 x 0 picture with no pixel bytes.
TEST(CoveredThumbnailTest, WithoutAScreenAreaTheDataIsTheHeaderAlone) {
    nov::ContextSummarizerCoveredThumbnail thumbnail(104, 78, {}, nullptr);
    EXPECT_EQ(thumbnail.getDataSize(), 54u);
    std::string data = dataOf(thumbnail);
    EXPECT_EQ(data, bmpHeader(0, 0));
    EXPECT_EQ(thumbnail.makeCurrentSummary(), nullptr);
    // The reader takes the empty picture as a picture.
    kelp::io::MemoryInputStream in(data.data(), data.size());
    auto item = thumbnail.readSummary(in);
    auto* image = dynamic_cast<nov::ContextSummaryImage*>(item.get());
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->image);
}

// Header faults make readSummary return null, but a valid header followed by too few pixel bytes
// throws.
TEST(CoveredThumbnailTest, PicturesTheReaderRefuses) {
    nov::ContextSummarizerCoveredThumbnail thumbnail(104, 78, {}, nullptr);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A 1 x 1 picture has one row padded to 4 bytes; only the first signature byte is then
    // changed.
    std::string notBm = bmpHeader(1, 1) + std::string(4, '\0');
    notBm[0] = 'X';
    for (const Case& c :
         {Case{"1025 wide", bmpHeader(1025, 1)}, Case{"1025 high", bmpHeader(1, 1025)},
          Case{"32 bits", bmpHeader(2, 2, 32)}, Case{"compressed", bmpHeader(2, 2, 24, 1)},
          Case{"info size 12", bmpHeader(2, 2, 24, 0, 12)}, Case{"not BM", notBm}}) {
        SCOPED_TRACE(c.what);
        // The trailing zero bytes keep the stream from ending right at the header.
        std::string bytes = c.bytes + std::string(64, '\0');
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        EXPECT_EQ(thumbnail.readSummary(in), nullptr);
    }
    // Pixels cut short are a format error.
    std::string cut = bmpHeader(4, 4) + std::string(10, '\0');
    // A 4 x 4 picture needs 12 bytes per row, 48 in all; only 10 follow the header.
    kelp::io::MemoryInputStream in(cut.data(), cut.size());
    EXPECT_THROW(thumbnail.readSummary(in), kelp::io::IOFormatException);
}

// onTargetSet sets the covered state and onTargetReleased clears it. Between them, after both
// capture notices, a thumbnail image can be made.
TEST(CoveredThumbnailTest, TheTransitionListenerKeepsTheCoveredState) {
    Screen screen;
    nov::ContextSummarizerCoveredThumbnail thumbnail(104, 78, screen.area, nullptr);
    thumbnail.onTargetSet();
    EXPECT_TRUE(thumbnail.covered());
    thumbnail.onBeforeCaptureOld();
    thumbnail.onBeforeCaptureNew();
    EXPECT_TRUE(thumbnail.makeThumbnailImage());
    thumbnail.onTargetReleased();
    EXPECT_FALSE(thumbnail.covered());
}

} // namespace
