/*
 * Builds the face alias table from lines of the form "face = family, family". Keys are stored in a
 * loose normal form, and families are kept as written, only trimmed. parse may run several times
 * on one table. A later entry replaces an earlier one with the same key, and an entry with no
 * families deletes it, so the user's file can override or remove shipped aliases. instance()
 * builds the process-wide table once: the shipped text first, then the user's file when it can be
 * read.
 */
#include "image/glyphrasterizerfacealiases.h"

#include "platform/resources/resource.h"
#include "platform/io/ioexception.h"
#include "platform/io/posixfile.h"
#include "platform/util/registrykey.h"

#include <cstdint>
#include <string>

namespace kelp::image {

namespace {

// A font alias file larger than this is not read.
constexpr int64_t kMaxUserFileBytes = 1 << 20;

// Carriage returns are trimmed with blanks, so lines from a file with CRLF endings parse like LF
// ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Decodes one UTF-8 sequence at s[i]; a malformed byte stands for itself.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of continuation bytes. ASCII and stray continuation bytes
    // (below 0xC0) give 0 and are returned as they are.
    const int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    // A sequence whose last byte would lie past the end is not decoded; only its lead byte is
    // consumed.
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return b0;
    }
    // The mask keeps the lead byte's payload bits. For example, E3 with two extra bytes keeps 0x0F
    // & 0xE3 = 3, and E3 80 80 then decodes to 0x3000.
    char32_t c = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // A byte that is not a continuation (10xxxxxx) ends the attempt. Only the lead byte is
        // consumed, so the next call starts at that byte.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return c;
}

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its magnitude. This is the inverse of
// nextCodePoint for well-formed input.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

// Gives the form in which keys are stored and looked up. Full-width ASCII is folded to ASCII,
// ideographic and ASCII spaces and tabs are dropped, and A-Z is lowercased. For example,
// full-width "Ａｂ Ｃ" becomes "abc".
std::string FaceAliasTable::normalizeName(std::string_view face) {
    std::string out;
    size_t i = 0;
    while (i < face.size()) {
        char32_t c = nextCodePoint(face, i);
        if (c >= 0xFF01 && c <= 0xFF5E) {
            // Shifts the full-width block down onto ASCII: 0xFF21 minus 0xFEE0 is 0x41, "A", which
            // the next step lowercases.
            c -= 0xFF01 - 0x21;
        }
        if (c == 0x3000 || c == ' ' || c == '\t') {
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
        }
        appendUtf8(out, c);
    }
    return out;
}

// Reads line by line. A line is skipped when it is blank, starts with "#", has no "=" or has an
// empty key. Otherwise its families replace any existing entry for the key.
void FaceAliasTable::parse(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = trim(text.substr(pos, end - pos));
        // Moves past the newline. A last line without one ends the loop because pos then exceeds
        // the text's size.
        pos = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Only the first "=" splits key from families, so a family name may itself contain "=".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        std::string key = normalizeName(trim(line.substr(0, eq)));
        if (key.empty()) {
            continue;
        }
        std::vector<std::string> families;
        std::string_view rest = line.substr(eq + 1);
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            // Empty items between commas, as in "a,,b" or a trailing comma, are dropped after
            // trimming.
            std::string_view family =
                trim(rest.substr(0, comma == std::string_view::npos ? rest.size() : comma));
            if (!family.empty()) {
                families.emplace_back(family);
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        if (families.empty()) {
            // "Name =" with no families removes the key, including one loaded from earlier text.
            entries_.erase(key);
        } else {
            entries_[std::move(key)] = std::move(families);
        }
    }
}

const std::vector<std::string>* FaceAliasTable::find(std::string_view face) const {
    // The query goes through the same normalisation as the stored keys, so spacing and case in the
    // caller's name do not matter.
    auto it = entries_.find(normalizeName(face));
    return it == entries_.end() ? nullptr : &it->second;
}

std::string FaceAliasTable::userFilePath() {
    std::string root = kelp::util::RegistryKey::userRoot();
    // No user root means no user file; instance() then uses only the shipped table.
    return root.empty() ? std::string() : root + "/fontaliases.txt";
}

const FaceAliasTable& FaceAliasTable::instance() {
    // A function-local static is initialised once, on the first call; later calls return the same
    // table.
    static const FaceAliasTable table = [] {
        FaceAliasTable t;
        auto shipped = kelp::core::findResource("FONTALIAS", "ID_FONTALIAS");
        // The shipped table is parsed first, so entries from the user's file parsed afterwards
        // win.
        t.parse(std::string_view(reinterpret_cast<const char*>(shipped.data()), shipped.size()));
        const std::string path = userFilePath();
        if (!path.empty()) {
            // A regular file only (never waits on a FIFO), of a size a list of names can have.
            try {
                kelp::io::PosixFile file(path, kelp::io::PosixFile::kRead, 4);
                if (file.isOpen() && file.size() <= kMaxUserFileBytes) {
                    std::string text(static_cast<size_t>(file.size()), '\0');
                    // The string is shrunk to the bytes actually read, in case the read returns
                    // fewer than the reported size.
                    text.resize(file.read(text.data(), text.size()));
                    // Any I/O exception from opening or reading is swallowed below, leaving the
                    // table with the shipped entries and whatever was parsed before the failure.
                    t.parse(text);
                }
            } catch (const kelp::io::IOException&) {
            }
        }
        return t;
    }();
    return table;
}

} // namespace kelp::image
