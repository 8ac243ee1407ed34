// Loads arbitrary bytes as the system context file through the save data manager of a player
// wired on the demo scenario (every system holder reads its record). A file that loads is
// saved again, and that file must load back.
#include "fixtures/savefileseeds.h"
#include "leaks.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "services/contextmanager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct World {
    // The folder goes when the process ends normally; the player does not.
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    quaven::fixtures::SavePlayer* player = nullptr;
};

// The player is never destroyed: it lives as long as the process.
World& world() {
    static World made;
    static const bool started = [] {
        World& w = made;
        const char* tmp = std::getenv("TMPDIR");
        w.folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                   "/quaven-fuzz-systemfile-" + std::to_string(::getpid());
        w.player = quaven::fixtures::SavePlayer::start(w.folder).release();
        if (w.player == nullptr) {
            std::abort();
        }
        return true;
    }();
    (void)started;
    return made;
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = [] {
        kelp::core::setMessageBoxSink([](const std::string&) {});
        kelp::core::setDebugStringSink([](const std::string&) {});
        return true;
    }();
    (void)silenced;
    kelp::ScopedAcpForTesting acp(932);
    World& w = world();
    nov::ContextManager& manager = w.player->manager();
    const std::string input = w.folder + "/input.cfg";
    if (!writeFile(input, data, size)) {
        std::abort();
    }
    if (manager.loadSystemFile(input)) {
        // The save goes to the player's own system file.
        if (!manager.saveSystemContext() || !manager.loadSystemFile(manager.systemFilePath())) {
            std::abort();
        }
    }
    return 0;
}
