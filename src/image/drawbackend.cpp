/*
 * Holds the one process-wide table of drawing operations: setDrawBackend publishes the pointer
 * with release order and drawBackend reads it with acquire order, so a table filled in before
 * installing is seen complete.
 */
#include "image/drawbackend.h"

#include "platform/core/log.h"

#include <atomic>
#include <stdexcept>

namespace kelp::image {

namespace {

std::atomic<const DrawBackend*> installed{nullptr};
std::atomic<bool> reported{false};

} // namespace

void setDrawBackend(const DrawBackend* backend) {
    installed.store(backend, std::memory_order_release);
}

const DrawBackend& drawBackend() {
    const DrawBackend* backend = installed.load(std::memory_order_acquire);
    if (backend == nullptr) {
        // exchange lets only the first failing call log; every call without a table still throws.
        if (!reported.exchange(true)) {
            kelp::core::log(2, "Drawing operations used before installDrawBackend() was called");
        }
        throw std::logic_error("no drawing operations installed (call installDrawBackend())");
    }
    return *backend;
}

} // namespace kelp::image
