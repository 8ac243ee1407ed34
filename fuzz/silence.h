#pragma once

// Message boxes and debug output of the player, silenced for fuzz targets (malformed input
// makes a lot of both). Call at the start of each input; the sinks are set once.
#include "platform/text/logsink.h"

#include <string>

namespace quaven::fuzz {

inline void silenceMessages() {
    static const bool silenced = [] {
        kelp::core::setMessageBoxSink([](const std::string&) {});
        kelp::core::setDebugStringSink([](const std::string&) {});
        return true;
    }();
    (void)silenced;
}

} // namespace quaven::fuzz
