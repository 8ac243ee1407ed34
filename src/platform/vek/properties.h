#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// The properties of one collection child: name -> value bytes. The first value byte tells the
// encoding: 1 text (the bytes after it), 5 signed 32-bit (exactly 5 bytes), 10 unsigned
// 64-bit (exactly 9 bytes); other encodings are kept and never interpreted.
using PropertyMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::uint8_t kTextProperty = 1;
inline constexpr std::uint8_t kInt32Property = 5;
inline constexpr std::uint8_t kUint64Property = 10;

// Typed reads: nothing when the property is absent or has another encoding.
std::optional<std::string> getTextProperty(const PropertyMap& properties, std::string_view name);
std::optional<std::int32_t> getInt32Property(const PropertyMap& properties, std::string_view name);
std::optional<std::uint64_t> getUint64Property(const PropertyMap& properties,
                                               std::string_view name);

// Content types ("CTYPE").
inline constexpr std::int32_t kContentData = 0;
inline constexpr std::int32_t kContentCollection = 1;
inline constexpr std::int32_t kContentExternal = 2;

} // namespace vek
