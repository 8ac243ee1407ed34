// The history laid out as a book of pages: pages, glyphs, voices and message numbers from the
// history records, and where the pages stand in the book.

#include "platform/text/acpoverride.h"
#include "services/history/messagehistorylayout.h"
#include "text/history/messagehistorybuffer.h"
#include "ui/stylesheet/textrenderer.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using nov::MessageHistoryBook;
using nov::MessageHistoryBuffer;
using nov::MessageHistoryLayouter;
using nov::MessageHistoryPage;
using B = MessageHistoryBuffer;

// Begins an empty record of one kind. The ASSERT inside a void helper ends only this helper, not
// the test.
void mark(B& b, std::uint16_t kind) {
    ASSERT_TRUE(b.beginRecord(kind));
}

// Lays one buffer out and hands over the resulting book. Null renderers and default metrics are
// the no-font case.
std::unique_ptr<MessageHistoryBook> layOut(const B& buffer,
                                           std::shared_ptr<kelp::rux::TextRenderer> text = nullptr,
                                           std::shared_ptr<kelp::rux::TextRenderer> ruby = nullptr,
                                           MessageHistoryLayouter::Metrics metrics = {}) {
    MessageHistoryLayouter layouter(std::move(text), std::move(ruby), metrics);
    layouter.layoutBuffer(buffer);
    return layouter.takeBook();
}

// Glyph kinds in page order. In these cases 1 marks text and ruby base glyphs, and 2 marks ruby
// glyphs.
std::vector<std::int32_t> kinds(const MessageHistoryPage& page) {
    std::vector<std::int32_t> out;
    for (const auto& g : page.glyphs) {
        out.push_back(g.kind);
    }
    return out;
}

