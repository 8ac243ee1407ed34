// The demo's own windows at its 640x480 screen, driven by real SDL keys and clicks as a reader
// would: the history window fits the screen and copies a page with its line break, the load
// window's special page button shows its caption in every state, the quick-save notice and the
// slot tips leave out what is empty, the main menu's entries share one inset, every text of
// the windows is in the catalogue's language, and an emptied key-binding file leaves the demo
// its keys.

#include "engine/startup/startupharness.h"
#include "platform/text/codepage.h"
#include "product/configwindow.h"
#include "product/notificationwindow.h"
#include "product/saveloadcmds.h"
#include "product/saveslotbutton.h"
#include "product/savewindow.h"
#include "services/history/messagehistorywindow.h"
#include "services/history/usercmdmsghistrux.h"
#include "services/windows/mainmenu.h"
#include "ui/componentfind.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/scrollbar.h"
#include "ui/widgets/textlabel.h"

#include <fstream>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;
using kelp::imagecompo::Component;
using kelp::imagecompo::Point;

// The demo played up to its first click wait (the greeting), or as far as `playUntil` plays it
// (called every turn until it answers true), then one step after another: each step acts once
// the previous one has settled for a few turns; false from a step: not yet.
struct DemoSteps : Steps {
    std::function<bool(nov::AppBase&)> playUntil;
    ClickWaits waits;
    bool played = false;
    bool operator()(nov::AppBase& app) {
        if (!played) {
            if (++turns > 40000) {
                ADD_FAILURE() << "stuck before the first step";
                return false;
            }
            played = playUntil ? playUntil(app) : waits.settled(app, 20);
            return true;
        }
        return Steps::operator()(app);
    }
};

struct FreshKeyCommands {
    FreshKeyCommands() { kelp::rux::resetKeyCommandsForTesting(); }
    ~FreshKeyCommands() { kelp::rux::resetKeyCommandsForTesting(); }
};

Rect onScreen(const Component* c) {
    const Point p = uitest::screenPoint(c, 0, 0);
    return {p.x, p.y, c->bounds().width, c->bounds().height};
}

bool inside640x480(const Rect& r) {
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= 640 && r.y + r.height <= 480 && r.width > 0 &&
           r.height > 0;
}

void moveAndClick(nov::AppBase& app, const Component* c, double fx = 0.5, double fy = 0.5) {
    const Point p = uitest::screenPoint(c, fx, fy);
    pushMouseMove(app, p.x, p.y);
    pushClick(app, p.x, p.y);
}

std::string clipboardText() {
    std::string text;
    if (char* t = SDL_GetClipboardText()) {
        text = t;
        SDL_free(t);
    }
    return text;
}

// The leftmost column of bright pixels (text) in a rectangle of the shown frame, relative to
// its left edge; -1 when there is none.
int firstInkColumn(const Pixels& back, const Rect& r) {
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, back.width); ++x) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, back.height); ++y) {
            const std::uint8_t* p = back.at(x, y);
            if (p[0] >= 200 && p[1] >= 200 && p[2] >= 200) {
                return x - r.x;
            }
        }
    }
    return -1;
}

