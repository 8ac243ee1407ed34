// The text area's text model, reveal, record and display geometry.

#include "platform/io/ioexception.h"
#include "platform/text/codepage.h"
#include "text/layout/charclass.h"
#include "text/textarea/textareafixture.h"

#include <algorithm>

namespace {

using namespace quaven::test;
using nov::MessageHistoryBuffer;
using nov::textarealayer::CharAtr;
using nov::textarealayer::TextArea;

// Walks the buffer from first() to last() through nextOf() and returns each record's kind with its
// payload read as a string. An empty buffer gives an empty list, and the 5000-step cap ends the
// walk if last() is never reached.
std::vector<std::pair<std::uint16_t, std::string>> historyRecords(const MessageHistoryBuffer& b) {
    std::vector<std::pair<std::uint16_t, std::string>> out;
    std::uint32_t p = b.first();
    // isEmpty() is checked before kindOf reads p, so an empty buffer is never read.
    for (int i = 0; !b.isEmpty() && i < 5000; ++i) {
        out.emplace_back(b.kindOf(p), nov::MessageHistoryPayload(b, p).readString());
        if (p == b.last()) {
            break;
        }
        p = b.nextOf(p);
    }
    return out;
}

using Records = std::vector<std::pair<std::uint16_t, std::string>>;

TEST(TextAreaTextTest, ItemsLinesAndHistory) {
    TextAreaWorld w;
    // The line feed is an item and splits two logical lines, yet appendedCount counts only the two
    // other characters.
    w.area->appendText("A\nB");
    EXPECT_EQ(w.area->itemCount(), 3);
    EXPECT_EQ(w.area->layouter().logicalLines().size(), 2u);
    EXPECT_EQ(w.area->appendedCount(), 2);
    // After clearPage the history holds a kind 3 record per character, a kind 4 record where the
    // line feed stood and a trailing kind 2 record. The page has no items left.
    w.area->clearPage();
    EXPECT_EQ(historyRecords(*w.services.history),
              (Records{{3, "A"}, {4, ""}, {3, "B"}, {2, ""}}));
    EXPECT_EQ(w.area->itemCount(), 0);

    // A lead byte at the end of the text is dropped; a double-byte character is one item.
    w.area->appendText("\x82\xa0x\x82");
    ASSERT_EQ(w.area->itemCount(), 2);
    // The two bytes combine high byte first, 0x82 then 0xa0, into one code. 'x' is the second
    // item, and the lone last byte adds none.
    EXPECT_EQ(w.area->items()[0]->code, 0x82a0);

    // History off: nothing recorded; tabs, indent marks and inline images never are.
    w.services.history->clear();
    w.area->appendChar(9);
    w.area->appendChar(31);
    w.area->setHistoryEnabled(false);
    // With history off, plain text adds no record either, and the tab and indent mark appended
    // before it add none.
    w.area->appendText("zz");
    EXPECT_EQ(historyRecords(*w.services.history), Records{});

    // A load appends its items again without recording or counting them.
    TextAreaWorld source;
    source.area->appendText("abc");
    const std::string body = source.saveBody();
    TextAreaWorld target;
    // appendedCount is read before the load so that the test can see the load leave it unchanged.
    const std::int32_t counted = target.area->appendedCount();
    target.services.history->clear();
    // saveBody and loadBody carry a page from one world to another; the three items come back
    // without history records.
    ASSERT_TRUE(target.loadBody(*target.area, body));
    EXPECT_EQ(target.area->itemCount(), 3);
    EXPECT_EQ(target.area->appendedCount(), counted);
    EXPECT_EQ(historyRecords(*target.services.history), Records{});
}

TEST(TextAreaTextTest, AttributeAndWaitStacks) {
    TextAreaWorld w;
    for (int i = 1; i <= 9; ++i) {
        CharAtr a;
        a.size = 10 + i;
        w.area->pushTextAttributes(a);
    }
    // Each push saves the current attributes and the stack keeps the newest 8. The saved sizes
    // were 16 (the default), 11 through 18, nine in all, so 16 is dropped and the front is 11. The
    // current attributes hold the last pushed size, 19.
    ASSERT_EQ(w.area->attributeStack().size(), 8u);
    // The default (size 16) was the oldest entry and went; the newest saved one is size 18.
    EXPECT_EQ(w.area->attributeStack().front()->size, 11);
    EXPECT_EQ(w.area->textAttributes().size, 19);
    w.area->popTextAttributes();
    // Pop restores the newest saved entry.
    EXPECT_EQ(w.area->textAttributes().size, 18);

    struct Step {
        const char* name;
        std::function<void(TextArea&)> act;
        std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
        std::int32_t defaultWait;
    };
    // The steps act on one area in order, and ranges lists pairs of first item index and wait in
    // ms. "ab" takes items 0 and 1, so setWait(40) starts a range at 2 while the default 15 stays
    // for 0 and 1. setWait with no text in between overwrites that range. "c" is item 2, so -7
    // opens a range at 3 with wait 0.
    std::vector<Step> steps = {
        {"first wait keeps the old one for what came before",
         [](TextArea& a) { a.appendText("ab"); a.setWait(40); },
         {{0, 15}, {2, 40}},
         40},
        {"again at the same position replaces",
         [](TextArea& a) { a.setWait(50); },
         {{0, 15}, {2, 50}},
         50},
        {"negative waits count as 0",
         [](TextArea& a) { a.appendText("c"); a.setWait(-7); },
         {{0, 15}, {2, 50}, {3, 0}},
         0},
        {"push and pop",
         [](TextArea& a) { a.pushWait(30); a.popWait(); },
         {{0, 15}, {2, 50}, {3, 0}},
         0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*w.area);
        EXPECT_EQ(w.area->waitRanges(), s.ranges);
        EXPECT_EQ(w.area->defaultWait(), s.defaultWait);
    }
    // Six pushes save 0 (the wait left by the steps), then 100 to 104. The stack keeps the newest
    // four, 101 to 104.
    for (int i = 0; i < 6; ++i) {
        w.area->pushWait(100 + i);
    }
    EXPECT_EQ(w.area->waitStack(), (std::vector<std::int32_t>{101, 102, 103, 104}));
}

TEST(TextAreaTextTest, RubyGroupsAndTheirHistory) {
    TextAreaWorld w;
    w.services.history->clear();
    // Three bases with three rubies and a count of 3. "bc" gives two items sharing one RubyText,
    // so there are four items in all, and every RubyText shares one group.
    w.area->appendRuby({"a", "bc", "d"}, {"x", "y", "z"}, 3);
    ASSERT_EQ(w.area->itemCount(), 4);
    const auto& items = w.area->items();
    ASSERT_TRUE(items[0]->ruby && items[0]->ruby->group);
    EXPECT_EQ(items[0]->ruby->group, items[3]->ruby->group);
    EXPECT_EQ(items[1]->ruby, items[2]->ruby);
    EXPECT_NE(items[0]->ruby, items[1]->ruby);
    // For a group, a 0x4007 record comes first, then a kind 9 ruby record before each kind 8 base
    // record, and 0x8007 last.
    EXPECT_EQ(historyRecords(*w.services.history),
              (Records{{0x4007, ""}, {9, "x"}, {8, "a"}, {9, "y"}, {8, "bc"}, {9, "z"},
                       {8, "d"}, {0x8007, ""}}));
    // A count of 1 gives a ruby with no group.
    w.area->appendRuby({"e"}, {"f"}, 1);
    EXPECT_TRUE(w.area->items().back()->ruby);
    EXPECT_FALSE(w.area->items().back()->ruby->group);
    // An empty ruby text lays out without trouble.
    w.area->appendRuby({"g"}, {""}, 1);
    w.area->update();
    // Empty vectors with count 0 add nothing: the total stays at 4 + 1 + 1.
    w.area->appendRuby({}, {}, 0);
    EXPECT_EQ(w.area->itemCount(), 6);
}

// The same Japanese message under the double-byte code page and under UTF-8: the same
// characters with glyphs, the same line breaks and half-width punctuation, the same ruby, and
// the history gets the text back in the system code page.
TEST(TextAreaTextTest, MessageTextUnderEachCodePage) {
    // What one layout yields per item, compared field by field between the two code pages.
    struct Laid {
        std::vector<std::int32_t> classes;
        std::vector<std::int32_t> advances;
        std::vector<std::pair<std::int32_t, std::int32_t>> places; // display line, x
        std::vector<bool> glyphs;
        std::vector<std::size_t> rubyCounts;
        std::string history;
    };
    // 「。」 may not start a line and 「「」 may not end one; the width puts both at a break.
    const std::string utf8Text = "今日は「いい天気」ですね。とても、あたたかい。";
    // Builds a world for the code page and converts the UTF-8 text to the active code page. It
    // lays out a ruby pair and then the message in a 96 px wide column of automatic height, and
    // reads back each item and then the history.
    auto layOut = [&](int codePage) {
        TextAreaWorld w(codePage);
        SCOPED_TRACE(codePage);
        const std::string text = kelp::utf8ToAcp(utf8Text);
        // Width 16 * 6 and height -1, which lets the text decide the height as in the
        // automatic-size test.
        w.area->setGeometry(0, 0, 16 * 6, -1);
        // One face for both: the generic faces map to different fonts per code page.
        CharAtr atr;
        atr.face = "IPAPGothic";
        w.area->setTextAttributes(atr);
        w.services.history->clear();
        w.area->appendRuby({kelp::utf8ToAcp("漢字")}, {kelp::utf8ToAcp("かんじ")}, 1);
        w.area->appendText(text);
        w.area->update();
        Laid out;
        for (const auto& item : w.area->items()) {
            out.classes.push_back(kelp::textlayout::inlineBreakClass(*item));
            out.advances.push_back(item->advance);
            out.places.emplace_back(item->displayLine, item->x);
            const auto* c = dynamic_cast<const nov::textarealayer::Character*>(item.get());
            out.glyphs.push_back(c != nullptr && c->glyph != nullptr);
            out.rubyCounts.push_back(item->ruby ? item->ruby->characters.size() : 0);
        }
        w.area->clearPage();
        // Only kinds 3, 8 and 9 are kept. Each payload is converted back to UTF-8 and ended with
        // '|', so the two runs compare as one string.
        for (const auto& [kind, payload] : historyRecords(*w.services.history)) {
            if (kind == 3 || kind == 8 || kind == 9) {
                out.history += kelp::acpToUtf8(payload) + "|";
            }
        }
        return out;
    };
    const Laid shiftJis = layOut(932);
    const Laid utf8 = layOut(65001);
    // Two items for the ruby base and 23 for the characters of the message.
    ASSERT_EQ(shiftJis.classes.size(), 2u + 23u);
    EXPECT_EQ(utf8.classes, shiftJis.classes);
    EXPECT_EQ(utf8.advances, shiftJis.advances);
    EXPECT_EQ(utf8.places, shiftJis.places);
    EXPECT_EQ(utf8.rubyCounts, shiftJis.rubyCounts);
    EXPECT_EQ(shiftJis.rubyCounts[0], 3u);
    // Every item in the UTF-8 run has a glyph.
    EXPECT_EQ(utf8.glyphs, std::vector<bool>(utf8.glyphs.size(), true));
    EXPECT_EQ(utf8.history, shiftJis.history);
    EXPECT_NE(utf8.history.find("今日は「いい天気」ですね。"), std::string::npos) << utf8.history;
    // The break classes are the Japanese ones, not single bytes.
    EXPECT_EQ(utf8.classes[2 + 12], kelp::textlayout::kClassKuten) << "。";
    EXPECT_EQ(utf8.classes[2 + 3], kelp::textlayout::kClassOpening) << "「";
    // No display line starts with a closing mark or ends with an opening one.
    for (std::size_t i = 1; i < utf8.places.size(); ++i) {
        // A change of display line between i - 1 and i means item i starts a line and item i - 1
        // ends one.
        if (utf8.places[i].first != utf8.places[i - 1].first) {
            EXPECT_NE(utf8.classes[i], kelp::textlayout::kClassKuten) << i;
            EXPECT_NE(utf8.classes[i], kelp::textlayout::kClassTouten) << i;
            EXPECT_NE(utf8.classes[i], kelp::textlayout::kClassClosing) << i;
            EXPECT_NE(utf8.classes[i - 1], kelp::textlayout::kClassOpening) << i;
        }
    }
    EXPECT_GT(utf8.places.back().first, 1) << "the text wraps over several lines";
}

TEST(TextAreaTextTest, HalfWidthPunctuation) {
    TextAreaWorld w;
    struct Case {
        const char* name;
        std::string text;
        bool halved;
    };
    const std::vector<Case> cases = {
        {"opening bracket", "\x81\x75", true}, {"closing bracket", "\x81\x76", true},
        {"ideographic comma", "\x81\x41", true}, {"ideographic full stop", "\x81\x42", true},
        {"ideograph", "\x8a\xbf", false},     {"ASCII bracket", "(", false},
        {"ASCII comma", ",", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // clearPage before each case, so item 0 is the case's own character. Halved ones advance
        // exactly half an em by integer division, and the rest a positive amount that differs from
        // it.
        w.area->clearPage();
        w.area->appendText(c.text);
        const auto& item = *w.area->items().at(0);
        ASSERT_GT(item.emSize, 0);
        if (c.halved) {
            EXPECT_EQ(item.advance, item.emSize / 2);
        } else {
            EXPECT_GT(item.advance, 0);
            EXPECT_NE(item.advance, item.emSize / 2);
        }
    }
}

TEST(TextAreaRevealTest, TimingFollowsWaitsAndSpeed) {
    struct Case {
        const char* name;
        std::int32_t speed;
        std::function<void(TextArea&)> fill;
        // Reveal index after 0, 1, ... ms.
        std::vector<std::pair<std::uint64_t, std::int32_t>> indexAt;
        std::uint64_t endMs;
    };
    // At speed 100 each character waits 15 ms and the first shows at once: index 1 at 0 ms, 2 at
    // 15, 3 at 30. Speed 200 makes it 30 ms. In the control-character case, A, the line feed, the
    // tab and the ideographic space all show at 0 (index 4), and B follows 15 ms later.
    std::vector<Case> cases = {
        {"15 ms a character", 100, [](TextArea& a) { a.appendText("ABC"); },
         {{0, 1}, {14, 1}, {15, 2}, {29, 2}, {30, 3}}, 30},
        {"speed 200 doubles the wait", 200, [](TextArea& a) { a.appendText("ABC"); },
         {{0, 1}, {29, 1}, {30, 2}, {60, 3}}, 60},
        {"wait 0 shows the rest at once", 100,
         [](TextArea& a) {
             a.appendText("A");
             // From a wait of 0 on, B, C and D appear together with A at 0 ms.
             a.pushWait(0);
             a.appendText("BCD");
         },
         {{0, 4}}, 0},
        {"control characters and ideographic spaces take no time", 100,
         [](TextArea& a) { a.appendText("A\n\t\x81\x40" "B"); },
         {{0, 4}, {14, 4}, {15, 5}}, 15},
        {"a changed wait re-arms at its first character", 100,
         [](TextArea& a) {
             a.appendText("AB");
             // B shows at 15. C then waits 40 and shows at 55, and D shows 40 ms later at 95.
             a.setWait(40);
             a.appendText("CD");
         },
         {{0, 1}, {15, 2}, {54, 2}, {55, 3}, {94, 3}, {95, 4}}, 95},
        {"negative speed counts as 0", -100, [](TextArea& a) { a.appendText("ABC"); },
         {{0, 3}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextAreaWorld w;
        // The speed percentage is set before any text is appended or revealed.
        w.services.speed->percentage = c.speed;
        c.fill(*w.area);
        w.area->update();
        w.area->startReveal();
        std::uint64_t now = 0;
        for (auto [ms, index] : c.indexAt) {
            // advanceMs takes a step, so each check moves the clock by the difference from the
            // previous time.
            w.advanceMs(ms - now);
            now = ms;
            EXPECT_EQ(w.area->revealIndex(), index) << "at " << ms << " ms";
        }
        // One ms past endMs the reveal has finished and has posted exactly one event carrying the
        // item count; 100 ms more posts none.
        w.advanceMs(c.endMs - now + 1);
        EXPECT_FALSE(w.area->isRevealing());
        ASSERT_EQ(w.recorder.events.size(), 1u);
        EXPECT_EQ(w.recorder.events[0].itemCount, w.area->itemCount());
        w.advanceMs(100);
        EXPECT_EQ(w.recorder.events.size(), 1u);
    }
    // An empty page stays idle and posts nothing; revealAll posts nothing either.
    TextAreaWorld empty;
    // startReveal on an empty page does not start a reveal.
    empty.area->startReveal();
    EXPECT_FALSE(empty.area->isRevealing());
    empty.area->appendText("xy");
    // revealAll shows both characters without posting an event.
    empty.area->revealAll();
    empty.advanceMs(50);
    EXPECT_TRUE(empty.recorder.events.empty());
    EXPECT_EQ(empty.visibility(), (std::vector<bool>{true, true}));
}

TEST(TextAreaRecordTest, SaveInTheMiddleOfARevealAndLoad) {
    TextAreaWorld w;
    w.area->setGeometry(10, 20, 300, -1);
    w.area->appendText("AB\nCD");
    w.area->appendRuby({"EF", "G"}, {"h", "ij"}, 2);
    w.area->appendText("\n");
    CharAtr big;
    big.size = 24;
    w.area->pushTextAttributes(big);
    w.area->pushWait(30);
    w.area->setTabs({40, 80});
    w.area->update();
    w.area->startReveal();
    w.advanceMs(15);
    // "B", then the line feed with it.
    ASSERT_EQ(w.area->revealIndex(), 3);
    // The body is taken mid-reveal, with the attribute and wait stacks, the tabs and a ruby group
    // in it.
    const std::string body = w.saveBody();

    TextAreaWorld copy;
    ASSERT_TRUE(copy.loadBody(*copy.area, body));
    // Saving the loaded copy gives the same bytes, and visibility and the reveal state carry over.
    EXPECT_EQ(copy.saveBody(), body);
    EXPECT_EQ(copy.visibility(), w.visibility());
    EXPECT_TRUE(copy.area->isRevealing());
    // The two line feeds split the text into three logical lines.
    EXPECT_EQ(copy.area->layouter().logicalLines().size(), 3u);
    const auto& items = copy.area->items();
    // The items are A, B, line feed, C, D, E and F under ruby h, G under ij, and a line feed: 9. E
    // and F share one RubyText with one character, and G joins their group.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[5]->ruby, items[6]->ruby);
    EXPECT_EQ(items[5]->ruby->group, items[7]->ruby->group);
    EXPECT_EQ(items[5]->ruby->characters.size(), 1u);
    // The reveal goes on from where it was.
    copy.advanceMs(200);
    // 200 ms more reveals all nine items and posts the single end event.
    EXPECT_EQ(copy.area->revealIndex(), 9);
    EXPECT_EQ(copy.recorder.events.size(), 1u);
}

TEST(TextAreaRecordTest, MalformedRecords) {
    TextAreaWorld w;
    w.area->appendText("AB");
    const std::string body = w.saveBody();
    // The item kind of the first entry stands after frame mode, geometry, vertical flag, count,
    // the first paragraph (2 + 8 + 1 + 3 int32) and the two change bytes.
    const std::size_t kindOffset = 4 + 16 + 1 + 4 + 4 * 14 + 2;
    // Overwrites 4 bytes at offset with value, least significant byte first.
    auto patched = [&](std::size_t offset, std::uint32_t value) {
        std::string b = body;
        for (int i = 0; i < 4; ++i) {
            b[offset + i] = static_cast<char>(value >> (8 * i));
        }
        return b;
    };
    // The byte at kindOffset, 4 + 16 + 1 + 4 + 56 + 2 = 83, must be 1 for the offset arithmetic to
    // match the record layout. Otherwise the patch below would hit another field.
    ASSERT_EQ(static_cast<std::uint8_t>(body[kindOffset]), 1) << kindOffset;
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"unknown item kind", patched(kindOffset, 7)},
                          Case{"unknown frame mode", patched(0, 3)},
                          Case{"auto update 2", patched(body.size() - 26, 2)}}) {
        SCOPED_TRACE(c.name);
        TextAreaWorld target;
        // A rejected value makes loadBody return false, and the area still leaves its loading
        // state.
        EXPECT_FALSE(target.loadBody(*target.area, c.bytes));
        EXPECT_FALSE(target.area->isLoading());
    }
    // Every seventh prefix, from the empty one up, is too short. The reader throws
    // IOFormatException and the area still leaves its loading state.
    for (std::size_t cut = 0; cut < body.size(); cut += 7) {
        SCOPED_TRACE(cut);
        TextAreaWorld target;
        EXPECT_THROW(target.loadBody(*target.area, body.substr(0, cut)),
                     kelp::io::IOFormatException);
        EXPECT_FALSE(target.area->isLoading());
    }
    // Counts never reserve: a huge item count with nothing behind it is a short read.
    TextAreaWorld target;
    bool loaded = true;
    try {
        // Offset 4 + 16 + 1 = 21 is the item count, after frame mode, geometry and the vertical
        // flag. 0x7FFFFFFF there counts as rejected whether loadBody returns false or throws.
        loaded = target.loadBody(*target.area, patched(4 + 16 + 1, 0x7FFFFFFF));
    } catch (const kelp::io::IOFormatException&) {
        loaded = false;
    }
    EXPECT_FALSE(loaded);
}

TEST(TextAreaRecordTest, TrailingLineFeedKeepsItsParagraph) {
    TextAreaWorld w;
    w.area->appendText("A\n");
    // Alignment 2 and first line indent 5 are the values checked after the load. The mode is set
    // after the line feed, on the paragraph the feed opened.
    w.area->setCurrentLineMode(2, 5, 6, 7, 1, 2, 3, 4);
    const std::string body = w.saveBody();
    TextAreaWorld plain;
    plain.area->appendText("A");
    // One more paragraph record (14 int32) and one more entry (the line feed).
    EXPECT_GT(body.size(), plain.saveBody().size() + 4 * 14);
    TextAreaWorld copy;
    ASSERT_TRUE(copy.loadBody(*copy.area, body));
    const auto& last = copy.area->layouter().logicalLines().back();
    ASSERT_TRUE(last->lineMode);
    EXPECT_EQ(last->lineMode->firstLineIndent, 5);
    EXPECT_EQ(copy.area->currentLineAlignment(), 2);
    // Saving the loaded copy reproduces the body byte for byte.
    EXPECT_EQ(copy.saveBody(), body);
}

TEST(TextAreaGeometryTest, AnchorsAndAutomaticSize) {
    struct Case {
        const char* name;
        std::int32_t ax, ay, w, h;
        bool vertical;
        Rect rect; // -1 width or height: only checked to be positive
    };
    // With the centre anchor, x is -400 / 2 = -200. The end anchor puts y at -200, so the 200 px
    // tall rectangle ends at 0.
    const std::vector<Case> cases = {
        {"plain", 10, 20, 400, 200, false, {10, 20, 400, 200}},
        {"centre", TextArea::kAnchorCentre, TextArea::kAnchorEnd, 400, 200, false,
         {-200, -200, 400, 200}},
        {"start", TextArea::kAnchorStart, 5, 300, 100, false, {0, 5, 300, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextAreaWorld w;
        w.area->setGeometry(c.ax, c.ay, c.w, c.h);
        w.area->setVertical(c.vertical);
        w.area->appendText("abc");
        w.area->update();
        EXPECT_EQ(w.area->textRect(), c.rect);
        ASSERT_TRUE(w.area->textImage());
        // The text image is exactly as wide as the text rectangle.
        EXPECT_EQ(w.area->textImage()->width, c.rect.width);
    }
    // Automatic width: a short line narrows the area to the line; the height is the text's.
    TextAreaWorld w;
    // -1 for width and height asks for automatic size. The check only bounds the width at 450 for
    // three characters.
    w.area->setGeometry(0, 0, -1, -1);
    w.area->appendText("abc");
    w.area->update();
    EXPECT_GT(w.area->textRect().width, 0);
    EXPECT_LE(w.area->textRect().width, 450);
    EXPECT_GT(w.area->textRect().height, 0);
    // Scenario values far outside the screen are held to a range whose sums fit 32 bits.
    TextAreaWorld far;
    // Each coordinate and size is clamped to plus or minus 2^24 = 16777216, and a negative height
    // becomes 0.
    far.area->setGeometry(INT32_MAX, INT32_MIN + 5, INT32_MAX, -7);
    EXPECT_EQ(far.area->anchorX(), 1 << 24);
    EXPECT_EQ(far.area->anchorY(), -(1 << 24));
    EXPECT_EQ(far.area->areaWidth(), 1 << 24);
    EXPECT_EQ(far.area->areaHeight(), 0);
    // These calls pass extreme values and check nothing: they only have to run without failing.
    far.area->appendInlineImage(INT32_MIN, 3);
    far.area->setLineMode(0, INT32_MAX, INT32_MIN, 0, 0, 0, INT32_MAX, 0);
    far.area->appendText("ab");
    far.area->update();
    far.area->textEndPosition(false, 0, 0, 2, 0, INT32_MAX, INT32_MAX, 10, 10);
    // An enormous area shows nothing instead of failing.
    TextAreaWorld huge;
    huge.area->setGeometry(0, 0, 100000, 100000);
    huge.area->appendText("a");
    huge.area->update();
    // A 100000 by 100000 area gets no text image.
    EXPECT_FALSE(huge.area->textImage());
}

TEST(TextAreaGeometryTest, TextEndPosition) {
    TextAreaWorld w;
    w.area->setGeometry(10, 20, 200, 100);
    w.area->appendText("ab");
    w.area->update();
    const auto& items = w.area->items();
    const std::int32_t end = items[1]->x + items[1]->advance;
    // After the last character of the last line.
    auto [x, y] = w.area->textEndPosition(false, 0, 0, 2, 0, 0, 0, 10, 10);
    EXPECT_EQ(x, 10 + end);
    EXPECT_EQ(y, 20 + w.area->layouter().displayLineTop(0));
    // A mark wider than the room left goes to the start of the next line.
    auto [x2, y2] = w.area->textEndPosition(false, 0, 0, 2, 0, 0, 0, 200 - end + 1, 10);
    EXPECT_EQ(x2, 10);
    EXPECT_EQ(y2, 20 + w.area->layouter().displayLineTop(1));
    EXPECT_GT(y2, y);
    // Fixed position, line end and offsets.
    EXPECT_EQ(w.area->textEndPosition(true, 3, 4, 2, 0, 0, 0, 10, 10),
              (std::pair<std::int32_t, std::int32_t>{13, 24}));
    // x is the anchor 10 plus 200 minus the 10 px mark width, then 2 more; y is the anchor 20 plus
    // 1.
    EXPECT_EQ(w.area->textEndPosition(false, 0, 0, 0, 2, 1, 2, 10, 10),
              (std::pair<std::int32_t, std::int32_t>{10 + 190 + 2, 20 + 1}));
}

} // namespace
