#pragma once

// Runs one test of this test program in a process of its own, with the environment of this one
// plus the given variables, and reports whether it ended with status 0. Players that must end
// as a process ends (their settings written at exit, their process-wide state gone) run so.
#include "support/childenvironment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quaven::test::startup {

inline void runTestInChildProcess(const std::string& testName,
                                  const std::vector<std::string>& variables) {
    std::vector<std::string> env = childTestEnvironment(variables);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + testName;
    std::string quiet = "--gtest_brief=1";
    char* argv[] = {self.data(), filter.data(), quiet.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testName;
}

} // namespace quaven::test::startup
