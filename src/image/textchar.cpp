/*
 * Decodes characters from zero-terminated byte text by code page and encodes character codes back
 * into bytes. readTextChar decodes UTF-8 for code page 65001 and pairs lead bytes for the others.
 * readTextChars repeats it over a terminated copy, and textCharToString reverses either form.
 */
#include "image/textchar.h"

#include "platform/text/codepage.h"

namespace kelp::image {

namespace {

// A well-formed UTF-8 sequence of two to four bytes at s (no overlong forms, no surrogates,
// nothing above U+10FFFF); its length, or 0.
size_t readUtf8(const unsigned char* s, uint32_t* codePoint) {
    const unsigned char b = s[0];
    size_t length = 0;
    uint32_t c = 0;
    uint32_t minimum = 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above would exceed
    // U+10FFFF, so these lead bytes are refused at once.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        // The terminator is no continuation byte, so a truncated sequence stops here.
        if ((s[i] & 0xC0) != 0x80) {
            return 0;
        }
        c = c << 6 | (s[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong and rejected; ED A0 80 decodes to
    // 0xD800, a surrogate.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    *codePoint = c;
    return length;
}

} // namespace

TextChar readTextChar(const char* text, int codePage) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char b = s[0];
    if (b == 0) {
        return {};
    }
    if (codePage == kCodePageNone) {
        codePage = getAcp();
    }
    if (codePage == kCodePageUtf8) {
        uint32_t c = 0;
        // Bytes below 0x80 stay single and untagged, so they compare equal to character constants
        // such as the newline.
        if (b >= 0x80) {
            if (const size_t length = readUtf8(s, &c)) {
                return {unicodeCharCode(c), length};
            }
        }
        return {int32_t(b), 1};
    }
    if (isDbcsLeadByteEx(codePage, b)) {
        const unsigned char t = s[1];
        // A lead byte followed by the terminator gives length 0, which callers treat as the end.
        if (t == 0) {
            return {};
        }
        return {int32_t(b) << 8 | t, 2};
    }
    return {int32_t(b), 1};
}

TextChar readTextChar(const char* text) {
    return readTextChar(text, getAcp());
}

std::vector<int32_t> readTextChars(std::string_view text) {
    // The copy supplies the terminating zero that readTextChar needs, which a string_view need not
    // have; an embedded zero byte ends the walk early.
    const std::string terminated(text);
    std::vector<int32_t> codes;
    for (size_t i = 0; i < terminated.size();) {
        const TextChar c = readTextChar(terminated.c_str() + i);
        if (c.length == 0) {
            break;
        }
        codes.push_back(c.code);
        i += c.length;
    }
    return codes;
}

std::string textCharToString(int32_t code) {
    if (!isUnicodeCharCode(code)) {
        return charCodeToString(static_cast<unsigned>(code));
    }
    const uint32_t c = unicodeOfCharCode(code);
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace kelp::image
