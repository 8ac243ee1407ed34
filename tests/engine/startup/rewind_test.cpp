// Rewinding over page starts, end to end in the player: whatever order of page clear (538),
// other commands and save point (71) begins a page, each rewind goes one page further back until
// there is none, in the demo (and its variants) with real keys and through the scenario's own
// 176 "Rewind"; a page saved at its question stays to go back to however often it is answered;
// a quick save made right after a rewind holds the place rewound to; and after a load every page
// played since is one press, back to the place loaded.

#include "engine/startup/startupharness.h"
#include "engine/startup/variableexprs.h"
#include "enginecore/decoder.h"
#include "enginecore/eventmanager.h"
#include "enginecore/execspeed.h"
#include "enginecore/waitcmdexecutor.h"
#include "product/saveloadcmds.h"
#include "services/contextmanager.h"
#include "services/windows/inputstringwindow.h"
#include "ui/widgets/textlabel.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

const char* const kNoPreviousData = "Cannot rewind the game. No previous data.";

struct FreshKeyMaps {
    FreshKeyMaps() { kelp::rux::resetKeyCommandsForTesting(); }
    ~FreshKeyMaps() { kelp::rux::resetKeyCommandsForTesting(); }
};

// What the game waits for: a click, a choice, or the answer to a message box.
enum class Wait { None, Click, Choice, Box };

Wait waitingFor(nov::AppBase& app) {
    const auto& h = app.holder();
    if (openBox(app) != nullptr) {
        return Wait::Box;
    }
    const auto& commands = h.userCommands->getCmds();
    if (std::any_of(commands.begin(), commands.end(),
                    [](const auto& command) { return command->isRunning(); })) {
        return Wait::None;
    }
    if (h.text.clickCmdExecutor && h.text.clickCmdExecutor->state() == 1) {
        return Wait::Click;
    }
    if (h.text.selectCmdExecutor && h.text.selectCmdExecutor->state() == 1) {
        return Wait::Choice;
    }
    return Wait::None;
}

// One wait of the game as the reader meets it: what it waits for and the message shown (the
// scenario's message number; the game variable "a" in the fixture scenarios).
struct Met {
    Wait wait = Wait::None;
    std::int32_t at = -1;
    bool operator==(const Met&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Met& met) {
    const char* names[] = {"none", "click", "choice", "box"};
    return out << names[static_cast<int>(met.wait)] << "@" << met.at;
}

// Follows the waits of a running player: a wait is met once it has lasted `settle` turns,
// and only after the game has moved on since the reader last acted: taken a code item, or put
// in a snapshot of another place (a rewind to a question brings back its wait without taking
// one). A box is met also when the game has not moved: a rewind that finds nothing only opens
// one.
struct WaitFollower {
    Wait current = Wait::None;
    int turns = 0;
    std::uint64_t actedAtItem = ~std::uint64_t{0};
    nov::ContextManager::Snapshot actedAtSnapshot;

    std::optional<Wait> settled(nov::AppBase& app, int settle = 10) {
        const Wait now = waitingFor(app);
        if (now != current) {
            current = now;
            turns = 0;
        }
        if (now == Wait::None || ++turns != settle) {
            return std::nullopt;
        }
        const auto& h = app.holder();
        if (now != Wait::Box && h.decoder->itemsTaken() == actedAtItem &&
            h.save.manager->currentSnapshot() == actedAtSnapshot) {
            return std::nullopt;
        }
        return now;
    }
    // The reader acted on the wait; with `sameWait` the next one met may be the same wait
    // again (a message box answered over it).
    void acted(nov::AppBase& app, bool sameWait = false) {
        actedAtItem = sameWait ? ~std::uint64_t{0} : app.holder().decoder->itemsTaken();
        actedAtSnapshot = app.holder().save.manager->currentSnapshot();
        turns = 0;
    }
};

void press(nov::AppBase& app, SDL_Keycode key) {
    pushKey(app, key, SDL_GetScancodeFromKey(key));
}

// The waits a test playing the demo meets, in order (see WaitFollower), and a deadline that
// ends a game that got stuck: two minutes without a new wait (a guard against a hang only; a
// sanitizer build on a busy machine takes half a minute over the whole game).
struct DemoWaits {
    static constexpr std::chrono::seconds kStuckAfter{120};

    WaitFollower follower;
    std::vector<Met> met;
    bool stuck = false;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kStuckAfter;

    // The wait met this turn, if any; past the deadline a failure, and `stuck`.
    std::optional<Wait> meet(nov::AppBase& app) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "stuck after " << met.size() << " waits";
            stuck = true;
            return std::nullopt;
        }
        const std::optional<Wait> wait = follower.settled(app);
        if (wait) {
            met.push_back({*wait, app.holder().execSpeed->currentMessageId()});
            deadline = std::chrono::steady_clock::now() + kStuckAfter;
        }
        return wait;
    }
    // Goes on as a reader does: the first answer (the forest) of a choice, a click otherwise.
    void goOn(nov::AppBase& app, Wait wait) {
        if (wait == Wait::Choice) {
            press(app, SDLK_DOWN);
            press(app, SDLK_RETURN);
        } else {
            pushClick(app, 320, 200);
        }
        follower.acted(app);
    }
};

