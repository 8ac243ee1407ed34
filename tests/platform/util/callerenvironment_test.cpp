// A test program gives the same results whatever its caller's environment and user folders hold
// (tests/main): started here as a process of its own by a caller who set the code page, SDL's
// drivers and font aliases of their own, it sees none of them, and its own folders go at its end,
// even when it is stopped with Ctrl-C.
#include "platform/text/codepage.h"
#include "platform/util/registrykey.h"
#include "platform/util/systemfolders.h"
#include "support/scratchdir.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Waits until the child ends (true, its status stored) or until done says so or the deadline
// passes (false): a hang guard, the child's own progress is what is waited for.
template <class Done>
bool childEndedBefore(pid_t pid, int& status, std::chrono::seconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Names the caller's HOME in the started process, and tells it that it runs as one.
constexpr char kCallersHomeVariable[] = "QUAVEN_TEST_CALLERS_HOME";
// Tells a process started by CtrlCEndsATestProgramAndRemovesItsFolders that it runs as one.
constexpr char kRunUntilStoppedVariable[] = "QUAVEN_TEST_RUN_UNTIL_STOPPED";
// Tells a process started by ASignalToATestProgramAloneEndsTheProcessesItStarted (or by such a
// process) the folder where it names the processes it started, and how deep it is started.
constexpr char kChildrenFolderVariable[] = "QUAVEN_TEST_CHILDREN_FOLDER";
constexpr char kChildrenDepthVariable[] = "QUAVEN_TEST_CHILDREN_DEPTH";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A variable's value, empty when it is not set.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The environment of a caller with the given variables: this process's, without the folders
// and variables this process was given as a test program.
std::vector<std::string> callersEnvironment(const std::vector<std::string>& callers) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string name(entry.substr(0, entry.find('=')));
        const bool replaced = std::any_of(callers.begin(), callers.end(),
                                          [&](const auto& c) { return startsWith(c, name + "="); });
        if (!replaced && !startsWith(name, "XDG_") && !startsWith(name, "QUAVEN_TEST_") &&
            !startsWith(name, "GTEST_") && name != "TEST_TMPDIR") {
            env.emplace_back(entry);
        }
    }
    env.insert(env.end(), callers.begin(), callers.end());
    return env;
}

// Starts this program, with the caller's environment given, to run one test; its process id.
pid_t startThisProgram(const std::string& test, std::vector<std::string> env) {
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    std::string quiet = "--gtest_brief=1";
    char* argv[] = {self.data(), filter.data(), quiet.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        return -1;
    }
    return pid;
}

// Started by AUsersOwnSettingsAndVariablesDoNotReachATestProgram as a process of its own.
TEST(CallerEnvironmentProcess, SeesNothingOfItsCaller) {
    const char* callersHome = std::getenv(kCallersHomeVariable);
    if (callersHome == nullptr) {
        GTEST_SKIP() << "runs only as a process started by another test";
    }
    // The code page was fixed while the libraries started.
    EXPECT_EQ(kelp::getAcp(), kelp::kCodePageShiftJis);
    EXPECT_EQ(std::getenv("QUAVEN_ACP"), nullptr);
    EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");

    // HOME, the user folders and GoogleTest's temporary folder lie in a folder of the process's
    // own under the caller's TMPDIR (the system's when that path holds a colon, which would split
    // XDG_CONFIG_DIRS), where the caller's font aliases are not.
    const std::string tmp = variable("TMPDIR");
    const std::string own =
        (tmp.find(':') == std::string::npos ? tmp : std::string("/tmp")) + "/quaven-env-";
    std::vector<std::string> folders{variable("HOME"), kelp::util::RegistryKey::userRoot(),
                                     kelp::util::getAppDataDirectory(),
                                     variable("XDG_RUNTIME_DIR"), testing::TempDir()};
    const auto systemRoots = kelp::util::RegistryKey::systemRoots();
    folders.insert(folders.end(), systemRoots.begin(), systemRoots.end());
    for (const std::string& folder : folders) {
        EXPECT_TRUE(startsWith(folder, own)) << folder;
    }
    EXPECT_FALSE(std::filesystem::exists(kelp::util::RegistryKey::userRoot() + "/fontaliases.txt"));
}

