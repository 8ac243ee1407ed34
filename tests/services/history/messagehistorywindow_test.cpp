// The message history window with the built-in style sheet, driven by real SDL mouse, wheel and
// key events: where it opens, how it closes, which pages have buttons, voice replay and copying.

#include "enginecore/pausestate.h"
#include "fixtures/qel5writer.h"
#include "image/draw.h"
#include "media/audio/audiomanager.h"
#include "media/fakeplayer.h"
#include "platform/text/acpoverride.h"
#include "platform/window/clipboard.h"
#include "scenario/qelreader.h"
#include "screen/canvas.h"
#include "services/history/messagehistorywindow.h"
#include "services/history/usercmdmsghistrux.h"
#include "support/fakeclock.h"
#include "support/scratchdir.h"
#include "text/history/messagehistorybuffer.h"
#include "ui/builtinsheet.h"
#include "ui/sdlscreen.h"
#include "ui/uitest.h"
#include "ui/widgets/keycommands.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace uitest;
using B = nov::MessageHistoryBuffer;
using nov::MessageHistoryWindowRux;
using nov::UserCmdMsgHistRux;
using quaven::test::FakeClock;

class FakeClipboard : public kelp::core::Clipboard {
public:
    // Keeps the last text set and always reports success; text() stays empty until then.
    bool setText(const std::string& utf8) override {
        content = utf8;
        return true;
    }
    std::optional<std::string> text() override { return content; }
    std::optional<std::string> content;
};

void beginMark(B& b, std::uint16_t kind) {
    ASSERT_TRUE(b.beginRecord(kind));
}

// A page of text per line.
void writePages(B& b, int count) {
    // Each page is a text record followed by its own page break, so count pages result.
    for (int i = 0; i < count; ++i) {
        b.writeStringRecord(B::kText, "line " + std::to_string(i));
        beginMark(b, B::kPageBreak);
    }
}

// Where the component's top-left corner is on the screen.
kelp::imagecompo::Point onScreen(const kelp::imagecompo::Component* c) {
    // Adds the positions of the component and of every ancestor. With the root at 0, 0 this is the
    // component's position on the screen.
    kelp::imagecompo::Point p{0, 0};
    for (; c != nullptr; c = c->parent()) {
        p.x += c->x();
        p.y += c->y();
    }
    return p;
}

class HistoryWindowTest : public UiTest {
protected:
    // Each test gets the default key bindings, the built-in sheet and an audio manager. That
    // manager reads a scenario listing 16 audio resources and plays through a fake player.
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(sdl.ok);
        kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
        sheet = std::make_unique<BuiltInSheet>();
        ASSERT_TRUE(sheet->loaded);
        // Audio resources 0..15, named after their index.
        quaven::fixtures::ResourceTableBuilder table;
        for (int i = 0; i < 16; ++i) {
            table.entry("voice" + std::to_string(i), "audio", "file-wav");
        }
        quaven::fixtures::Qel5Writer writer;
        reader = std::make_shared<nov::QelReader>();
        // The scenario is written to the scratch directory and read back from there.
        ASSERT_TRUE(reader->read(dir.write("a.qel5", writer.res2(table).ends().build())));
        player = std::make_shared<quaven::test::FakePlayer>();
        audio = std::make_shared<nov::AudioManager>(reader);
        audio->setPlayer(player);
    }
    // The command is released first, then the window tree is emptied and events pumped, and only
    // then is audio released, before the base teardown.
    void TearDown() override {
        command.reset();
        sdl.root->removeAllChildren();
        sdl.pump();
        audio.reset();
        UiTest::TearDown();
    }

    // Builds a new command over whatever history the test has just set, starts it and pumps once
    // so the window is laid out. It returns null if no window opened.
    MessageHistoryWindowRux* open(UserCmdMsgHistRux::Options options = {}) {
        command = std::make_shared<UserCmdMsgHistRux>(history, sdl.root.get(), pause, audio,
                                                      clipboard, options);
        EXPECT_TRUE(command->start());
        sdl.pump();
        return command->window();
    }
    // Advances in 4 ms steps, running due timers and pumping SDL at each; 10 ms runs three steps,
    // or 12 ms.
    void runTimers(std::uint64_t ms) {
        for (std::uint64_t t = 0; t < ms; t += 4) {
            clock.advanceMs(4);
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
            sdl.pump();
        }
    }
    bool isOpen() const { return command->window() != nullptr; }
    // The centre of the component's bounds, offset by its screen position, in the coordinates SDL
    // events use.
    kelp::imagecompo::Point centreOf(const kelp::imagecompo::Component* c) {
        const kelp::imagecompo::Point p = onScreen(c);
        return {p.x + c->bounds().x + c->bounds().width / 2,
                p.y + c->bounds().y + c->bounds().height / 2};
    }

    FakeClock clock;
    // The size the window is given.
    SdlScreen sdl{800, 600}; // the window's own size
    std::unique_ptr<BuiltInSheet> sheet;
    quaven::test::ScratchDir dir;
    std::shared_ptr<nov::QelReader> reader;
    std::shared_ptr<quaven::test::FakePlayer> player;
    std::shared_ptr<nov::AudioManager> audio;
    std::shared_ptr<B> history = std::make_shared<B>();
    std::shared_ptr<nov::PauseState> pause = std::make_shared<nov::PauseState>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<UserCmdMsgHistRux> command;
};

