#pragma once

// The built player as a process of its own: starting it with arguments and waiting for its end.

#include "engine/startup/startupharness.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <thread>

extern char** environ;

namespace quaven::test::startup {

inline std::string playerBinary() {
    return std::string(QUAVEN_BINARY_DIR) + "/quaven";
}

// Starts the built player with the arguments (after the program path) in this process's
// environment; the process id, or -1.
inline pid_t spawnPlayer(const std::vector<std::string>& arguments) {
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<std::string> all{playerBinary()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status of the process once it ended within the time; -1 when it did not end (it is
// then killed) or did not exit normally.
inline int waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

class PlayerProcessTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        if (!std::filesystem::exists(playerBinary())) {
            GTEST_SKIP() << "the player is not built";
        }
    }
};

} // namespace quaven::test::startup
