/*
 * Escapes one name so it can serve as a single file-name component, copying double-byte characters
 * as whole pairs so their second byte is never escaped or matched.
 */
#include "platform/util/pathcomponent.h"

#include "platform/text/codepage.h"

namespace kelp::util {

namespace {

// Appends "%" and two uppercase hex digits of the byte: "/" (0x2F) becomes "%2F" and "%" becomes
// "%25".
void appendEscaped(std::string& out, unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

} // namespace

std::string escapePathComponent(std::string_view name) {
    // "." becomes "%2E" and ".." becomes "%2E%2E", so neither can name the current or parent
    // directory.
    if (name == "." || name == "..") {
        std::string out;
        for (char c : name) {
            appendEscaped(out, static_cast<unsigned char>(c));
        }
        return out;
    }
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // A lead byte with a byte after it copies both unchanged; a lead byte at the very end
        // falls through and is judged alone.
        if (isDbcsLeadByte(c) && i + 1 < name.size()) {
            out += name.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '/' || c == '\\' || c == '%' || c < 0x20 || c == 0x7F) {
            appendEscaped(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace kelp::util