// The demo played with real keys: clicks through the greeting, takes the first answer (the
// forest) with Down and Enter, then BackSpace over and over. The forest page goes back to the
// question, the question to the greeting; at most two more presses bring the report that there
// is nothing before it, Enter closes it, and the game goes on from the greeting: a click brings
// the question again. So in the demo as it ships, and with its pages clearing before they set
// their message number ("538, 57, 71"), which is one place to go back to as much as "57, 538,
// 71" is.
TEST_F(StartupTest, BackSpaceInTheDemoStepsBackPageByPageToTheStart) {
    FreshKeyMaps maps;
    const struct {
        const char* name;
        DemoVariant variant;
    } demos[] = {{"the demo", {}}, {"pages clearing first", {.clearFirst = true}}};
    for (const auto& demo : demos) {
        SCOPED_TRACE(demo.name);
        std::filesystem::remove_all(dir.file("data"));
        const std::string path = dir.file("quaven01.chs5");
        ASSERT_TRUE(writeDemoScenario(path, 640, 480, demo.variant));
        DemoWaits waits;
        WaitFollower& follower = waits.follower;
        std::vector<Met>& met = waits.met;
        std::vector<std::string> boxes;
        bool rewinding = false;
        bool reported = false;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
            const std::optional<Wait> wait = waits.meet(app);
            if (!wait) {
                return !waits.stuck;
            }
            if (met.size() > 12) {
                return false; // a rewind that does not get anywhere
            }
            if (*wait == Wait::Box) {
                boxes.push_back(openBox(app)->label()->text());
                press(app, SDLK_RETURN);
                follower.acted(app, true);
                reported = true;
                return true;
            }
            if (reported) {
                // Back at the greeting after the report: the game goes on from there.
                if (*wait == Wait::Choice) {
                    return false;
                }
                pushClick(app, 320, 200);
            } else if (rewinding || met.back() == Met{Wait::Click, 2}) {
                rewinding = true;
                press(app, SDLK_BACKSPACE);
            } else {
                waits.goOn(app, *wait);
                return true;
            }
            follower.acted(app);
            return true;
        }));
        // Played: greeting (0), question (1), forest (2); rewound: question, greeting.
        const std::vector<Met> played{{Wait::Click, 0},
                                      {Wait::Choice, 1},
                                      {Wait::Click, 2},
                                      {Wait::Choice, 1},
                                      {Wait::Click, 0}};
        ASSERT_GE(met.size(), played.size() + 3);
        EXPECT_EQ(std::vector<Met>(met.begin(), met.begin() + played.size()), played);
        // From the greeting, at most two presses bring the report; a press before it can only
        // show the greeting again (the start of the demo rewound to).
        const auto greeting = met.begin() + played.size();
        const auto box = std::find(greeting, met.end(), Met{Wait::Box, 0});
        ASSERT_NE(box, met.end()) << "no report of the empty history";
        EXPECT_LE(box - greeting + 1, 2) << "presses from the greeting to the report";
        for (auto it = greeting; it != box; ++it) {
            EXPECT_EQ(*it, (Met{Wait::Click, 0}));
        }
        // Enter closed the report over the greeting, and a click went on to the question.
        EXPECT_EQ(std::vector<Met>(box + 1, met.end()),
                  (std::vector<Met>{{Wait::Click, 0}, {Wait::Choice, 1}}));
        EXPECT_EQ(boxes,
                  std::vector<std::string>{kelp::MessageCatalog::translate(kNoPreviousData)});
    }
}

// The demo asking for a snapshot before every save, played with real keys: F5 at the question
// saves it there; the forest is taken, BackSpace shows the question, the forest is taken again,
// and BackSpace shows the question again: the question brought back by the rewind asked the
// reader once more, so the forest page that followed it did not take its place.
TEST_F(StartupTest, AQuestionSavedAtStaysToGoBackToHoweverOftenItIsAnswered) {
    FreshKeyMaps maps;
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(writeDemoScenario(path, 640, 480, {.snapshotBeforeSave = true}));
    DemoWaits waits;
    WaitFollower& follower = waits.follower;
    const std::vector<Met>& met = waits.met;
    bool saved = false;
    std::string quickFile;
    int rewinds = 0;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        const std::optional<Wait> wait = waits.meet(app);
        if (!wait) {
            return !waits.stuck;
        }
        if (*wait == Wait::Box || met.size() > 10) {
            return false;
        }
        if (*wait == Wait::Choice && !saved) {
            saved = true;
            quickFile = app.holder().save.manager->nextQuickSaveFileName();
            press(app, SDLK_F5);
            follower.acted(app, true);
            return true;
        }
        if (met.back() == Met{Wait::Click, 2}) {
            if (rewinds++ == 2) {
                return false;
            }
            press(app, SDLK_BACKSPACE);
            follower.acted(app);
        } else if (*wait == Wait::Choice && rewinds == 2) {
            return false;
        } else {
            waits.goOn(app, *wait);
        }
        return true;
    }));
    EXPECT_TRUE(std::filesystem::exists(quickFile)) << quickFile;
    EXPECT_EQ(met, (std::vector<Met>{{Wait::Click, 0},
                                     {Wait::Choice, 1},
                                     {Wait::Choice, 1},
                                     {Wait::Click, 2},
                                     {Wait::Choice, 1},
                                     {Wait::Click, 2},
                                     {Wait::Choice, 1}}));
}

// How the pages of a scenario begin.
enum class PageStart {
    ClearThenSavePoint,
    ClearOnly,
    SavePointOnly,
    ClearSetSavePoint,
    NumberClearSavePoint,
    ClearNumberSavePoint,
    SavePointThenClear,
    // Pages that write their text and go on by themselves: after a short timed wait, or at
    // once.
    ClearTextTimed,
    ClearSavePointTextTimed,
    ClearSavePointText,
    // Pages that show nothing and go on after a timed wait.
    ClearTimedNoText,
    // A save point, a colour square and a timed wait, then the page clear, text and a click.
    SavePointLayerTimedClear,
};

// Whether the pages of this start stop for a click.
bool pagesWaitForAClick(PageStart start) {
    switch (start) {
    case PageStart::ClearTextTimed:
    case PageStart::ClearSavePointTextTimed:
    case PageStart::ClearSavePointText:
    case PageStart::ClearTimedNoText:
        return false;
    default:
        return true;
    }
}

