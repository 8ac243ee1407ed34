// Entry point of every test executable: tests run headless (SDL's dummy video and audio drivers
// unless a test picks another) and know where the source and build trees are: always those the
// program was built from, whatever the environment says, so that a test never reads or writes
// the seed corpora or files of another checkout.
//
// A test program gives the same results however it is started (by ./build.sh, by CTest in a
// build folder, or by hand) and whatever the caller's environment and folders hold: before
// anything else of the program runs, the static initialisation of the libraries included (it
// fixes the system code page), it drops the variables that change what the player does and
// gives itself user folders of its own.

#include "lsansuppressions.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Leak checking: third-party libraries (D-Bus, fontconfig, the GL driver) keep allocations
// that they never free. They are not ours to fix (tools/lsan.supp lists them).
extern "C" const char* __lsan_default_suppressions() {
    return QUAVEN_LSAN_SUPPRESSIONS;
}

namespace {

// Name the user folders a test program made for itself, and the process that made them (and
// removes them at its end). A test that runs another test of its program in a process of its
// own hands its environment on, and that process keeps the folders and the environment.
constexpr const char* kOwnFoldersVariable = "QUAVEN_TEST_USER_FOLDERS";
constexpr const char* kOwnerVariable = "QUAVEN_TEST_USER_FOLDERS_PROCESS";

bool isDirectory(const char* path) {
    struct stat st;
    return path != nullptr && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void cannotStart(const char* what) {
    const std::string message = std::string("the test program cannot start: ") + what + "\n";
    [[maybe_unused]] auto written = ::write(2, message.data(), message.size());
    ::_exit(2);
}

// The environment a test program runs in, made from the caller's: HOME, the XDG user folders
// (the runtime one private, as a session manager makes it) and GoogleTest's temporary folder
// fresh in folder, so that nothing of the user's settings, font aliases or save data reaches a
// test and nothing a test writes reaches them; SDL's dummy drivers; no QUAVEN_ACP (the tests
// switch the code page themselves where they need another). Whatever display the caller has
// stays reachable: the X server's cookie by its own variable, the Wayland socket by its path.
std::vector<std::string> testEnvironment(char** caller, const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> own = {
        {"HOME", folder + "/home"},
        {"XDG_CONFIG_HOME", folder + "/config"},
        {"XDG_CONFIG_DIRS", folder + "/config-dirs"},
        {"XDG_DATA_HOME", folder + "/data"},
        {"XDG_CACHE_HOME", folder + "/cache"},
        {"XDG_STATE_HOME", folder + "/state"},
        {"XDG_RUNTIME_DIR", folder + "/run"},
        {"TEST_TMPDIR", folder + "/gtest"},
    };
    for (const auto& [variable, path] : own) {
        if (::mkdir(path.c_str(), 0700) != 0) {
            cannotStart("no user folders of its own");
        }
    }
    const char* display = std::getenv("DISPLAY");
    const char* home = std::getenv("HOME");
    if (display != nullptr && *display != '\0' && std::getenv("XAUTHORITY") == nullptr &&
        home != nullptr && *home != '\0') {
        const std::string cookie = std::string(home) + "/.Xauthority";
        struct stat st;
        if (::stat(cookie.c_str(), &st) == 0) {
            own.emplace_back("XAUTHORITY", cookie);
        }
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (wayland != nullptr && *wayland != '\0' && *wayland != '/' && runtime != nullptr &&
        *runtime != '\0') {
        own.emplace_back("WAYLAND_DISPLAY", std::string(runtime) + "/" + wayland);
    }
    own.emplace_back("SDL_VIDEODRIVER", "dummy");
    own.emplace_back("SDL_AUDIODRIVER", "dummy");
    own.emplace_back(kOwnFoldersVariable, folder);
    own.emplace_back(kOwnerVariable, std::to_string(::getpid()));

    std::vector<std::string> env;
    for (char** e = caller; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const auto replaced = [&](const auto& pair) { return pair.first == name; };
        if (name != "QUAVEN_ACP" && std::none_of(own.begin(), own.end(), replaced)) {
            env.emplace_back(entry);
        }
    }
    for (const auto& [variable, value] : own) {
        env.push_back(variable + "=" + value);
    }
    return env;
}

// Runs before anything else of the program, the static initialisation of its libraries
// included. The C library sets up the environment only after this, so the program starts
// itself again in its own environment instead of changing the caller's in place.
void startTestProcess(int, char** argv, char** caller) {
    environ = caller;
    if (isDirectory(std::getenv(kOwnFoldersVariable))) {
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::string folder = base + "/quaven-env-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        cannotStart("no user folders of its own");
    }
    std::vector<std::string> env = testEnvironment(caller, folder);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    ::execve("/proc/self/exe", argv, envp.data());
    cannotStart("it could not start itself again in its own environment");
}

[[gnu::section(".preinit_array"), gnu::used]] void (*startTestProcessEntry)(int, char**,
                                                                          char**) =
    startTestProcess;

} // namespace

int main(int argc, char** argv) {
#if defined(QUAVEN_LEAK_CHECKED)
    // As the player of a sanitizer build does (src/engine/main.cpp): windows on a real display
    // are presented by SDL's software path, not through the GL driver. The driver unloads its
    // helper libraries when the display closes, and the blocks their globals held then look
    // leaked at the end of a program that ran many tests.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
#endif
    setenv("QUAVEN_SOURCE_DIR", QUAVEN_SOURCE_DIR, 1);
    setenv("QUAVEN_BINARY_DIR", QUAVEN_BINARY_DIR, 1);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const char* owner = std::getenv(kOwnerVariable);
    if (owner != nullptr && std::to_string(::getpid()) == owner) {
        std::error_code error;
        std::filesystem::remove_all(std::getenv(kOwnFoldersVariable), error);
    }
    return result;
}
