#pragma once

#include "platform/text/codepage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Walking a zero-terminated text in the system code page character by character. Code pages
// 932 and 950 give single bytes and double-byte characters (lead byte * 256 + trail byte).
// Code page 65001 gives a well-formed UTF-8 sequence as its code point tagged with
// kUnicodeCharTag, so that it never equals a single byte or a double-byte code; a malformed or
// truncated sequence gives its first byte on its own.
namespace kelp::image {

// The tagged code points (the window layer types them too).
using kelp::isUnicodeCharCode;
using kelp::kUnicodeCharTag;
using kelp::unicodeCharCode;
using kelp::unicodeOfCharCode;

struct TextChar {
    int32_t code = 0;
    size_t length = 0; // bytes; 0 at the terminator or at a lead byte the text ends after
};

// The character that starts at text in the given code page (0: the system code page), or in
// the system code page.
TextChar readTextChar(const char* text, int codePage);
TextChar readTextChar(const char* text);

// Every character of a text, up to its first zero byte or a lead byte it ends after.
std::vector<int32_t> readTextChars(std::string_view text);

// The bytes of one character code as readTextChar gives it: a tagged code point as UTF-8, any
// other code as one byte below 256 or two bytes, the lead byte first.
std::string textCharToString(int32_t code);

} // namespace kelp::image