// Four pages; page k sets "a" to k where its start allows (after its page clear and save
// point, or between them) and waits for a click; once the scenario has rewound (b above 0)
// every page goes on to the rewinding part after its click. "UserCmdRewind" MaxCount 2. The
// rewinding part counts b up and runs 176 "Rewind"; when there is nothing to rewind to, the
// code goes on after it to a last click wait. Six rewinds at most, so that a rewind that keeps
// coming back to one place shows as such. Pages that go on by themselves write "page k" (or
// nothing) and stop for no click; the rewinding part then begins with a click wait, where the
// page the game came from shows in "a".
ScenarioSpec pagesScenario(PageStart start) {
    Script script;
    const Arg shortWait = arg(0, num(20));
    for (std::int32_t k = 1; k <= 4; ++k) {
        const std::string text = "page " + std::to_string(k);
        switch (start) {
        case PageStart::ClearThenSavePoint:
            script.command(538).command(71).command(16, {arg(1, setA(k))});
            break;
        case PageStart::ClearOnly:
            script.command(538).command(16, {arg(1, setA(k))});
            break;
        case PageStart::SavePointOnly:
            script.command(71).command(16, {arg(1, setA(k))});
            break;
        case PageStart::ClearSetSavePoint:
            script.command(538).command(16, {arg(1, setA(k))}).command(71);
            break;
        case PageStart::NumberClearSavePoint:
            script.command(57, {arg(0, num(k))})
                .command(538)
                .command(71)
                .command(16, {arg(1, setA(k))});
            break;
        case PageStart::SavePointThenClear:
            script.command(71).command(538).command(16, {arg(1, setA(k))});
            break;
        case PageStart::ClearNumberSavePoint:
            script.command(538)
                .command(57, {arg(0, num(k))})
                .command(71)
                .command(16, {arg(1, setA(k))});
            break;
        case PageStart::ClearTextTimed:
            script.command(538).command(16, {arg(1, setA(k))}).text(text).command(60, {shortWait});
            break;
        case PageStart::ClearSavePointTextTimed:
            script.command(538)
                .command(71)
                .command(16, {arg(1, setA(k))})
                .text(text)
                .command(60, {shortWait});
            break;
        case PageStart::ClearSavePointText:
            script.command(538).command(71).command(16, {arg(1, setA(k))}).text(text);
            break;
        case PageStart::ClearTimedNoText:
            script.command(538).command(16, {arg(1, setA(k))}).command(60, {shortWait});
            break;
        case PageStart::SavePointLayerTimedClear:
            // Layer 5, a square of its own colour on each page.
            script.command(71)
                .command(400,
                         {arg(0, num(5)), arg(2, num(0x3F0000 * k)), arg(16 + 1, real(100)),
                          arg(16 + 2, real(80)), arg(16 + 24, real(40)), arg(16 + 25, real(40))})
                .command(60, {shortWait})
                .command(538)
                .command(16, {arg(1, setA(k))})
                .text(text)
                .command(96);
            break;
        }
        if (pagesWaitForAClick(start) && start != PageStart::SavePointLayerTimedClear) {
            script.text("page").command(96);
        }
        script.command(2, {arg(0, bAbove(0)), arg(1, address("rewinding"))});
    }
    script.label("rewinding");
    if (!pagesWaitForAClick(start)) {
        script.text("rewinding").command(96);
    }
    script.command(2, {arg(0, bAbove(5)), arg(1, address("done"))})
        .command(16, {arg(1, addOneToB())})
        .command(176, {arg(0, str("Rewind"))})
        .label("done")
        .text("done")
        .command(96)
        .end();
    ScenarioSpec spec;
    spec.code = script.build();
    spec.options.emplace_back("UserCmdRewind",
                              OptionNode::map().add("MaxCount", OptionNode::integer(2)));
    return spec;
}

// The system variable "b".
std::int32_t rewinds(const nov::ComponentHolder& holder) {
    drovm::Object* system = holder.variables->systemRoot();
    const auto& type = static_cast<const drovm::RecordType&>(*system->type());
    drovm::ElementRef ref;
    ref.reset(system, static_cast<std::int32_t>(type.memberOffset(0)), type.memberType(0).get());
    std::int32_t value = 0;
    std::memcpy(&value, ref.elementInt32(), sizeof value);
    return value;
}

// Each way a page can begin, played to its fourth page and then rewound by the scenario until
// the history is empty: "a" at the click wait after each successful rewind, and the number of
// the rewind that reported the empty history. A page clear and the save point after it on its
// page are one place to go back to, whatever runs between them; every rewind goes back one
// whole page. So also for pages that write their text and go on by themselves, with or without
// a timed wait: each is a place of its own ("a" at the click of the rewinding part shows the
// page the game came from). Only pages that show the reader nothing run together into one
// place.
TEST_F(StartupTest, TheScenariosRewindGoesBackOnePlaceAtATimeHoweverPagesBegin) {
    struct Case {
        const char* name;
        PageStart start;
        std::vector<std::int32_t> aAfterRewinds;
    };
    const Case cases[] = {
        {"538 then 71", PageStart::ClearThenSavePoint, {3, 2}},
        {"538 alone", PageStart::ClearOnly, {3, 2}},
        {"71 alone", PageStart::SavePointOnly, {3, 2}},
        {"538, a set, 71", PageStart::ClearSetSavePoint, {3, 2}},
        {"57, 538, 71", PageStart::NumberClearSavePoint, {3, 2}},
        {"538, 57, 71", PageStart::ClearNumberSavePoint, {3, 2}},
        {"71, 538", PageStart::SavePointThenClear, {3, 2}},
        {"538, text, timed wait", PageStart::ClearTextTimed, {3, 2}},
        {"538, 71, text, timed wait", PageStart::ClearSavePointTextTimed, {3, 2}},
        {"538, 71, text", PageStart::ClearSavePointText, {3, 2}},
        {"71, a layer and a timed wait, 538, text, click",
         PageStart::SavePointLayerTimedClear,
         {3, 2}},
        // The four pages are one place after the start: the first rewind goes back to the
        // start (page 1 goes on to the rewinding part), and the second finds nothing.
        {"538, timed wait, no text", PageStart::ClearTimedNoText, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no save data: "b" lives in the system context file.
        std::filesystem::remove_all(dir.file("data"));
        FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
        probeWaitMs = 0;
        const std::string scenario = writeScenario(pagesScenario(c.start));
        std::vector<std::int32_t> played, rewound;
        std::int32_t reportedAt = -1;
        std::string reported;
        ClickWaits waits;
        int turns = 0;
        EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
            clock.advanceMs(2);
            if (++turns > 60000) {
                ADD_FAILURE() << "stuck";
                return false;
            }
            if (!waits.settled(app)) {
                return true;
            }
            const auto& h = app.holder();
            if (nov::MessageBoxRuxImpl* box = openBox(app)) {
                reported = box->label()->text();
                reportedAt = rewinds(h);
                press(app, SDLK_RETURN);
                waits.turnsInWait = 0;
                return true;
            }
            if (reportedAt < 0) {
                (rewinds(h) == 0 ? played : rewound).push_back(gameVariable(h));
            }
            pushClick(app, 320, 200);
            return true;
        }));
        const std::vector<std::int32_t> shown = pagesWaitForAClick(c.start)
                                                    ? std::vector<std::int32_t>{1, 2, 3, 4}
                                                    : std::vector<std::int32_t>{4};
        EXPECT_EQ(played, shown);
        EXPECT_EQ(rewound, c.aAfterRewinds);
        EXPECT_EQ(reportedAt, static_cast<std::int32_t>(c.aAfterRewinds.size()) + 1);
        EXPECT_EQ(reported, kelp::MessageCatalog::translate(kNoPreviousData));
        EXPECT_EQ(exitCode, 0);
    }
}

// What the second of three pages stops for after its text.
enum class PageStop { Click, Choice, TypedText, LayerClickLoop, TimerLoop, Timed };

