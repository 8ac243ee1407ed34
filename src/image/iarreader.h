#pragma once

#include "image/resourcemodule.h"
#include "imagemodel/image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Reader of "iar " image archives: one file holds many numbered images, each an 8-bit indexed,
// 8-bit single-channel, 24-bit or 32-bit bitmap, a span-coded image, or an image derived from
// other images of the same archive (a delta on top of a base image, or a composition of parts
// and alpha masks). Pixel blocks and palettes are stored raw or LZ-compressed.
//
// Every failure gives null and leaves nothing behind: an unreadable file or resource, a bad
// header, a number out of range, a read past the end, a block whose sizes do not fit, a broken
// LZ stream, a span-coded block or delta rows that leave the block or the image, an unknown
// image kind or command, a base or part that cannot be loaded, an LZ block said to decode to
// more than kLzMaxExpansion times its stored size, a derived image larger than that many times
// the archive's size (nothing is allocated for either). Derived images may nest at most
// kIarMaxNesting deep, and one call loads at most kIarMaxPartLoads bases and parts. The pixel
// work of one call (blocks read and decoded, blank derived images, copies and draws of bases and
// parts) is at most kIarWorkFactor times the requested image's pixel bytes (at least
// kIarMinWorkBytes, at most kIarMaxPixelBytes), so that a composition that refers to itself,
// fans out exponentially or fills large parts again and again ends in null. Nothing is logged.
namespace kelp::image {

inline constexpr int kIarMaxNesting = 16;
inline constexpr int kIarMaxPartLoads = 1024;
inline constexpr int64_t kIarMaxPixelBytes = int64_t(512) << 20;
inline constexpr int64_t kIarMinWorkBytes = int64_t(16) << 20;
inline constexpr int64_t kIarWorkFactor = 8;

// Image number of the archive file at path (an engine path). With attachExtra the image gets
// an ImageExtraRecord with the header's extension values (0 where the version has none).
std::unique_ptr<Image> loadIar(const std::string& path, int32_t number, bool attachExtra);

// The same from the resource of type "IAR" and that name in module (null: the executable's
// own resources). A resource of 31 bytes or fewer holds no archive.
std::unique_ptr<Image> loadIarFromResource(std::string_view name, const ResourceModule* module,
                                           int32_t number, bool attachExtra);

// The number of images of the archive file, or -1 when it cannot be opened or its headers are
// invalid.
int32_t countIarImages(const std::string& path);

} // namespace kelp::image
