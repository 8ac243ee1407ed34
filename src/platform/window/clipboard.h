#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelp::core {

// The system clipboard's plain text, in UTF-8. The SDL implementation is ClipboardSdl; tests
// put their own in its place.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content by the text; true when the clipboard now holds it.
    virtual bool setText(const std::string& utf8) = 0;
    // The clipboard's text; nothing when it holds no text or cannot be read.
    virtual std::optional<std::string> text() = 0;
};

// The longest text that goes to or comes from the clipboard, in bytes.
inline constexpr std::size_t kMaxClipboardTextBytes = 1 << 20;

// Places a text in the system code page on the clipboard, up to its first zero byte. Characters
// that UTF-8 cannot take from it (broken double-byte sequences) become "?". False when the text
// is longer than kMaxClipboardTextBytes or the clipboard refuses it.
bool copyTextToClipboard(Clipboard& clipboard, std::string_view text);

// Reads the clipboard's text into text, in the system code page; characters the code page cannot
// represent become "?". False, with text emptied, when the clipboard holds no text, cannot be
// read, or holds more than kMaxClipboardTextBytes.
bool getClipboardText(Clipboard& clipboard, std::string& text);

} // namespace kelp::core