// Three pages, each beginning with a save point and setting "a" to its number; the first and
// the third wait for a click, the second stops as given. BackSpace rewinds ("UserCmdRewind"
// MaxCount 5).
ScenarioSpec pagesStoppingOnPageTwo(PageStop stop) {
    ScenarioSpec spec;
    Script script;
    script.command(71).command(16, {arg(1, setA(1))}).text("one").command(96);
    script.command(71).command(16, {arg(1, setA(2))}).text("two");
    switch (stop) {
    case PageStop::Click:
        script.command(96);
        break;
    case PageStop::Choice:
        script.command(113, {arg(1, str("on")), arg(2, address("three"))}).command(112);
        break;
    case PageStop::TypedText:
        spec.stringVariable = true;
        script.command(336, {arg(0, str("?")), arg(1, Expr().presetMember(0, 1).halt())});
        break;
    case PageStop::LayerClickLoop:
        // A colour square (layer 5) that takes the mouse; a left button press on it ends the
        // loop.
        script
            .command(400, {arg(0, num(5)), arg(2, num(0xFF0000)), arg(16 + 1, real(100)),
                           arg(16 + 2, real(80)), arg(16 + 24, real(40)), arg(16 + 25, real(40))})
            .command(370, {arg(0, num(5)), arg(2, num(5)), arg(3, num(1)), arg(2, num(6)),
                           arg(3, num(0))})
            .command(448, {arg(1, address("endLoop")), arg(3, num(5)), arg(4, num(2))})
            .command(432)
            .command(434, {arg(1, boolean(true))});
        break;
    case PageStop::TimerLoop:
        // A 10 ms timer whose first event ends the loop.
        script.command(465, {arg(0, num(1)), arg(1, num(10)), arg(2, num(10))})
            .command(464, {arg(1, address("endLoop")), arg(3, num(1))})
            .command(467, {arg(0, num(1))})
            .command(432)
            .command(434, {arg(1, boolean(true))})
            .command(466, {arg(0, num(1))});
        break;
    case PageStop::Timed:
        script.command(60, {arg(0, num(100))});
        break;
    }
    script.label("three").command(71).command(16, {arg(1, setA(3))}).text("three").command(96);
    script.text("end").command(96).end();
    script.label("endLoop").command(433, {arg(0, boolean(true))}).command(4);
    spec.code = script.build();
    spec.options.emplace_back("UserCmdRewind",
                              OptionNode::map().add("MaxCount", OptionNode::integer(5)));
    spec.initialKeyMap = OptionNode::tuple().add(OptionNode::string("BackSpace:Scenario.Rewind"));
    return spec;
}

// Played to the third page, rewound with BackSpace, played on to the third page and rewound
// again: a stop of the second page that asks the reader for something (a click, a choice, typed
// text, a click in an event loop that listens to the mouse) keeps the second page to go back
// to, so both rewinds show it; a stop that asks nothing (an event loop of a timer, a timed
// wait) does not, so the first rewind comes back to the third page and the second goes on to
// the first. "a" at every stop the reader meets.
TEST_F(StartupTest, ARewoundPageStaysToGoBackToOnceItHasAskedTheReaderForSomething) {
    FreshKeyMaps maps;
    const std::vector<std::int32_t> asking{1, 2, 3, 2, 3, 2};
    const std::vector<std::int32_t> notAsking{1, 3, 3, 1};
    const struct {
        const char* name;
        PageStop stop;
        const std::vector<std::int32_t>& met;
    } cases[] = {
        {"click", PageStop::Click, asking},
        {"choice", PageStop::Choice, asking},
        {"typed text", PageStop::TypedText, asking},
        {"event loop on the mouse", PageStop::LayerClickLoop, asking},
        {"event loop on a timer", PageStop::TimerLoop, notAsking},
        {"timed wait", PageStop::Timed, notAsking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("data"));
        FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
        probeWaitMs = 0;
        std::vector<std::int32_t> met;
        int rewinds = 0;
        int turns = 0;
        int still = 0;
        std::uint64_t actedAt = ~std::uint64_t{0};
        EXPECT_TRUE(
            run({"-s", writeScenario(pagesStoppingOnPageTwo(c.stop))}, [&](nov::AppBase& app) {
                clock.advanceMs(2);
                if (++turns > 60000) {
                    ADD_FAILURE() << "stuck";
                    return false;
                }
                const auto& h = app.holder();
                const Wait wait = waitingFor(app);
                const auto& input = h.windows.inputString;
                const bool typing = input && input->inProgress();
                const bool looping = h.eventManager->state() == nov::EventManager::kWaiting &&
                                     h.eventManager->answersReader();
                // A stop counts once the game has stood still at it for a few turns, and only
                // after it has moved on since the last answer.
                if ((wait == Wait::None && !typing && !looping) ||
                    h.decoder->itemsTaken() == actedAt) {
                    still = 0;
                    return true;
                }
                if (++still != 10) {
                    return true;
                }
                met.push_back(gameVariable(h));
                actedAt = h.decoder->itemsTaken();
                if (met.back() == 3 && rewinds < 2) {
                    ++rewinds;
                    press(app, SDLK_BACKSPACE);
                } else if (rewinds == 2 && met.back() != 3) {
                    return false;
                } else if (typing) {
                    pushText(app, "x");
                    press(app, SDLK_RETURN);
                } else if (wait == Wait::Choice) {
                    press(app, SDLK_DOWN);
                    press(app, SDLK_RETURN);
                } else if (looping) {
                    pushMouseMove(app, 120, 100);
                    pushClick(app, 120, 100);
                } else {
                    pushClick(app, 320, 200);
                }
                return true;
            }));
        EXPECT_EQ(met, c.met);
    }
}

// Three pages that write their text and go on by themselves after a short timed wait, then a
// page that waits for a click; each page begins with a page clear and sets "a" to its number.
// BackSpace rewinds ("UserCmdRewind" MaxCount 5).
ScenarioSpec timedPagesThenAClick() {
    Script script;
    for (std::int32_t k = 1; k <= 4; ++k) {
        script.command(538).command(16, {arg(1, setA(k))}).text("page " + std::to_string(k));
        if (k < 4) {
            script.command(60, {arg(0, num(20))});
        }
    }
    script.command(96).text("end").command(96).end();
    ScenarioSpec spec;
    spec.code = script.build();
    spec.options.emplace_back("UserCmdRewind",
                              OptionNode::map().add("MaxCount", OptionNode::integer(5)));
    spec.initialKeyMap = OptionNode::tuple().add(OptionNode::string("BackSpace:Scenario.Rewind"));
    return spec;
}

