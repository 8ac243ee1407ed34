// Shutdown of the player: what it writes, in which order, and what it leaves alone when the
// start-up did not get as far as reading it.

#include "engine/startup/startupharness.h"
#include "services/usersettingmanager.h"

#include <poll.h>
#include <sys/inotify.h>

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

} // namespace