TEST_F(HistoryWindowTest, OpensAtTheEndOfTheHistory) {
    // An empty history leaves only the book paddings to scroll (10 + 200 with this sheet); a long
    // one opens scrolled to its end: the newest page 200 px above the box bottom, the thumb at
    // the end of the track, buttons only for the pages in view.
    struct Case {
        int pages;
    };
    for (const Case c : {Case{0}, Case{60}}) {
        SCOPED_TRACE(c.pages);
        history = std::make_shared<B>();
        writePages(*history, c.pages);
        MessageHistoryWindowRux* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        // The open window holds the pause once; closing it releases the pause.
        EXPECT_EQ(pause->count(), 1);
        nov::MessageHistoryBox* box = w->box();
        kelp::rux::ScrollTrack* track = w->scrollbar()->getTrack();
        if (c.pages == 0) {
            // 210 is the whole scroll range of the empty book.
            EXPECT_EQ(track->getMaximum(), 210);
            EXPECT_TRUE(box->pageButtons().empty());
            EXPECT_EQ(box->scrollY(), 0);
        } else {
            const auto& book = *box->book();
            ASSERT_EQ(book.pages.size(), 60u);
            EXPECT_EQ(track->getMaximum(), book.totalHeight);
            EXPECT_GT(box->scrollY(), 0);
            EXPECT_EQ(box->scrollY(), box->maxScroll());
            // The thumb sits at the end, with its value the maximum minus the extent.
            EXPECT_EQ(track->getValue(), track->getMaximum() - track->getExtent());
            const auto& last = *book.pages.back();
            EXPECT_EQ(last.y + 8 + last.height + 8 + 200 - box->scrollY(), box->bounds().height);
            // A page button stands at its page's y less the scroll.
            EXPECT_EQ(box->pageButtons().back()->y(), last.y - box->scrollY());
            ASSERT_FALSE(box->pageButtons().empty());
            EXPECT_LT(box->pageButtons().size(), 60u);
            EXPECT_EQ(box->pageButtons().back()->pageIndex(), 59);
            // Scrolling to the top gives the first pages buttons and releases the last ones.
            box->setScrollY(0);
            EXPECT_EQ(box->pageButtons().front()->pageIndex(), 0);
            int children = 0;
            for (const auto& child : box->children()) {
                children += dynamic_cast<nov::MessageHistoryPageButton*>(child.get()) != nullptr;
            }
            EXPECT_EQ(std::size_t(children), box->pageButtons().size());
        }
        command->window()->close();
        sdl.pump();
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(pause->count(), 0);
        EXPECT_FALSE(command->isRunning());
    }
}

