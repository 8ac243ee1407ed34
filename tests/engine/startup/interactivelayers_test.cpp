// The user-command button and the layer cursor in a running player, driven by SDL mouse input:
// the pointer over a button rolls it over and shows the layers' cursor, and clicks on the button
// run its user commands.

#include "engine/startup/startupharness.h"
#include "engine/startup/variableexprs.h"
#include "layers/layercursor.h"
#include "layers/usercmdlayer.h"
#include "services/history/usercmdmsghistrux.h"
#include "lsansuppressions.h"
#include "services/usersettingmanager.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

#if defined(QUAVEN_LEAK_CHECKED)
constexpr bool kUseX11 = false; // the X server's GL driver leaks when it is unloaded
#else
constexpr bool kUseX11 = true;
#endif

// A command that counts its runs; a switch also trades places with its partner (the pair of a
// toggle: running one disables it and enables the other).
class CountingCmd : public nov::UserCmd {
public:
    explicit CountingCmd(std::string name) : UserCmd(std::move(name)) {}
    void run() override {
        ++runs;
        if (partner != nullptr) {
            disable();
            partner->enable();
        }
        finish(true);
    }
    int runs = 0;
    CountingCmd* partner = nullptr;
};

// The button's picture: 40 x 40 opaque green (resource 0 "button").
void writeButtonPicture(ScratchDir& dir, ResourceTableBuilder& resources) {
    IarWriter iar;
    std::string pixels;
    for (int i = 0; i < 40 * 40; ++i) {
        pixels += std::string("\x20\xc0\x20\xff", 4);
    }
    iar.add(iarBitmap(iar::kArgb, 40, 40, pixels));
    dir.write("button.iar", iar.build());
    resources.entry("button", "image", "file-iar",
                    {{"path", ResourceTableBuilder::Value::of(std::string("button.iar"))},
                     {"arc-index", ResourceTableBuilder::Value::of(0)}});
}

// After a short wait, button layer 5 at (100, 100) under the graph area with the picture as
// the image of the given states, the named press and release commands (empty: none) and any
// further arguments; then a long wait while the test plays.
std::string buttonScript(const std::vector<std::int32_t>& states, const std::string& press,
                         const std::string& release, std::vector<Arg> more = {}) {
    std::vector<Arg> args{arg(0, num(5)), arg(1, num(-3)), arg(16 + nov::attr::kX, real(100)),
                          arg(16 + nov::attr::kY, real(100))};
    for (std::int32_t state : states) {
        args.push_back(arg(std::uint8_t(16 + state), real(0)));
    }
    if (!press.empty()) {
        args.push_back(arg(3, str(press)));
    }
    if (!release.empty()) {
        args.push_back(arg(4, str(release)));
    }
    args.insert(args.end(), more.begin(), more.end());
    return Script()
        .command(60, {arg(0, num(100))})
        .command(320, args)
        .command(60, {arg(0, num(600000))})
        .end()
        .build();
}

// A turn hook for a player of buttonScript: registers the commands in the first turn; from the
// first frame shown on, hands every turn the button (layer 5, null until it is made) to `turn`.
ProbedApp::Hook withButton(std::vector<std::shared_ptr<nov::UserCmd>> commands,
                           std::function<bool(nov::AppBase&, nov::UserCmdLayer*)> turn) {
    return [commands = std::move(commands), turn = std::move(turn),
            registered = false](nov::AppBase& app) mutable {
        nov::ComponentHolder& holder = app.holder();
        if (!registered) {
            for (const auto& command : commands) {
                holder.userCommands->addCmd(command);
            }
            registered = true;
            return true;
        }
        if (!PlayerScreen::frameShown(app)) {
            return true;
        }
        return turn(app, dynamic_cast<nov::UserCmdLayer*>(
                             holder.layerComponents.layers->findLayer(5).get()));
    };
}

constexpr std::int32_t kAllStates[] = {
    nov::UserCmdLayer::kNormal, nov::UserCmdLayer::kPressed, nov::UserCmdLayer::kRollover,
    nov::UserCmdLayer::kPressedRollover, nov::UserCmdLayer::kDisabled};

