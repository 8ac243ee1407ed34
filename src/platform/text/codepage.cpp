/*
 * Emulates a system code page (Shift-JIS, Big5 or UTF-8) for the player and converts text between
 * it, UTF-16 and UTF-32. The current page lives in one atomic that is set from QUAVEN_ACP during
 * static initialization and can be switched by the test hook. Every conversion reads that page
 * through getAcp at call time. Multi-byte text is converted by iconv through converters cached per
 * thread, while UTF-16 and UTF-32 are packed and unpacked by hand. decodeToAcp and encodeFromAcp
 * pass through UTF-16. Failures give empty strings, except in utf8ToAcpExact and utf8ToAcpShown,
 * which report or mark what cannot be converted.
 */
#include "platform/text/codepage.h"

#include "platform/text/acpoverride.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <utility>

namespace kelp {

namespace {

// ---------------------------------------------------------------------------------------
// The emulated system code page.

int acpFromEnvironment() {
    // Only the exact texts "950" and "65001" choose another page. An unset variable or any other
    // value, "932" included, gives Shift-JIS.
    const char* value = std::getenv("QUAVEN_ACP");
    if (value != nullptr) {
        if (std::strcmp(value, "950") == 0) {
            return kCodePageBig5;
        }
        if (std::strcmp(value, "65001") == 0) {
            return kCodePageUtf8;
        }
    }
    return kCodePageShiftJis;
}

std::atomic<int>& acpStore() {
    // The function-local static is initialized once, on the first call, whether that call comes
    // from the start-up read or an earlier caller.
    static std::atomic<int> acp{acpFromEnvironment()};
    return acp;
}

// Reads the environment while the process starts, before any thread exists.
[[maybe_unused]] const int acpAtStart = getAcp();

// The accepted code pages keep their number; anything else means the system code page.
int normalizeCodePage(int codePage) {
    // kCodePageNone is kept so that decodeToAcp and encodeFromAcp can treat it as copying
    // unchanged.
    switch (codePage) {
    case kCodePageNone:
    case kCodePageShiftJis:
    case kCodePageBig5:
    case kCodePageUtf16Le:
    case kCodePageUtf32Le:
    case kCodePageUtf8:
        return codePage;
    default:
        return getAcp();
    }
}

// The code page behind a multi-byte conversion: 0 and unknown numbers mean the system one.
int multiByteCodePage(int codePage) {
    // UTF-16 and UTF-32 would also fall back to the system page here, but toWide and fromWide
    // handle them before calling this.
    switch (codePage) {
    case kCodePageShiftJis:
    case kCodePageBig5:
    case kCodePageUtf8:
        return codePage;
    default:
        return getAcp();
    }
}

const char* iconvName(int codePage) {
    switch (codePage) {
    case kCodePageShiftJis:
        return "CP932";
    case kCodePageBig5:
        return "CP950";
    case kCodePageUtf8:
        return "UTF-8";
    default:
        // A null name leaves IconvConverter invalid, so its convert returns false.
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// iconv converters.

constexpr int kUtf16Side = -1; // the UTF-16LE side of a converter

const char* sideName(int side) {
    return side == kUtf16Side ? "UTF-16LE" : iconvName(side);
}

// Owns one iconv conversion descriptor.
class IconvConverter {
public:
    IconvConverter(const char* to, const char* from)
        : cd_(to != nullptr && from != nullptr ? iconv_open(to, from) : invalid()) {}
    ~IconvConverter() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    bool valid() const { return cd_ != invalid(); }

    // Converts the whole input; false (and out unspecified) on any refusal.
    bool convert(const char* in, std::size_t inLength, std::string& out) {
        out.clear();
        if (!valid()) {
            return false;
        }
        // Clears any shift state left by an earlier conversion on this reused descriptor.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in);
        std::size_t inLeft = inLength;
        std::size_t produced = 0;
        // The starting room is twice the input plus 16 bytes, for example 36 bytes for 10 input
        // bytes. Each E2BIG doubles it, to 72 in that example, and the next call continues from
        // produced.
        out.resize(inLength * 2 + 16);
        bool flushing = false;
        for (;;) {
            // The pointers are rebuilt from produced on each pass because resize may move the
            // buffer.
            char* outPtr = out.data() + produced;
            std::size_t outLeft = out.size() - produced;
            std::size_t result = flushing ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                          : iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            // errno is saved at once, before anything else can change it.
            const int error = errno;
            // This counts output written even by a call that then fails, so nothing already
            // converted is lost when the buffer grows.
            produced = out.size() - outLeft;
            if (result == static_cast<std::size_t>(-1)) {
                if (error != E2BIG) {
                    return false; // invalid or incomplete input
                }
                out.resize(out.size() * 2);
                continue;
            }
            if (flushing) {
                break;
            }
            if (inLeft == 0) {
                // Once the input is used up, one more call with null input writes any closing
                // shift sequence, and its success ends the loop.
                flushing = true; // write any pending shift sequence
            }
        }
        out.resize(produced);
        return true;
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t cd_;
};

// Converters are kept per thread, one per direction, and reused.
IconvConverter& converter(int from, int to) {
    // thread_local: an iconv descriptor carries conversion state, so each thread keeps its own.
    // The map is keyed by (from, to), and an invalid converter is cached too and keeps refusing.
    thread_local std::map<std::pair<int, int>, std::unique_ptr<IconvConverter>> cache;
    auto& slot = cache[{from, to}];
    if (!slot) {
        // The target name goes first, as iconv_open expects.
        slot = std::make_unique<IconvConverter>(sideName(to), sideName(from));
    }
    return *slot;
}

// ---------------------------------------------------------------------------------------
// Text ends.

const char* terminatedEnd(const char* begin, int unitSize) {
    // Steps one whole unit at a time and stops at a unit whose bytes are all zero, so a zero byte
    // inside a UTF-16 unit such as 41 00 does not end the text.
    const char* p = begin;
    for (;;) {
        bool zero = true;
        for (int i = 0; i < unitSize; ++i) {
            if (p[i] != 0) {
                zero = false;
                break;
            }
        }
        if (zero) {
            return p;
        }
        p += unitSize;
    }
}

int unitSizeOf(int codePage) {
    switch (codePage) {
    case kCodePageUtf16Le:
        return 2;
    case kCodePageUtf32Le:
        return 4;
    default:
        return 1;
    }
}

std::u16string bytesToUtf16(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // Pairs the bytes low then high; an odd final byte is left out.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
}

std::string utf16ToBytes(const char16_t* begin, const char16_t* end) {
    std::string out;
    out.reserve(static_cast<std::size_t>(end - begin) * 2);
    for (const char16_t* p = begin; p != end; ++p) {
        out.push_back(static_cast<char>(*p & 0xFF));
        out.push_back(static_cast<char>(*p >> 8));
    }
    return out;
}

bool isHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

int setAcpForTesting(int codePage) {
    // Only the three emulated pages are accepted.
    if (codePage != kCodePageShiftJis && codePage != kCodePageBig5 && codePage != kCodePageUtf8) {
        return getAcp();
    }
    // exchange returns the previous page, which ScopedAcpForTesting restores.
    return acpStore().exchange(codePage);
}

int getAcp() {
    // Relaxed ordering is enough here because the code page is a single int and no other data is
    // published with it.
    return acpStore().load(std::memory_order_relaxed);
}

bool isDbcsLeadByteEx(int codePage, unsigned char c) {
    if (codePage == kCodePageNone) {
        codePage = getAcp();
    }
    switch (codePage) {
    case kCodePageShiftJis:
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case kCodePageBig5:
        return c >= 0x81 && c <= 0xFE;
    // UTF-8 and every other page report no lead bytes, so path scans take each byte as one
    // character.
    default:
        return false;
    }
}

bool isDbcsLeadByte(unsigned char c) {
    return isDbcsLeadByteEx(getAcp(), c);
}

std::u16string toWide(const char* begin, const char* end, int codePage) {
    if (begin == nullptr) {
        return {};
    }
    if (end == nullptr) {
        // With no end, the text stops at its first all-zero unit of the code page's width.
        end = terminatedEnd(begin, unitSizeOf(codePage));
    }
    const auto size = static_cast<std::size_t>(end - begin);
    const auto* bytes = reinterpret_cast<const unsigned char*>(begin);
    std::u16string out;
    switch (codePage) {
    case kCodePageUtf16Le:
        // A final odd byte is dropped.
        out.reserve(size / 2);
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
        return out;
    case kCodePageUtf32Le:
        // A final partial group is dropped.
        out.reserve(size / 4);
        for (std::size_t i = 0; i + 3 < size; i += 4) {
            char32_t c = static_cast<char32_t>(bytes[i]) |
                         (static_cast<char32_t>(bytes[i + 1]) << 8) |
                         (static_cast<char32_t>(bytes[i + 2]) << 16) |
                         (static_cast<char32_t>(bytes[i + 3]) << 24);
            // Values from 0xD800 to 0xDFFF fall in this range and are copied as single units.
            if (c <= 0xFFFF) {
                out.push_back(static_cast<char16_t>(c));
            } else if (c <= 0x10FFFF) {
                // U+1F600 becomes 0xF600, giving the units 0xD83D (0xD800 + 0x3D) and 0xDE00
                // (0xDC00 + 0x200).
                c -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                // A single value above U+10FFFF empties the whole result.
                return {}; // beyond Unicode: not representable
            }
        }
        return out;
    default: {
        std::string converted;
        // The other pages go through iconv into UTF-16LE bytes and then into char16_t units; a
        // refused conversion gives an empty string.
        if (!converter(multiByteCodePage(codePage), kUtf16Side).convert(begin, size, converted)) {
            return {};
        }
        return bytesToUtf16(converted);
    }
    }
}

std::string fromWide(const char16_t* begin, const char16_t* end, int codePage) {
    if (begin == nullptr) {
        return {};
    }
    if (end == nullptr) {
        // With no end, the text runs to its first zero unit.
        end = begin;
        while (*end != 0) {
            ++end;
        }
    }
    std::string out;
    switch (codePage) {
    case kCodePageUtf16Le:
        return utf16ToBytes(begin, end);
    case kCodePageUtf32Le:
        out.reserve(static_cast<std::size_t>(end - begin) * 4);
        for (const char16_t* p = begin; p != end; ++p) {
            char32_t c = *p;
            // A high surrogate followed by a low one is joined, so 0xD83D 0xDE00 gives 0x1F600. An
            // unpaired surrogate is written as its own value.
            if (isHighSurrogate(c) && p + 1 != end && isLowSurrogate(p[1])) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
                ++p;
            }
            // Four bytes, low first.
            for (int shift = 0; shift < 32; shift += 8) {
                out.push_back(static_cast<char>((c >> shift) & 0xFF));
            }
        }
        return out;
    default: {
        // Serializes the units to UTF-16LE bytes, the form the iconv converter reads.
        std::string bytes = utf16ToBytes(begin, end);
        if (!converter(kUtf16Side, multiByteCodePage(codePage))
                 .convert(bytes.data(), bytes.size(), out)) {
            return {};
        }
        return out;
    }
    }
}

std::string decodeToAcp(const char* begin, const char* end, int codePage) {
    if (begin == nullptr) {
        return {};
    }
    const int normalized = normalizeCodePage(codePage);
    // For the same page or kCodePageNone, the bytes are copied unchanged. A null end then copies
    // up to the first zero byte, whatever the unit width.
    if (normalized == kCodePageNone || normalized == getAcp()) {
        return end == nullptr ? std::string(begin) : std::string(begin, end);
    }
    std::u16string wide = toWide(begin, end, normalized);
    // Any other page is decoded to UTF-16 and encoded in the system page; a failure on either side
    // gives an empty string.
    return fromWide(wide.data(), wide.data() + wide.size(), getAcp());
}

std::string decodeCStringToAcp(const char* text, int codePage) {
    return decodeToAcp(text, nullptr, codePage);
}

std::string decodeStringToAcp(std::string_view text, int codePage) {
    return decodeToAcp(text.data(), text.data() + text.size(), codePage);
}

std::string encodeFromAcp(const char* begin, const char* end, int codePage) {
    if (begin == nullptr) {
        return {};
    }
    if (end == nullptr) {
        // A null end means the text runs to its first zero byte, even for UTF-16 or UTF-32
        // targets, because the source is in the system page.
        end = begin + std::strlen(begin);
    }
    const int normalized = normalizeCodePage(codePage);
    if (normalized == kCodePageNone || normalized == getAcp()) {
        return std::string(begin, end);
    }
    // The reverse path: the system page to UTF-16, then to the target page.
    std::u16string wide = toWide(begin, end, getAcp());
    return fromWide(wide.data(), wide.data() + wide.size(), normalized);
}

std::string encodeStringFromAcp(std::string_view text, int codePage) {
    return encodeFromAcp(text.data(), text.data() + text.size(), codePage);
}

std::string charCodeToString(unsigned code) {
    // Codes below 256 give one byte. Larger codes give two bytes, high byte first, so 0x8140 gives
    // 81 40, and bits above 16 are dropped.
    if (code < 256) {
        return std::string(1, static_cast<char>(code));
    }
    return std::string{static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
}

std::string acpToUtf8(std::string_view text) {
    const int acp = getAcp();
    // In UTF-8 mode the text is returned unchanged and is not checked.
    if (acp == kCodePageUtf8) {
        return std::string(text);
    }
    std::string out;
    // Converts directly, with no UTF-16 step; empty when iconv refuses.
    if (!converter(acp, kCodePageUtf8).convert(text.data(), text.size(), out)) {
        return {};
    }
    return out;
}

std::string utf8ToAcp(std::string_view text) {
    const int acp = getAcp();
    if (acp == kCodePageUtf8) {
        return std::string(text);
    }
    std::string out;
    if (!converter(kCodePageUtf8, acp).convert(text.data(), text.size(), out)) {
        return {};
    }
    return out;
}

namespace {

// Length of the UTF-8 sequence starting at text[i] with its code point, or 0 when the bytes
// there are not a well-formed sequence.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i, char32_t& cp) {
    // A lone continuation byte (0x80 to 0xBF) and the bytes 0xF8 to 0xFF match no lead pattern and
    // fail below.
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values beyond U+10FFFF
    // and surrogate values.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

} // namespace

std::optional<std::string> utf8ToAcpExact(std::string_view text) {
    // The whole text is checked first, so malformed UTF-8 is refused even in UTF-8 mode, unlike
    // with utf8ToAcp.
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8SequenceAt(text, i, cp);
        if (n == 0) {
            return std::nullopt;
        }
        i += n;
    }
    if (text.empty() || getAcp() == kCodePageUtf8) {
        return std::string(text);
    }
    std::string out = utf8ToAcp(text);
    // Non-empty input that converts to nothing means the code page refused some character.
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

std::string utf8ToAcpShown(std::string_view text) {
    std::string out;
    char buffer[16];
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8SequenceAt(text, i, cp);
        if (n == 0) {
            // A malformed byte is shown as "<0xNN>", and the scan moves on one byte so that the
            // next sequence is found.
            std::snprintf(buffer, sizeof buffer, "<0x%02X>", static_cast<unsigned char>(text[i]));
            out += buffer;
            ++i;
            continue;
        }
        // Converting one sequence at a time keeps a single character that cannot be represented
        // from emptying the rest.
        const std::string one = getAcp() == kCodePageUtf8 ? std::string(text.substr(i, n))
                                                          : utf8ToAcp(text.substr(i, n));
        if (one.empty()) {
            // The marker is "<U+XXXX>"; the longest form, "<U+10FFFF>", fits the 16-byte buffer.
            std::snprintf(buffer, sizeof buffer, "<U+%04X>", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            out += one;
        }
        i += n;
    }
    return out;
}

} // namespace kelp
