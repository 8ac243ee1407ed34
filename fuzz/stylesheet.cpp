// Parses arbitrary bytes as a style sheet with the toolkit's object factory into the rule
// registry, with an image-name translator that knows a few names; then builds the widgets its
// rules describe and paints them, so that the sizes a sheet gives must stay harmless.
#include "fixtures/styledwidgets.h"
#include "platform/io/memoryinputstream.h"
#include "ui/stylesheet/rsslparser.h"
#include "ui/stylesheet/stylesheetobjectfactory.h"
#include "ui/widgets/stylerules.h"

#include <cstddef>
#include <cstdint>

namespace {

class Names : public kelp::rux::StringImageIdTranslator {
public:
    int32_t translate(const std::string& name) override {
        return name.size() < 3 ? -1 : static_cast<int32_t>(name.size());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelp::rux::StyleRuleRegistry& registry = kelp::rux::StyleRuleRegistry::instance();
    registry.clear();
    Names names;
    kelp::rux::StyleSheetObjectFactory factory;
    factory.setImageIdTranslator(&names);
    kelp::io::MemoryInputStream in(data, size);
    kelp::rux::rssl::ParseError error;
    const bool ok = kelp::rux::rssl::parse(factory, &error, in, registry);
    if (!ok && (error.line < 1 || error.column < 1 || error.message.empty())) {
        __builtin_trap();
    }
    quaven::fixtures::buildAndPaintStyledWidgets(96, 64, 24);
    registry.clear();
    return 0;
}
