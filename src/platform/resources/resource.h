#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Lookup of the executable's built-in resources by type and name, and of its string table.
namespace kelp::core {

// The bytes of the resource, or an empty span when there is none of that type and name.
// Type and name compare case-insensitively, as resource names do.
std::span<const std::uint8_t> findResource(std::string_view type, std::string_view name);

// The string-table entry with this id, if any.
std::optional<std::string> loadStringResource(unsigned id);

} // namespace kelp::core