TEST(CallerEnvironment, AUsersOwnSettingsAndVariablesDoNotReachATestProgram) {
    quaven::test::ScratchDir dir;
    dir.write("home/.config/quaven/fontaliases.txt", "MS Gothic = IPAMincho\n");
    std::filesystem::create_directories(dir.file("tmp"));
    // The caller's environment: this one's, without the folders this process was given, with a
    // user's HOME, code page and drivers.
    const std::vector<std::string> callers{
        "HOME=" + dir.file("home"),
        "TMPDIR=" + dir.file("tmp"),
        "QUAVEN_ACP=65001",
        "SDL_VIDEODRIVER=x11",
        "SDL_AUDIODRIVER=alsa",
        std::string(kCallersHomeVariable) + "=" + dir.file("home"),
    };
    const pid_t pid = startThisProgram("CallerEnvironmentProcess.SeesNothingOfItsCaller",
                                       callersEnvironment(callers));
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp"))) << "the process's folders are left";
}

// Started by CtrlCEndsATestProgramAndRemovesItsFolders as a process of its own: a test that
// runs SDL, as the player does, and waits. It makes a scratch directory and then says that it
// runs by a file in it. Only a signal ends it; SDL's quit event would fail it.
TEST(CallerEnvironmentProcess, RunsUntilStopped) {
    if (std::getenv(kRunUntilStoppedVariable) == nullptr) {
        GTEST_SKIP() << "runs only as a process started by another test";
    }
    quaven::test::ScratchDir dir("stopped");
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    dir.write("running", "");
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            ADD_FAILURE() << "SDL took the signal";
            break;
        }
    }
    SDL_Quit();
}

