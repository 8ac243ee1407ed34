#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelp::image {

// A module whose resources the resource forms of the image readers read: by default the
// executable's built-in resources. Tools and tests give a table of their own.
class ResourceModule {
public:
    virtual ~ResourceModule() = default;
    // The bytes of the resource of that type and name, or an empty span when there is none.
    // The bytes must stay valid as long as the module.
    virtual std::span<const uint8_t> findResource(std::string_view type,
                                                  std::string_view name) const = 0;
};

// The executable's built-in resources (kelp::core::findResource).
const ResourceModule& executableModule();

// The module to read: module itself, or the executable's when module is null.
inline const ResourceModule& moduleOrExecutable(const ResourceModule* module) {
    return module != nullptr ? *module : executableModule();
}

} // namespace kelp::image
