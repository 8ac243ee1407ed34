#pragma once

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

// The bit that marks a character code as a Unicode code point.
inline constexpr uint32_t kUnicodeCharTag = 0x80000000u;

inline constexpr int32_t unicodeCharCode(uint32_t codePoint) {
    return int32_t(kUnicodeCharTag | codePoint);
}
// Whether code is a tagged code point (the tag and a value up to U+10FFFF; other negative
// numbers are no characters).
inline constexpr bool isUnicodeCharCode(int32_t code) {
    return (uint32_t(code) & kUnicodeCharTag) != 0 &&
           (uint32_t(code) & ~kUnicodeCharTag) <= 0x10FFFF;
}
inline constexpr uint32_t unicodeOfCharCode(int32_t code) {
    return uint32_t(code) & ~kUnicodeCharTag;
}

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