// Pages, their glyphs, voices and message numbers, without fonts (every advance 0).
TEST(MessageHistoryLayoutTest, PagesFromTheRecords) {
    // Code page 932 makes each two-byte character in the cases count as one character.
    kelp::ScopedAcpForTesting acp(932);
    // For each case: how many pages result, the glyph kinds and voices of the first page (as
    // resource and audio class), its message number (-1 when none), and the copy text that
    // page.text() gives.
    struct Case {
        const char* name;
        std::function<void(B&)> write;
        std::size_t pages;
        std::vector<std::int32_t> glyphKinds; // of the first page
        std::vector<std::pair<std::int32_t, std::int32_t>> voices;
        std::int32_t messageNumber;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"two logical lines on one page",
         [](B& b) {
             b.writeStringRecord(B::kText, "abc");
             mark(b, B::kLineFeed);
             b.writeStringRecord(B::kText, "de");
             mark(b, B::kPageBreak);
         },
         1,
         {1, 1, 1, 1, 1},
         {},
         -1,
         "abc\nde"},
        {"line feeds before the first and after the last glyph are not copied; an empty line is",
         [](B& b) {
             mark(b, B::kLineFeed);
             b.writeStringRecord(B::kText, "a");
             mark(b, B::kLineFeed);
             mark(b, B::kLineFeed);
             b.writeStringRecord(B::kText, "b");
             mark(b, B::kLineFeed);
             mark(b, B::kPageBreak);
         },
         1,
         {1, 1},
         {},
         -1,
         "a\n\nb"},
        {"a numbered message with its voice",
         [](B& b) {
             mark(b, B::kMessageBegin);
             // Cast to unsigned, -1 is stored as all bits set and read back as -1.
             b.writeIntPairRecord(5, static_cast<std::uint32_t>(-1));
             b.writeStringRecord(B::kText, "x");
             mark(b, B::kPageBreak);
         },
         1,
         {1},
         {{5, -1}},
         1,
         "x"},
        {"the page keeps the number it had at its voice",
         [](B& b) {
             mark(b, B::kMessageBegin);
             b.writeIntPairRecord(5, static_cast<std::uint32_t>(-1));
             b.writeStringRecord(B::kText, "x");
             mark(b, B::kMessageEnd);
             mark(b, B::kPageBreak);
         },
         1,
         {1},
         {{5, -1}},
         1,
         "x"},
        {"a page made when it ends takes the number then",
         [](B& b) {
             // This message has no voice record, so the page keeps message number -1 even though
             // the message began before it.
             mark(b, B::kMessageBegin);
             b.writeStringRecord(B::kText, "x");
             mark(b, B::kMessageEnd);
             mark(b, B::kPageBreak);
         },
         1,
         {1},
         {},
         -1,
         "x"},
        {"page breaks without anything between make no page",
         [](B& b) {
             b.writeStringRecord(B::kText, "a");
             mark(b, B::kPageBreak);
             mark(b, B::kPageBreak);
             mark(b, B::kBlockBegin);
             // The text after the last break has no break of its own, yet it still becomes the
             // second page.
             b.writeStringRecord(B::kText, "b");
         },
         2,
         {1},
         {},
         -1,
         "a"},
        {"ruby over its base: base glyphs, then ruby glyphs; the copy has no ruby",
         [](B& b) {
             mark(b, B::kRubyBegin);
             b.writeStringRecord(B::kRubyText, "xy");
             b.writeStringRecord(B::kRubyBase, "ab");
             mark(b, B::kRubyEnd);
             mark(b, B::kPageBreak);
         },
         1,
         {1, 1, 2, 2},
         {},
         -1,
         "ab"},
        {"ruby lists of different lengths add nothing",
         [](B& b) {
             // Two bases against one ruby text do not pair up, so the whole ruby group yields no
             // glyph, and only "c" is laid out.
             mark(b, B::kRubyBegin);
             b.writeStringRecord(B::kRubyBase, "a");
             b.writeStringRecord(B::kRubyBase, "b");
             b.writeStringRecord(B::kRubyText, "x");
             mark(b, B::kRubyEnd);
             b.writeStringRecord(B::kText, "c");
         },
         1,
         {1},
         {},
         -1,
         "c"},
        {"a voice record too short for its pair",
         [](B& b) {
             // A voice record carrying 4 bytes instead of a pair gives the voice (-1, -1) and a
             // page with no glyphs.
             mark(b, B::kVoice);
             b.appendU32(7);
         },
         1,
         {},
         {{-1, -1}},
         -1,
         ""},
        {"double-byte characters are one glyph each",
         [](B& b) { b.writeStringRecord(B::kText, "\x82\xa0\x82\xa2z"); },
         1,
         {1, 1, 1},
         {},
         -1,
         "\x82\xa0\x82\xa2z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B buffer;
        c.write(buffer);
        const auto book = layOut(buffer);
        ASSERT_EQ(book->pages.size(), c.pages);
        // Only the first page is checked, so a case with more pages lists expectations for that
        // page alone.
        const MessageHistoryPage& page = *book->pages[0];
        EXPECT_EQ(kinds(page), c.glyphKinds);
        std::vector<std::pair<std::int32_t, std::int32_t>> voices;
        for (const auto& v : page.voices) {
            voices.emplace_back(v.resource, v.audioClass);
        }
        EXPECT_EQ(voices, c.voices);
        EXPECT_EQ(page.messageNumber, c.messageNumber);
        EXPECT_EQ(page.text(), c.text);
    }
}