// What the reader meets: a timed wait, a click wait, a question or the report of the empty
// history; "a" with it.
struct Stop {
    enum Kind { Timed, Click, Box, Choice } kind;
    std::int32_t at = -1;
    bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stop& stop) {
    const char* names[] = {"timed", "click", "box", "choice"};
    return out << names[stop.kind] << "@" << stop.at;
}

// Follows the stops of a running player: a timed wait as soon as it runs (once each: the code
// does not move on while it runs, though a load or rewind may bring it back in another
// snapshot), a click wait or a question once it has lasted a few turns.
struct StopFollower {
    ClickWaits clicks;
    int turnsInChoice = 0;
    std::uint64_t timedAt = ~std::uint64_t{0};
    nov::ContextManager::Snapshot timedIn;
    bool inBox = false;

    std::optional<Stop> met(nov::AppBase& app) {
        const auto& h = app.holder();
        if (openBox(app) != nullptr) {
            if (inBox) {
                return std::nullopt;
            }
            inBox = true;
            return Stop{Stop::Box, gameVariable(h)};
        }
        inBox = false;
        if (h.waitCmdExecutor->state() == nov::WaitCmdExecutor::kWaiting) {
            if (h.decoder->itemsTaken() == timedAt &&
                h.save.manager->currentSnapshot() == timedIn) {
                return std::nullopt;
            }
            timedAt = h.decoder->itemsTaken();
            timedIn = h.save.manager->currentSnapshot();
            return Stop{Stop::Timed, gameVariable(h)};
        }
        if (clicks.settled(app)) {
            return Stop{Stop::Click, gameVariable(h)};
        }
        const auto& select = h.text.selectCmdExecutor;
        turnsInChoice = select && select->state() == 1 ? turnsInChoice + 1 : 0;
        if (turnsInChoice == 10) {
            return Stop{Stop::Choice, gameVariable(h)};
        }
        return std::nullopt;
    }
    // A box was answered over a click wait: the wait is met again.
    void boxAnswered() { clicks.turnsInWait = 0; }
    // The game was loaded or rewound: a click wait or question is met once it has lasted a few
    // turns from now, even where the wait went on through the restore.
    void restored() {
        clicks.turnsInWait = 0;
        turnsInChoice = 0;
    }
    // A save took the snapshot anew without the game moving on: the timed wait it stands in
    // is not met again.
    void snapshotRetaken(nov::AppBase& app) {
        timedIn = app.holder().save.manager->currentSnapshot();
    }
};

// BackSpace from the page that asks for a click after three timed pages: the third timed page
// shows again (its timed wait runs) and goes on by itself to the asking page; the next press
// goes back past it to the second, the next to the first, then to the start (the first page
// again) and then the report that there is nothing before it. Each press one page further
// back.
TEST_F(StartupTest, BackSpaceGoesBackOverPagesThatWentOnByThemselvesOnePageAPress) {
    FreshKeyMaps maps;
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    const std::string scenario = writeScenario(timedPagesThenAClick());
    std::vector<Stop> met;
    StopFollower stops;
    int turns = 0;
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        if (++turns > 60000) {
            ADD_FAILURE() << "stuck";
            return false;
        }
        const std::optional<Stop> stop = stops.met(app);
        if (!stop) {
            return true;
        }
        met.push_back(*stop);
        if (stop->kind == Stop::Box) {
            press(app, SDLK_RETURN);
            stops.boxAnswered();
        } else if (stop->kind == Stop::Click) {
            if (met.size() > 30 || std::count(met.begin(), met.end(), Stop{Stop::Box, 4}) > 0) {
                return false;
            }
            press(app, SDLK_BACKSPACE);
        }
        return true;
    }));
    const Stop t1{Stop::Timed, 1}, t2{Stop::Timed, 2}, t3{Stop::Timed, 3}, c4{Stop::Click, 4};
    EXPECT_EQ(met, (std::vector<Stop>{t1,
                                      t2,
                                      t3,
                                      c4, // played
                                      t3,
                                      c4, // back to the third page
                                      t2,
                                      t3,
                                      c4, // to the second
                                      t1,
                                      t2,
                                      t3,
                                      c4, // to the first
                                      t1,
                                      t2,
                                      t3,
                                      c4, // to the start
                                      {Stop::Box, 4},
                                      c4}));
}

// The scenario of script, rewinding up to five places, with BackSpace to rewind, F5 to save
// quickly and F9 to load quickly.
ScenarioSpec withRewindAndQuickKeys(Script& script) {
    ScenarioSpec spec;
    spec.code = script.end().build();
    spec.options.emplace_back("UserCmdRewind",
                              OptionNode::map().add("MaxCount", OptionNode::integer(5)));
    spec.initialKeyMap = OptionNode::tuple()
                             .add(OptionNode::string("BackSpace:Scenario.Rewind"))
                             .add(OptionNode::string("F5:Scenario.QuickSave"))
                             .add(OptionNode::string("F9:Scenario.QuickLoad"));
    return spec;
}

// Pages whose timed wait stands between their page clear and their save point; saving and
// loading are on, with the keys of rewinding and of quick saves and loads.
ScenarioSpec pagesTimedBeforeTheirSavePoint() {
    Script script;
    script.command(65, {arg(0, boolean(true))}).command(67, {arg(0, boolean(true))});
    for (std::int32_t k = 1; k <= 4; ++k) {
        script.command(538)
            .command(60, {arg(0, num(20))})
            .command(71)
            .command(16, {arg(1, setA(k))})
            .text("page " + std::to_string(k))
            .command(96);
    }
    return withRewindAndQuickKeys(script);
}

