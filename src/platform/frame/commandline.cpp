/*
 * Splits a command line by walking it byte by byte, with four pieces of state: a run of
 * backslashes not yet written, whether quoting is open, whether the next byte trails a double-byte
 * lead byte, and how many separators came since the last argument byte. Pending backslashes are
 * written before any byte that is not a quote.
 */
#include "platform/frame/commandline.h"

#include "platform/text/codepage.h"

#include <cstddef>

namespace kelp::core {

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    std::size_t backslashes = 0;
    bool inQuotes = false;
    bool trailByte = false;
    // Zero means an argument is open, so the next unquoted blank or tab ends it; any quote,
    // backslash or other byte sets it back to zero.
    std::size_t separators = 1; // blanks before the first argument produce nothing

    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        bool separator = false;
        if (trailByte) {
            current.append(backslashes, '\\');
            current.push_back(ch);
            trailByte = false;
        } else if (c == '\\') {
            ++backslashes;
            separators = 0;
            continue;
        } else if (c == '"') {
            // Three backslashes then a quote give one backslash and a literal quote. Two give one
            // backslash and toggle quoting.
            current.append(backslashes / 2, '\\');
            if (backslashes % 2 == 0) {
                inQuotes = !inQuotes;
            } else {
                current.push_back('"');
            }
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            separator = true;
            current.append(backslashes, '\\');
            if (separators == 0) {
                arguments.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.append(backslashes, '\\');
            current.push_back(ch);
            trailByte = isDbcsLeadByte(c);
        }
        backslashes = 0;
        separators = separator ? separators + 1 : 0;
    }
    current.append(backslashes, '\\');
    // An unclosed quote keeps the argument even when it is empty.
    if (!current.empty() || inQuotes) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

} // namespace kelp::core
