// Text painting: 200 characters whose glyphs are all cached, painted into a 24-bit and a 32-bit
// image (reported as characters per second), and glyphs that miss the cache, measured and
// rendered through FreeType (glyphs per second), plain and with an outline expansion.
#include "image/fontglyphsource.h"
#include "image/glyphcache.h"
#include "image/textrasterizer.h"
#include "platform/text/acpoverride.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using kelp::image::FontGlyphSource;
using kelp::image::FontSpec;
using kelp::image::TextRasterizer;

// 200 characters: kana, kanji and Latin letters in code page 932, five lines of 40.
std::string sampleText() {
    const std::string kana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad";
    const std::string kanji = "\x88\x9f\x89\x40\x8a\xbf\x8e\x9a\x95\xb6\x8f\x91";
    const std::string latin = "Quick brown fox";
    std::string line;
    int count = 0;
    std::string text;
    while (count < 200) {
        for (const std::string* part : {&kana, &kanji, &latin}) {
            for (size_t i = 0; i < part->size() && count < 200;) {
                const bool wide = static_cast<unsigned char>((*part)[i]) >= 0x81 && part != &latin;
                text.append(*part, i, wide ? 2 : 1);
                i += wide ? 2 : 1;
                if (++count % 40 == 0 && count < 200) {
                    text += '\n';
                }
            }
        }
    }
    return text;
}

void paintCachedText(benchmark::State& state, bool argb, int32_t expansion) {
    kelp::ScopedAcpForTesting acp(932);
    TextRasterizer text;
    if (!text.setFont("MS Gothic", 24, 0, 400, 0, 0, 0)) {
        state.SkipWithError("no font");
        return;
    }
    text.setColor(0xFFFFFFFF);
    if (expansion > 0) {
        text.setShadowColor(0xFF000000);
        text.setShadowExpansion(expansion, expansion, 1);
    }
    const std::string s = sampleText();
    const Rect box = text.measurePaint(s.c_str(), 0, 0);
    std::unique_ptr<kelp::image::ImageBitmap> target;
    if (argb) {
        target = kelp::image::newImageBARGB(box.width, box.height, true);
    } else {
        target = kelp::image::newImageBRGB(box.width, box.height, 4, false);
    }
    text.paint(*target, -box.x, -box.y, s.c_str(), 0, 0); // fills the cache
    for (auto _ : state) {
        text.paint(*target, -box.x, -box.y, s.c_str(), 0, 0);
        benchmark::DoNotOptimize(target->pixels);
    }
    state.counters["chars/s"] =
        benchmark::Counter(double(state.iterations()) * 200, benchmark::Counter::kIsRate);
}

void BM_PaintCachedText24(benchmark::State& state) {
    paintCachedText(state, false, 0);
}
void BM_PaintCachedText32(benchmark::State& state) {
    paintCachedText(state, true, 0);
}
void BM_PaintCachedTextWithOutline24(benchmark::State& state) {
    paintCachedText(state, false, 2);
}

// Every glyph is new: the cache is emptied before each round of 64 characters.
void renderMisses(benchmark::State& state, int32_t expansion) {
    kelp::ScopedAcpForTesting acp(932);
    FontGlyphSource source;
    FontSpec font;
    font.face = "MS Gothic";
    font.size = 24;
    if (!source.setFontSpec(font, expansion, expansion, 1)) {
        state.SkipWithError("no font");
        return;
    }
    constexpr int kGlyphs = 64;
    int64_t glyphs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kelp::image::glyphCache().clear();
        state.ResumeTiming();
        for (int i = 0; i < kGlyphs; ++i) {
            const int32_t code = 0x889F + i; // kanji of the first level
            if (source.selectGlyph(code)) {
                benchmark::DoNotOptimize(source.getGlyphImage());
                ++glyphs;
            }
        }
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
}

void BM_RenderCacheMisses(benchmark::State& state) {
    renderMisses(state, 0);
}
void BM_RenderCacheMissesExpanded(benchmark::State& state) {
    renderMisses(state, 2);
}

} // namespace

BENCHMARK(BM_PaintCachedText24);
BENCHMARK(BM_PaintCachedText32);
BENCHMARK(BM_PaintCachedTextWithOutline24);
BENCHMARK(BM_RenderCacheMisses);
BENCHMARK(BM_RenderCacheMissesExpanded);

BENCHMARK_MAIN();