// F5 during the timed wait of page 2 (between its page clear and its save point) saves page 2;
// played on to page 4, F9 (confirmed with Enter) loads it. The load is where the history
// begins, and page 2's own save point joins the place loaded: BackSpace at once reports that
// there is nothing before it. A click goes on to page 3, whose save point keeps page 2 to go
// back to: BackSpace there shows page 2, once; the next press reports the empty history.
TEST_F(StartupTest, ALoadBetweenAPageClearAndItsSavePointIsOnePlaceWithThePage) {
    FreshKeyMaps maps;
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    const std::string scenario = writeScenario(pagesTimedBeforeTheirSavePoint());
    std::vector<Stop> met;
    StopFollower stops;
    std::string quickFile;
    int timedWaits = 0;
    int turns = 0;
    int confirmTurns = 0;
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        if (++turns > 60000) {
            ADD_FAILURE() << "stuck";
            return false;
        }
        // The timed wait holds still until the quick file is there.
        if (quickFile.empty() || std::filesystem::exists(quickFile)) {
            clock.advanceMs(2);
        }
        const auto& h = app.holder();
        if (h.productSave.quickLoad->confirmWindow() != nullptr) {
            if (++confirmTurns == 10) {
                press(app, SDLK_RETURN);
            }
            return true;
        }
        const std::optional<Stop> stop = stops.met(app);
        if (!stop) {
            return true;
        }
        met.push_back(*stop);
        switch (stop->kind) {
        case Stop::Timed:
            if (++timedWaits == 2) {
                quickFile = h.save.manager->nextQuickSaveFileName();
                press(app, SDLK_F5);
            }
            break;
        case Stop::Box:
            press(app, SDLK_RETURN);
            stops.boxAnswered();
            break;
        case Stop::Click: {
            const auto clicks = std::count_if(met.begin(), met.end(),
                                              [](const Stop& s) { return s.kind == Stop::Click; });
            const auto boxes = met.size() - static_cast<std::size_t>(clicks) -
                               static_cast<std::size_t>(timedWaits);
            if (clicks == 4) {
                press(app, SDLK_F9);
            } else if (boxes == 2 || clicks > 12) {
                return false;
            } else if (clicks == 5 || clicks == 7 || clicks == 8) {
                press(app, SDLK_BACKSPACE);
            } else {
                pushClick(app, 320, 200);
            }
            break;
        }
        case Stop::Choice: // no page asks a question
            return false;
        }
        return true;
    }));
    EXPECT_TRUE(std::filesystem::exists(quickFile)) << quickFile;
    // Only the click waits and the reports: pages 1 to 4; page 2 loaded, the report; page 2
    // again, page 3, back to page 2, the report.
    std::vector<Stop> asked;
    std::copy_if(met.begin(), met.end(), std::back_inserter(asked),
                 [](const Stop& s) { return s.kind != Stop::Timed; });
    EXPECT_EQ(asked, (std::vector<Stop>{{Stop::Click, 1},
                                        {Stop::Click, 2},
                                        {Stop::Click, 3},
                                        {Stop::Click, 4},
                                        {Stop::Click, 2},
                                        {Stop::Box, 2},
                                        {Stop::Click, 2},
                                        {Stop::Click, 3},
                                        {Stop::Click, 2},
                                        {Stop::Box, 2},
                                        {Stop::Click, 2}}));
}

// Pages of the numbers 1 to 4 ("a"), each beginning with a page clear and a save point, with
// the keys of rewinding and of quick saves and loads.
ScenarioSpec numberedPages() {
    Script script;
    script.command(65, {arg(0, boolean(true))}).command(67, {arg(0, boolean(true))});
    for (std::int32_t k = 1; k <= 4; ++k) {
        script.command(538).command(71).command(16, {arg(1, setA(k))}).text("page").command(96);
    }
    return withRewindAndQuickKeys(script);
}

// BackSpace on page 3 goes back to page 2, and F5 pressed as soon as the rewind is done saves
// that place: played on to page 4, F9 (confirmed with Enter) brings page 2 back, and a click
// from there goes on to page 3.
TEST_F(StartupTest, AQuickSaveRightAfterARewindHoldsThePlaceRewoundTo) {
    FreshKeyMaps maps;
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    const std::string scenario = writeScenario(numberedPages());
    std::vector<std::int32_t> seen;
    nov::ContextManager::Snapshot beforeRewind;
    bool saved = false;
    std::string quickFile;
    int turns = 0;
    int confirmTurns = 0;
    ClickWaits waits;
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        if (++turns > 60000) {
            ADD_FAILURE() << "stuck";
            return false;
        }
        const auto& h = app.holder();
        if (beforeRewind && h.save.manager->currentSnapshot() != beforeRewind) {
            beforeRewind.reset();
            quickFile = h.save.manager->nextQuickSaveFileName();
            press(app, SDLK_F5);
            saved = true;
            return true;
        }
        if (h.productSave.quickLoad->confirmWindow() != nullptr) {
            if (++confirmTurns == 10) {
                press(app, SDLK_RETURN);
            }
            return true;
        }
        if (!waits.settled(app)) {
            return true;
        }
        seen.push_back(gameVariable(h));
        switch (seen.size()) {
        case 3: // page 3
            beforeRewind = h.save.manager->currentSnapshot();
            press(app, SDLK_BACKSPACE);
            break;
        case 6: // page 4 again
            press(app, SDLK_F9);
            break;
        case 8:
            return false;
        default:
            pushClick(app, 320, 200);
            break;
        }
        return true;
    }));
    // Pages 1 to 3; page 2 rewound to, played on to 3 and 4; page 2 loaded, then page 3.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3, 2, 3, 4, 2, 3}));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(std::filesystem::exists(quickFile)) << quickFile;
}

// How each page of a game that the reader saves and loads begins and stops.
enum class SavedPage {
    // Pages that write their text and go on by themselves after a timed wait.
    ClearTextTimed,
    ClearSavePointTextTimed,
    // Pages that wait for a click.
    ClearTextClick,
    // A timed wait between the page clear and the save point, a click at the end.
    ClearTimedSavePointTextClick,
    // A timed wait between the save point and the page clear, a click at the end.
    SavePointTimedClearTextClick,
    // The save point, then the page clear and the text; pages 1 and 3 go on by themselves after
    // a timed wait, pages 2, 4 and 5 wait for a click.
    SavePointClearTextMixed,
    // The same with the message number set between the save point and the page clear.
    SavePointCommandClearTextMixed,
    // The save point, then the page clear and the text; every page goes on by itself.
    SavePointClearTextTimed,
    // The save point and the text, and a timed wait; no page clear.
    SavePointTextTimed,
    // The same after a page clear that takes no snapshot (its snapshots turned off).
    ClearWithoutSnapshotSavePointTextTimed,
};

// Whether page k of the game waits for a click after its text (or goes on by itself after a
// timed wait).
bool savedPageWaitsForAClick(SavedPage page, std::int32_t k) {
    switch (page) {
    case SavedPage::ClearTextClick:
    case SavedPage::ClearTimedSavePointTextClick:
    case SavedPage::SavePointTimedClearTextClick:
        return true;
    case SavedPage::SavePointClearTextMixed:
    case SavedPage::SavePointCommandClearTextMixed:
        return k != 1 && k != 3;
    default:
        return false;
    }
}

