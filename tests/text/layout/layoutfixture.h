#pragma once

// Synthetic text for the layouter: every character is an item with fixed metrics (full-width
// characters one em of 16 px, half-width ones and the half-width punctuation half an em), so
// line breaking, spacing and ruby can be checked without fonts.
#include "platform/text/codepage.h"
#include "text/layout/textlayout.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quaven::test {

class Glyph : public kelp::textlayout::Inline {
public:
    std::string text; // UTF-8, for messages
    int placeCount = 0;

    void place(std::int32_t newX, std::int32_t newY, std::int32_t newDisplayLine) override {
        Inline::place(newX, newY, newDisplayLine);
        ++placeCount;
    }
};

inline constexpr int kEm = 16;

// An item for a system code-page character code, with the advances the text area gives:
// half an em for single-byte codes and for brackets and punctuation whose blank half comes
// from the spacing table.
inline std::shared_ptr<Glyph> makeGlyph(int code, int em = kEm) {
    auto glyph = std::make_shared<Glyph>();
    glyph->code = code;
    glyph->emSize = em;
    glyph->advance = em;
    glyph->ascent = em * 14 / 16;
    glyph->height = em;
    if (code == 9 || code == 10 || code == 31) {
        glyph->advance = 0;
    } else if (code < 256) {
        glyph->advance = em / 2;
    } else {
        const int c = kelp::textlayout::lookupCharClass(code);
        if (c == 1 || c == 2 || (c >= 6 && c <= 11)) {
            glyph->advance = em / 2;
        }
    }
    glyph->text = code < 256 ? std::string(1, static_cast<char>(code))
                             : kelp::acpToUtf8(kelp::charCodeToString(static_cast<unsigned>(code)));
    return glyph;
}

// The character codes of a UTF-8 text in the system code page.
inline std::vector<int> codesOf(std::string_view utf8) {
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

// Ruby characters: 8 px wide, 8 high, ascent 7.
inline std::shared_ptr<kelp::textlayout::RubyText>
makeRuby(std::string_view utf8, std::shared_ptr<kelp::textlayout::Ruby> group = nullptr,
         int advance = 8) {
    auto ruby = std::make_shared<kelp::textlayout::RubyText>();
    ruby->group = std::move(group);
    for (int code : codesOf(utf8)) {
        auto glyph = makeGlyph(code, 8);
        glyph->advance = advance;
        glyph->ascent = 7;
        glyph->height = 8;
        ruby->append(glyph);
    }
    return ruby;
}

class TextBuilder {
public:
    explicit TextBuilder(kelp::textlayout::TextLayouter& layouter) : layouter_(layouter) {}

    // Appends the characters of a UTF-8 text; "\n" starts a new logical line, "\t" is a tab
    // and "\x1F" an indent mark.
    std::vector<std::shared_ptr<Glyph>> add(std::string_view utf8, int em = kEm) {
        std::vector<std::shared_ptr<Glyph>> added;
        for (int code : codesOf(utf8)) {
            if (code == '\n') {
                layouter_.newLogicalLine();
                continue;
            }
            added.push_back(append(makeGlyph(code, em)));
        }
        return added;
    }

    // Appends text whose characters are base characters of the given ruby.
    std::vector<std::shared_ptr<Glyph>> addWithRuby(std::string_view utf8,
                                                    std::shared_ptr<kelp::textlayout::RubyText> ruby) {
        auto added = add(utf8);
        for (auto& glyph : added) {
            glyph->ruby = ruby;
        }
        return added;
    }

    std::shared_ptr<Glyph> append(std::shared_ptr<Glyph> glyph) {
        auto& line = layouter_.currentLine();
        line.items.push_back(glyph);
        if (glyph->height > line.contentHeight) {
            line.contentHeight = glyph->height;
            line.contentAscent = glyph->ascent;
        }
        glyphs_.push_back(glyph);
        return glyph;
    }

    const std::vector<std::shared_ptr<Glyph>>& glyphs() const { return glyphs_; }

    struct Line {
        std::string text;
        std::vector<int> xs;
    };

    // The display lines as the items were placed.
    std::vector<Line> lines() const {
        std::vector<Line> out;
        for (const auto& glyph : glyphs_) {
            if (glyph->displayLine < 0) {
                continue;
            }
            if (out.size() <= static_cast<std::size_t>(glyph->displayLine)) {
                out.resize(static_cast<std::size_t>(glyph->displayLine) + 1);
            }
            Line& line = out[static_cast<std::size_t>(glyph->displayLine)];
            line.text += glyph->code == 9 ? "\\t" : glyph->code == 31 ? "\\m" : glyph->text;
            line.xs.push_back(glyph->x);
        }
        return out;
    }

private:
    kelp::textlayout::TextLayouter& layouter_;
    std::vector<std::shared_ptr<Glyph>> glyphs_;
};

} // namespace quaven::test
