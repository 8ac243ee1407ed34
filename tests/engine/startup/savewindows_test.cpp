// End to end: the product's save and load windows and the quick commands in the player, driven
// by real SDL keys, clicks and text input: a game saved into a slot with a typed comment comes
// back from the load window; a quick save comes back through the quick load key.

#include "engine/startup/startupharness.h"
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "product/notificationwindow.h"
#include "product/saveconfirmwindow.h"
#include "product/saveloadcmds.h"
#include "product/saveslotbutton.h"
#include "product/savewindow.h"
#include "services/contextcmdexecutor.h"
#include "services/contextmanager.h"
#include "services/contextsummary.h"
#include "services/instance/appexternalcommandreceiver.h"
#include "services/windows/messagebox.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/textlabel.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// The scenario: saving and loading allowed; a red square, chapter "Chapter 1" and the message
// "first" up to a save point and a click wait; then the square turns green, the chapter and the
// message change, and a second save point and click wait follow.
ScenarioSpec twoScenes() {
    ScenarioSpec spec;
    auto real = [](double v) { return Expr().pushF64(v).halt(); };
    auto square = [&](std::int32_t rgb) {
        return std::vector<decltype(arg(0, num(0)))>{
            arg(0, num(5)),        arg(2, num(rgb)),       arg(16 + 1, real(100)),
            arg(16 + 2, real(80)), arg(16 + 24, real(40)), arg(16 + 25, real(40))};
    };
    spec.code = Script()
                    .command(65, {arg(0, boolean(true))})
                    .command(67, {arg(0, boolean(true))})
                    .command(400, square(0xFF0000))
                    .command(68, {arg(0, str("Chapter 1"))})
                    .text("first")
                    .command(71)
                    .command(96)
                    .command(400, square(0x00FF00))
                    .command(68, {arg(0, str("Chapter 2"))})
                    .text("second")
                    .command(71)
                    .command(96)
                    .end()
                    .build();
    spec.initialKeyMap = OptionNode::tuple()
                             .add(OptionNode::string("F5:Scenario.QuickSave"))
                             .add(OptionNode::string("F9:Scenario.QuickLoad"))
                             .add(OptionNode::string("F6:Scenario.Save"))
                             .add(OptionNode::string("F7:Scenario.Load"));
    return spec;
}