// The history window on the demo's screen: every part of it is on the screen, the text stands
// well inside its left edge, the scroll bar and the Close button take clicks, and a click on the
// greeting's page copies both of its lines.
TEST_F(StartupTest, TheDemosHistoryWindowFitsItsScreenAndCopiesPagesWithTheirLineBreaks) {
    FreshKeyCommands maps;
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(writeDemoScenario(path));
    SDL_SetClipboardText("");
    Rect frame{}, scroll{}, close{};
    int textLeft = 1 << 30;
    std::int32_t scrolledFrom = -1, scrolledTo = -1;
    int waitedForScroll = 0;
    bool closedByClick = false;
    std::string copied;
    DemoSteps run;
    // Up to the hill, the last message: enough history for the scroll bar to scroll.
    const std::string hill = kelp::utf8ToAcp("丘の上から町が見えました。");
    DemoPlayer player;
    run.playUntil = [&](nov::AppBase& app) {
        if (historyBytes(app).find(hill) != std::string::npos &&
            app.holder().text.clickCmdExecutor->state() == 1) {
            return true;
        }
        player.turn(app);
        return false;
    };
    auto window = [](nov::AppBase& app) { return app.holder().messageHistoryCmd->window(); };
    run.steps.push_back([&](nov::AppBase& app) {
        pushKey(app, SDLK_h, SDL_SCANCODE_H);
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        nov::MessageHistoryWindowRux* w = window(app);
        if (w == nullptr) {
            return false;
        }
        frame = onScreen(w);
        scroll = onScreen(w->scrollbar());
        close = onScreen(w->closeButton());
        for (const auto& button : w->box()->pageButtons()) {
            const Point at = uitest::screenPoint(button.get(), 0, 0);
            for (const auto& g : button->page()->glyphs) {
                textLeft = std::min(textLeft, at.x + 34 + g.x);
            }
        }
        // A click on the scroll bar's track above its thumb scrolls up.
        scrolledFrom = w->box()->scrollY();
        moveAndClick(app, w->scrollbar()->getTrack(), 0.5, 0.02);
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        nov::MessageHistoryWindowRux* w = window(app);
        if (w->box()->scrollY() == scrolledFrom && ++waitedForScroll < 20) {
            return false;
        }
        scrolledTo = w->box()->scrollY();
        // The greeting's page, the first one.
        for (const auto& button : w->box()->pageButtons()) {
            if (button->pageIndex() == 0) {
                moveAndClick(app, button.get());
            }
        }
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        copied = clipboardText();
        moveAndClick(app, window(app)->closeButton());
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        closedByClick = window(app) == nullptr;
        return true;
    });
    EXPECT_TRUE(StartupTest::run({"-s", path}, [&](nov::AppBase& app) { return run(app); }));
    EXPECT_EQ(run.next, run.steps.size());
    EXPECT_TRUE(inside640x480(frame))
        << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
    EXPECT_TRUE(inside640x480(scroll)) << scroll.x << "," << scroll.y;
    EXPECT_TRUE(inside640x480(close)) << close.x << "," << close.y;
    EXPECT_GE(textLeft, 40) << "the text starts well inside the window";
    EXPECT_GT(scrolledFrom, 0);
    EXPECT_LT(scrolledTo, scrolledFrom);
    EXPECT_EQ(copied, "クエイヴン デモへようこそ。\nこれは物語を再生するプレイヤーです。");
    EXPECT_TRUE(closedByClick);
}

// Every text shown at or below c (visible labels and buttons).
void shownTexts(const Component* c, std::vector<std::string>& out) {
    if (!c->isVisible()) {
        return;
    }
    if (const auto* label = dynamic_cast<const kelp::rux::TextLabel*>(c)) {
        out.push_back(label->text());
    } else if (const auto* button = dynamic_cast<const kelp::rux::AbstractButton*>(c)) {
        out.push_back(button->text());
    }
    for (const auto& child : c->children()) {
        shownTexts(child.get(), out);
    }
}

// The texts at or below c that are English words: plain ASCII with letters, except key
// strokes and the demo's names of a font face and of its music class.
std::vector<std::string> englishTexts(const Component* c) {
    std::vector<std::string> texts;
    shownTexts(c, texts);
    std::vector<std::string> english;
    for (const std::string& t : texts) {
        const bool ascii =
            std::all_of(t.begin(), t.end(), [](char ch) { return (ch & 0x80) == 0; });
        const bool letters =
            std::any_of(t.begin(), t.end(), [](char ch) { return std::isalpha(ch & 0xFF); });
        const bool name = t == "IPAGothic" || t == "BGM" ||
                          kelp::rux::parseKeyStroke(t) != kelp::rux::kInvalidKeyStroke;
        if (ascii && letters && !name) {
            english.push_back(t);
        }
    }
    return english;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) {
        out += "[" + t + "] ";
    }
    return out;
}

