#pragma once

// The environment for a test of this program that runs in a process of its own: this process's
// environment plus the given variables, without GoogleTest's sharding variables. A child told
// to run one test by name must run it, not skip it because it falls in another shard.
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quaven::test {

inline std::vector<std::string> childTestEnvironment(const std::vector<std::string>& variables = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("GTEST_TOTAL_SHARDS=") || entry.starts_with("GTEST_SHARD_INDEX=") ||
            entry.starts_with("GTEST_SHARD_STATUS_FILE=")) {
            continue;
        }
        env.emplace_back(entry);
    }
    env.insert(env.end(), variables.begin(), variables.end());
    return env;
}

} // namespace quaven::test
