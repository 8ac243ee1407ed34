// Loads arbitrary bytes as a message catalogue, in place, and looks up a few ids.
#include "platform/text/acpoverride.h"
#include "platform/text/messagecatalog.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An id taken from the last bytes of the input, so that lookups can hit entries.
    std::string tail(reinterpret_cast<const char*>(data) + (size > 12 ? size - 12 : 0),
                     size > 12 ? 12 : size);
    tail = tail.substr(0, tail.find('\0'));
    for (int acp : {932, 65001}) {
        kelp::ScopedAcpForTesting scoped(acp);
        kelp::MessageCatalog::resetForTesting();
        if (kelp::MessageCatalog::loadDomainFromMemory("FUZZ",
                                                       std::span<const std::uint8_t>(data, size))) {
            kelp::MessageCatalog::selectDomain("FUZZ");
            for (const char* id : {"", "Report", "OK", "file", tail.c_str()}) {
                const char* text = kelp::MessageCatalog::translate(id);
                volatile std::size_t length = std::string(text).size();
                (void)length;
            }
        }
    }
    kelp::MessageCatalog::resetForTesting();
    return 0;
}