// The load window's special page button has a caption and shows in every state, also while it
// is selected with the pointer on it; a quick save without chapter is announced without a
// dangling colon, and its slot, with neither chapter nor comment, shows no empty tip.
TEST_F(StartupTest, TheDemosLoadWindowShowsItsSpecialPageAndNoEmptyTip) {
    FreshKeyCommands maps;
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(writeDemoScenario(path));
    std::string notice, caption;
    int selectedHoveredPixels = -1;
    bool selectedAndHovered = false, quickSlotHasData = false, tipShown = true;
    std::vector<std::string> english;
    std::chrono::steady_clock::time_point hoverStart;
    DemoSteps run;
    auto load = [](nov::AppBase& app) { return app.holder().productSave.load->window(); };
    run.steps.push_back([&](nov::AppBase& app) {
        pushKey(app, SDLK_F5, SDL_SCANCODE_F5);
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        const auto& notices = app.holder().productSave.notices;
        if (!notices || !notices->isVisible()) {
            return false;
        }
        notice = notices->label()->text();
        pushKey(app, SDLK_l, SDL_SCANCODE_L);
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = load(app);
        if (w == nullptr) {
            return false;
        }
        moveAndClick(app, uitest::findById(w, "page-special"));
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = load(app);
        Pixels back;
        if (w->currentPage() != -2 ||
            PlayerScreen::shownFrame(app, back) != PlayerScreen::Frame::Shown) {
            return false;
        }
        auto* special = uitest::findAs<kelp::rux::RadioButton>(w, "page-special");
        selectedAndHovered = special->isSelected() && special->isRollover();
        caption = special->text();
        // The body of the selected and hovered shape.
        const Rect r = onScreen(special);
        selectedHoveredPixels = 0;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, 480); ++y) {
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, 640); ++x) {
                const std::uint8_t* p = back.at(x, y);
                selectedHoveredPixels += p[0] == 0x40 && p[1] == 0xa0 && p[2] == 0xc0;
            }
        }
        english = englishTexts(w);
        // The pointer rests on the quick save's slot.
        quickSlotHasData = w->specialButtons()[0]->hasData();
        const Point p = uitest::screenPoint(w->specialButtons()[0].get());
        pushMouseMove(app, p.x, p.y);
        hoverStart = std::chrono::steady_clock::now();
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        if (std::chrono::steady_clock::now() - hoverStart < std::chrono::milliseconds(600)) {
            return false;
        }
        tipShown = load(app)->infoTip()->isVisible();
        pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return true;
    });
    EXPECT_TRUE(StartupTest::run({"-s", path}, [&](nov::AppBase& app) { return run(app); }));
    EXPECT_EQ(run.next, run.steps.size());
    EXPECT_EQ(notice.rfind(kelp::utf8ToAcp("セーブしました。\n"), 0), 0u) << notice;
    EXPECT_GT(notice.size(), kelp::utf8ToAcp("セーブしました。\n").size()) << "with the date";
    EXPECT_NE(notice.back(), ':') << notice;
    EXPECT_TRUE(selectedAndHovered);
    EXPECT_EQ(caption, kelp::utf8ToAcp("特殊"));
    EXPECT_GT(selectedHoveredPixels, 200) << "the button is drawn while selected and hovered";
    EXPECT_TRUE(english.empty()) << joined(english);
    EXPECT_TRUE(quickSlotHasData);
    EXPECT_FALSE(tipShown) << "no tip for a slot with neither chapter nor comment";
}

// The main menu's plain and toggle entries put their captions at the same inset, and all of its
// texts, like those of the configuration window's three pages, are in Japanese.
TEST_F(StartupTest, TheDemosMenuAndConfigurationWindowShowOneInsetAndOneLanguage) {
    FreshKeyCommands maps;
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(writeDemoScenario(path));
    int plainInk = -1, toggleInk = -1;
    std::vector<std::string> menuEnglish;
    std::vector<std::vector<std::string>> pageEnglish;
    std::vector<std::string> tabCaptions;
    DemoSteps run;
    auto config = [](nov::AppBase& app) {
        auto* command = dynamic_cast<quavensys::UserCmdConfigQuaven*>(
            app.holder().userCommands->findCmd("Config").get());
        return command != nullptr ? command->window() : nullptr;
    };
    run.steps.push_back([&](nov::AppBase& app) {
        pushMouseMove(app, 40, 40);
        pushClick(app, 40, 40, SDL_BUTTON_RIGHT);
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        nov::MainMenuWindowRux* menu = app.holder().windows.mainMenu->window();
        Pixels back;
        if (menu == nullptr || PlayerScreen::shownFrame(app, back) != PlayerScreen::Frame::Shown) {
            return false;
        }
        plainInk = firstInkColumn(back, onScreen(uitest::findById(menu, "buttonSave")));
        toggleInk = firstInkColumn(back, onScreen(uitest::findById(menu, "buttonAutoClickOn")));
        menuEnglish = englishTexts(menu);
        pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return true;
    });
    run.steps.push_back([&](nov::AppBase& app) {
        if (app.holder().windows.mainMenu->window() != nullptr) {
            return false;
        }
        pushKey(app, SDLK_c, SDL_SCANCODE_C);
        return true;
    });
    for (int tab = 0; tab < 3; ++tab) {
        run.steps.push_back([&, tab](nov::AppBase& app) {
            quavensys::ConfigWindowQuaven* w = config(app);
            if (w == nullptr) {
                return false;
            }
            moveAndClick(app, uitest::findById(w, "tab" + std::to_string(tab)));
            return true;
        });
        run.steps.push_back([&, tab](nov::AppBase& app) {
            quavensys::ConfigWindowQuaven* w = config(app);
            const Component* page = w->tabBody()->children()[std::size_t(tab)].get();
            if (!page->isVisible()) {
                return false;
            }
            tabCaptions.push_back(
                uitest::findAs<kelp::rux::AbstractButton>(w, "tab" + std::to_string(tab))->text());
            pageEnglish.push_back(englishTexts(w));
            return true;
        });
    }
    run.steps.push_back([&](nov::AppBase& app) {
        pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return true;
    });
    EXPECT_TRUE(StartupTest::run({"-s", path}, [&](nov::AppBase& app) { return run(app); }));
    EXPECT_EQ(run.next, run.steps.size());
    EXPECT_GE(plainInk, 0);
    EXPECT_NEAR(plainInk, toggleInk, 3) << "one left inset for plain and toggle entries";
    EXPECT_TRUE(menuEnglish.empty()) << joined(menuEnglish);
    const std::vector<std::string> captions = {kelp::utf8ToAcp("一般"), kelp::utf8ToAcp("サウンド"),
                                               kelp::utf8ToAcp("キー設定")};
    EXPECT_EQ(tabCaptions, captions);
    ASSERT_EQ(pageEnglish.size(), 3u);
    for (const auto& english : pageEnglish) {
        EXPECT_TRUE(english.empty()) << joined(english);
    }
}

