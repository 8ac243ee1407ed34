// The message history window in the demo: the "MessageHistory" user command (bound to H) opens
// the window over the paused game with the messages shown so far and their ruby; a click on a
// page copies the page's text to the clipboard as UTF-8, and Escape closes the window and lets
// the game go on.

#include "engine/startup/startupharness.h"
#include "enginecore/keycmdsender.h"
#include "enginecore/pausestate.h"
#include "services/history/messagehistorywindow.h"
#include "services/history/usercmdmsghistrux.h"
#include "ui/widgets/keycommands.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

kelp::imagecompo::Point originOnScreen(const kelp::imagecompo::Component* c) {
    kelp::imagecompo::Point p{0, 0};
    for (; c != nullptr; c = c->parent()) {
        p.x += c->x();
        p.y += c->y();
    }
    return p;
}

TEST_F(StartupTest, TheHistoryCommandShowsTheFirstMessagesWithRubyAndAClickCopiesAPage) {
    // The key maps are the process's: those of an earlier player in this process must not stand
    // in for the demo's.
    kelp::rux::resetKeyCommandsForTesting();
    std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    SDL_SetClipboardText("");

    enum class Step { FirstWait, Opened, Clicked, Closed, Rest };
    Step step = Step::FirstWait;
    int turns = 0;
    bool opened = false, pausedWhileOpen = false, shownOnScreen = false;
    int rubyGlyphs = 0, rubyInk = 0, textInk = 0;
    std::string clipboard;
    bool closedByEscape = false, resumed = false, boundToH = false;
    DemoPlayer player;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        auto& holder = app.holder();
        const auto& command = holder.messageHistoryCmd;
        if (!command) {
            ADD_FAILURE() << "no history command";
            return false;
        }
        ++turns;
        switch (step) {
        case Step::FirstWait:
            // The greeting (with its ruby) waits for the first click; H, bound to the command
            // by the demo, opens the window.
            if (holder.text.clickCmdExecutor && holder.text.clickCmdExecutor->state() == 1 &&
                turns > 20) {
                const auto& current = kelp::rux::currentKeyCommandMap();
                boundToH = current.getBindings("Scenario.MessageHistory") != nullptr &&
                           holder.keyCmdSender->hasScenarioCommand('H', true, nullptr, 0);
                pushKey(app, SDLK_h, SDL_SCANCODE_H);
                step = Step::Opened;
                turns = 0;
            }
            return turns < 20000;
        case Step::Opened: {
            nov::MessageHistoryWindowRux* w = command->window();
            if (w == nullptr || turns < 10) {
                return turns < 2000;
            }
            opened = command->isRunning();
            pausedWhileOpen = holder.pauseState && holder.pauseState->isPaused();
            const Pixels back = PlayerScreen::backBuffer(app);
            nov::MessageHistoryBox* box = w->box();
            // Ink of the glyphs in the back buffer: white pixels inside each glyph's cell.
            for (const auto& button : box->pageButtons()) {
                const kelp::imagecompo::Point at = originOnScreen(button.get());
                for (const auto& g : button->page()->glyphs) {
                    const int x0 = at.x + 34 + g.x;
                    const int y0 = at.y + 8 + g.y;
                    const int size = g.kind == nov::MessageHistoryPage::kRubyGlyph ? 10 : 20;
                    int ink = 0;
                    for (int y = std::max(y0, 0); y < std::min(y0 + size, back.height); ++y) {
                        for (int x = std::max(x0, 0); x < std::min(x0 + size, back.width); ++x) {
                            const std::uint8_t* p = back.at(x, y);
                            ink += p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
                        }
                    }
                    if (g.kind == nov::MessageHistoryPage::kRubyGlyph) {
                        ++rubyGlyphs;
                        rubyInk += ink;
                    } else {
                        textInk += ink;
                    }
                }
            }
            shownOnScreen = w->isVisible() && !box->pageButtons().empty();
            // Click the newest page (it holds the greeting).
            if (!box->pageButtons().empty()) {
                const auto& last = box->pageButtons().back();
                const kelp::imagecompo::Point at = originOnScreen(last.get());
                pushClick(app, std::clamp(at.x + last->bounds().width / 2, 0, 639),
                          std::clamp(at.y + last->bounds().height / 2, 0, 479));
            }
            step = Step::Clicked;
            turns = 0;
            return true;
        }
        case Step::Clicked:
            if (turns < 10) {
                return true;
            }
            if (char* text = SDL_GetClipboardText()) {
                clipboard = text;
                SDL_free(text);
            }
            pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            step = Step::Closed;
            turns = 0;
            return true;
        case Step::Closed:
            if (turns < 10) {
                return true;
            }
            closedByEscape = command->window() == nullptr && !command->isRunning();
            resumed = holder.pauseState && !holder.pauseState->isPaused();
            step = Step::Rest;
            return true;
        case Step::Rest:
            return player.turn(app);
        }
        return false;
    }));
    EXPECT_TRUE(boundToH) << "the demo binds H to the MessageHistory command";
    EXPECT_TRUE(opened);
    EXPECT_TRUE(pausedWhileOpen);
    EXPECT_TRUE(shownOnScreen);
    EXPECT_GT(rubyGlyphs, 0) << "the greeting's ruby is in the history";
    EXPECT_GT(rubyInk, 20) << "the ruby is drawn over its base";
    EXPECT_GT(textInk, 200) << "the messages are drawn in the window";
    EXPECT_NE(clipboard.find("物語を再生する"), std::string::npos) << clipboard;
    EXPECT_EQ(clipboard.find("ものがたり"), std::string::npos) << "no ruby in the copied text";
    EXPECT_TRUE(closedByEscape);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(exitCode, 0);
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace
