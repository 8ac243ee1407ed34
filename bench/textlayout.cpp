// Text layout: 10,000 characters of mixed Japanese text (kana, kanji, punctuation, brackets,
// Latin words and digits) with ruby over every tenth word, laid out at width 640 with 16 px
// items. Items processed = characters laid out, so the rate is characters per second.
//   Fresh:        every laid-out line is rebuilt (classes, gaps), then broken and placed.
//   Relayout:     the laid-out lines are kept; breaks, justification and placement rerun.
//   OneParagraph: the whole text as one paragraph (no paragraph ends to cut the work).
//   AutoWidth:    a negative width limit: three candidate widths scored first.
//   AppendOne:    a 400-character page grows by one character per layout (the reveal case).
#include "text/layout/textlayout.h"

#include "platform/text/codepage.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kelp::textlayout;

constexpr int kCharacters = 10000;
constexpr int kWidth = 640;

const char* const kSample[] = {
    "吾輩は猫である。名前はまだ無い。",
    "どこで生れたかとんと見当がつかぬ。",
    "「何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。」",
    "Version 2.5 の ＡＢＣ１２３％、",
    "しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ…",
    "この書生というのは時々我々を捕えて煮て食うという話である。",
};

struct Word {
    std::vector<int> codes;
    bool ruby = false;
};

std::vector<int> codesOf(const std::string& utf8) {
    const std::string bytes = kelp::utf8ToAcp(utf8);
    std::vector<int> codes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (kelp::isDbcsLeadByte(lead) && i + 1 < bytes.size()) {
            codes.push_back(lead << 8 | static_cast<unsigned char>(bytes[i + 1]));
            ++i;
        } else {
            codes.push_back(lead);
        }
    }
    return codes;
}

std::shared_ptr<Inline> makeItem(int code, int em) {
    auto item = std::make_shared<Inline>();
    item->code = code;
    item->emSize = em;
    item->advance = code < 256 ? em / 2 : em;
    item->ascent = em * 14 / 16;
    item->height = em;
    if (code >= 256) {
        const int c = lookupCharClass(code);
        if (c == 1 || c == 2 || (c >= 6 && c <= 11)) {
            item->advance = em / 2;
        }
    }
    return item;
}

// Paragraphs of items; every 20th character starts a two-character ruby base.
std::vector<std::vector<std::shared_ptr<Inline>>> makeText(int characters, bool paragraphs) {
    std::vector<int> codes;
    for (int i = 0; static_cast<int>(codes.size()) < characters; ++i) {
        const auto more = codesOf(kSample[i % std::size(kSample)]);
        codes.insert(codes.end(), more.begin(), more.end());
    }
    codes.resize(static_cast<std::size_t>(characters));
    std::vector<std::vector<std::shared_ptr<Inline>>> text(1);
    std::shared_ptr<RubyText> ruby;
    int rubyLeft = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        auto item = makeItem(codes[i], 16);
        if (i % 20 == 5 && codes[i] >= 256) {
            ruby = std::make_shared<RubyText>();
            for (int r = 0; r < 3; ++r) {
                auto c = makeItem(0x82A9, 8); // か
                c->ascent = 7;
                c->height = 8;
                ruby->append(c);
            }
            rubyLeft = 2;
        }
        if (rubyLeft > 0) {
            item->ruby = ruby;
            --rubyLeft;
        }
        text.back().push_back(item);
        if (paragraphs && i % 240 == 239) {
            text.emplace_back();
        }
    }
    return text;
}

void fill(TextLayouter& layouter, const std::vector<std::vector<std::shared_ptr<Inline>>>& text) {
    layouter.clear();
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (p > 0) {
            layouter.newLogicalLine();
        }
        LogicalLine& line = layouter.currentLine();
        line.items = text[p];
        line.contentHeight = 16;
        line.contentAscent = 14;
    }
}

void run(benchmark::State& state, bool paragraphs, bool rebuild, int width) {
    const auto text = makeText(kCharacters, paragraphs);
    TextLayouter layouter;
    layouter.setWidthLimit(width);
    fill(layouter, text);
    layouter.layout();
    for (auto _ : state) {
        if (rebuild) {
            fill(layouter, text);
        }
        layouter.layout();
        benchmark::DoNotOptimize(layouter.totalHeight());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
    state.counters["lines"] = countDisplayLines(layouter);
}

void BM_TextLayoutFresh(benchmark::State& state) {
    run(state, true, true, kWidth);
}
BENCHMARK(BM_TextLayoutFresh);

void BM_TextLayoutRelayout(benchmark::State& state) {
    run(state, true, false, kWidth);
}
BENCHMARK(BM_TextLayoutRelayout);

void BM_TextLayoutOneParagraph(benchmark::State& state) {
    run(state, false, true, kWidth);
}
BENCHMARK(BM_TextLayoutOneParagraph);

void BM_TextLayoutAutoWidth(benchmark::State& state) {
    run(state, true, true, -1);
}
BENCHMARK(BM_TextLayoutAutoWidth);

void BM_TextLayoutAppendOne(benchmark::State& state) {
    const auto text = makeText(400, false);
    TextLayouter layouter;
    layouter.setWidthLimit(kWidth);
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == text[0].size()) {
            layouter.clear();
            next = 0;
        }
        layouter.currentLine().items.push_back(text[0][next++]);
        layouter.layout();
        benchmark::DoNotOptimize(layouter.totalHeight());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextLayoutAppendOne);

} // namespace

BENCHMARK_MAIN();
