/*
 * Reads and writes the line-based text form of one settings key's values. formatSettingsText
 * writes the header, then one "dword" or "sz" line per value, escaping through appendEscaped.
 * parseSettingsText splits the text into lines, checks the header and hands every later line to
 * parseLine, which undoes the escapes through unescape. The map is sorted by name, so formatted
 * output lists values in name order.
 */
#include "platform/util/settingsfile.h"

#include <charconv>

namespace kelp::util {

namespace {

void appendEscaped(std::string& out, std::string_view text, bool escapeSpace) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Bytes 0x00-0x1F, 0x7F and '%' become %XX with upper-case hex; a tab (0x09) becomes
        // "%09". Spaces are escaped only in names, because a space ends the name field, while a
        // text runs to the end of its line.
        if (c < 0x20 || c == 0x7F || c == '%' || (escapeSpace && c == ' ')) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both hex digits must lie inside the text. For "a%4", i is 1 and i + 2 is 3, which equals
        // the size, so the text is refused.
        if (i + 2 >= text.size()) {
            return false;
        }
        int hi = hexDigit(text[i + 1]);
        int lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // Lower-case hex digits are accepted here, although appendEscaped writes upper case.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// One value line; false when it is not one.
bool parseLine(std::string_view line, std::string& name, SettingsValue& value) {
    // A line is "<type> <escaped name> <data>". Only the first two spaces split it, so everything
    // after the second space is data, spaces included.
    std::size_t typeEnd = line.find(' ');
    if (typeEnd == std::string_view::npos) {
        return false;
    }
    std::size_t nameEnd = line.find(' ', typeEnd + 1);
    if (nameEnd == std::string_view::npos) {
        return false;
    }
    std::string_view type = line.substr(0, typeEnd);
    if (!unescape(line.substr(typeEnd + 1, nameEnd - typeEnd - 1), name)) {
        return false;
    }
    std::string_view data = line.substr(nameEnd + 1);
    if (type == "dword") {
        // from_chars into a uint32_t refuses a sign, a leading space and a value above 4294967295.
        // The pointer check refuses trailing bytes, and empty data is refused as well.
        auto [ptr, ec] = std::from_chars(data.data(), data.data() + data.size(), value.number);
        return ec == std::errc() && ptr == data.data() + data.size() && !data.empty();
    }
    if (type == "sz") {
        // isText is set before unescaping; if unescaping fails, the whole value is dropped by the
        // caller anyway.
        value.isText = true;
        return unescape(data, value.text);
    }
    return false;
}

} // namespace

bool parseSettingsText(std::string_view text, SettingsValues& out, std::size_t* skippedLines) {
    out.clear();
    if (skippedLines != nullptr) {
        *skippedLines = 0;
    }
    std::size_t pos = 0;
    bool first = true;
    // An empty text never enters the loop, so it returns true with out empty. A text whose first
    // line is not the header returns false with out already cleared.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // Steps past the newline. On a last line without one, pos becomes size + 1, which ends the
        // loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The header is compared after the CR is removed, so CR LF files pass.
        if (first) {
            first = false;
            if (line != kSettingsHeader) {
                return false;
            }
            continue;
        }
        std::string name;
        SettingsValue value;
        if (!parseLine(line, name, value)) {
            // Blank lines are skipped but not counted.
            if (skippedLines != nullptr && !line.empty()) {
                ++*skippedLines;
            }
            continue;
        }
        // A name that appears on several lines keeps the value from its last line.
        out[std::move(name)] = std::move(value);
    }
    return true;
}

std::string formatSettingsText(const SettingsValues& values) {
    std::string text(kSettingsHeader);
    text += '\n';
    for (const auto& [key, v] : values) {
        text += v.isText ? "sz " : "dword ";
        // Escaping spaces in the key makes the first literal space after it end the name, which is
        // where parseLine splits.
        appendEscaped(text, key, true);
        text += ' ';
        if (v.isText) {
            appendEscaped(text, v.text, false);
        } else {
            // Written in decimal, which parseLine reads back with from_chars.
            text += std::to_string(v.number);
        }
        text += '\n';
    }
    return text;
}

} // namespace kelp::util