void pushPointerMove(nov::AppBase& app, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(playerWindow(app));
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

kelp::imagecompo::Point middleOf(kelp::imagecompo::Component* c) {
    kelp::imagecompo::Point p{c->bounds().width / 2, c->bounds().height / 2};
    for (auto* at = c; at->parent() != nullptr; at = at->parent()) {
        p = at->localToParent(p);
    }
    return p;
}

void pushClickOnMiddle(nov::AppBase& app, kelp::imagecompo::Component* c) {
    const auto p = middleOf(c);
    pushPointerMove(app, p.x, p.y);
    pushClick(app, p.x, p.y);
}

// The colour of the square's middle in the shown back buffer: 'r', 'g' or '?'.
char squareColour(const Pixels& back) {
    const std::uint8_t* p = back.at(120, 100);
    if (p[2] >= 250 && p[1] <= 5 && p[0] <= 5) {
        return 'r';
    }
    if (p[1] >= 250 && p[2] <= 5 && p[0] <= 5) {
        return 'g';
    }
    return '?';
}

bool atClickWait(nov::AppBase& app, const char* message) {
    const auto& h = app.holder();
    return h.decoder->currentCommandId() == 96 &&
           historyBytes(app).rfind(message) != std::string::npos &&
           h.text.clickCmdExecutor->state() == 1;
}

// A step: at the click wait after the message, press the key.
std::function<bool(nov::AppBase&)> keyAtWait(const char* message, SDL_Keycode sym,
                                            SDL_Scancode scancode) {
    return [=](nov::AppBase& app) {
        if (!atClickWait(app, message)) {
            return false;
        }
        pushKey(app, sym, scancode);
        return true;
    };
}

// At the click wait after the message with its frame on screen: the square's colour.
bool shownSquareAt(nov::AppBase& app, const char* message, char& colour) {
    Pixels back;
    if (!atClickWait(app, message) ||
        PlayerScreen::shownFrame(app, back) != PlayerScreen::Frame::Shown) {
        return false;
    }
    colour = squareColour(back);
    return true;
}

TEST_F(StartupTest, AGameSavedInTheSaveWindowComesBackFromTheLoadWindow) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    const std::string scenario = writeScenario(twoScenes());
    nov::ContextManager* manager = nullptr;
    std::string slotFile;
    char before = '?', changed = '?', after = '?';
    std::int32_t pauseWhileOpen = -1, pauseAfter = -1;
    std::string chapterAfter;
    std::shared_ptr<nov::ContextSummary> saved;
    Steps steps;
    auto& s = steps.steps;
    // At the first click wait: F6 opens the save window over the paused game.
    s.push_back([&](nov::AppBase& app) {
        if (!shownSquareAt(app, "first", before)) {
            return false;
        }
        manager = app.holder().save.manager.get();
        slotFile = manager->slotFileName(2);
        pushKey(app, SDLK_F6, SDL_SCANCODE_F6);
        return true;
    });
    // A click on slot 3 asks for confirmation; a comment is typed into its edit box.
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.save->window();
        if (w == nullptr || !w->isVisible()) {
            return false;
        }
        pauseWhileOpen = app.holder().pauseState->count();
        pushClickOnMiddle(app, w->normalButtons()[2].get());
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.save->window();
        if (w->pendingConfirmation() == nullptr) {
            return false;
        }
        pushText(app, "at the red");
        pushText(app, " square");
        return true;
    });
    // Enter saves; Escape closes the window; a click goes on to the second scene.
    s.push_back([&](nov::AppBase& app) {
        pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        saved = manager->readFileSummaries(slotFile, nullptr);
        pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        if (app.holder().productSave.save->window() != nullptr) {
            return false;
        }
        pushClick(app, 320, 240);
        return true;
    });
    // At the second wait the square is green; F7 opens the load window.
    s.push_back([&](nov::AppBase& app) {
        if (!shownSquareAt(app, "second", changed)) {
            return false;
        }
        pushKey(app, SDLK_F7, SDL_SCANCODE_F7);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.load->window();
        if (w == nullptr || !w->isVisible()) {
            return false;
        }
        pushClickOnMiddle(app, w->normalButtons()[2].get());
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.load->window();
        if (w == nullptr || w->pendingConfirmation() == nullptr) {
            return false;
        }
        pushClickOnMiddle(app, w->pendingConfirmation()->okButton());
        return true;
    });
    // The window has closed and the game is back at the first scene.
    s.push_back([&](nov::AppBase& app) {
        if (app.holder().productSave.load->window() != nullptr ||
            !shownSquareAt(app, "first", after)) {
            return false;
        }
        pauseAfter = app.holder().pauseState->count();
        chapterAfter = app.holder().save.chapter->text();
        return true;
    });
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        return steps(app);
    }));
    EXPECT_EQ(steps.next, steps.steps.size());
    EXPECT_EQ(before, 'r');
    EXPECT_EQ(changed, 'g');
    EXPECT_EQ(after, 'r');
    EXPECT_EQ(pauseWhileOpen, 1);
    EXPECT_EQ(pauseAfter, 0);
    EXPECT_EQ(chapterAfter, "Chapter 1");
    ASSERT_TRUE(saved);
    auto comment = std::dynamic_pointer_cast<nov::ContextSummaryString>(
        nov::findSummaryItem(saved.get(), "comment"));
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->text, "at the red square");
    kelp::rux::resetKeyCommandsForTesting();
}

