// Shutdown of the player: what it writes, in which order, and what it leaves alone when the
// start-up did not get as far as reading it.

#include "engine/startup/playerprocess.h"
#include "engine/startup/startupharness.h"
#include "engine/startup/x11windows.h"
#include "services/usersettingmanager.h"
#include "support/realx11.h"

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// The files that appear (renamed into place or closed after writing) in some folders, in the
// order in which they appear, each as "folder label/name"; temporary files are left out.
class FileArrivals {
public:
    FileArrivals() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FileArrivals() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileArrivals(const FileArrivals&) = delete;
    FileArrivals& operator=(const FileArrivals&) = delete;

    bool watch(const std::string& folder, const std::string& label) {
        std::filesystem::create_directories(folder);
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
        if (wd < 0) {
            return false;
        }
        labels_[wd] = label;
        return true;
    }

    // What arrived since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len != 0 ? event->name : "";
                if (name.empty() || name[0] == '.' || name.find(".tmp") != std::string::npos ||
                    name.find('~') != std::string::npos || name.ends_with(".lock")) {
                    continue;
                }
                const std::string entry = labels_[event->wd] + "/" + name;
                // A file closed after writing in place and then renamed counts once.
                if (names.empty() || names.back() != entry) {
                    names.push_back(entry);
                }
            }
        }
        return names;
    }

private:
    int fd_;
    std::map<int, std::string> labels_;
};

ScenarioSpec saveOnExitScenario() {
    ScenarioSpec spec;
    // Saving is enabled, so that there is an exit save.
    spec.code = Script()
                    .command(65, {arg(0, boolean(true))})
                    .text("m")
                    .command(60, {arg(0, num(600000))})
                    .end()
                    .build();
    spec.options.emplace_back("SaveOnExitEnabled", OptionNode::integer(1));
    return spec;
}

