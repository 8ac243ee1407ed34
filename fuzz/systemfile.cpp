// Loads arbitrary bytes as the system context file through the save data manager of a player
// wired on the demo scenario (every system holder reads its record). A file that loads is
// saved again, and that file must load back.
#include "everysafepoint.h"
#include "fixtures/savefileseeds.h"
#include "leaks.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "services/contextmanager.h"
#include "silence.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::passAtEverySafePoint();
    quaven::fuzz::silenceMessages();
    kelp::ScopedAcpForTesting acp(932);
    nov::ContextManager& manager = quaven::fixtures::fuzzSavePlayer("systemfile").manager();
    const std::string& folder = quaven::fixtures::fuzzSaveFolder();
    const std::string input = folder + "/input.cfg";
    quaven::fixtures::writeFuzzInput(input, data, size);
    if (manager.loadSystemFile(input)) {
        // The save goes to the player's own system file.
        if (!manager.saveSystemContext() || !manager.loadSystemFile(manager.systemFilePath())) {
            std::abort();
        }
    }
    return 0;
}