// F5 saves into the next quick file at once and F9 offers the quick saves to load; so too when
// the scenario's options leave its only quick file no name (it is then called "quick").
TEST_F(StartupTest, QuickSaveAndQuickLoadThroughTheirKeys) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, OptionNode>> options;
        const char* quickFile;
    };
    const std::vector<Case> cases = {
        {"default names", {}, "quick0.sdt"},
        {"no prefix, no extension, one quick file",
         {{"ContextFileNamePrefixQuick", OptionNode::string("")},
          {"ContextFileDotExtension", OptionNode::string("")},
          {"ContextMaxRecentFilesQuick", OptionNode::integer(1)}},
         "quick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelp::rux::resetKeyCommandsForTesting();
        FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
        probeWaitMs = 0;
        ScenarioSpec spec = twoScenes();
        spec.options.insert(spec.options.end(), c.options.begin(), c.options.end());
        const std::string scenario = writeScenario(spec);
        char after = '?';
        std::string notice;
        std::int32_t pauseAfter = -1;
        std::string quickFile;
        bool quickFileWritten = false;
        Steps steps;
        auto& s = steps.steps;
        s.push_back(keyAtWait("first", SDLK_F5, SDL_SCANCODE_F5));
        s.push_back([&](nov::AppBase& app) {
            auto& notices = app.holder().productSave.notices;
            if (!notices || !notices->isVisible()) {
                return false;
            }
            notice = notices->label()->text();
            quickFile = app.holder().save.manager->quickFileName(0);
            quickFileWritten = std::filesystem::is_regular_file(quickFile);
            pushClick(app, 320, 240);
            return true;
        });
        s.push_back(keyAtWait("second", SDLK_F9, SDL_SCANCODE_F9));
        s.push_back([&](nov::AppBase& app) {
            if (app.holder().productSave.quickLoad->confirmWindow() == nullptr) {
                return false;
            }
            pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            return true;
        });
        s.push_back([&](nov::AppBase& app) {
            if (app.holder().productSave.quickLoad->confirmWindow() != nullptr ||
                !shownSquareAt(app, "first", after)) {
                return false;
            }
            pauseAfter = app.holder().pauseState->count();
            return true;
        });
        EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
            clock.advanceMs(2);
            return steps(app);
        }));
        EXPECT_EQ(steps.next, steps.steps.size());
        EXPECT_EQ(quickFile, dir.file("data/Quaven/Test/") + c.quickFile);
        EXPECT_TRUE(quickFileWritten);
        EXPECT_EQ(notice.rfind(kelp::utf8ToAcp("セーブしました。\n"), 0), 0u) << notice;
        EXPECT_NE(notice.find(":Chapter 1"), std::string::npos) << notice;
        EXPECT_EQ(after, 'r');
        EXPECT_EQ(pauseAfter, 0);
        kelp::rux::resetKeyCommandsForTesting();
    }
}

} // namespace

namespace {

// A second start with a save file forwards "QuickLoad" and the file's path to the running
// player (the channel itself is tested with two processes elsewhere): the running player offers
// that file alone in the quick load confirmation and loads it when the user accepts.
TEST_F(StartupTest, ASaveFileForwardedByASecondStartIsOfferedAndLoaded) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    const std::string scenario = writeScenario(twoScenes());
    const std::string sent = dir.file("sent from the desktop.sdt");
    char after = '?';
    bool dateList = true;
    std::string offered;
    std::string missingBox;
    Steps steps;
    auto& s = steps.steps;
    s.push_back(keyAtWait("first", SDLK_F5, SDL_SCANCODE_F5));
    s.push_back([&](nov::AppBase& app) {
        const std::string quick = app.holder().save.manager->quickFileName(0);
        if (!std::filesystem::exists(quick)) {
            return false;
        }
        std::filesystem::copy_file(quick, sent);
        std::filesystem::remove(quick);
        pushClick(app, 320, 240);
        return true;
    });
    // A file that does not exist: there is nothing to load.
    s.push_back([&](nov::AppBase& app) {
        if (!atClickWait(app, "second")) {
            return false;
        }
        app.holder().externalCommandReceiver->executeCommand(
            nov::makeQuickLoadPayload(dir.file("gone.sdt")));
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        auto* box =
            dynamic_cast<nov::MessageBoxRux*>(app.holder().productSave.quickLoad->messageBox());
        if (box == nullptr) {
            return false;
        }
        missingBox = box->window().label()->text();
        pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        app.holder().externalCommandReceiver->executeCommand(nov::makeQuickLoadPayload(sent));
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveConfirmWindow* w = app.holder().productSave.quickLoad->confirmWindow();
        if (w == nullptr) {
            return false;
        }
        dateList = w->dateList() != nullptr;
        offered = w->getSelectedPath();
        pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        if (!shownSquareAt(app, "first", after)) {
            return false;
        }
        return true;
    });
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        return steps(app);
    }));
    EXPECT_EQ(steps.next, steps.steps.size());
    EXPECT_EQ(missingBox, kelp::utf8ToAcp("クイックセーブされていません。"));
    EXPECT_FALSE(dateList);
    EXPECT_EQ(offered, sent);
    EXPECT_EQ(after, 'r');
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace

