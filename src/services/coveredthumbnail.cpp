/*
 * Builds a thumbnail summary: a small 24-bit picture of the visible screen in which each visible
 * image layer whose resource has a resource of the same name prefixed "__COVER" gets that cover
 * drawn over it. It is stored in the summaries block as a BMP file: the 54 header bytes writeData
 * emits, then bottom-up rows padded to four bytes. makeThumbnailImage paints the screen area into
 * a full-size image, stretches it down to width_ x height_, then draws each cover with a matrix
 * built by walk from the layer's transform and its offset inside the area. Between onTargetSet and
 * onTargetReleased the covers come from the lists captured by onBeforeCaptureOld and
 * onBeforeCaptureNew rather than from the live layer tree.
 */
#include "services/coveredthumbnail.h"

#include "image/draw.h"
#include "imagemodel/image.h"
#include "layers/imagelayer.h"
#include "layers/imageresource.h"
#include "layers/screenarea.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "raster/drawquad.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"
#include "screen/canvas.h"

#include <cmath>
#include <vector>

namespace nov {

namespace {

// Low byte first, the little-endian order BMP fields use.
void writeU16(kelp::io::OutputStream& out, std::uint16_t value) {
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                             static_cast<std::uint8_t>(value >> 8)};
    out.write(bytes, 2);
}

// NaN, infinite or out-of-range attribute values become -1, which walk treats as no resource;
// other values are cut toward zero, so 3.9 gives 3.
std::int32_t toIndex(double value) {
    if (!std::isfinite(value) || value <= -2147483648.0 || value >= 2147483647.0) {
        return -1;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

// Negative sizes are clamped to 0, so the size arithmetic below never works on a negative.
ContextSummarizerCoveredThumbnail::ContextSummarizerCoveredThumbnail(
    std::int32_t width, std::int32_t height, std::weak_ptr<ScreenArea> screenArea,
    const QelReader* scenario)
    : screenArea_(std::move(screenArea)), width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height), scenario_(scenario) {}

// Each row is width*3 bytes rounded up to a multiple of 4; width 10 gives 30, rounded to 32.
std::uint32_t ContextSummarizerCoveredThumbnail::rowStride() const {
    return (static_cast<std::uint32_t>(width_) * 3 + 3) & ~3u;
}

std::uint32_t ContextSummarizerCoveredThumbnail::getDataSize() {
    // Without a screen area only the headers are written; otherwise a 160 x 120 thumbnail adds 480
    // * 120 = 57600 pixel bytes.
    if (screenArea_.expired()) {
        return kHeaderBytes;
    }
    return rowStride() * static_cast<std::uint32_t>(height_) + kHeaderBytes;
}

std::shared_ptr<kelp::image::ImageBRGB> ContextSummarizerCoveredThumbnail::makeThumbnailImage() {
    std::shared_ptr<ScreenArea> area = screenArea_.lock();
    if (!area || width_ < 1 || height_ < 1) {
        return nullptr;
    }
    const std::int32_t screenWidth = area->bounds().width;
    const std::int32_t screenHeight = area->bounds().height;
    std::shared_ptr<kelp::image::ImageBRGB> thumbnail =
        kelp::image::newImageBRGB(width_, height_, 4, true);
    if (!thumbnail) {
        return nullptr;
    }
    // With a zero-sized screen the thumbnail keeps whatever newImageBRGB left in it, and the
    // covers are still drawn.
    if (screenWidth >= 1 && screenHeight >= 1) {
        std::shared_ptr<kelp::image::Image> screen =
            kelp::image::newImageBRGB(screenWidth, screenHeight, 1, false);
        if (screen) {
            kelp::screen2d::Canvas canvas(screen, nullptr);
            area->paintVisible(canvas);
            // Origin and clip are reset so the stretch reads the whole painted screen from its
            // top-left corner.
            screen->originX = 0;
            screen->originY = 0;
            screen->setClipRect({0, 0, screenWidth, screenHeight});
            kelp::image::drawImageStretchOpaque(thumbnail.get(), screen.get(), 0, 0, width_,
                                                height_, 0, 0, screenWidth, screenHeight);
        }
    }
    // The pointers in covers point into now, so now must outlive the drawing loop.
    std::deque<Cover> now;
    std::vector<const Cover*> covers;
    // While a target is set, both captured lists are drawn, before_ first, so covers from after_
    // land on top.
    if (covered_) {
        for (const Cover& cover : before_) {
            covers.push_back(&cover);
        }
        for (const Cover& cover : after_) {
            covers.push_back(&cover);
        }
    } else {
        collectCovers(now);
        for (const Cover& cover : now) {
            covers.push_back(&cover);
        }
    }
    for (const Cover* cover : covers) {
        // A cover whose image cannot be loaded is skipped rather than failing the thumbnail.
        std::shared_ptr<kelp::image::Image> image = getImageResource(scenario_, cover->resource);
        if (!image) {
            continue;
        }
        kelp::gl::drawImageTransformed(image.get(), thumbnail.get(), cover->matrix, -image->originX,
                                       -image->originY, image->width, image->height, 255, 0, true,
                                       nullptr);
    }
    return thumbnail;
}

void ContextSummarizerCoveredThumbnail::collectCovers(std::deque<Cover>& list) {
    std::shared_ptr<ScreenArea> area = screenArea_.lock();
    if (!area || scenario_ == nullptr) {
        return;
    }
    const std::int32_t screenWidth = area->bounds().width;
    const std::int32_t screenHeight = area->bounds().height;
    // Zero sizes would divide by zero in the scale factors below, so no covers are collected.
    if (screenWidth < 1 || screenHeight < 1 || width_ < 1 || height_ < 1) {
        return;
    }
    kelp::gl::Matrix4 toThumbnail;
    kelp::gl::Matrix4 toScreen;
    // Two opposite scales, e.g. a 800 x 600 screen and a 160 x 120 thumbnail give 0.2 for
    // toThumbnail and 5 for toScreen.
    kelp::gl::makeScaleMatrix(toThumbnail, static_cast<float>(width_) / screenWidth,
                              static_cast<float>(height_) / screenHeight, 1, 1);
    kelp::gl::makeScaleMatrix(toScreen, static_cast<float>(screenWidth) / width_,
                              static_cast<float>(screenHeight) / height_, 1, 1);
    walk(area.get(), area.get(), toScreen, toThumbnail, list);
}

void ContextSummarizerCoveredThumbnail::walk(kelp::imagecompo::Component* component,
                                             kelp::imagecompo::Component* root,
                                             const kelp::gl::Matrix4& toScreen,
                                             const kelp::gl::Matrix4& toThumbnail,
                                             std::deque<Cover>& list) {
    // An invisible component hides its whole subtree.
    if (!component->isVisible()) {
        return;
    }
    if (auto* layer = dynamic_cast<ImageLayer*>(component)) {
        std::int32_t index = toIndex(layer->getAttribute(0));
        const ResourceEntry* entry = index >= 0 ? scenario_->getResource(index) : nullptr;
        if (entry != nullptr) {
            std::int32_t cover =
                scenario_->findResource("__COVER" + scenario_->getResourceName(index));
            // Only a cover index that findResource returned and that lies within the resource
            // table is used.
            if (cover >= 0 && static_cast<std::size_t>(cover) < scenario_->resourceCount()) {
                float x = 0;
                float y = 0;
                // Sums the offsets of the layer and its ancestors up to, but not including, root,
                // giving the layer's position inside the screen area.
                for (kelp::imagecompo::Component* c = component; c != nullptr && c != root;
                     c = c->parent()) {
                    x += static_cast<float>(c->x());
                    y += static_cast<float>(c->y());
                }
                kelp::gl::Matrix4 translate;
                kelp::gl::makeTranslationMatrix(translate, x, y, 0);
                kelp::gl::Matrix4 transform = layer->getTransformMatrix();
                kelp::gl::Matrix4 a;
                kelp::gl::Matrix4 b;
                kelp::gl::Matrix4 m;
                // toScreen, the layer transform, the translation and toThumbnail are combined in
                // this order into m, the matrix drawImageTransformed later uses.
                kelp::gl::multiplyMatrix(a, toScreen, transform);
                kelp::gl::multiplyMatrix(b, a, translate);
                kelp::gl::multiplyMatrix(m, b, toThumbnail);
                list.push_back({cover, m});
            }
        }
    }
    // Depth-first order, parents before children, decides the order in which covers are drawn.
    if (component->childrenVisible()) {
        for (const auto& child : component->children()) {
            if (child) {
                walk(child.get(), root, toScreen, toThumbnail, list);
            }
        }
    }
}

void ContextSummarizerCoveredThumbnail::writeData(kelp::io::OutputStream& out) {
    // Uses the same expired() test as getDataSize, so an area that is gone gives a 0 x 0 BMP with
    // headers only.
    const bool hasArea = !screenArea_.expired();
    const std::uint32_t width = hasArea ? static_cast<std::uint32_t>(width_) : 0;
    const std::uint32_t height = hasArea ? static_cast<std::uint32_t>(height_) : 0;
    const std::uint32_t stride = hasArea ? rowStride() : 0;
    const std::uint32_t n = stride * height;
    std::shared_ptr<kelp::image::ImageBRGB> image = n > 0 ? makeThumbnailImage() : nullptr;

    out.write("BM", 2);
    // The file size is the header plus the pixel bytes, the pixel data starts right after the
    // header, and 40 is the size of the info header.
    writeU32(out, kHeaderBytes + n);
    writeU16(out, 0);
    writeU16(out, 0);
    writeU32(out, kHeaderBytes);
    writeU32(out, 40);
    writeU32(out, width);
    writeU32(out, height);
    // One plane, 24 bits, no compression, the pixel byte count, then four zero fields for
    // resolution and colour counts.
    writeU16(out, 1);
    writeU16(out, 24);
    writeU32(out, 0);
    writeU32(out, n);
    for (int i = 0; i < 4; ++i) {
        writeU32(out, 0);
    }
    if (n == 0) {
        return;
    }
    // The block is copied as-is only when its layout matches BMP exactly: a negative pitch of one
    // stride (bottom-up) and the expected height.
    if (image && image->pitch() == -static_cast<std::int32_t>(stride) &&
        image->height == static_cast<std::int32_t>(height)) {
        // Bottom-up: the block starts with the bottom row.
        out.write(image->memoryBlock(), n);
    } else {
        // Otherwise, including when no image could be made, zeros keep the written length equal to
        // getDataSize.
        std::vector<std::uint8_t> zeros(n);
        out.write(zeros.data(), n);
    }
}

std::shared_ptr<ContextSummaryItem>
ContextSummarizerCoveredThumbnail::readSummary(kelp::io::InputStream& in) {
    if (kelp::io::readFixedString(in, 2) != "BM") {
        return nullptr;
    }
    kelp::io::readU32(in); // file size
    kelp::io::readU16(in);
    kelp::io::readU16(in);
    kelp::io::readU32(in); // pixel offset
    std::uint32_t infoSize = kelp::io::readU32(in);
    std::uint32_t width = kelp::io::readU32(in);
    std::uint32_t height = kelp::io::readU32(in);
    std::uint16_t planes = kelp::io::readU16(in);
    std::uint16_t bits = kelp::io::readU16(in);
    std::uint32_t compression = kelp::io::readU32(in);
    kelp::io::readU32(in); // image size
    kelp::io::readU32(in);
    kelp::io::readU32(in);
    std::uint32_t coloursUsed = kelp::io::readU32(in);
    std::uint32_t coloursImportant = kelp::io::readU32(in);
    // Only the uncompressed 24-bit form writeData produces, within kMaxReadSize each way, is
    // accepted; anything else gives null.
    if (infoSize != 40 || width > kMaxReadSize || height > kMaxReadSize || planes != 1 ||
        bits != 24 || compression != 0 || coloursUsed != 0 || coloursImportant != 0) {
        return nullptr;
    }
    if (width == 0 || height == 0) {
        // An empty picture: nothing to read or draw.
        return std::make_shared<ContextSummaryImage>(nullptr);
    }
    std::shared_ptr<kelp::image::ImageBRGB> image = kelp::image::newImageBRGB(
        static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 4, true);
    if (!image) {
        return nullptr;
    }
    // Same rounding as rowStride; the pixel bytes are read straight into the image's memory block,
    // the reverse of writeData's direct copy, and a short read throws.
    const std::uint32_t stride = (width * 3 + 3) & ~3u;
    const std::uint64_t n = std::uint64_t(stride) * height;
    if (in.read(image->memoryBlock(), static_cast<std::uint32_t>(n)) != n) {
        throw kelp::io::IOFormatException();
    }
    return std::make_shared<ContextSummaryImage>(std::move(image));
}

std::shared_ptr<ContextSummaryItem> ContextSummarizerCoveredThumbnail::makeCurrentSummary() {
    // Null when there is no screen area, the thumbnail size is zero or the image cannot be made.
    std::shared_ptr<kelp::image::ImageBRGB> image = makeThumbnailImage();
    if (!image) {
        return nullptr;
    }
    return std::make_shared<ContextSummaryImage>(std::move(image));
}

void ContextSummarizerCoveredThumbnail::onTargetSet() {
    covered_ = true;
}

void ContextSummarizerCoveredThumbnail::onBeforeCaptureOld() {
    // Cleared first so a repeated capture replaces the earlier list instead of adding to it.
    before_.clear();
    collectCovers(before_);
}

void ContextSummarizerCoveredThumbnail::onBeforeCaptureNew() {
    after_.clear();
    collectCovers(after_);
}

// Drops both captured lists and goes back to collecting covers from the live layer tree.
void ContextSummarizerCoveredThumbnail::onTargetReleased() {
    before_.clear();
    after_.clear();
    covered_ = false;
}

} // namespace nov
