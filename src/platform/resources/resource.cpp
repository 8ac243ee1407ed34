/*
 * Looks up the executable's built-in resources and string-table entries by linear search over the
 * generated tables. The first entry that matches wins.
 */
#include "platform/resources/resource.h"

#include "platform/resources/embeddedresource.h"

#include <algorithm>
#include <cctype>

namespace kelp::core {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The cast to unsigned char keeps toupper defined for bytes above 0x7F. Lengths are compared
    // first, so differing sizes fail without scanning.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

std::span<const std::uint8_t> findResource(std::string_view type, std::string_view name) {
    for (std::size_t i = 0; i < embedded::resourceCount; ++i) {
        const EmbeddedResource& r = embedded::resources[i];
        if (equalsNoCase(r.type, type) && equalsNoCase(r.name, name)) {
            // The span points into the static table data and stays valid for the life of the
            // process.
            return {r.data, r.size};
        }
    }
    return {};
}

std::optional<std::string> loadStringResource(unsigned id) {
    for (std::size_t i = 0; i < embedded::stringCount; ++i) {
        if (embedded::strings[i].id == id) {
            // The text is copied up to its first zero byte.
            return std::string(embedded::strings[i].text);
        }
    }
    return std::nullopt;
}

} // namespace kelp::core