namespace {

// The demo: a reader saves at the hill (the second click wait, after choosing the second way)
// through S and the save window, quits, starts the demo again and loads the save through L and
// the load window at the greeting: the game goes on at the hill.
TEST_F(StartupTest, TheDemoSavesInTheMiddleAndAFreshStartLoadsIt) {
    kelp::rux::resetKeyCommandsForTesting();
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    const char* hill = "丘の上から町が見えました。";
    const std::string hillAcp = kelp::utf8ToAcp(hill);
    bool saved = false;
    std::string slotFile;
    {
        enum class Step { Play, Opened, Confirm, Saved, Closed } step = Step::Play;
        int turns = 0;
        DemoPlayer player;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
            if (++turns > 40000) {
                ADD_FAILURE() << "stuck";
                return false;
            }
            auto& save = app.holder().productSave.save;
            switch (step) {
            case Step::Play:
                // At the hill's click wait, before the player would click on.
                if (historyBytes(app).find(hillAcp) != std::string::npos &&
                    app.holder().text.clickCmdExecutor->state() == 1) {
                    pushKey(app, SDLK_s, SDL_SCANCODE_S);
                    step = Step::Opened;
                    return true;
                }
                return player.turn(app);
            case Step::Opened:
                if (save->window() == nullptr || turns % 20 != 0) {
                    return true;
                }
                pushClickOnMiddle(app, save->window()->normalButtons()[0].get());
                step = Step::Confirm;
                return true;
            case Step::Confirm:
                if (save->window()->pendingConfirmation() == nullptr || turns % 20 != 0) {
                    return true;
                }
                pushText(app, "at the hill");
                pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                step = Step::Saved;
                return true;
            case Step::Saved:
                if (save->window()->pendingConfirmation() != nullptr || turns % 20 != 0) {
                    return true;
                }
                slotFile = app.holder().save.manager->slotFileName(0);
                saved = std::filesystem::exists(slotFile);
                pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                step = Step::Closed;
                return true;
            case Step::Closed:
                // The window closed and the player still runs: quit here.
                return save->window() != nullptr;
            }
            return false;
        }));
        EXPECT_EQ(exitCode, 0);
    }
    ASSERT_TRUE(saved);

    bool loaded = false;
    bool greetedOnly = false;
    std::int32_t pauseAfter = -1;
    {
        enum class Step { Greeting, Opened, Confirm, Loaded } step = Step::Greeting;
        int turns = 0;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
            if (++turns > 40000) {
                ADD_FAILURE() << "stuck";
                return false;
            }
            auto& load = app.holder().productSave.load;
            const auto& click = app.holder().text.clickCmdExecutor;
            switch (step) {
            case Step::Greeting:
                // The pictures and the movie play by themselves up to the greeting.
                if (click && click->state() == 1 && turns % 20 == 0) {
                    greetedOnly = historyBytes(app).find(hillAcp) == std::string::npos;
                    pushKey(app, SDLK_l, SDL_SCANCODE_L);
                    step = Step::Opened;
                }
                return true;
            case Step::Opened:
                if (load->window() == nullptr || turns % 20 != 0) {
                    return true;
                }
                pushClickOnMiddle(app, load->window()->normalButtons()[0].get());
                step = Step::Confirm;
                return true;
            case Step::Confirm:
                if (load->window() == nullptr || load->window()->pendingConfirmation() == nullptr ||
                    turns % 20 != 0) {
                    return true;
                }
                pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                step = Step::Loaded;
                return true;
            case Step::Loaded:
                if (load->window() != nullptr || !click || click->state() != 1 || turns % 20 != 0) {
                    return true;
                }
                loaded = historyBytes(app).find(hillAcp) != std::string::npos;
                pauseAfter = app.holder().pauseState->count();
                return false;
            }
            return false;
        }));
    }
    EXPECT_TRUE(greetedOnly);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(pauseAfter, 0);
    kelp::rux::resetKeyCommandsForTesting();
}