// Times come from runTimers in 4 ms steps. In the first run the second notch comes at 200 ms and
// restarts the wait, so the window is still open 200 ms later. It closes after a further 120 ms,
// 320 ms past that notch.
TEST_F(HistoryWindowTest, TheWheelPastTheEndHidesAndThenCloses) {
    // Each step: wheel notches (negative: towards the user) or a wait, then whether the window
    // shows and whether it is still open.
    struct Step {
        int notches;
        int waitMs;
        bool visible;
        bool open;
    };
    const std::vector<std::vector<Step>> runs = {
        // A notch down hides; another within 300 ms keeps it hidden and restarts the wait.
        {{-1, 0, false, true},
         {0, 200, false, true},
         {-1, 0, false, true},
         {0, 200, false, true},
         {0, 120, false, false}},
        // A notch up within 300 ms brings it back, and it stays.
        {{-1, 0, false, true}, {0, 100, false, true}, {1, 0, true, true}, {0, 400, true, true}},
    };
    for (const auto& run : runs) {
        history = std::make_shared<B>();
        writePages(*history, 3);
        MessageHistoryWindowRux* w = open();
        ASSERT_NE(w, nullptr);
        // Wheel events go to the box's centre, the point where the box receives them.
        const kelp::imagecompo::Point at = centreOf(w->box());
        for (const Step& s : run) {
            if (s.notches != 0) {
                sdl.wheel(at.x, at.y, s.notches);
            }
            runTimers(std::uint64_t(s.waitMs));
            // Visibility is checked only while the window exists.
            ASSERT_EQ(isOpen(), s.open);
            if (s.open) {
                EXPECT_EQ(command->window()->isVisible(), s.visible);
            }
        }
        if (isOpen()) {
            command->window()->close();
            sdl.pump();
        }
        EXPECT_EQ(pause->count(), 0);
    }
}

TEST_F(HistoryWindowTest, WheelStepsScrollByWholeNotches) {
    history = std::make_shared<B>();
    writePages(*history, 60);
    MessageHistoryWindowRux* w = open();
    ASSERT_NE(w, nullptr);
    nov::MessageHistoryBox* box = w->box();
    const std::int32_t end = box->scrollY();
    // One notch is six lines of the box font.
    const std::int32_t notch = box->fontHeight() * 6;
    // Half a notch scrolls nothing; a notch up moves six lines back.
    struct Case {
        std::int32_t delta;
        std::int32_t moved;
    };
    // Each case is compared with the end position, not with the previous case. A delta of 120
    // moves back one notch, and 60 or -60 moves nothing and leaves no close pending.
    for (const Case c : {Case{60, 0}, Case{-60, 0}, Case{120, -notch}}) {
        auto args =
            kelp::imagecompo::RoutedMouseEventArgs::create(kelp::imagecompo::RoutedMouseEvent{
                w->box(), kelp::imagecompo::kRoutedWheel, 0, 0, 0, 0, 0, c.delta, 0});
        w->onMouseWheel(*args);
        // 400 ms is longer than the 300 ms wheel close wait, so a pending close would have run.
        runTimers(400);
        EXPECT_EQ(box->scrollY(), end + c.moved) << c.delta;
        EXPECT_FALSE(w->isWheelClosePending());
    }
}

