#pragma once

// A glyph rasterizer with fixed, easily computed metrics for layout tests.
//
// Font: any face but "missing" can be created. Cell height 16 (ascent 12, descent 4), average
// width 8, underscore 1 pixel at -2 (two below the baseline), strikeout 1 pixel at 5.
// Glyphs (horizontal): advance 10 unless set in advances; box 8 x 10 whose top left is at
// (1, -10) from the pen, coverage 255 everywhere (or from coverageOf). A space (0x20) has an
// empty box and advance 6. Codes in failing can't be rendered. Vertical fonts: advance along
// y, box 10 x 8 at (-5, 1).

#include "image/glyphrasterizer.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace texttest {

class FakeGlyphRasterizer final : public kelp::image::GlyphRasterizer {
public:
    struct Counters {
        int createFont = 0;
        int selectChar = 0; // calls that measured a new character
    };

    explicit FakeGlyphRasterizer(std::shared_ptr<Counters> counters = nullptr)
        : counters_(counters ? std::move(counters) : std::make_shared<Counters>()) {
        metrics_.height = 16;
        metrics_.ascent = 12;
        metrics_.descent = 4;
        metrics_.averageCharWidth = 8;
        metrics_.underscorePosition = -2;
        metrics_.underscoreSize = 1;
        metrics_.strikeoutPosition = 5;
        metrics_.strikeoutSize = 1;
    }

    std::map<int32_t, int32_t> advances;
    std::set<int32_t> failing{0x7F};
    std::function<uint8_t(int32_t code, int32_t x, int32_t y)> coverageOf;

    bool createFont(const kelp::image::FontSpec& spec) override {
        ++counters_->createFont;
        if (spec.face == "missing") {
            return false;
        }
        spec_ = spec;
        hasFont_ = true;
        current_ = false;
        return true;
    }

    bool selectChar(int32_t code) override {
        if (current_ && code == code_) {
            return true;
        }
        if (!hasFont_ || failing.count(code) != 0) {
            return false;
        }
        ++counters_->selectChar;
        const bool vertical = spec_.vertical();
        auto it = advances.find(code);
        const int32_t advance = it != advances.end() ? it->second : code == 0x20 ? 6 : 10;
        kelp::image::GlyphMetrics g;
        int32_t w = code == 0x20 ? 0 : vertical ? 10 : 8;
        int32_t h = code == 0x20 ? 0 : vertical ? 8 : 10;
        g.blackBoxWidth = w;
        g.blackBoxHeight = h;
        g.originX = vertical ? -5 : 1;
        g.topOffset = vertical ? 1 : -10;
        if (vertical) {
            g.advanceY = advance;
            g.lead = g.topOffset;
            g.extent = h;
            g.trail = advance - h - g.topOffset;
        } else {
            g.advanceX = advance;
            g.lead = g.originX;
            g.extent = w;
            g.trail = advance - w - g.originX;
        }
        glyph_ = g;
        const int32_t pitch = (w + 3) & ~3;
        buffer_.assign(size_t(pitch) * size_t(h), 0);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                buffer_[size_t(y) * pitch + x] = coverageOf ? coverageOf(code, x, y) : 255;
            }
        }
        kelp::image::ImageMemoryHolder none;
        image_ = std::make_unique<kelp::image::ImageBS>(none, buffer_.data(), w, h, -g.originX,
                                                        -g.topOffset, pitch);
        code_ = code;
        current_ = true;
        return true;
    }

    bool hasGlyphImage() const override { return current_; }
    const kelp::image::ImageBS* glyphImage() const override {
        return current_ ? image_.get() : nullptr;
    }
    const kelp::image::FontSpec& fontSpec() const override { return spec_; }
    const kelp::image::FontMetrics& fontMetrics() const override { return metrics_; }
    const kelp::image::GlyphMetrics& glyphMetrics() const override { return glyph_; }
    int32_t currentCode() const override { return code_; }

    kelp::image::FontMetrics& mutableMetrics() { return metrics_; }

private:
    std::shared_ptr<Counters> counters_;
    kelp::image::FontSpec spec_;
    kelp::image::FontMetrics metrics_;
    kelp::image::GlyphMetrics glyph_;
    bool hasFont_ = false;
    bool current_ = false;
    int32_t code_ = 0;
    std::vector<uint8_t> buffer_;
    std::unique_ptr<kelp::image::ImageBS> image_;
};

} // namespace texttest
