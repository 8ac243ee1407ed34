#pragma once

// The built player as a process of its own: starting it with arguments and waiting for its end.

#include "engine/startup/startupharness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <thread>

extern char** environ;

namespace quaven::test::startup {

inline std::string playerBinary() {
    return std::string(QUAVEN_BINARY_DIR) + "/quaven";
}

// How one player's environment differs from this process's: variables it goes without, and
// "NAME=value" entries it gets (replacing those of the same name).
struct PlayerEnvironment {
    std::vector<std::string> without;
    std::vector<std::string> with;
};

// This process's environment changed as given.
inline std::vector<std::string> playerEnvironment(const PlayerEnvironment& changes) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = nameOf(entry);
        const auto named = [&](const std::string& other) { return nameOf(other) == name; };
        if (std::ranges::find(changes.without, name) == changes.without.end() &&
            std::ranges::none_of(changes.with, named)) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), changes.with.begin(), changes.with.end());
    return env;
}

// Starts the program at binary with the arguments (after the program path) in this process's
// environment, changed as given, with its standard error going to the file errorFile; the
// process id, or -1. No shell sees the path or the arguments.
inline pid_t spawnProgram(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& errorFile = "/dev/null",
                          const PlayerEnvironment& changes = {}) {
    std::vector<std::string> all{binary};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env = playerEnvironment(changes);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Starts the built player as spawnProgram does.
inline pid_t spawnPlayer(const std::vector<std::string>& arguments,
                         const std::string& errorFile = "/dev/null",
                         const PlayerEnvironment& changes = {}) {
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    return spawnProgram(playerBinary(), arguments, errorFile, changes);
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

// Runs the program at binary without arguments, changed as given, until ready() holds (the
// player has got far enough to take the request, e.g. its user log exists) and for `time` after
// that (unless it ends before), then asks it to end as a session does (SIGTERM). Its exit status,
// or -1 when it did not exit normally, did not get ready within two minutes or did not end within
// a minute of being asked (it is then killed). asked tells whether it was still running when
// asked.
inline int runUntilAskedToEnd(const std::string& binary, const std::function<bool()>& ready,
                              std::chrono::milliseconds time, const PlayerEnvironment& changes = {},
                              bool* asked = nullptr) {
    using namespace std::chrono_literals;
    if (asked != nullptr) {
        *asked = false;
    }
    const pid_t pid = spawnProgram(binary, {}, "/dev/null", changes);
    if (pid < 0) {
        return -1;
    }
    const auto readyDeadline = std::chrono::steady_clock::now() + 120s;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    int status = 0;
    while (!deadline || std::chrono::steady_clock::now() < *deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (!deadline && ready()) {
            deadline = std::chrono::steady_clock::now() + time;
        } else if (!deadline && std::chrono::steady_clock::now() > readyDeadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (asked != nullptr) {
        *asked = true;
    }
    ::kill(pid, SIGTERM);
    return waitForExit(pid, 60s);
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
