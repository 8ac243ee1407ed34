// End to end: the player's user commands from real SDL keys and mouse buttons through the
// scenario's "InitialKeyMap": fast forward over read text, auto click, the right button and the
// scenario reload.

#include "engine/startup/startupharness.h"
#include "services/framehider.h"
#include "services/playercmds.h"
#include "text/textarea/textarealayer.h"

#include <utility>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// Numbered messages, each a short text and a click wait, over a read set of four messages;
// the keys of the key map run user commands.
ScenarioSpec numberedMessages(const std::vector<std::int32_t>& ids,
                              std::vector<std::string> keyMap) {
    Script script;
    for (std::int32_t id : ids) {
        script.command(57, {arg(0, num(id))}).text("m").command(96);
    }
    ScenarioSpec spec;
    spec.code = script.end().build();
    spec.options.emplace_back("CPM_COUNT", OptionNode::integer(4));
    std::vector<OptionNode> entries;
    for (const std::string& entry : keyMap) {
        entries.push_back(OptionNode::string(entry));
    }
    spec.initialKeyMap = OptionNode::tuple(entries);
    return spec;
}

// The fast-forward key races over messages read before and stops at the first unread one:
// messages 0 and 1 are read once by clicks, then shown again; the key pressed at the second
// showing of 0 passes 0 and 1 without clicks and stops at 2.
TEST_F(StartupTest, TheFastForwardKeySkipsReadTextAndStopsAtUnreadText) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    ClickWaits waits;
    std::vector<std::int32_t> messageAtWait;
    bool enabledAtKey = false;
    std::int32_t modeAfter = -1;
    int turns = 0;
    EXPECT_TRUE(
        run({"-s", writeScenario(numberedMessages({0, 1, 0, 1, 2}, {"F7:Scenario.FastForwardOn"}))},
            [&](nov::AppBase& app) {
                clock.advanceMs(1);
                if (++turns > 20000) {
                    ADD_FAILURE() << "the scenario did not end";
                    return false;
                }
                if (!waits.settled(app)) {
                    return true;
                }
                const auto& holder = app.holder();
                messageAtWait.push_back(holder.execSpeed->currentMessageId());
                if (waits.count == 3) {
                    enabledAtKey = holder.userCommands->findCmd("FastForwardOn")->isEnabled();
                    pushKey(app, SDLK_F7, SDL_SCANCODE_F7);
                    return true;
                }
                if (waits.count == 4) {
                    modeAfter = holder.execSpeed->mode();
                }
                pushClick(app, 320, 200);
                return true;
            }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(enabledAtKey) << "message 0 was read";
    // The waits of the second showing of message 1 passed by themselves.
    EXPECT_EQ(messageAtWait, (std::vector<std::int32_t>{0, 1, 0, 2}));
    EXPECT_EQ(modeAfter, 0) << "unread text stopped fast forward";
    kelp::rux::resetKeyCommandsForTesting();
}

// The auto-click key ends the click wait in progress after its text time: one new character
// counts as four at 100 ms each, one line as three 100 ms steps: 700 ms, on the 33 ms tick.
TEST_F(StartupTest, TheAutoClickKeyAdvancesAClickWaitAfterItsDelay) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    ClickWaits waits;
    std::int64_t pressedAt = -1;
    std::int64_t endedAt = -1;
    int turns = 0;
    EXPECT_TRUE(run({"-s", writeScenario(numberedMessages({0}, {"F8:Scenario.AutoClickOn"}))},
                    [&](nov::AppBase& app) {
                        clock.advanceMs(1);
                        const auto now = std::int64_t(clock.now() / FakeClock::kMs);
                        if (++turns > 20000) {
                            ADD_FAILURE() << "the scenario did not end";
                            return false;
                        }
                        const auto& click = app.holder().text.clickCmdExecutor;
                        if (pressedAt >= 0 && endedAt < 0 && click->state() == 0) {
                            endedAt = now;
                        }
                        if (waits.settled(app)) {
                            pressedAt = now;
                            pushKey(app, SDLK_F8, SDL_SCANCODE_F8);
                        }
                        return true;
                    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(waits.count, 1) << "no click was needed";
    ASSERT_GE(pressedAt, 0);
    EXPECT_GE(endedAt - pressedAt, 700);
    EXPECT_LT(endedAt - pressedAt, 800);
    kelp::rux::resetKeyCommandsForTesting();
}

// The right mouse button runs the command the key map gives it: here "SkipCommand", which
// ends the click wait that a right click alone would not.
TEST_F(StartupTest, TheRightClickRunsTheConfiguredCommand) {
    kelp::rux::resetKeyCommandsForTesting();
    ClickWaits waits;
    int turns = 0;
    EXPECT_TRUE(
        run({"-s", writeScenario(numberedMessages({0, 1}, {"MouseRButton:Scenario.SkipCommand"}))},
            [&](nov::AppBase& app) {
                if (++turns > 20000) {
                    ADD_FAILURE() << "the scenario did not end";
                    return false;
                }
                if (waits.settled(app)) {
                    pushClick(app, 320, 200, SDL_BUTTON_RIGHT);
                }
                return true;
            }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(waits.count, 2);
    kelp::rux::resetKeyCommandsForTesting();
}

// The question of "ReloadQel" answered by the test.
class AnsweredBox : public nov::QuestionBox {
public:
    AnsweredBox(std::string text, nov::QuestionBoxListener& listener)
        : text(std::move(text)), listener(listener) {}
    void show() override { shown = true; }
    std::int32_t result() const override { return answer; }
    std::string text;
    nov::QuestionBoxListener& listener;
    bool shown = false;
    std::int32_t answer = 0;
};
class AnsweredBoxes : public nov::QuestionBoxFactory {
public:
    std::unique_ptr<nov::QuestionBox> create(const std::string& text, std::int32_t,
                                             nov::QuestionBoxListener& listener) override {
        auto box = std::make_unique<AnsweredBox>(text, listener);
        open = box.get();
        texts.push_back(text);
        return box;
    }
    AnsweredBox* open = nullptr;
    std::vector<std::string> texts;
};

bool hasLayer(const nov::ComponentHolder& holder, std::int32_t id) {
    const auto& layers = holder.layerComponents.layers;
    return layers->findLayerPosition(id) != layers->layersEnd();
}

// A scenario with a save point: before it, "a" is 5 and colour layer 5 is shown; after it "a"
// becomes `after`, the layer goes, and a message waits for a click.
ScenarioSpec savePointScenario(std::int32_t after) {
    auto real = [](double v) { return Expr().pushF64(v).halt(); };
    auto setA = [](std::int32_t v) {
        return Expr().presetMember(0, 0).pushI32(v).storeI32().halt();
    };
    ScenarioSpec spec = numberedMessages({}, {"F9:Scenario.ReloadQel"});
    spec.code =
        Script()
            .command(16, {arg(1, setA(5))})
            .command(400, {arg(0, num(5)), arg(2, num(0xFF0000)), arg(16 + 1, real(100)),
                           arg(16 + 2, real(80)), arg(16 + 24, real(32)), arg(16 + 25, real(32))})
            .command(71)
            .command(16, {arg(1, setA(after))})
            .command(369, {arg(1, num(5))})
            .text("m")
            .command(96)
            .end()
            .build();
    return spec;
}

// The reload key asks, and after Yes re-reads the scenario file, which has changed on disk
// meanwhile, and comes back at the save point through the player's save data: the variable and
// the layer are as the snapshot holds them, and the code after the save point runs again from
// the changed file, up to the same message, before the scenario ends.
TEST_F(StartupTest, TheReloadKeyReReadsAChangedScenarioFile) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    ScenarioSpec spec = savePointScenario(7);
    const std::string path = writeScenario(spec);
    auto boxes = std::make_shared<AnsweredBoxes>();
    ClickWaits waits;
    int turns = 0;
    std::int32_t markerBefore = -1;
    std::int32_t markerAfter = -1;
    bool answered = false;
    std::string question;
    // "a", layer 5 and whether the message is in the history, at each settled wait and right
    // after the answer.
    struct Seen {
        std::int32_t a;
        bool layer;
        bool message;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    auto look = [&](nov::AppBase& app) {
        const auto& holder = app.holder();
        seen.push_back(
            {gameVariable(holder), hasLayer(holder, 5), !holder.text.history->isEmpty()});
    };
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        clock.advanceMs(1);
        if (++turns > 20000) {
            ADD_FAILURE() << "the scenario did not end";
            return false;
        }
        const auto& holder = app.holder();
        if (!answered && boxes->open != nullptr && boxes->open->shown) {
            answered = true;
            AnsweredBox* box = std::exchange(boxes->open, nullptr); // the command deletes it
            box->answer = nov::QuestionBox::kResultYes;
            box->listener.onQuestionBoxClosed(*box);
            markerAfter = nov::QelReader::getOptionInt("Marker", -1, holder.reader.get());
            look(app);
            return true;
        }
        if (!waits.settled(app)) {
            return true;
        }
        look(app);
        if (waits.count == 1) {
            holder.userCmds.reloadQel->setQuestionBoxFactory(boxes);
            markerBefore = nov::QelReader::getOptionInt("Marker", -1, holder.reader.get());
            question =
                kelp::MessageCatalog::translate("Do you really want to reload the scenario file?");
            ScenarioSpec changed = savePointScenario(8);
            changed.options.emplace_back("Marker", OptionNode::integer(2));
            writeScenario(changed);
            pushKey(app, SDLK_F9, SDL_SCANCODE_F9);
            return true;
        }
        pushClick(app, 320, 200);
        return true;
    }));
    EXPECT_EQ(exitCode, 0);
    // The question in the catalogue's words (Japanese).
    EXPECT_EQ(boxes->texts, std::vector<std::string>{question});
    EXPECT_NE(question, "Do you really want to reload the scenario file?");
    EXPECT_EQ(markerBefore, -1);
    EXPECT_EQ(markerAfter, 2) << "the file was read again";
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (Seen{7, false, true}));
    EXPECT_EQ(seen[1], (Seen{5, true, false})) << "the game as it was at the save point";
    EXPECT_EQ(seen[2], (Seen{8, false, true})) << "the changed code after the save point ran";
    kelp::rux::resetKeyCommandsForTesting();
}

// A click catcher the test closes, standing in for the in-game click-wait window.
class ClosedByTest : public nov::ClickCatcher {
public:
    explicit ClosedByTest(nov::ClickCatcherListener& listener) : listener(listener) {}
    void show() override { shown = true; }
    bool hasMessage() const override { return false; }
    void startMessage() override {}
    nov::ClickCatcherListener& listener;
    bool shown = false;
};
class ClosedByTestFactory : public nov::ClickCatcherFactory {
public:
    std::unique_ptr<nov::ClickCatcher> create(nov::ClickCatcherListener& listener, bool) override {
        auto catcher = std::make_unique<ClosedByTest>(listener);
        made = catcher.get();
        return catcher;
    }
    ClosedByTest* made = nullptr;
};

// The scenario names the message window (layer -2) as its frame; the right button runs
// "HideFrames": the window goes, the scenario pauses, and it all comes back when the click
// catcher closes.
TEST_F(StartupTest, TheRightButtonHidesTheMessageWindowUntilTheCatcherCloses) {
    kelp::rux::resetKeyCommandsForTesting();
    ScenarioSpec spec = numberedMessages({0}, {"MouseRButton:Scenario.HideFrames"});
    spec.code = Script().command(80, {arg(2, num(-2))}).text("m").command(96).end().build();
    auto catchers = std::make_shared<ClosedByTestFactory>();
    ClickWaits waits;
    int turns = 0;
    int hiddenTurns = 0;
    std::vector<std::string> seen;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (++turns > 20000) {
            ADD_FAILURE() << "the scenario did not end";
            return false;
        }
        const auto& holder = app.holder();
        auto* window = holder.text.defaultTextArea->getComponent();
        if (catchers->made != nullptr && catchers->made->shown) {
            if (seen.size() == 1 && !window->isVisible() && holder.pauseState->isPaused()) {
                seen.push_back("hidden and paused");
            }
            if (++hiddenTurns == 10) {
                catchers->made->shown = false;
                catchers->made->listener.onClickCatcherClosed(*catchers->made);
                seen.push_back(window->isVisible() && !holder.pauseState->isPaused()
                                   ? "shown and running"
                                   : "still hidden");
            }
            return true;
        }
        if (!waits.settled(app)) {
            return true;
        }
        if (waits.count == 1) {
            holder.userCmds.hideFrames->setClickCatcherFactory(catchers);
            seen.push_back(window->isVisible() ? "window" : "no window");
            pushClick(app, 320, 200, SDL_BUTTON_RIGHT);
            waits.turnsInWait = 0;
            return true;
        }
        pushClick(app, 320, 200);
        return true;
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"window", "hidden and paused", "shown and running"}));
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace
