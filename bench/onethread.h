#pragma once

// --one_thread on a benchmark's command line: every draw runs on the calling thread (the
// drawing pool is switched off), for the ratio to the draws shared out to the workers. The
// flag is taken out of the arguments before Google Benchmark reads them.

#include "platform/frame/parallelbands.h"

#include <algorithm>
#include <cstring>

namespace quaven::bench {

inline void takeOneThreadFlag(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--one_thread") == 0) {
            kelp::core::ParallelBands::shared().setEnabled(false);
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            return;
        }
    }
}

} // namespace quaven::bench
