// Parses arbitrary bytes as the user's font alias file on top of a small table, then looks up
// every face the file names and a few fixed ones.
#include "image/glyphrasterizerfacealiases.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kelp::image::FaceAliasTable table;
    table.parse("MS Gothic = Noto Sans CJK JP, IPAGothic\n# comment\nArial = Liberation Sans\n");
    table.parse(text);
    std::size_t sink = 0;
    for (std::string_view face : {"MS Gothic", "\xEF\xBC\xAD\xEF\xBC\xB3 Gothic", "arial", ""}) {
        if (const auto* families = table.find(face)) {
            sink += families->size();
        }
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(pos, end - pos);
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            if (const auto* families = table.find(line.substr(0, eq))) {
                for (const auto& family : *families) {
                    sink += family.size();
                }
            }
        }
        pos = end + 1;
    }
    volatile std::size_t keep = sink;
    (void)keep;
    return 0;
}