// One press of Backspace as SDL reports it: key down, `repeats` auto-repeated key downs, key up
// (no text: SDL gives none for it).
void pushBackspace(nov::AppBase& app, int repeats = 0) {
    for (int i = 0; i <= repeats + 1; ++i) {
        SDL_Event e{};
        e.type = i <= repeats ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(playerWindow(app));
        e.key.state = i <= repeats ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = i > 0 && i <= repeats ? 1 : 0;
        e.key.keysym.sym = SDLK_BACKSPACE;
        e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
        SDL_PushEvent(&e);
    }
}

// Steps that save the game into a slot with a comment: F6 at the click wait after the message,
// a click on the slot, the comment's text events in turn (each a step of its own, so that Backspace
// presses between them come in order), Enter, Escape.
void saveWithComment(Steps& steps, const char* message, int slot,
                     std::vector<std::function<void(nov::AppBase&)>> typing) {
    auto& s = steps.steps;
    s.push_back([=](nov::AppBase& app) {
        if (!atClickWait(app, message) || app.holder().productSave.save->window() != nullptr) {
            return false;
        }
        pushKey(app, SDLK_F6, SDL_SCANCODE_F6);
        return true;
    });
    s.push_back([=](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.save->window();
        if (w == nullptr || !w->isVisible()) {
            return false;
        }
        pushClickOnMiddle(app, w->normalButtons()[std::size_t(slot)].get());
        return true;
    });
    for (std::size_t i = 0; i < typing.size(); ++i) {
        s.push_back([=](nov::AppBase& app) {
            quavensys::SaveWindow* w = app.holder().productSave.save->window();
            if (i == 0 && (w == nullptr || w->pendingConfirmation() == nullptr)) {
                return false;
            }
            typing[i](app);
            return true;
        });
    }
    s.push_back([](nov::AppBase& app) {
        pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
        return true;
    });
    s.push_back([](nov::AppBase& app) {
        pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return true;
    });
}

std::string savedComment(nov::AppBase& app, int slot) {
    nov::ContextManager& manager = *app.holder().save.manager;
    auto summary = manager.readFileSummaries(manager.slotFileName(slot), nullptr);
    auto comment = std::dynamic_pointer_cast<nov::ContextSummaryString>(
        nov::findSummaryItem(summary.get(), "comment"));
    return comment ? comment->text : "(none)";
}