// Clicks on a button in the running player with real SDL events: the pointer first moves off
// the button and then onto it, then each gesture is played and, a few turns later, the runs of
// the commands and the button's pressed state are compared with the expected ones.
TEST_F(StartupTest, ClicksOnAUserCommandButtonRunItsCommands) {
    enum class Gesture {
        Click,             // press and release over the button
        PressLeaveRelease, // press over the button, drag off it, release there
    };
    struct After {
        Gesture gesture;
        int pressRuns;
        int releaseRuns;
        bool pressed;
    };
    struct Case {
        const char* name;
        std::vector<std::int32_t> states;
        const char* press;
        const char* release;
        bool releaseDisabled;
        std::vector<After> steps;
    };
    const std::vector<std::int32_t> all(std::begin(kAllStates), std::end(kAllStates));
    const std::vector<std::int32_t> normalOnly{nov::UserCmdLayer::kNormal};
    const Case cases[] = {
        {"a click runs the release command, each time",
         all,
         "",
         "Up",
         false,
         {{Gesture::Click, 0, 1, false}, {Gesture::Click, 0, 2, false}}},
        {"a button with only its normal image still takes the click",
         normalOnly,
         "",
         "Up",
         false,
         {{Gesture::Click, 0, 1, false}, {Gesture::Click, 0, 2, false}}},
        {"a press command runs on the press, also when the pointer leaves before the release",
         all,
         "Down",
         "",
         false,
         {{Gesture::PressLeaveRelease, 1, 0, false}, {Gesture::Click, 2, 0, false}}},
        {"leaving while pressed runs no release command",
         all,
         "",
         "Up",
         false,
         {{Gesture::PressLeaveRelease, 0, 0, false}, {Gesture::Click, 0, 1, false}}},
        {"a toggle flips: on, then off, then on again",
         all,
         "Down",
         "Up",
         false,
         {{Gesture::Click, 1, 0, true},
          {Gesture::Click, 1, 1, false},
          {Gesture::Click, 2, 1, true}}},
        {"a disabled release command's button runs nothing",
         all,
         "",
         "Up",
         true,
         {{Gesture::Click, 0, 0, false}, {Gesture::Click, 0, 0, false}}},
    };
    // The gestures run on the dummy video driver: on an X server shared with other tests, their
    // windows mapping under the pointer send crossing events of their own, and a gesture that
    // waits for the pointer to rest on the button loses it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceTableBuilder resources;
        writeButtonPicture(dir, resources);
        ScenarioSpec spec;
        spec.resources = resources;
        spec.code = buttonScript(c.states, c.press, c.release);
        const std::string path = writeScenario(spec);

        auto down = std::make_shared<CountingCmd>("Down");
        auto up = std::make_shared<CountingCmd>("Up");
        if (*c.press != '\0' && *c.release != '\0') {
            // A toggle's pair: "Up" (switching off) is available once "Down" has run.
            down->partner = up.get();
            up->partner = down.get();
            up->disable();
        }
        if (c.releaseDisabled) {
            up->disable();
        }
        int phase = 1;
        int turns = 0;
        std::size_t step = 0;
        bool enabledSeen = true;
        EXPECT_TRUE(run(
            {"-s", path}, withButton({down, up}, [&](nov::AppBase& app, nov::UserCmdLayer* button) {
                ++turns;
                if (phase == 1) {
                    if (button == nullptr) {
                        return turns < 5000;
                    }
                    enabledSeen = button->isEnabled();
                    pushMouseMove(app, 300, 300);
                    phase = 2;
                    turns = 0;
                    return true;
                }
                if (turns < 4) {
                    return true;
                }
                turns = 0;
                if (phase == 2) {
                    pushMouseMove(app, 120, 120);
                    phase = 3;
                    return true;
                }
                if (phase == 4) {
                    const After& expected = c.steps[step];
                    EXPECT_EQ(down->runs, expected.pressRuns) << "after gesture " << step;
                    EXPECT_EQ(up->runs, expected.releaseRuns) << "after gesture " << step;
                    EXPECT_EQ(button->isPressed(), expected.pressed) << "after gesture " << step;
                    if (++step == c.steps.size()) {
                        phase = 5;
                        return false;
                    }
                    if (expected.gesture == Gesture::PressLeaveRelease) {
                        pushMouseMove(app, 120, 120); // back over the button
                        phase = 3;
                        return true;
                    }
                }
                // phase 3 or 4: the pointer rests on the button.
                EXPECT_TRUE(button->isHovered()) << "before gesture " << step;
                switch (c.steps[step].gesture) {
                case Gesture::Click:
                    pushClick(app, 120, 120);
                    break;
                case Gesture::PressLeaveRelease:
                    pushButton(app, SDL_MOUSEBUTTONDOWN, 120, 120);
                    pushMouseMove(app, 300, 300, SDL_BUTTON_LMASK);
                    pushButton(app, SDL_MOUSEBUTTONUP, 300, 300);
                    break;
                }
                phase = 4;
                return true;
            })));
        EXPECT_EQ(phase, 5);
        EXPECT_EQ(enabledSeen, !c.releaseDisabled);
    }
}

