// Parses arbitrary bytes as a settings values file, writes what was read back out and parses
// that again: a file the store writes must give the same values back.
#include "platform/util/settingsfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kelp::util::SettingsValues values;
    if (!kelp::util::parseSettingsText(text, values)) {
        if (!values.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string written = kelp::util::formatSettingsText(values);
    kelp::util::SettingsValues again;
    std::size_t skipped = 0;
    if (!kelp::util::parseSettingsText(written, again, &skipped) || again != values ||
        skipped != 0 || kelp::util::formatSettingsText(again) != written) {
        std::abort();
    }
    return 0;
}