// Backspace in the save comment: typed text, then Backspace presses (one of them held, with an
// auto-repeat) erase before the caret; the comment is saved without the erased characters.
TEST_F(StartupTest, BackspaceErasesInTheSaveComment) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    std::string saved;
    Steps steps;
    saveWithComment(steps, "first", 2,
                    {[](nov::AppBase& app) { pushText(app, "at the red squarxyz"); },
                     [](nov::AppBase& app) {
                         pushBackspace(app);
                         pushBackspace(app, 1);
                     },
                     [](nov::AppBase& app) { pushText(app, "e"); }});
    steps.steps.push_back([&](nov::AppBase& app) {
        if (app.holder().productSave.save->window() != nullptr) {
            return false;
        }
        saved = savedComment(app, 2);
        return true;
    });
    EXPECT_TRUE(run({"-s", writeScenario(twoScenes())}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        return steps(app);
    }));
    EXPECT_EQ(steps.next, steps.steps.size());
    EXPECT_EQ(saved, "at the red square");
    kelp::rux::resetKeyCommandsForTesting();
}

// The pixels of a component's bounds in the shown back buffer.
std::vector<std::uint8_t> pixelsOf(const Pixels& back, kelp::imagecompo::Component* c) {
    kelp::imagecompo::Point p{0, 0};
    for (auto* at = c; at->parent() != nullptr; at = at->parent()) {
        p = at->localToParent(p);
    }
    std::vector<std::uint8_t> out;
    for (int y = std::max(p.y, 0); y < std::min(p.y + c->bounds().height, back.height); ++y) {
        for (int x = std::max(p.x, 0); x < std::min(p.x + c->bounds().width, back.width); ++x) {
            out.insert(out.end(), back.at(x, y), back.at(x, y) + 3);
        }
    }
    return out;
}

// How many different colours the pixels hold.
std::size_t colours(const std::vector<std::uint8_t>& bgr) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
        seen.insert(std::uint32_t(bgr[i]) | std::uint32_t(bgr[i + 1]) << 8 |
                    std::uint32_t(bgr[i + 2]) << 16);
    }
    return seen.size();
}

