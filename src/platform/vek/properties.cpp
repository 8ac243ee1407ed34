/*
 * Reads typed values out of a property map. Each getter finds the raw bytes by name, checks the
 * leading encoding byte and the exact length, and decodes the rest. littleEndian assembles the
 * integers.
 */
#include "platform/vek/properties.h"

namespace vek {

namespace {

const std::string* findValue(const PropertyMap& properties, std::string_view name) {
    auto it = properties.find(name);
    return it == properties.end() ? nullptr : &it->second;
}

std::uint64_t littleEndian(const std::string& bytes, std::size_t from, std::size_t count) {
    std::uint64_t value = 0;
    // Walks from the last byte to the first, so bytes 01 02 give 0x0201.
    for (std::size_t i = count; i-- > 0;) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[from + i]);
    }
    return value;
}

} // namespace

std::optional<std::string> getTextProperty(const PropertyMap& properties, std::string_view name) {
    const std::string* v = findValue(properties, name);
    // An empty value has no encoding byte and reads as absent. A text may itself be empty: the
    // single byte 01 gives "".
    if (!v || v->empty() || static_cast<std::uint8_t>((*v)[0]) != kTextProperty) {
        return std::nullopt;
    }
    return v->substr(1);
}

std::optional<std::int32_t> getInt32Property(const PropertyMap& properties, std::string_view name) {
    const std::string* v = findValue(properties, name);
    if (!v || v->size() != 5 || static_cast<std::uint8_t>((*v)[0]) != kInt32Property) {
        return std::nullopt;
    }
    // Going through uint32_t keeps the bit pattern, so bytes FF FF FF FF give -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(*v, 1, 4)));
}

std::optional<std::uint64_t> getUint64Property(const PropertyMap& properties,
                                               std::string_view name) {
    const std::string* v = findValue(properties, name);
    if (!v || v->size() != 9 || static_cast<std::uint8_t>((*v)[0]) != kUint64Property) {
        return std::nullopt;
    }
    // All eight bytes after the encoding byte are combined; a nine-byte size was required above.
    return littleEndian(*v, 1, 8);
}

} // namespace vek
