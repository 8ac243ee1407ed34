#pragma once

#include "imagemodel/image.h"
#include "image/resourcemodule.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Reader of "SGF0" image containers: a count, a table of record offsets and, per image, a
// 48-byte record header followed by raw or LZ-compressed pixel data. Records yield 24-bit and
// 32-bit bitmaps, span-coded images, and 8-bit single-channel or indexed bitmaps.
//
// Every failure gives null and frees what was allocated; nothing is logged. A record is
// checked against its bytes and its image before an image is built: sizes and the data offset
// must lie inside the record, raw data must hold the decoded size and LZ data must decode to
// exactly that size, a bitmap's pitch must be positive and its rows must fit the decoded
// block, a span-coded block must be well formed, and sizes and origins stay within the limits
// of the image archive reader.
namespace kelp::image {

// Image number of the container file at path (an engine path).
std::unique_ptr<Image> loadSgf(const std::string& path, int32_t number);

// The same from the resource of type "SGF" and that name in module (null: the executable's own
// resources).
std::unique_ptr<Image> loadSgfFromResource(std::string_view name, const ResourceModule* module,
                                           int32_t number);

// Builds the image of one record: the 48-byte header, then after its data offset the stored
// data; size is the number of bytes available from record on.
std::unique_ptr<Image> createImageFromSgfRecord(const uint8_t* record, size_t size);

} // namespace kelp::image
