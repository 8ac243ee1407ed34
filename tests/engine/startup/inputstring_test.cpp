// Command 336 in the running player: the string input window takes text typed through SDL text
// input (Japanese as an input method commits it) and Enter stores it in the scenario variable.
#include "services/windows/inputstringwindow.h"
#include "startupharness.h"

#include <gtest/gtest.h>

namespace quaven::test::startup {
namespace {

std::string stringVariable(nov::AppBase& app) {
    drovm::Object* game = app.holder().variables->gameRoot();
    const auto& type = static_cast<const drovm::RecordType&>(*game->type());
    drovm::ElementRef ref;
    ref.reset(game, static_cast<std::int32_t>(type.memberOffset(1)), type.memberType(1).get());
    const drovm::Object* object = drovm::loadObjectPointer(ref.elementObjectSlot());
    return object ? nov::VariableManager::objectToAcpString(object, 932) : std::string();
}

TEST_F(StartupTest, Command336StoresTheTextTypedIntoItsWindow) {
    ScenarioSpec spec;
    spec.stringVariable = true;
    spec.code = Script()
                    .command(336, {arg(0, str("Your name?")),
                                   arg(1, Expr().presetMember(0, 1).halt())})
                    .command(60, {arg(0, num(600000))})
                    .end()
                    .build();
    int step = 0;
    int turns = 0;
    std::string stored;
    bool opened = false;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (++turns > 400) {
            return false;
        }
        const auto& input = app.holder().windows.inputString;
        switch (step) {
        case 0:
            if (!PlayerScreen::frameShown(app) || !input || !input->inProgress()) {
                return true;
            }
            opened = input->window() != nullptr && input->window()->isVisible();
            pushText(app, "Ab");
            pushText(app, "\xe6\x97\xa5\xe6\x9c\xac"); // committed by an input method
            step = 1;
            return true;
        case 1:
            pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            step = 2;
            return true;
        default:
            if (input->inProgress()) {
                return true;
            }
            stored = stringVariable(app);
            return false;
        }
    }));
    EXPECT_TRUE(opened);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(stored, "Ab\x93\xfa\x96\x7b");
}

// Backspace, as SDL reports it (key events, no text), erases before the caret in the string
// input window; the text stored is what is left with what was typed after.
TEST_F(StartupTest, BackspaceErasesInTheStringInputWindow) {
    ScenarioSpec spec;
    spec.stringVariable = true;
    spec.code =
        Script()
            .command(336, {arg(0, str("Your name?")), arg(1, Expr().presetMember(0, 1).halt())})
            .command(60, {arg(0, num(600000))})
            .end()
            .build();
    int step = 0;
    int turns = 0;
    std::string stored;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (++turns > 400) {
            return false;
        }
        const auto& input = app.holder().windows.inputString;
        switch (step) {
        case 0:
            if (!PlayerScreen::frameShown(app) || !input || !input->inProgress()) {
                return true;
            }
            pushText(app, "Abcx");
            pushText(app, "\xe6\x97\xa5"); // a double-byte character goes whole
            step = 1;
            return true;
        case 1:
            pushKey(app, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
            pushKey(app, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
            pushText(app, "d");
            step = 2;
            return true;
        case 2:
            pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            step = 3;
            return true;
        default:
            if (input->inProgress()) {
                return true;
            }
            stored = stringVariable(app);
            return false;
        }
    }));
    EXPECT_EQ(step, 3);
    EXPECT_EQ(stored, "Abcd");
}

} // namespace
} // namespace quaven::test::startup