// Five pages, page k setting "a" to k after its page clear and save point, and a last page that
// waits for a click; saving and loading are on, with the keys of rewinding and of quick saves
// and loads. The page `questionOn` asks a question in place of its stop; with
// snapshotBeforeSave every save takes its snapshot first.
ScenarioSpec pagesSavedAndLoaded(SavedPage page, bool snapshotBeforeSave, std::int32_t questionOn) {
    Script script;
    script.command(65, {arg(0, boolean(true))}).command(67, {arg(0, boolean(true))});
    if (snapshotBeforeSave) {
        script.command(65, {arg(1, boolean(true))});
    }
    const Arg timed = arg(0, num(20));
    for (std::int32_t k = 1; k <= 5; ++k) {
        const Arg setPage = arg(1, setA(k));
        switch (page) {
        case SavedPage::ClearTextTimed:
        case SavedPage::ClearTextClick:
            script.command(538).command(16, {setPage});
            break;
        case SavedPage::ClearSavePointTextTimed:
            script.command(538).command(71).command(16, {setPage});
            break;
        case SavedPage::ClearTimedSavePointTextClick:
            script.command(538).command(60, {timed}).command(71).command(16, {setPage});
            break;
        case SavedPage::SavePointTimedClearTextClick:
            script.command(71).command(60, {timed}).command(538).command(16, {setPage});
            break;
        case SavedPage::SavePointClearTextMixed:
        case SavedPage::SavePointClearTextTimed:
            script.command(71).command(538).command(16, {setPage});
            break;
        case SavedPage::SavePointCommandClearTextMixed:
            script.command(71).command(57, {arg(0, num(k))}).command(538).command(16, {setPage});
            break;
        case SavedPage::SavePointTextTimed:
            script.command(71).command(16, {setPage});
            break;
        case SavedPage::ClearWithoutSnapshotSavePointTextTimed:
            script.command(538, {arg(1, boolean(false))}).command(71).command(16, {setPage});
            break;
        }
        script.text("page " + std::to_string(k));
        if (k == questionOn) {
            const std::string answered = "answered " + std::to_string(k);
            script.command(113, {arg(1, str("on")), arg(2, address(answered))})
                .command(112)
                .label(answered);
        } else if (savedPageWaitsForAClick(page, k)) {
            script.command(96);
        } else {
            script.command(60, {timed});
        }
    }
    script.command(538).command(71).command(16, {arg(1, setA(6))}).text("end").command(96);
    return withRewindAndQuickKeys(script);
}

// A game of pagesSavedAndLoaded played with real keys: F5 at one stop saves quickly, F9 at a
// later stop (confirmed with Enter) loads that save, as often as asked (or neither); played on
// to a given stop, BackSpace there and at every stop it brings back, until the report that there
// is nothing before it.
class SavedGameRewindTest : public StartupTest {
protected:
    struct Case {
        const char* name;
        SavedPage page;
        bool snapshotBeforeSave = false;
        std::int32_t questionOn = 0;
        Stop saveAt, loadAt;
        // 0: no save and no load.
        int loads = 1;
        Stop rewindFrom;
        // "a" at the stop each rewind brings back.
        std::vector<std::int32_t> rewoundTo;
    };

    void play(const Case& c) {
        std::filesystem::remove_all(dir.file("data"));
        FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
        probeWaitMs = 0;
        const std::string scenario =
            writeScenario(pagesSavedAndLoaded(c.page, c.snapshotBeforeSave, c.questionOn));
        // What the game was asked for last and has not done yet; the clock stands still
        // meanwhile, so that no timed wait ends first.
        enum class Asked { Nothing, Save, Load, Rewind } asked = Asked::Nothing;
        nov::ContextManager::Snapshot askedIn;
        std::string quickFile;
        bool saved = false;
        int loads = 0;
        bool rewinding = false;
        std::vector<std::int32_t> rewoundTo;
        std::string reported;
        StopFollower stops;
        int turns = 0;
        int confirmTurns = 0;
        EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
            if (++turns > 60000) {
                ADD_FAILURE() << "stuck";
                return false;
            }
            const auto& h = app.holder();
            const nov::ContextManager::Snapshot now = h.save.manager->currentSnapshot();
            switch (asked) {
            case Asked::Nothing:
                clock.advanceMs(2);
                break;
            case Asked::Save:
                if (!std::filesystem::exists(quickFile)) {
                    return true;
                }
                stops.snapshotRetaken(app);
                asked = Asked::Nothing;
                if (h.text.clickCmdExecutor->state() == 1) {
                    pushClick(app, 320, 200);
                }
                return true;
            case Asked::Load:
                if (h.productSave.quickLoad->confirmWindow() != nullptr) {
                    // The game stands still while the question is open.
                    clock.advanceMs(2);
                    if (++confirmTurns == 10) {
                        press(app, SDLK_RETURN);
                    }
                    return true;
                }
                if (now == askedIn) {
                    return true;
                }
                stops.restored();
                asked = Asked::Nothing;
                return true;
            case Asked::Rewind:
                if (now == askedIn && openBox(app) == nullptr) {
                    return true;
                }
                stops.restored();
                asked = Asked::Nothing;
                return true;
            }
            const std::optional<Stop> stop = stops.met(app);
            if (!stop) {
                return true;
            }
            if (stop->kind == Stop::Box) {
                reported = openBox(app)->label()->text();
                return false;
            }
            if (rewinding) {
                rewoundTo.push_back(stop->at);
                if (rewoundTo.size() > c.rewoundTo.size() + 2) {
                    return false; // a rewind that does not get anywhere
                }
            }
            askedIn = now;
            if (!saved && c.loads > 0 && *stop == c.saveAt) {
                saved = true;
                quickFile = h.save.manager->nextQuickSaveFileName();
                press(app, SDLK_F5);
                asked = Asked::Save;
            } else if (saved && loads < c.loads && *stop == c.loadAt) {
                ++loads;
                confirmTurns = 0;
                press(app, SDLK_F9);
                asked = Asked::Load;
            } else if (rewinding || (loads == c.loads && *stop == c.rewindFrom)) {
                rewinding = true;
                press(app, SDLK_BACKSPACE);
                asked = Asked::Rewind;
            } else if (stop->kind == Stop::Click) {
                pushClick(app, 320, 200);
            } else if (stop->kind == Stop::Choice) {
                press(app, SDLK_DOWN);
                press(app, SDLK_RETURN);
            }
            return true;
        }));
        EXPECT_EQ(saved, c.loads > 0);
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(rewoundTo, c.rewoundTo);
        EXPECT_EQ(reported, kelp::MessageCatalog::translate(kNoPreviousData));
    }

    FreshKeyMaps maps;
};

