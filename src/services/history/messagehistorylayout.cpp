/*
 * Turns the history buffer's records into a MessageHistoryBook. layoutBuffer walks the records
 * oldest first and collects text characters, ruby pairs, line feed positions and voices in pending
 * lists. A page break, a block boundary or the end of the buffer calls finishPage, which runs the
 * text layouter, turns the laid-out characters into page glyphs and hands the page to the book's
 * addPage, which stacks it below the previous page. makeCharacter measures each character with the
 * text or ruby renderer, or uses fixed metrics when there is none. The pending lists, page_ and
 * the message number carry from one record to the next, so records must arrive in buffer order.
 */
#include "services/history/messagehistorylayout.h"

#include "image/textchar.h"
#include "text/history/messagehistorybuffer.h"
#include "text/layout/charclass.h"
#include "ui/stylesheet/textrenderer.h"

#include <algorithm>

namespace nov {

namespace tl = kelp::textlayout;

namespace {

// Metrics used when no renderer is given; the height matches the default fontHeight_ the layouter
// keeps for voice-only pages.
constexpr std::int32_t kDefaultFontHeight = 16;
constexpr std::int32_t kDefaultAscent = 14;
constexpr std::int32_t kDefaultEm = 16;

// Clamps a 64-bit intermediate into the int32 range, so sums of paddings and coordinates stop at
// the limits instead of wrapping.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// Walks the text glyphs with a running count and moves a cursor through lineBreaks, which are in
// non-decreasing order; a break equal to the current count becomes a newline just before that
// glyph, and ruby glyphs are passed over. Example: glyphs a, b, c with breaks {0, 2} give "ab\nc":
// the break at 0 is consumed silently, the break at 2 comes before c, and a break at 3 would never
// be reached.
std::string MessageHistoryPage::text() const {
    std::string out;
    std::size_t count = 0;
    auto nextBreak = lineBreaks.begin();
    for (const Glyph& g : glyphs) {
        if (g.kind != kTextGlyph) {
            continue;
        }
        // Breaks before the first glyph or after the last one add nothing to the copy.
        for (; nextBreak != lineBreaks.end() && *nextBreak <= count; ++nextBreak) {
            if (*nextBreak == count && count > 0) {
                out += '\n';
            }
        }
        out += kelp::image::textCharToString(g.code);
        ++count;
    }
    return out;
}

void MessageHistoryBook::addPage(std::unique_ptr<MessageHistoryPage> page) {
    // Spacing goes only between pages, never above the first one.
    if (!pages.empty()) {
        totalHeight = saturate(std::int64_t{totalHeight} + pageSpacing);
    }
    page->x = bookPadding.left;
    // totalHeight still includes the bottom book padding here, so subtracting it gives the top of
    // the new page box. Example: book padding top 10 and bottom 6 start the total at 16, so the
    // first page lands at y 10; a page 40 high with page padding 4 and 4 brings the total to 64,
    // and with spacing 8 the next page lands at 64 + 8 - 6 = 66.
    page->y = saturate(std::int64_t{totalHeight} - bookPadding.bottom);
    totalHeight =
        saturate(std::int64_t{totalHeight} + page->height + pagePadding.top + pagePadding.bottom);
    // The book is as wide as its widest page box plus its own side padding, and never narrower
    // than the width it was given by the constructor.
    width = std::max(width, saturate(std::int64_t{page->width} + pagePadding.left +
                                     pagePadding.right + bookPadding.left + bookPadding.right));
    pages.push_back(std::move(page));
}

// Without a text renderer the layouter takes the fixed default metrics and fontHeight_ keeps its
// initial value.
MessageHistoryLayouter::MessageHistoryLayouter(
    std::shared_ptr<kelp::rux::TextRenderer> textRenderer,
    std::shared_ptr<kelp::rux::TextRenderer> rubyRenderer, const Metrics& metrics)
    : textRenderer_(std::move(textRenderer)),
      rubyRenderer_(rubyRenderer ? std::move(rubyRenderer) : textRenderer_),
      book_(std::make_unique<MessageHistoryBook>()) {
    if (textRenderer_) {
        fontHeight_ = textRenderer_->getFontHeight();
        layouter_.setNominalHeight(fontHeight_, textRenderer_->getAscent());
    } else {
        layouter_.setNominalHeight(kDefaultFontHeight, kDefaultAscent);
    }
    // Negative widths reach the layouter as 0.
    const std::int32_t lineWidth = std::max(metrics.lineWidth, 0);
    layouter_.setWidthLimit(lineWidth);
    auto mode = std::make_shared<tl::LineMode>();
    mode->alignment = tl::kAlignJustify;
    mode->lineGap = metrics.lineGap;
    // The paragraph gap is set equal to the line gap.
    mode->paragraphGap = metrics.lineGap;
    layouter_.setLineMode(mode);
    layouter_.clear();
    layouter_.setCurrentLineMode(*mode);

    book_->bookPadding = metrics.bookPadding;
    book_->pagePadding = metrics.pagePadding;
    book_->pageSpacing = metrics.pageSpacing;
    // A book starts as wide as one full line inside both paddings, so addPage can only ever widen
    // it.
    book_->width =
        saturate(std::int64_t{lineWidth} + metrics.pagePadding.left + metrics.pagePadding.right +
                 metrics.bookPadding.left + metrics.bookPadding.right);
    // Starting with both vertical book paddings lets addPage find each page's top by subtracting
    // the bottom padding.
    book_->totalHeight =
        saturate(std::int64_t{metrics.bookPadding.top} + metrics.bookPadding.bottom);
}

// Characters below 32 that are not Unicode codes, the line feed among them, get no measured
// advance and keep their default. The em size is twice the renderer's average character width, for
// example 16 for an average of 8; without a renderer the fixed defaults stand in for em, ascent
// and height.
std::shared_ptr<MessageHistoryLayouter::Character>
MessageHistoryLayouter::makeCharacter(std::int32_t code, kelp::rux::TextRenderer* renderer,
                                      std::shared_ptr<tl::RubyText> ruby) {
    auto c = std::make_shared<Character>();
    c->code = code;
    c->ruby = std::move(ruby);
    c->charClass = 0;
    c->verticalAlignment = 1;
    const bool unicode = kelp::image::isUnicodeCharCode(code);
    if (renderer != nullptr && (unicode || code >= 32)) {
        std::int32_t lead = 0, extent = 0, trail = 0;
        kelp::rux::getCharMetrics(*renderer, code, lead, extent, trail);
        c->advance = saturate(std::int64_t{lead} + extent + trail);
    }
    c->emSize = renderer != nullptr ? saturate(2 * std::int64_t{renderer->getAverageCharWidth()})
                                    : kDefaultEm;
    c->ascent = renderer != nullptr ? renderer->getAscent() : kDefaultAscent;
    c->height = renderer != nullptr ? renderer->getFontHeight() : kDefaultFontHeight;
    // Full-width brackets and punctuation take half a cell, opening brackets in its right half.
    const bool wide = unicode ? kelp::image::unicodeOfCharCode(code) > 255 : code > 255;
    // Only characters whose code point is above 255 are squeezed. Example with em 16 and a
    // measured advance of 16: an opening bracket gets shift -8 and advance 8; a closing mark or
    // period keeps shift 0 with advance 8; a middle dot gets shift -4, which puts its centre at 4,
    // the middle of its 8-pixel cell.
    if (wide) {
        const std::int32_t em = c->emSize;
        switch (tl::lookupCharClass(code)) {
        case tl::kClassOpening:
            c->shift = em / 2 - c->advance;
            c->advance = em / 2;
            break;
        case tl::kClassClosing:
        case tl::kClassComma:
        case tl::kClassTouten:
        case tl::kClassPeriod:
        case tl::kClassKuten:
            c->advance = em / 2;
            break;
        case tl::kClassMiddleDot:
        case tl::kClassCentred:
            c->shift = em * 3 / 4 - c->advance;
            c->advance = em / 2;
            break;
        default:
            break;
        }
    }
    return c;
}

// Every character, the line feed included, goes into pendingText_, so glyph indices and the counts
// stored in lineBreaks agree. A line feed only opens a new logical line and is never handed to the
// layouter as an item. A line takes the height and ascent of its tallest character; a later
// character of equal height does not replace the ascent.
void MessageHistoryLayouter::addTextCharacter(std::shared_ptr<Character> character) {
    pendingText_.push_back(character);
    if (character->code == 10) {
        layouter_.newLogicalLine();
        return;
    }
    tl::LogicalLine& line = layouter_.currentLine();
    if (character->height > line.contentHeight) {
        line.contentHeight = character->height;
        line.contentAscent = character->ascent;
    }
    line.items.push_back(std::move(character));
}

void MessageHistoryLayouter::addText(const std::string& text) {
    for (std::int32_t code : kelp::image::readTextChars(text)) {
        addTextCharacter(makeCharacter(code, textRenderer_.get(), nullptr));
    }
}

// Pairs each base string with the ruby string at the same index. Ruby characters are measured with
// the ruby renderer and go into pendingRuby_ and their RubyText, not into the line; each base
// character carries that RubyText. With two or more pairs all RubyTexts share one Ruby group; a
// single pair gets none.
void MessageHistoryLayouter::addRubyGroups() {
    const std::size_t n = pendingBases_.size();
    auto group = n > 1 ? std::make_shared<tl::Ruby>() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        auto ruby = std::make_shared<tl::RubyText>();
        ruby->group = group;
        for (std::int32_t code : kelp::image::readTextChars(pendingRubies_[i])) {
            auto c = makeCharacter(code, rubyRenderer_.get(), nullptr);
            pendingRuby_.push_back(c);
            ruby->append(c);
        }
        for (std::int32_t code : kelp::image::readTextChars(pendingBases_[i])) {
            addTextCharacter(makeCharacter(code, textRenderer_.get(), ruby));
        }
    }
}

MessageHistoryPage& MessageHistoryLayouter::currentPage() {
    // The page is made on first need and takes the message number current at that moment. A voice
    // record makes it at once; otherwise finishPage makes it after layout, so a message that ended
    // before its page break leaves the page at -1.
    if (!page_) {
        page_ = std::make_unique<MessageHistoryPage>();
        page_->messageNumber = messageNumber_;
    }
    return *page_;
}

// Nothing is added to the book unless a page object exists, so a break with no text and no voices
// since the previous one adds no empty page. Line feeds gathered without text are dropped, and
// pending ruby bases and rubies are left untouched.
void MessageHistoryLayouter::finishPage() {
    const bool laidOut = !pendingText_.empty() || !pendingRuby_.empty();
    if (laidOut) {
        layouter_.layout();
        MessageHistoryPage& page = currentPage();
        // Text glyphs come before ruby glyphs, so base text is drawn first; x adds the character's
        // shift and y moves from the baseline up by the ascent to the cell's top.
        auto glyph = [](std::int32_t kind, const Character& c) {
            return MessageHistoryPage::Glyph{kind, c.code, saturate(std::int64_t{c.x} + c.shift),
                                             saturate(std::int64_t{c.y} - c.ascent)};
        };
        for (const auto& c : pendingText_) {
            page.glyphs.push_back(glyph(MessageHistoryPage::kTextGlyph, *c));
        }
        // The counts in lineBreaks index text glyphs only, so ruby glyphs appended after them do
        // not disturb them.
        page.lineBreaks = std::move(pendingBreaks_);
        for (const auto& c : pendingRuby_) {
            page.glyphs.push_back(glyph(MessageHistoryPage::kRubyGlyph, *c));
        }
        pendingText_.clear();
        pendingRuby_.clear();
    }
    pendingBreaks_.clear();
    if (page_) {
        page_->width = layouter_.layoutWidth();
        // A page of voices alone has no text to measure: it takes one line.
        page_->height = laidOut ? layouter_.totalHeight() : fontHeight_;
        book_->addPage(std::move(page_));
    }
    // Cleared for the next page whether or not anything was laid out.
    layouter_.clear();
}

void MessageHistoryLayouter::layoutBuffer(const MessageHistoryBuffer& buffer) {
    using B = MessageHistoryBuffer;
    // An empty buffer skips the walk, but the final finishPage still runs and closes any open
    // page.
    if (!buffer.isEmpty()) {
        // The buffer holds at most one record per header's worth of bytes.
        const std::uint32_t maxRecords = buffer.capacity() / B::kHeaderSize + 1;
        std::uint32_t p = buffer.first();
        for (std::uint32_t n = 0; n < maxRecords; ++n) {
            MessageHistoryPayload payload(buffer, p);
            switch (buffer.kindOf(p)) {
            case B::kVoice: {
                // A voice record makes the page if it does not exist yet, so a page can hold
                // voices without any text.
                const auto [resource, audioClass] = payload.readIntPair();
                currentPage().voices.push_back({resource, audioClass});
                break;
            }
            case B::kPageBreak:
            case B::kBlockBegin:
            case B::kBlockEnd:
                finishPage();
                break;
            case B::kText:
                addText(payload.readString());
                break;
            case B::kLineFeed:
                // Recorded as the number of characters pending so far, which is the index the next
                // character will take.
                pendingBreaks_.push_back(pendingText_.size());
                layouter_.newLogicalLine();
                break;
            case B::kRubyBase:
                pendingBases_.push_back(payload.readString());
                break;
            case B::kRubyText:
                pendingRubies_.push_back(payload.readString());
                break;
            case B::kMessageBegin:
                // Messages are numbered from 1 in buffer order; records outside a message see -1.
                messageCounter_ = saturate(std::int64_t{messageCounter_} + 1);
                messageNumber_ = messageCounter_;
                break;
            case B::kMessageEnd:
                messageNumber_ = -1;
                break;
            case B::kRubyBegin:
                pendingBases_.clear();
                pendingRubies_.clear();
                break;
            case B::kRubyEnd:
                // Only complete, matching pairs are laid out. On a mismatch the bases and rubies
                // stay pending until the next ruby begin discards them, so that base text never
                // appears.
                if (!pendingBases_.empty() && pendingBases_.size() == pendingRubies_.size()) {
                    addRubyGroups();
                    pendingBases_.clear();
                    pendingRubies_.clear();
                }
                break;
            default:
                break;
            }
            // The last record is handled before the walk stops.
            if (p == buffer.last()) {
                break;
            }
            p = buffer.nextOf(p);
        }
    }
    finishPage();
}

} // namespace nov