TEST_F(HistoryWindowTest, EscapeRightClickAndTheCloseButtonClose) {
    // Keys other than Escape do nothing while the window is open.
    enum How { kEscape, kRightClickOutside, kCloseButton, kOtherKeys };
    for (How how : {kEscape, kRightClickOutside, kCloseButton, kOtherKeys}) {
        SCOPED_TRACE(int(how));
        history = std::make_shared<B>();
        writePages(*history, 2);
        MessageHistoryWindowRux* w = open();
        ASSERT_NE(w, nullptr);
        switch (how) {
        case kEscape:
            sdl.tap(SDLK_ESCAPE);
            break;
        case kRightClickOutside:
            // (2, 2) is near the screen corner, where the right click is tried as one outside the
            // box.
            sdl.move(2, 2);
            sdl.button(2, 2, true, SDL_BUTTON_RIGHT);
            sdl.button(2, 2, false, SDL_BUTTON_RIGHT);
            break;
        case kCloseButton: {
            const kelp::imagecompo::Point p = centreOf(w->closeButton());
            sdl.click(p.x, p.y);
            break;
        }
        case kOtherKeys:
            sdl.tap(SDLK_a);
            sdl.tap(SDLK_RETURN);
            sdl.tap(SDLK_SPACE);
            break;
        }
        // Five 4 ms steps let the close finish before the checks.
        runTimers(20);
        EXPECT_EQ(isOpen(), how == kOtherKeys);
        EXPECT_EQ(pause->count(), how == kOtherKeys ? 1 : 0);
        EXPECT_EQ(command->isRunning(), how == kOtherKeys);
        if (isOpen()) {
            command->window()->close();
            sdl.pump();
        }
    }
}

TEST_F(HistoryWindowTest, PageClicksReplayVoicesAndCopyText) {
    kelp::ScopedAcpForTesting acp(932);
    // Page 0: voices (10, -1) and (11, 4); page 1: ruby text without voices.
    auto write = [](B& b) {
        beginMark(b, B::kMessageBegin);
        b.writeIntPairRecord(10, static_cast<std::uint32_t>(-1));
        b.writeIntPairRecord(11, 4);
        b.writeStringRecord(B::kText, "ab");
        beginMark(b, B::kPageBreak);
        // The message ends after page 0's break, so page 1 belongs to no message.
        beginMark(b, B::kMessageEnd);
        beginMark(b, B::kRubyBegin);
        b.writeStringRecord(B::kRubyBase, "\x8a\xbf");         // 漢
        b.writeStringRecord(B::kRubyText, "\x82\xa9\x82\xf1"); // かん
        beginMark(b, B::kRubyEnd);
        b.writeStringRecord(B::kText, "\x8e\x9a"); // 字
        beginMark(b, B::kPageBreak);
    };
    struct Case {
        bool copyEnabled;
        int page;
        std::vector<std::pair<std::int32_t, std::int32_t>> sounds; // id -> {class, resource}
        std::vector<std::int32_t> resources;
        const char* clipboard; // nullptr: untouched
        const char* buttonClass;
    };
    // A page with no voices shows the inactive class unless copying is on. When copying is on, a
    // click puts the page's text on the clipboard in UTF-8, base characters only and no ruby.
    const Case cases[] = {
        {false, 0, {{1, 2}, {2, 4}}, {10, 11}, nullptr, "nov-msghist-page-button-active"},
        {false, 1, {}, {}, nullptr, "nov-msghist-page-button-inactive"},
        {true, 0, {{1, 2}, {2, 4}}, {10, 11}, "ab", "nov-msghist-page-button-active"},
        {true, 1, {}, {}, "\xe6\xbc\xa2\xe5\xad\x97", "nov-msghist-page-button-active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        history = std::make_shared<B>();
        write(*history);
        clipboard->content.reset();
        // Removes the previous case's sounds, since every case numbers its sounds from 1 again.
        while (audio->soundCount() > 0) {
            audio->removeSound(audio->soundIds(INT32_MIN, INT32_MAX).front());
        }
        UserCmdMsgHistRux::Options o;
        o.copyEnabled = c.copyEnabled;
        // Voices whose class is -1 play in class 2; the voice with class 4 keeps it.
        o.audioClass = 2;
        o.firstSoundId = 1;
        MessageHistoryWindowRux* w = open(o);
        ASSERT_NE(w, nullptr);
        const auto& buttons = w->box()->pageButtons();
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[std::size_t(c.page)]->className(), c.buttonClass);
        const kelp::imagecompo::Point p = centreOf(buttons[std::size_t(c.page)].get());
        sdl.click(p.x, p.y);
        sdl.pump();
        ASSERT_EQ(audio->soundCount(), c.sounds.size());
        for (std::size_t i = 0; i < c.sounds.size(); ++i) {
            auto sound = audio->findSound(std::int32_t(i) + 1);
            ASSERT_NE(sound, nullptr);
            EXPECT_EQ(sound->classIndex(), c.sounds[i].second == 4 ? 4 : 2);
            EXPECT_EQ(sound->resourceIndex(), c.resources[i]);
            EXPECT_TRUE(sound->isPlaying());
        }
        if (c.clipboard == nullptr) {
            EXPECT_FALSE(clipboard->content.has_value());
        } else {
            EXPECT_EQ(clipboard->content.value_or("<none>"), c.clipboard);
        }
        command->window()->close();
        sdl.pump();
    }
}

