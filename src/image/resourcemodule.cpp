/*
 * Supplies the default ResourceModule, a stateless wrapper that forwards each lookup to
 * kelp::core::findResource; executableModule hands out one function-local static instance, created
 * on the first call.
 */
#include "image/resourcemodule.h"

#include "platform/resources/resource.h"

namespace kelp::image {

namespace {

class ExecutableModule final : public ResourceModule {
public:
    std::span<const uint8_t> findResource(std::string_view type,
                                          std::string_view name) const override {
        return kelp::core::findResource(type, name);
    }
};

} // namespace

const ResourceModule& executableModule() {
    static const ExecutableModule module;
    return module;
}

} // namespace kelp::image