// Under code page 65001 (a scenario of that code page, the system code page UTF-8), a Japanese
// comment typed through SDL text events is one character per UTF-8 character: the 24-character
// limit counts characters and the comment is stored whole. Two slots saved with different
// comments of 24 characters each come back in the load window's confirmation, whose comment
// pixels differ: glyphs, not a row of the same empty box.
TEST_F(StartupTest, AJapaneseCommentUnderCodePage65001IsSavedWholeAndShownInGlyphs) {
    kelp::ScopedAcpForTesting utf8{65001};
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    // "春の海ひねもすのたりのたりかな古池や蛙飛び込む水" and
    // "閑かさや岩にしみ入る蝉の声夏草や兵どもが夢の跡五", eight characters a line.
    const std::vector<std::string> first = {
        "\xE6\x98\xA5\xE3\x81\xAE\xE6\xB5\xB7\xE3\x81\xB2\xE3\x81\xAD\xE3\x82\x82\xE3\x81\x99"
        "\xE3\x81\xAE",
        "\xE3\x81\x9F\xE3\x82\x8A\xE3\x81\xAE\xE3\x81\x9F\xE3\x82\x8A\xE3\x81\x8B\xE3\x81\xAA"
        "\xE5\x8F\xA4",
        "\xE6\xB1\xA0\xE3\x82\x84\xE8\x9B\x99\xE9\xA3\x9B\xE3\x81\xB3\xE8\xBE\xBC\xE3\x82\x80"
        "\xE6\xB0\xB4"};
    const std::vector<std::string> second = {
        "\xE9\x96\x91\xE3\x81\x8B\xE3\x81\x95\xE3\x82\x84\xE5\xB2\xA9\xE3\x81\xAB\xE3\x81\x97"
        "\xE3\x81\xBF",
        "\xE5\x85\xA5\xE3\x82\x8B\xE8\x9D\x89\xE3\x81\xAE\xE5\xA3\xB0\xE5\xA4\x8F\xE8\x8D\x89"
        "\xE3\x82\x84",
        "\xE5\x85\xB5\xE3\x81\xA9\xE3\x82\x82\xE3\x81\x8C\xE5\xA4\xA2\xE3\x81\xAE\xE8\xB7\xA1"
        "\xE4\xBA\x94"};
    const std::string commentA = first[0] + first[1] + first[2];
    const std::string commentB = second[0] + second[1] + second[2];
    const std::string extra = "\xE3\x81\xAE\xE9\x9F\xB3"; // "の音": beyond the limit
    std::size_t typedCodes = 0;
    std::string typedText;
    std::string savedA, savedB, shownA, shownB;
    std::vector<std::uint8_t> pixelsA, pixelsB;
    Steps steps;
    auto& s = steps.steps;
    saveWithComment(
        steps, "first", 1,
        {[&](nov::AppBase& app) { pushText(app, first[0].c_str()); },
         [&](nov::AppBase& app) { pushText(app, first[1].c_str()); },
         [&](nov::AppBase& app) {
             pushText(app, first[2].c_str());
             pushText(app, extra.c_str());
         },
         [&](nov::AppBase& app) {
             kelp::rux::EditBox* edit =
                 app.holder().productSave.save->window()->pendingConfirmation()->commentEdit();
             typedCodes = edit->codes().size();
             typedText = edit->getText();
             // Backspace takes the last whole character; typed again, it is back.
             pushBackspace(app);
         },
         [&](nov::AppBase& app) { pushText(app, "\xE6\xB0\xB4"); }});
    saveWithComment(steps, "first", 2,
                    {[&](nov::AppBase& app) { pushText(app, second[0].c_str()); },
                     [&](nov::AppBase& app) { pushText(app, second[1].c_str()); },
                     [&](nov::AppBase& app) { pushText(app, second[2].c_str()); }});
    // The slot summaries read back from the files; the load window shows each.
    s.push_back([&](nov::AppBase& app) {
        if (app.holder().productSave.save->window() != nullptr || !atClickWait(app, "first")) {
            return false;
        }
        savedA = savedComment(app, 1);
        savedB = savedComment(app, 2);
        pushKey(app, SDLK_F7, SDL_SCANCODE_F7);
        return true;
    });
    for (int slot : {1, 2}) {
        s.push_back([=](nov::AppBase& app) {
            quavensys::SaveWindow* w = app.holder().productSave.load->window();
            if (w == nullptr || !w->isVisible() || w->pendingConfirmation() != nullptr) {
                return false;
            }
            pushClickOnMiddle(app, w->normalButtons()[std::size_t(slot)].get());
            return true;
        });
        s.push_back([=, &shownA, &shownB, &pixelsA, &pixelsB](nov::AppBase& app) {
            quavensys::SaveWindow* w = app.holder().productSave.load->window();
            Pixels back;
            if (w == nullptr || w->pendingConfirmation() == nullptr ||
                PlayerScreen::shownFrame(app, back) != PlayerScreen::Frame::Shown) {
                return false;
            }
            quavensys::SaveConfirmWindow* confirm = w->pendingConfirmation();
            (slot == 1 ? shownA : shownB) = confirm->getComment();
            (slot == 1 ? pixelsA : pixelsB) = pixelsOf(back, confirm->commentLabel());
            pushClickOnMiddle(app, confirm->cancelButton());
            return true;
        });
    }
    EXPECT_TRUE(run({"-s", writeScenario([] {
                         ScenarioSpec spec = twoScenes();
                         spec.codePage = 65001;
                         return spec;
                     }())},
                    [&](nov::AppBase& app) {
                        clock.advanceMs(2);
                        return steps(app);
                    }));
    EXPECT_EQ(steps.next, steps.steps.size());
    EXPECT_EQ(typedCodes, 24u);
    EXPECT_EQ(typedText, commentA);
    EXPECT_EQ(savedA, commentA);
    EXPECT_EQ(savedB, commentB);
    EXPECT_EQ(shownA, commentA);
    EXPECT_EQ(shownB, commentB);
    ASSERT_FALSE(pixelsA.empty());
    EXPECT_GT(colours(pixelsA), 2u) << "no text drawn";
    EXPECT_NE(pixelsA, pixelsB) << "different comments draw alike: empty boxes";
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace
