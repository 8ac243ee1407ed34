#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Code pages. The engine keeps every 8-bit string (file names, option texts, catalogue
// output, message text) in one emulated system code page, the "ACP": 932 unless the
// environment variable QUAVEN_ACP names 950 or 65001 when the process starts. Conversion to
// UTF-8 happens only where text meets the operating system.
namespace kelp {

// Code page numbers the conversions know. 0 means "no conversion".
inline constexpr int kCodePageNone = 0;
inline constexpr int kCodePageShiftJis = 932;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageUtf16Le = 1200;
inline constexpr int kCodePageUtf32Le = 12000;
inline constexpr int kCodePageUtf8 = 65001;

// The emulated system code page (fixed at process start).
int getAcp();

// Whether c starts a double-byte character in the given code page (only 932 and 950 have
// lead bytes), or in the system code page.
bool isDbcsLeadByteEx(int codePage, unsigned char c);
bool isDbcsLeadByte(unsigned char c);

// Scenario-side conversions between a code page and the system code page. A null end means
// a zero-terminated text. Code page 0, or one equal to the system code page, copies.
// A conversion the converter refuses gives an empty string.
std::string decodeToAcp(const char* begin, const char* end, int codePage);
std::string decodeCStringToAcp(const char* text, int codePage);
std::string decodeStringToAcp(std::string_view text, int codePage);
std::string encodeFromAcp(const char* begin, const char* end, int codePage);
std::string encodeStringFromAcp(std::string_view text, int codePage);

// One byte for codes below 256, otherwise two bytes, the lead byte first.
std::string charCodeToString(unsigned code);

// Character codes under code page 65001: a character is its Unicode code point with this bit
// set, so that it never equals a single byte or a double-byte code.
inline constexpr std::uint32_t kUnicodeCharTag = 0x80000000u;

inline constexpr std::int32_t unicodeCharCode(std::uint32_t codePoint) {
    return std::int32_t(kUnicodeCharTag | codePoint);
}
// Whether code is a tagged code point (the tag and a value up to U+10FFFF; other negative
// numbers are no characters).
inline constexpr bool isUnicodeCharCode(std::int32_t code) {
    return (std::uint32_t(code) & kUnicodeCharTag) != 0 &&
           (std::uint32_t(code) & ~kUnicodeCharTag) <= 0x10FFFF;
}
inline constexpr std::uint32_t unicodeOfCharCode(std::int32_t code) {
    return std::uint32_t(code) & ~kUnicodeCharTag;
}

// UTF-16 (char16_t units) to and from a code page: 1200 and 12000 by their own rules,
// anything else through the converter (0 and unknown numbers meaning the system code page).
std::u16string toWide(const char* begin, const char* end, int codePage);
std::string fromWide(const char16_t* begin, const char16_t* end, int codePage);

// The system code page at the operating-system boundary.
std::string acpToUtf8(std::string_view text);
std::string utf8ToAcp(std::string_view text);
// Text from the operating system (UTF-8) in the system code page; nothing when it is not valid
// UTF-8 or has a character that the code page cannot represent (never a substitute).
std::optional<std::string> utf8ToAcpExact(std::string_view text);
// The same text for messages: every character the code page cannot represent written as
// "<U+XXXX>" and every byte that is not UTF-8 as "<0xXX>", so that the message names it.
std::string utf8ToAcpShown(std::string_view text);

} // namespace kelp