TEST_F(HistoryWindowTest, OneBarPerMessageReplaysAllItsPages) {
    // Message number 3 over four pages: one bar from the first page's top to the fourth page's
    // bottom; a click plays the voices of all four pages.
    history = std::make_shared<B>();
    // Three one-page messages fill pages 0 to 2. Message 3 then spans pages 3 to 6, one voice per
    // page, with resources 0 to 3.
    for (int m = 0; m < 3; ++m) {
        beginMark(*history, B::kMessageBegin);
        history->writeStringRecord(B::kText, "m");
        beginMark(*history, B::kPageBreak);
        beginMark(*history, B::kMessageEnd);
    }
    beginMark(*history, B::kMessageBegin);
    for (int i = 0; i < 4; ++i) {
        history->writeIntPairRecord(std::uint32_t(i), static_cast<std::uint32_t>(-1));
        history->writeStringRecord(B::kText, "p" + std::to_string(i));
        beginMark(*history, B::kPageBreak);
    }
    beginMark(*history, B::kMessageEnd);
    MessageHistoryWindowRux* w = open();
    ASSERT_NE(w, nullptr);
    const auto& book = *w->box()->book();
    ASSERT_EQ(book.pages.size(), 7u);
    const auto& buttons = w->box()->pageButtons();
    ASSERT_EQ(buttons.size(), 7u);
    for (std::size_t i = 3; i < 7; ++i) {
        ASSERT_EQ(book.pages[i]->messageNumber, book.pages[3]->messageNumber);
        EXPECT_EQ(buttons[i]->msgSyncButton().get(), buttons[3]->msgSyncButton().get());
    }
    nov::MessageHistoryMsgSyncButton* bar = buttons[3]->msgSyncButton().get();
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(buttons[2]->msgSyncButton().get(), bar);
    // The bar's page range is 3 up to, but not including, 7.
    EXPECT_EQ(bar->firstPage, 3);
    EXPECT_EQ(bar->endPage, 7);
    // At this sheet the bar stands at x 10 and is 8 wide, and it runs from page 3's button top to
    // page 6's button bottom.
    EXPECT_EQ(bar->x(), 10);
    EXPECT_EQ(bar->bounds().width, 8);
    EXPECT_EQ(bar->y(), buttons[3]->y());
    EXPECT_EQ(bar->y() + bar->bounds().height, buttons[6]->y() + buttons[6]->bounds().height);
    const kelp::imagecompo::Point p = centreOf(bar);
    sdl.click(p.x, p.y);
    sdl.pump();
    ASSERT_EQ(audio->soundCount(), 4u);
    // Sound ids start at 1, the default first id, and follow the page order, so id n plays
    // resource n - 1.
    for (std::int32_t id = 1; id <= 4; ++id) {
        ASSERT_NE(audio->findSound(id), nullptr);
        EXPECT_EQ(audio->findSound(id)->resourceIndex(), id - 1);
        EXPECT_TRUE(audio->findSound(id)->isPlaying());
    }
}