// A key press as SDL delivers it while text input is on: the key going down, the text it types,
// the key coming up.
void pushTypedKey(nov::AppBase& app, SDL_Keycode sym, SDL_Scancode scancode, const char* text) {
    const Uint32 window = SDL_GetWindowID(playerWindow(app));
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.windowID = window;
    down.key.state = SDL_PRESSED;
    down.key.keysym.sym = sym;
    down.key.keysym.scancode = scancode;
    SDL_PushEvent(&down);
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.windowID = window;
    SDL_strlcpy(typed.text.text, text, sizeof typed.text.text);
    SDL_PushEvent(&typed);
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    SDL_PushEvent(&up);
}

// A key-binding file that holds no binding the player saved (emptied, blank, or the header line
// alone that an earlier player wrote back over an emptied file) gives the demo its default keys,
// with a message: S opens the save window and Escape closes it. At exit a values file holds
// them; blank lines, which are no values file, are left as they are.
TEST_F(StartupTest, TheDemoWithAnEmptyKeyBindingFileAnswersItsKeys) {
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(writeDemoScenario(path));
    const std::filesystem::path values =
        std::filesystem::path(dir.file("config")) / "quaven/Quaven/Demo/keybindings/values";
    struct File {
        const char* name;
        std::string contents;
        // Whether the player replaces it at exit: a file that is no values file is left to the
        // user.
        bool replaced;
    };
    const File files[] = {
        {"0 bytes", "", true},
        {"blank lines", "\n\n", false},
        {"header line alone", "quaven-settings 1\n", true},
    };
    for (const auto& [name, contents, replaced] : files) {
        SCOPED_TRACE(name);
        FreshKeyMaps maps;
        std::filesystem::create_directories(values.parent_path());
        std::ofstream(values, std::ios::binary | std::ios::trunc) << contents;
        const std::size_t boxesBefore = log.boxes().size();
        bool opened = false, closed = false;
        int waited = 0;
        auto save = [](nov::AppBase& app) { return app.holder().productSave.save->window(); };
        DemoSteps run;
        run.steps.push_back([&](nov::AppBase& app) {
            pushTypedKey(app, SDLK_s, SDL_SCANCODE_S, "s");
            return true;
        });
        run.steps.push_back([&](nov::AppBase& app) {
            if (save(app) == nullptr && ++waited < 200) {
                return false;
            }
            opened = save(app) != nullptr;
            waited = 0;
            pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            return true;
        });
        run.steps.push_back([&](nov::AppBase& app) {
            if (save(app) != nullptr && ++waited < 200) {
                return false;
            }
            closed = opened && save(app) == nullptr;
            return true;
        });
        EXPECT_TRUE(StartupTest::run({"-s", path}, [&](nov::AppBase& app) { return run(app); }));
        EXPECT_EQ(run.next, run.steps.size());
        EXPECT_TRUE(opened) << "S opens the save window";
        EXPECT_TRUE(closed) << "Escape closes it";
        int told = 0;
        for (std::size_t i = boxesBefore; i < log.boxes().size(); ++i) {
            told += log.boxes()[i].rfind("The key bindings in ", 0) == 0;
        }
        EXPECT_EQ(told, 1);
        kelp::util::RegistryKey key("Quaven", "Demo");
        ASSERT_TRUE(key.open("keybindings", kelp::util::RegistryRoot::CurrentUser));
        if (replaced) {
            EXPECT_TRUE(key.hasValue("bind0")) << "the default bindings are written at exit";
            EXPECT_FALSE(key.hasValue("nobindings"));
        } else {
            std::ifstream in(values, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents);
        }
    }
}

} // namespace