// After a load the history begins at the place loaded, which is a place of its own: every page
// played since, text pages that went on by themselves too, is one press, and the place loaded
// the last. The save point of the page loaded into still joins it when no text was written
// before it (a save made between a page clear and its save point), and so does a page clear
// that follows it before anything is written.
TEST_F(SavedGameRewindTest, AfterALoadEachPagePlayedSinceIsOnePressBackToThePlaceLoaded) {
    const Stop::Kind timed = Stop::Timed, click = Stop::Click;
    const Case cases[] = {
        {.name = "538, text, timed wait: saved on page 3, loaded from page 5",
         .page = SavedPage::ClearTextTimed,
         .saveAt = {timed, 3},
         .loadAt = {timed, 5},
         .rewindFrom = {timed, 5},
         .rewoundTo = {4, 3}},
        {.name = "the same, the snapshot taken at the save",
         .page = SavedPage::ClearTextTimed,
         .snapshotBeforeSave = true,
         .saveAt = {timed, 3},
         .loadAt = {timed, 5},
         .rewindFrom = {timed, 5},
         .rewoundTo = {4, 3}},
        {.name = "the same, loaded twice",
         .page = SavedPage::ClearTextTimed,
         .saveAt = {timed, 3},
         .loadAt = {timed, 5},
         .loads = 2,
         .rewindFrom = {timed, 5},
         .rewoundTo = {4, 3}},
        {.name = "the same, saved on page 2, a question on page 4",
         .page = SavedPage::ClearTextTimed,
         .questionOn = 4,
         .saveAt = {timed, 2},
         .loadAt = {timed, 5},
         .rewindFrom = {timed, 5},
         .rewoundTo = {4, 3, 2}},
        {.name = "538, 71, text, timed wait",
         .page = SavedPage::ClearSavePointTextTimed,
         .saveAt = {timed, 3},
         .loadAt = {timed, 5},
         .rewindFrom = {timed, 5},
         .rewoundTo = {4, 3}},
        {.name = "538, text, click",
         .page = SavedPage::ClearTextClick,
         .saveAt = {click, 3},
         .loadAt = {click, 5},
         .rewindFrom = {click, 5},
         .rewoundTo = {4, 3}},
        // Saved in the timed wait of page 2, before its save point: the save holds page 2's
        // page clear, and page 2's save point joins the place loaded.
        {.name = "538, timed wait, 71, text, click",
         .page = SavedPage::ClearTimedSavePointTextClick,
         .saveAt = {timed, 1},
         .loadAt = {click, 4},
         .rewindFrom = {click, 4},
         .rewoundTo = {3, 2}},
        {.name = "the same, the snapshot taken at the save",
         .page = SavedPage::ClearTimedSavePointTextClick,
         .snapshotBeforeSave = true,
         .saveAt = {timed, 1},
         .loadAt = {click, 4},
         .rewindFrom = {click, 4},
         .rewoundTo = {3, 2}},
        // Saved in the timed wait of page 3, after its save point: page 3's page clear joins
        // the place loaded.
        {.name = "71, timed wait, 538, text, click",
         .page = SavedPage::SavePointTimedClearTextClick,
         .saveAt = {timed, 2},
         .loadAt = {click, 5},
         .rewindFrom = {click, 5},
         .rewoundTo = {4, 3}},
        // Pages that begin with their save point, then their page clear, saved in the timed
        // wait of page 3 and loaded at the last page: every page played since the load is one
        // press, the place loaded too.
        {.name = "71, 538, text, a timed wait or a click: saved on page 3, loaded at 6",
         .page = SavedPage::SavePointClearTextMixed,
         .saveAt = {timed, 3},
         .loadAt = {click, 6},
         .rewindFrom = {click, 6},
         .rewoundTo = {5, 4, 3}},
        {.name = "the same, a command between 71 and 538",
         .page = SavedPage::SavePointCommandClearTextMixed,
         .saveAt = {timed, 3},
         .loadAt = {click, 6},
         .rewindFrom = {click, 6},
         .rewoundTo = {5, 4, 3}},
        {.name = "71, 538, text, timed wait: saved on page 3, loaded at 6",
         .page = SavedPage::SavePointClearTextTimed,
         .saveAt = {timed, 3},
         .loadAt = {click, 6},
         .rewindFrom = {click, 6},
         .rewoundTo = {5, 4, 3}},
        // The save holds page 3's save point, and page 4's save point does not join the place
        // loaded: page 3 wrote its text after the load.
        {.name = "71, text, timed wait: saved on page 3, loaded at 6",
         .page = SavedPage::SavePointTextTimed,
         .saveAt = {timed, 3},
         .loadAt = {click, 6},
         .rewindFrom = {click, 6},
         .rewoundTo = {5, 4, 3}},
        {.name = "538 taking no snapshot, 71, text, timed wait: saved on page 3, loaded at 6",
         .page = SavedPage::ClearWithoutSnapshotSavePointTextTimed,
         .saveAt = {timed, 3},
         .loadAt = {click, 6},
         .rewindFrom = {click, 6},
         .rewoundTo = {5, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c);
    }
}

// Pages that begin with their save point and then their page clear, played to page 5 and rewound
// with BackSpace at every stop: each press goes one page back, to page 1 and then to the start
// (which plays page 1 again), whether the page went on by itself or waited for a click, and
// whatever command stands between the save point and the page clear. "a" at the stop each
// rewind brings back.
TEST_F(SavedGameRewindTest, PagesBeginningWithTheirSavePointThenAPageClearGoBackOnePageAPress) {
    const Stop::Kind timed = Stop::Timed, click = Stop::Click;
    const Case cases[] = {
        {.name = "71, 538, text: pages 1 and 3 timed, 2, 4 and 5 a click",
         .page = SavedPage::SavePointClearTextMixed,
         .loads = 0,
         .rewindFrom = {click, 5},
         .rewoundTo = {4, 3, 2, 1, 1}},
        {.name = "the same, a command between 71 and 538",
         .page = SavedPage::SavePointCommandClearTextMixed,
         .loads = 0,
         .rewindFrom = {click, 5},
         .rewoundTo = {4, 3, 2, 1, 1}},
        {.name = "71, 538, text, timed wait: every page",
         .page = SavedPage::SavePointClearTextTimed,
         .loads = 0,
         .rewindFrom = {timed, 5},
         .rewoundTo = {4, 3, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c);
    }
}

} // namespace
