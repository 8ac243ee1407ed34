#pragma once

#include <cstddef>

// The executable's built-in resources, generated at build time from resources/.
namespace kelp::core {

struct EmbeddedResource {
    const char* type;
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

struct EmbeddedString {
    unsigned id;
    const char* text;
};

namespace embedded {
extern const EmbeddedResource resources[];
extern const std::size_t resourceCount;
extern const EmbeddedString strings[];
extern const std::size_t stringCount;
} // namespace embedded

} // namespace kelp::core
