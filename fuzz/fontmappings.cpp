// Parses arbitrary bytes as the scenario's "VirtualFontMappings" entries, one a line, in a
// double-byte and a single-byte code page, and makes their font-name settings over one table.
#include "enginecore/virtualfontnametable.h"
#include "scenario/qeloption.h"
#include "services/fontnamesettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entries = std::make_shared<nov::QelOptionTuple>();
    std::size_t sink = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view entry = text.substr(pos, end - pos);
        for (int codePage : {932, 1252}) {
            if (auto mapping = nov::parseVirtualFontMapping(entry, codePage)) {
                sink += mapping->virtualName.size() + mapping->defaultFace.size();
            }
        }
        entries->append(std::make_shared<nov::QelOptionString>(std::string(entry)));
        pos = end + 1;
    }
    auto table = std::make_shared<nov::VirtualFontNameTable>();
    for (const auto& item : nov::makeVirtualFontNameItems(entries, table, 932)) {
        sink += item->getString().size() + item->getTitle().size();
    }
    volatile std::size_t keep = sink;
    (void)keep;
    return 0;
}