// Where pages stand: the book's paddings, the page paddings and the spacing between pages; an
// empty history is a book of its paddings; a page of voices alone is one line high.
TEST(MessageHistoryLayoutTest, PagesStandInTheBook) {
    kelp::ScopedAcpForTesting acp(932);
    // Paddings are given as left, top, right, bottom, as the checks show: the book's left 5 and
    // right 11 add to the width, and its top 7 and bottom 13 to the height.
    MessageHistoryLayouter::Metrics m;
    m.lineWidth = 300;
    m.bookPadding = {5, 7, 11, 13};
    m.pagePadding = {2, 3, 4, 6};
    m.pageSpacing = 10;

    B empty;
    const auto none = layOut(empty, nullptr, nullptr, m);
    EXPECT_TRUE(none->pages.empty());
    EXPECT_EQ(none->totalHeight, 7 + 13);
    // The book width is 300 + 2 + 4 + 5 + 11 = 322, the line width plus both horizontal paddings.
    EXPECT_EQ(none->width, 300 + 2 + 4 + 5 + 11);

    B b;
    b.writeStringRecord(B::kText, "a");
    mark(b, B::kLineFeed);
    b.writeStringRecord(B::kText, "b");
    mark(b, B::kPageBreak);
    // A page holding only a voice pair.
    b.writeIntPairRecord(3, 4);
    mark(b, B::kPageBreak);
    const auto book = layOut(b, nullptr, nullptr, m);
    ASSERT_EQ(book->pages.size(), 2u);
    const MessageHistoryPage& first = *book->pages[0];
    const MessageHistoryPage& voice = *book->pages[1];
    EXPECT_EQ(first.width, 300);
    EXPECT_EQ(first.height, 16 * 2) << "two lines of the default font height";
    // A page stands at the book's left and top padding; its own padding enters only the vertical
    // spacing and the book width.
    EXPECT_EQ(first.x, 5);
    EXPECT_EQ(first.y, 7);
    EXPECT_EQ(voice.height, 16) << "a voice page is one line high, whatever came before";
    // This gives 7 + 32 + 3 + 6 + 10 = 58, and the total height that follows is 58 + 16 + 3 + 6 +
    // 13 = 96.
    EXPECT_EQ(voice.y, 7 + first.height + 3 + 6 + 10);
    EXPECT_EQ(book->totalHeight, voice.y + voice.height + 3 + 6 + 13);
}

// With fonts: characters advance along the line, a long text wraps at the line width, and ruby
// glyphs stand above their base.
TEST(MessageHistoryLayoutTest, GlyphsWithFontsWrapAndCarryRuby) {
    kelp::ScopedAcpForTesting acp(932);
    auto font = [](std::int32_t size) {
        return std::make_shared<kelp::rux::TextRenderer>(
            "IPAGothic", 0, size, 400, false, false, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    MessageHistoryLayouter::Metrics m;
    // Five 16-pixel glyphs fill a line exactly, so the sixth wraps.
    m.lineWidth = 16 * 5;
    B b;
    // あいうえおかきくけこ: ten full-width characters, two lines of five
    b.writeStringRecord(B::kText, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab"
                                  "\x82\xad\x82\xaf\x82\xb1");
    mark(b, B::kRubyBegin);
    b.writeStringRecord(B::kRubyBase, "\x8a\xbf");         // 漢
    b.writeStringRecord(B::kRubyText, "\x82\xa9\x82\xf1"); // かん
    mark(b, B::kRubyEnd);
    const auto book = layOut(b, font(16), font(8), m);
    ASSERT_EQ(book->pages.size(), 1u);
    const auto& g = book->pages[0]->glyphs;
    // The 13 glyphs are ten text glyphs, one base glyph at index 10 and two ruby glyphs. The base
    // starts a third line, so the page is at least 48 high.
    ASSERT_EQ(g.size(), 13u);
    EXPECT_EQ(g[0].x, 0);
    EXPECT_EQ(g[1].x, 16);
    EXPECT_EQ(g[5].x, 0) << "the sixth character starts the second line";
    EXPECT_GT(g[5].y, g[0].y);
    EXPECT_EQ(g[11].kind, MessageHistoryPage::kRubyGlyph);
    EXPECT_LT(g[11].y, g[10].y) << "ruby stands above its base";
    EXPECT_GE(book->pages[0]->height, 16 * 3);
}

} // namespace
