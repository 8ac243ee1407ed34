/*
 * Moves text between the system code page used by the rest of the program and the UTF-8 that a
 * Clipboard takes and gives. Each direction first converts the whole text in one call and treats
 * an empty result for a non-empty text as failure. It then falls back to converting one character
 * at a time, so a single bad character becomes "?" instead of the whole text being lost. Both
 * public functions cut the text at its first zero byte and keep it within kMaxClipboardTextBytes.
 */
#include "platform/window/clipboard.h"

#include "platform/text/codepage.h"

namespace kelp::core {

namespace {

// Length of the UTF-8 sequence that starts with lead; 1 for a byte that starts none.
std::size_t utf8SequenceLength(unsigned char lead) {
    // F0..F4 start four-byte sequences; F5..FF fall through to the next test and end as 1.
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    // E0..EF give 3; the bytes F5..FF that reach this point give 1.
    if (lead >= 0xE0) {
        return lead <= 0xEF ? 3 : 1;
    }
    // C2..DF give 2; C0, C1, continuation bytes 80..BF and ASCII all give 1.
    if (lead >= 0xC2) {
        return 2;
    }
    return 1;
}

// Converts character by character, each one that does not convert becoming "?".
template <class Length, class Convert>
std::string convertEach(std::string_view text, Length length, Convert convert) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = length(text, i);
        // A lead byte near the end can claim more bytes than remain; for a 5-byte text ending in
        // E3, n is 3 at i = 4 and is cut to 1.
        if (n > text.size() - i) {
            n = text.size() - i;
        }
        std::string piece = convert(text.substr(i, n));
        // One "?" stands for the whole failed piece, whether it held one byte or four.
        out += piece.empty() ? std::string("?") : piece;
        i += n;
    }
    return out;
}

std::string toUtf8(std::string_view text) {
    std::string whole = acpToUtf8(text);
    // An empty input legitimately converts to an empty string, so only a non-empty input with an
    // empty result counts as failure.
    if (!whole.empty() || text.empty()) {
        return whole;
    }
    return convertEach(
        text,
        [](std::string_view t, std::size_t i) {
            // A double-byte lead byte takes its trail byte with it, so the pair converts together.
            return isDbcsLeadByte(static_cast<unsigned char>(t[i])) ? std::size_t{2}
                                                                    : std::size_t{1};
        },
        [](std::string_view piece) { return acpToUtf8(piece); });
}

std::string fromUtf8(std::string_view text) {
    std::string whole = utf8ToAcp(text);
    if (!whole.empty() || text.empty()) {
        return whole;
    }
    return convertEach(
        text,
        [](std::string_view t, std::size_t i) {
            return utf8SequenceLength(static_cast<unsigned char>(t[i]));
        },
        [](std::string_view piece) { return utf8ToAcp(piece); });
}

} // namespace

bool copyTextToClipboard(Clipboard& clipboard, std::string_view text) {
    // The cut comes before the size check, so the limit applies only to the part that is copied.
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    // Too long: setText is never called and the clipboard is left untouched.
    if (text.size() > kMaxClipboardTextBytes) {
        return false;
    }
    return clipboard.setText(toUtf8(text));
}

bool getClipboardText(Clipboard& clipboard, std::string& text) {
    // Cleared first so that every false return leaves text empty.
    text.clear();
    std::optional<std::string> utf8 = clipboard.text();
    // The limit is checked on the UTF-8 bytes, before the zero cut and before conversion.
    if (!utf8 || utf8->size() > kMaxClipboardTextBytes) {
        return false;
    }
    std::string_view view = *utf8;
    const std::size_t zero = view.find('\0');
    if (zero != std::string_view::npos) {
        view = view.substr(0, zero);
    }
    text = fromUtf8(view);
    return true;
}

} // namespace kelp::core
