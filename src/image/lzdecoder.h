#pragma once

#include <cstddef>
#include <cstdint>

namespace kelp::image {

// Decoder of the LZ77-style streams that image archives and image containers use for pixel
// data and palettes. A stream is literal bytes and back-references whose kind, distance class
// and length are told by flag bits taken from 16-bit little-endian flag words interleaved with
// the data bytes (a word is read at the moment its first bit is needed, bit 0 first). A stream
// has no header and no length field; it ends with a short match whose distance byte is 0xFF.
//
// The most output one byte of input can give: a match copies at most 272 bytes and takes at
// least two bytes of input (its distance and length bytes) besides its flag bits, a literal
// one byte for one. Readers refuse a decoded size beyond this many times the stored size
// before they allocate it.
inline constexpr uint64_t kLzMaxExpansion = 136;

// Decodes one stream from input into output until the end token. Returns false for a
// malformed stream: the input runs out (in a flag word, a data byte or before the end token),
// a literal or a copy would pass the end of output, or a distance reaches before the start of
// output. written (optional) receives the bytes written so far, consumed (optional) the input
// bytes used (the end token included when the stream ended). A stream that ends before
// filling output leaves the rest of output as it was; callers that need the whole buffer
// compare written with its size.
bool decompressLz(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                  size_t* written = nullptr, size_t* consumed = nullptr);

// decompressLz that succeeds only when the stream fills output exactly.
bool decompressLzExact(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize);

} // namespace kelp::image