TEST(CallerEnvironment, CtrlCEndsATestProgramAndRemovesItsFolders) {
    using namespace std::chrono_literals;
    quaven::test::ScratchDir dir;
    const std::filesystem::path tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const pid_t pid =
        startThisProgram("CallerEnvironmentProcess.RunsUntilStopped",
                         callersEnvironment({"TMPDIR=" + tmp.string(),
                                             std::string(kRunUntilStoppedVariable) + "=1"}));
    ASSERT_GT(pid, 0);
    // Running: its user folders and its scratch directory made, and the test in it started.
    auto running = [&] {
        bool own = false;
        bool started = false;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
            const std::string name = entry.path().filename().string();
            own = own || startsWith(name, "quaven-env-");
            started = started || (startsWith(name, "quaven-stopped-") &&
                                  std::filesystem::exists(entry.path() / "running", ec));
        }
        return own && started;
    };
    int status = 0;
    bool ended = childEndedBefore(pid, status, 120s, running);
    ASSERT_FALSE(ended) << "it ended by itself";
    ASSERT_TRUE(running()) << "it did not start";
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ended = childEndedBefore(pid, status, 60s, [] { return false; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "Ctrl-C did not end it";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << "it ended by itself, with status " << status;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(left.empty()) << "left: " << ::testing::PrintToString(left);
}

// Started by ASignalToATestProgramAloneEndsTheProcessesItStarted as a process of its own, and
// again by itself as a test of its own process (depth 2): it starts a program that runs on and
// one that it stops, as the start-up tests do with players, writes their process ids into the
// folder it is given, says that it is ready there, and waits for a signal.
TEST(CallerEnvironmentProcess, StartsProcessesAndRunsUntilStopped) {
    const char* folder = std::getenv(kChildrenFolderVariable);
    const char* depth = std::getenv(kChildrenDepthVariable);
    if (folder == nullptr || depth == nullptr) {
        GTEST_SKIP() << "runs only as a process started by another test";
    }
    quaven::test::ScratchDir dir("stopped");
    const std::filesystem::path out(folder);
    auto name = [&](const std::string& what, pid_t pid) {
        std::ofstream(out / (what + "-" + depth)) << pid;
    };
    auto startSleep = [] {
        std::string program = "sleep";
        std::string seconds = "600";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        pid_t pid = -1;
        return ::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0 ? pid : -1;
    };
    const pid_t running = startSleep();
    ASSERT_GT(running, 0);
    name("running", running);
    const pid_t stopped = startSleep();
    ASSERT_GT(stopped, 0);
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
    name("stopped", stopped);
    if (std::string(depth) == "1") {
        ASSERT_EQ(::setenv(kChildrenDepthVariable, "2", 1), 0);
        std::string self = "/proc/self/exe";
        std::string filter =
            "--gtest_filter=CallerEnvironmentProcess.StartsProcessesAndRunsUntilStopped";
        std::string quiet = "--gtest_brief=1";
        char* argv[] = {self.data(), filter.data(), quiet.data(), nullptr};
        pid_t copy = -1;
        ASSERT_EQ(::posix_spawn(&copy, self.c_str(), nullptr, nullptr, argv, environ), 0);
        name("copy", copy);
    }
    std::ofstream(out / (std::string("ready-") + depth)).close();
    for (;;) {
        ::pause();
    }
}

// Whether the process has ended: it is gone, or a zombie that nobody has waited for yet.
bool processEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return !in || close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// SIGINT, SIGTERM or SIGHUP sent to a test program's process alone (not to its process group, as
// a terminal's Ctrl-C is) ends the processes it started, stopped ones too, and the tests of its
// own that it runs in processes of their own end theirs: none is left running when it has ended.
TEST(CallerEnvironment, ASignalToATestProgramAloneEndsTheProcessesItStarted) {
    using namespace std::chrono_literals;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        quaven::test::ScratchDir dir;
        const std::filesystem::path tmp = dir.file("tmp");
        const std::filesystem::path names = dir.file("names");
        std::filesystem::create_directories(tmp);
        std::filesystem::create_directories(names);
        const pid_t pid = startThisProgram(
            "CallerEnvironmentProcess.StartsProcessesAndRunsUntilStopped",
            callersEnvironment({"TMPDIR=" + tmp.string(),
                                std::string(kChildrenFolderVariable) + "=" + names.string(),
                                std::string(kChildrenDepthVariable) + "=1"}));
        ASSERT_GT(pid, 0);
        auto ready = [&] {
            return std::filesystem::exists(names / "ready-1") &&
                   std::filesystem::exists(names / "ready-2");
        };
        int status = 0;
        bool ended = childEndedBefore(pid, status, 120s, ready);
        std::vector<std::pair<std::string, pid_t>> started;
        for (const auto& entry : std::filesystem::directory_iterator(names)) {
            const std::string name = entry.path().filename().string();
            if (!startsWith(name, "ready-")) {
                pid_t child = 0;
                std::ifstream(entry.path()) >> child;
                started.emplace_back(name, child);
            }
        }
        // Whatever a failed case leaves running (only those: the id of one that ended may be
        // another process's by now).
        auto endAll = [&] {
            for (const auto& [name, child] : started) {
                if (child > 0 && !processEnded(child)) {
                    ::kill(child, SIGKILL);
                }
            }
        };
        if (ended || !ready()) {
            endAll();
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            FAIL() << (ended ? "it ended by itself" : "it did not start its processes");
        }
        ASSERT_EQ(started.size(), 5U) << "two programs at each depth and the copy";
        ASSERT_EQ(::kill(pid, signal), 0);
        ended = childEndedBefore(pid, status, 120s, [] { return false; });
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        std::vector<std::string> left;
        for (const auto& [name, child] : started) {
            if (!processEnded(child)) {
                left.push_back(name);
            }
        }
        endAll();
        ASSERT_TRUE(ended) << "the signal did not end it";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "it ended by itself, with status " << status;
        EXPECT_TRUE(left.empty()) << "still running: " << ::testing::PrintToString(left);
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
            files.push_back(entry.path().filename().string());
        }
        EXPECT_TRUE(files.empty()) << "left: " << ::testing::PrintToString(files);
    }
}

} // namespace
