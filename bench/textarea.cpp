// The text area's hot paths: laying out a page of Japanese text with ruby, one
// reveal tick (one more character shown and its dirty rectangle redrawn), and appending to the
// message history with eviction.

#include "platform/text/acpoverride.h"
#include "text/history/messagehistorybuffer.h"
#include "text/textarea/textarea.h"
#include "text/textarea/textservices.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using nov::textarealayer::TextArea;

// n full-width characters (a cycle of kana and kanji), every tenth pair under ruby.
void fillPage(TextArea& area, int n) {
    static const char* kChars[] = {"\x82\xa0", "\x82\xa2", "\x8a\xbf", "\x8e\x9a", "\x81\x42"};
    for (int i = 0; i < n; i += 10) {
        std::string run;
        for (int k = 0; k < 8 && i + k < n; ++k) {
            run += kChars[(i + k) % 5];
        }
        area.appendText(run);
        area.appendRuby({"\x8a\xbf\x8e\x9a"}, {"\x82\xa9\x82\xf1\x82\xb6"}, 1);
    }
}

nov::textarealayer::TextAreaServices services() {
    nov::textarealayer::TextAreaServices s;
    s.speed = std::make_shared<nov::UserMessageSpeed>();
    s.history = std::make_shared<nov::MessageHistoryBuffer>();
    s.fontMap = std::make_shared<nov::VirtualFontNameTable>();
    return s;
}

void BM_LayoutPage(benchmark::State& state) {
    kelp::ScopedAcpForTesting acp{932};
    TextArea area(services());
    area.setGeometry(0, 0, 600, 400);
    fillPage(area, static_cast<int>(state.range(0)));
    area.revealAll();
    for (auto _ : state) {
        area.setTabs({}); // marks the layout dirty
        area.clearHighlights();
        area.update();
        benchmark::DoNotOptimize(area.textImage().get());
    }
}
BENCHMARK(BM_LayoutPage)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_RevealTick(benchmark::State& state) {
    kelp::ScopedAcpForTesting acp{932};
    TextArea area(services());
    area.setGeometry(0, 0, 600, 400);
    fillPage(area, 400);
    area.update();
    std::int32_t shown = 0;
    for (auto _ : state) {
        if (shown >= area.itemCount()) {
            state.PauseTiming();
            area.clearPage();
            fillPage(area, 400);
            area.update();
            shown = 0;
            state.ResumeTiming();
        }
        area.revealUpTo(++shown);
        area.update();
    }
}
BENCHMARK(BM_RevealTick)->Unit(benchmark::kMicrosecond);

void BM_HistoryAppend(benchmark::State& state) {
    nov::MessageHistoryBuffer buffer;
    std::int64_t n = 0;
    for (auto _ : state) {
        if (++n % 40 == 0) {
            buffer.beginRecord(nov::MessageHistoryBuffer::kPageBreak);
        }
        benchmark::DoNotOptimize(buffer.appendText("\x82\xa0"));
    }
}
BENCHMARK(BM_HistoryAppend);

} // namespace

BENCHMARK_MAIN();