// With origin (2, 2) placed at (10, 6), the 4 x 4 mark covers x 8 to 11 and y 4 to 7. The cells
// checked are two opposite corners inside it and two points just outside.
TEST(HistoryPageButtonTest, TheVoiceMarkPutsItsOriginAtTheMarkPoint) {
    // A 4 x 4 red mark whose origin is its pixel (2, 2), at (10, 6) of a page with a voice.
    std::shared_ptr<kelp::image::ImageBitmap> beginMark = kelp::image::newImageBARGB(4, 4, true);
    kelp::image::fillRect(beginMark.get(), 0, 0, 4, 4, 0xFFFF0000u);
    beginMark->originX = 2;
    beginMark->originY = 2;
    nov::MessageHistoryPage page;
    page.voices.push_back({5, -1});
    nov::MessageHistoryPageButton::Look look;
    look.voiceMarkX = 10;
    look.voiceMarkY = 6;
    look.voiceMark = beginMark;
    auto box = kelp::imagecompo::makeComponent<kelp::imagecompo::InputableComponent>();
    auto button = kelp::imagecompo::makeComponent<nov::MessageHistoryPageButton>(
        box.get(), "nov-msghist-page", 0, &page, look);
    button->setBounds(Rect{0, 0, 40, 30});
    std::shared_ptr<kelp::image::Image> target = kelp::image::newImageBRGB(40, 30, 4, true);
    kelp::screen2d::Canvas canvas(target, nullptr);
    button->paintSelf(canvas);
    // Reads byte 2 as red, byte 1 as green and byte 0 as blue.
    auto red = [&](int x, int y) {
        const std::uint8_t* p = target->pixelAddress(x, y);
        return p[2] == 0xFF && p[1] == 0 && p[0] == 0;
    };
    const struct {
        int x, y;
        bool red;
    } cells[] = {{8, 4, true}, {11, 7, true}, {7, 4, false}, {12, 8, false}};
    for (const auto& c : cells) {
        EXPECT_EQ(red(c.x, c.y), c.red) << c.x << ", " << c.y;
    }
}

// Twenty-five voices give twenty sounds, numbered from 100 to 119 as the two lookups show.
TEST(HistoryVoicePlayerTest, AtMostTwentyVoicesPlay) {
    nov::AudioManager audio(nullptr);
    nov::MessageHistoryVoicePlayer player(&audio, 0, 100, 10000);
    player.play(std::vector<nov::MessageHistoryPage::Voice>(25));
    EXPECT_EQ(audio.soundCount(), 20u);
    EXPECT_NE(audio.findSound(119), nullptr);
    EXPECT_EQ(audio.findSound(120), nullptr);
}

// Keys that are present override the defaults: CopyEnabled 1 turns copying on, and AudioObjectId 7
// becomes the first sound id. The volume and audio class stay at 10000 and 0, and a null reader
// gives copying off with first id 1.
TEST(UserCmdMsgHistOptionsTest, ReadFromTheScenarioWithDefaults) {
    using quaven::fixtures::OptionNode;
    quaven::test::ScratchDir dir;
    quaven::fixtures::Qel5Writer writer;
    writer.optn(OptionNode::map(
        {{"UserCmdMsgHist", OptionNode::map({{"CopyEnabled", OptionNode::integer(1)},
                                             {"AudioObjectId", OptionNode::integer(7)}})}}));
    nov::QelReader reader;
    ASSERT_TRUE(reader.read(dir.write("a.qel5", writer.ends().build())));
    const auto o = UserCmdMsgHistRux::Options::fromScenario(&reader);
    EXPECT_TRUE(o.copyEnabled);
    EXPECT_EQ(o.firstSoundId, 7);
    EXPECT_EQ(o.volume, 10000);
    EXPECT_EQ(o.audioClass, 0);
    const auto none = UserCmdMsgHistRux::Options::fromScenario(nullptr);
    EXPECT_FALSE(none.copyEnabled);
    EXPECT_EQ(none.firstSoundId, 1);
}

} // namespace