// The player ends in the middle of the scenario: it saves the game on exit, writes the user
// settings and the key bindings (each with a value changed during play), and the system file
// last.
TEST_F(StartupTest, ShutdownWritesTheExitSaveThenTheSettingsAndBindingsThenTheSystemFile) {
    kelp::rux::resetKeyCommandsForTesting(); // the default bindings are written
    const std::string path = writeScenario(saveOnExitScenario());
    FileArrivals arrivals;
    ASSERT_TRUE(arrivals.watch(dir.file("data/Quaven/Test"), "data"));
    ASSERT_TRUE(arrivals.watch(dir.file("config/quaven/Quaven/Test"), "settings"));
    ASSERT_TRUE(arrivals.watch(dir.file("config/quaven/Quaven/Test/keybindings"), "bindings"));
    std::vector<std::string> duringPlay;
    int turns = 0;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (++turns == 5) {
            duringPlay = arrivals.take();
            app.holder().userSettings->findItem("UserMessageSpeed")->setValue(15);
            kelp::rux::currentKeyCommandMap().addKeyStroke("Scenario.SkipFeed",
                                                           kelp::rux::parseKeyStroke("F6"));
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        return turns < 2000;
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(turns, 2000) << "the quit event ended the player";
    const std::vector<std::string> atExit = arrivals.take();
    // The window's placement is stored as the window goes, before the holder's shutdown.
    EXPECT_EQ(atExit,
              (std::vector<std::string>{"settings/values", "data/onexit.sdt", "settings/values",
                                        "bindings/values", "data/persists.cfg"}))
        << "before: " << testing::PrintToString(duringPlay);

    auto key = std::make_unique<kelp::util::RegistryKey>("Quaven", "Test");
    key->open("", kelp::util::RegistryRoot::CurrentUser);
    kelp::util::AppSettings values(std::move(key));
    EXPECT_EQ(values.readInt("UserMessageSpeed", -1), 15);
    kelp::rux::resetKeyCommandsForTesting();
}

// A start-up that stops before the components are wired writes nothing at shutdown: the stored
// settings, key bindings, system file and exit save stay byte for byte as they were.
TEST_F(StartupTest, AStartThatFailsLeavesEveryStoredFileAsItWas) {
    kelp::rux::resetKeyCommandsForTesting();
    const std::string path = writeScenario(saveOnExitScenario());
    // A first run stores every file.
    EXPECT_TRUE(run({"-s", path}, [](nov::AppBase&) { return false; }));
    const std::vector<std::string> stored = {
        "data/Quaven/Test/onexit.sdt", "data/Quaven/Test/persists.cfg",
        "config/quaven/Quaven/Test/values", "config/quaven/Quaven/Test/keybindings/values"};
    std::vector<std::string> before;
    for (const std::string& file : stored) {
        ASSERT_TRUE(std::filesystem::exists(dir.file(file))) << file;
        before.push_back(dir.read(file));
    }

    struct Case {
        const char* what;
        std::function<void(ScenarioSpec&)> change;
    };
    const std::vector<Case> cases = {
        {"another system", [](ScenarioSpec& s) { s.systemName = "nov4"; }},
        {"a newer extension", [](ScenarioSpec& s) { s.extensionVersion = 3; }},
        {"a code page this system does not have", [](ScenarioSpec& s) { s.codePage = 1252; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenarioSpec spec = saveOnExitScenario();
        c.change(spec);
        writeScenario(spec);
        EXPECT_FALSE(run({"-s", path}));
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(dir.read(stored[i]), before[i]) << stored[i];
        }
    }
    kelp::rux::resetKeyCommandsForTesting();
}

// Whether cond holds within the time, asked every 20 ms.
bool holdsWithin(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// How a process ended, as a shell tells it: "status N" or "signal N"; "running" when it did not
// end within the time (it is then killed).
std::string endOf(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    if (!holdsWithin([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return "running";
    }
    return WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status));
}

// A start that fails says why on standard error at once, not only once its error box is closed:
// nobody may ever close it (a screen nobody watches, as ./build.sh run's virtual one). A request
// to end that comes while the box is up closes the box and ends the player as it does without
// a box: SIGTERM and SIGINT with the status of a failed start, SIGHUP by the signal itself. A
// player that is killed takes its box with it.
TEST_F(PlayerProcessTest, AFailedStartSaysWhyWhileItsBoxIsUpAndEndsWhenAsked) {
    if (!quaven::test::hasX11Display()) {
        GTEST_SKIP() << "no X display to show the box on";
    }
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        int signal;
        const char* end;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, "status 1"},
        {"SIGINT", SIGINT, "status 1"},
        {"SIGHUP", SIGHUP, "signal 1"},
        {"SIGKILL", SIGKILL, "signal 9"},
    };
    const quaven::test::X11Connection x11;
    ASSERT_TRUE(x11.isOpen());
    const std::string missing = dir.file("missing.qel5");
    const std::string reason = "Cannot open the scenario file.\n[" + missing + "]\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string errors = std::string("stderr-") + c.what + ".txt";
        // On the X display itself, where the box is shown.
        const pid_t pid = spawnPlayer({"-s", missing}, dir.file(errors),
                                      {{"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}, {}});
        ASSERT_GT(pid, 0);
        bool said = false;
        bool boxShown = false;
        const bool both = holdsWithin(
            [&] {
                said = said || dir.read(errors).find(reason) != std::string::npos;
                boxShown = boxShown || x11.windowShown("Report");
                return said && boxShown;
            },
            120s);
        EXPECT_TRUE(said) << "standard error: " << dir.read(errors);
        EXPECT_TRUE(boxShown) << "no box";
        if (!both) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            continue;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "the player did not wait for its box";
            continue;
        }
        ::kill(pid, c.signal);
        EXPECT_EQ(endOf(pid, 60s), c.end);
        EXPECT_TRUE(holdsWithin([&] { return !x11.windowShown("Report"); }, 60s))
            << "the box stayed";
    }
}

} // namespace
