// Loads arbitrary bytes as a game save file through the save data manager of a player wired on
// the demo scenario, so that every holder's record is read. A file that loads is saved again,
// and that file must load back.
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
    nov::ContextManager& manager = quaven::fixtures::fuzzSavePlayer("savefile").manager();
    const std::string& folder = quaven::fixtures::fuzzSaveFolder();
    const std::string input = folder + "/input.sdt";
    quaven::fixtures::writeFuzzInput(input, data, size);
    manager.readFileSummaries(input, nullptr);
    if (manager.loadFile(input)) {
        const std::string again = folder + "/again.sdt";
        if (!manager.saveFile(again) || !manager.loadFile(again)) {
            std::abort();
        }
    }
    return 0;
}
