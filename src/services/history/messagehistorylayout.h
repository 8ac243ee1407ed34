#pragma once

#include "text/layout/textlayout.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelp::rux {
class TextRenderer;
}

namespace nov {
class MessageHistoryBuffer;
}

// The message history laid out as a "book" of pages for the history window: one page per page
// break or message block, each with its glyphs, its voices and its message number. The layout
// runs once when the window opens; the window only places and paints the pages afterwards.
namespace nov::msghist::layout {

// A character of the history text.
class LayouterCharacter : public kelp::textlayout::Inline {
public:
    std::int32_t shift = 0;    // added to x when the glyph is drawn
    std::uint8_t vertical = 0; // the history is written horizontally
};

} // namespace nov::msghist::layout

namespace nov {

// One page of the book.
class MessageHistoryPage {
public:
    static constexpr std::int32_t kUnset = std::numeric_limits<std::int32_t>::min();
    enum GlyphKind : std::int32_t { kTextGlyph = 1, kRubyGlyph = 2 };
    struct Glyph {
        std::int32_t kind = kTextGlyph;
        std::int32_t code = 0;
        std::int32_t x = 0; // top-left of the glyph cell inside the page content
        std::int32_t y = 0;
    };
    struct Voice {
        std::int32_t resource = -1;
        std::int32_t audioClass = -1; // -1: the default class
    };

    std::vector<Glyph> glyphs; // in drawing order
    // Line feeds of the text: for each, the number of text glyphs before it.
    std::vector<std::size_t> lineBreaks;
    std::vector<Voice> voices; // in record order
    std::int32_t width = kUnset;
    std::int32_t height = kUnset;
    std::int32_t x = kUnset; // of the page box in the book
    std::int32_t y = kUnset;
    std::int32_t messageNumber = -1;

    // The page's text glyphs as bytes in the system code page (what the clipboard gets), with a
    // line break wherever a line feed stands between two of them.
    std::string text() const;
};

// The laid-out history: pages from the oldest to the newest, top to bottom.
class MessageHistoryBook {
public:
    struct Padding {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    Padding bookPadding;
    std::int32_t pageSpacing = 0;
    Padding pagePadding;
    std::vector<std::unique_ptr<MessageHistoryPage>> pages;
    std::int32_t width = 0;
    std::int32_t totalHeight = 0;

    // Places the page below the last one and grows the book around it.
    void addPage(std::unique_ptr<MessageHistoryPage> page);
};

// Lays out the whole history buffer into a book.
class MessageHistoryLayouter {
public:
    struct Metrics {
        std::int32_t lineWidth = 0; // "line-text-width"; 0 or less: no limit
        std::int32_t lineGap = 0;   // "space-line-to-line"
        MessageHistoryBook::Padding pagePadding;
        std::int32_t pageSpacing = 0;
        MessageHistoryBook::Padding bookPadding;
    };

    // The renderers are shared with the window; the ruby renderer is the text renderer when
    // none is given. Either may be missing (then fixed metrics stand in).
    MessageHistoryLayouter(std::shared_ptr<kelp::rux::TextRenderer> textRenderer,
                           std::shared_ptr<kelp::rux::TextRenderer> rubyRenderer,
                           const Metrics& metrics);

    // Lays out every record of the buffer, oldest first.
    void layoutBuffer(const MessageHistoryBuffer& buffer);

    // The finished book; the layouter keeps nothing afterwards.
    std::unique_ptr<MessageHistoryBook> takeBook() { return std::move(book_); }
    const MessageHistoryBook& book() const { return *book_; }

private:
    using Character = msghist::layout::LayouterCharacter;

    std::shared_ptr<Character> makeCharacter(std::int32_t code, kelp::rux::TextRenderer* renderer,
                                             std::shared_ptr<kelp::textlayout::RubyText> ruby);
    void addTextCharacter(std::shared_ptr<Character> character);
    void addText(const std::string& text);
    void addRubyGroups();
    MessageHistoryPage& currentPage();
    void finishPage();

    std::shared_ptr<kelp::rux::TextRenderer> textRenderer_;
    std::shared_ptr<kelp::rux::TextRenderer> rubyRenderer_;
    std::unique_ptr<MessageHistoryBook> book_;
    kelp::textlayout::TextLayouter layouter_;
    std::unique_ptr<MessageHistoryPage> page_;
    std::vector<std::shared_ptr<Character>> pendingText_;
    std::vector<std::shared_ptr<Character>> pendingRuby_;
    std::vector<std::string> pendingBases_;
    std::vector<std::string> pendingRubies_;
    std::vector<std::size_t> pendingBreaks_;
    std::int32_t messageCounter_ = 0;
    std::int32_t messageNumber_ = -1;
    std::int32_t fontHeight_ = 16; // the text renderer's, for pages that hold only voices
};

} // namespace nov