// The picture as button layer 5 at (100, 100) with the hand cursor (index 2) over it; the
// pointer moves off the button, then onto it, and the setting "LayerCursorEnabled" goes off
// and on again.
TEST_F(StartupTest, ThePointerOverAButtonRollsItOverAndShowsTheLayerCursor) {
    std::optional<ScopedX11VideoDriver> x11;
    if (kUseX11 && hasX11Display()) {
        x11.emplace();
    }
    ResourceTableBuilder resources;
    writeButtonPicture(dir, resources);
    ScenarioSpec spec;
    spec.resources = resources;
    spec.code =
        Script()
            .command(60, {arg(0, num(100))})
            .command(320, {arg(0, num(5)), arg(1, num(-3)), arg(4, str("Tap")),
                           arg(16 + nov::UserCmdLayer::kNormal, real(0)),
                           arg(16 + nov::attr::kX, real(100)), arg(16 + nov::attr::kY, real(100))})
            .command(416, {arg(0, num(5)), arg(4, num(2))})
            .command(60, {arg(0, num(600000))})
            .end()
            .build();
    const std::string path = writeScenario(spec);

    auto tap = std::make_shared<CountingCmd>("Tap");
    int phase = 1;
    int turnsInPhase = 0;
    void* handOverButton = nullptr;
    EXPECT_TRUE(run(
        {"-s", path}, withButton({tap}, [&](nov::AppBase& app, nov::UserCmdLayer* button) {
            nov::ComponentHolder& holder = app.holder();
            nov::LayerCursorManager& cursor = *holder.interactiveLayers.layerCursor;
            ++turnsInPhase;
            switch (phase) {
            case 1:
                if (button != nullptr && cursor.layerCursors().contains(5)) {
                    pushMouseMove(app, 300, 300);
                    phase = 2;
                    turnsInPhase = 0;
                }
                return true;
            case 2:
                if (turnsInPhase < 3) {
                    return true;
                }
                // Off the button, over the graph area (a layer without an entry): cursor zero.
                EXPECT_EQ(cursor.currentCursor(), cursor.cursorZero());
                pushMouseMove(app, 120, 120);
                phase = 3;
                turnsInPhase = 0;
                return true;
            case 3:
                if (turnsInPhase < 3) {
                    return true;
                }
                handOverButton = cursor.currentCursor();
                EXPECT_TRUE(button->isHovered());
                EXPECT_EQ(handOverButton, cursor.tableCursor(2) != nullptr ? cursor.tableCursor(2)
                                                                           : cursor.cursorZero());
                if (x11) {
                    EXPECT_NE(handOverButton, nullptr);
                    EXPECT_EQ(SDL_GetCursor(), handOverButton) << "the hand is SDL's cursor";
                }
                // "LayerCursorEnabled" off: the arrow at once, and after a move over the button.
                holder.userSettings->findItem("LayerCursorEnabled")->setValue(0);
                EXPECT_EQ(cursor.currentCursor(), cursor.arrowCursor());
                pushMouseMove(app, 110, 110);
                phase = 4;
                turnsInPhase = 0;
                return true;
            case 4:
                if (turnsInPhase < 3) {
                    return true;
                }
                EXPECT_EQ(cursor.currentCursor(), cursor.arrowCursor());
                // On again: the hand without a move.
                holder.userSettings->findItem("LayerCursorEnabled")->setValue(1);
                EXPECT_EQ(cursor.currentCursor(), handOverButton);
                phase = 5;
                return false;
            default:
                return false;
            }
        })));
    EXPECT_EQ(phase, 5);
}

// The demo's history button (layer 30, top right): the pointer rolls it over and a click on it
// opens the message history while the greeting waits for its click.
TEST_F(StartupTest, TheDemosHistoryButtonOpensTheHistoryWindow) {
    kelp::rux::resetKeyCommandsForTesting();
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    enum class Step { FirstWait, Over, Clicked, Done };
    Step step = Step::FirstWait;
    int turns = 0;
    bool rolledOver = false, opened = false;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        nov::ComponentHolder& holder = app.holder();
        ++turns;
        switch (step) {
        case Step::FirstWait:
            if (holder.text.clickCmdExecutor && holder.text.clickCmdExecutor->state() == 1 &&
                turns > 20) {
                pushMouseMove(app, 600, 18);
                step = Step::Over;
                turns = 0;
            }
            return turns < 20000;
        case Step::Over:
            if (turns < 6) {
                return true;
            }
            if (auto* button = dynamic_cast<nov::UserCmdLayer*>(
                    holder.layerComponents.layers->findLayer(30).get())) {
                rolledOver = button->isHovered();
            }
            pushClick(app, 600, 18);
            step = Step::Clicked;
            turns = 0;
            return true;
        case Step::Clicked:
            if (holder.messageHistoryCmd && holder.messageHistoryCmd->window() != nullptr &&
                holder.messageHistoryCmd->isRunning()) {
                opened = true;
                step = Step::Done;
                return false;
            }
            return turns < 2000;
        case Step::Done:
            return false;
        }
        return false;
    }));
    EXPECT_TRUE(rolledOver);
    EXPECT_TRUE(opened);
}

} // namespace
