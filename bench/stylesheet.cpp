// Loading the built-in style sheet at start-up: the lexer alone over its bytes, and the whole
// parse with the toolkit's object factory into the rule registry.
#include "platform/io/memoryinputstream.h"
#include "platform/resources/resource.h"
#include "ui/stylesheet/rssllexer.h"
#include "ui/stylesheet/rsslparser.h"
#include "ui/stylesheet/stylesheetobjectfactory.h"
#include "ui/widgets/stylerules.h"

#include <benchmark/benchmark.h>

namespace {

// Answers 0 for every image name, so the parse never depends on real image ids.
class AnyName : public kelp::rux::StringImageIdTranslator {
public:
    int32_t translate(const std::string&) override { return 0; }
};

void lexBuiltInSheet(benchmark::State& state) {
    // The resource is looked up once. Each iteration wraps its bytes in a fresh stream, because
    // the lexer consumes the stream it reads.
    const auto sheet = kelp::core::findResource("RSSL", "ID_RSSL_DEFAULT_STYLE");
    for (auto _ : state) {
        kelp::io::MemoryInputStream in(sheet.data(), sheet.size());
        kelp::rux::rssl::Lexer lexer(in);
        int tokens = 0;
        // Counts tokens up to End. DoNotOptimize keeps the count, and so the lexing, from being
        // discarded.
        while (lexer.next().kind != kelp::rux::rssl::TokenKind::End) {
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(sheet.size()));
}
BENCHMARK(lexBuiltInSheet);

void parseBuiltInSheet(benchmark::State& state) {
    const auto sheet = kelp::core::findResource("RSSL", "ID_RSSL_DEFAULT_STYLE");
    AnyName names;
    // The registry is a process-wide singleton. It is cleared before each parse so rules do not
    // pile up across iterations, and again after the loop so later benchmarks start empty.
    kelp::rux::StyleRuleRegistry& registry = kelp::rux::StyleRuleRegistry::instance();
    for (auto _ : state) {
        registry.clear();
        kelp::rux::StyleSheetObjectFactory factory;
        factory.setImageIdTranslator(&names);
        kelp::io::MemoryInputStream in(sheet.data(), sheet.size());
        kelp::rux::rssl::ParseError error;
        // On failure the parser's message is reported and the loop stops; the bytes counter then
        // covers only the iterations that ran.
        if (!kelp::rux::rssl::parse(factory, &error, in, registry)) {
            state.SkipWithError(error.message.c_str());
            break;
        }
    }
    registry.clear();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(sheet.size()));
}
BENCHMARK(parseBuiltInSheet);

} // namespace

BENCHMARK_MAIN();
