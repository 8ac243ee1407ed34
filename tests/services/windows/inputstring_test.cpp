// Command 336 and its window: the arguments, text typed through SDL text input (Japanese as an
// input method commits it) stored in the variable at the close, and the saved state.
#include "enginecore/commands/enginetest.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "services/windows/inputstringwindow.h"
#include "ui/builtinsheet.h"
#include "ui/sdlscreen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/textlabel.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::InputStringCmdExecutorRux;

// A scenario of command 336 with the arguments, then the end; on a real SDL screen.
struct Input {
    // The executor is registered before start, then five turns let the decoder reach command 336.
    explicit Input(std::vector<Arg> args) : h(Script().command(336, std::move(args)).end()) {
        h.decoder->registerExecutor(executor);
        h.decoder->start();
        turns(5);
    }
    ~Input() {
        // These registries are process-wide; clearing them keeps each Input independent of the one
        // before.
        kelp::rux::StyleRuleRegistry::instance().clear();
        kelp::rux::resetKeyCommandsForTesting();
    }
    // Each turn advances the ticking clock and then pumps SDL, so both timed work and queued input
    // are handled.
    void turns(int n) {
        for (int i = 0; i < n; ++i) {
            TickingClock::turn();
            sdl.pump();
        }
    }
    bool ended() { return h.decoder->state() == nov::Decoder::kEnded; }

    uitest::SdlScreen sdl;
    uitest::BuiltInSheet sheet;
    EngineHarness h;
    // Declared after sdl and h, so the root and the variables exist when the executor is built
    // from them.
    InputStringCmdExecutorRux executor{sdl.root.get(), *h.variables};
};

TEST(InputStringTest, TypedTextReachesTheVariableWhenTheWindowCloses) {
    enum Close { kEnter, kEscape, kOkButton };
    struct Case {
        const char* what;
        std::vector<Arg> args;
        std::vector<std::string> typed; // UTF-8, one text event each
        Close close;
        std::string stored; // system code page (932)
    };
    // Tag 0 is the prompt, tag 1 the variable and tag 3 the maximum length: "abcdef" with a
    // maximum of 3 stores "abc", and a maximum of 0 stores nothing. In the last case tag 9 is
    // evaluated, and of the two tag 1 references the later one, vS, gets the text.
    const Case cases[] = {
        {"Enter", {arg(0, str("Name?")), arg(1, varRef(vS))}, {"ab", "c"}, kEnter, "abc"},
        {"Escape keeps the text", {arg(1, varRef(vS))}, {"xy"}, kEscape, "xy"},
        {"the OK button", {arg(1, varRef(vS))}, {"q"}, kOkButton, "q"},
        {"Japanese committed by an input method",
         {arg(1, varRef(vS))},
         {"\xe6\x97\xa5\xe6\x9c\xac"},
         kEnter,
         "\x93\xfa\x96\x7b"},
        {"the maximum length", {arg(1, varRef(vS)), arg(3, num(3))}, {"abcdef"}, kEnter, "abc"},
        {"a maximum of 0 takes nothing", {arg(1, varRef(vS)), arg(3, num(0))}, {"abc"}, kEnter, ""},
        {"nothing typed", {arg(1, varRef(vS))}, {}, kEnter, ""},
        {"other tags evaluated, the last variable wins",
         {arg(9, increment(vA)), arg(1, varRef(vA)), arg(1, varRef(vS))},
         {"z"},
         kEnter,
         "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Input in(c.args);
        ASSERT_TRUE(in.sheet.loaded);
        ASSERT_TRUE(in.executor.inProgress());
        EXPECT_EQ(in.h.decoder->state(), nov::Decoder::kInCommand);
        nov::InputStringWindowRux* w = in.executor.window();
        ASSERT_NE(w, nullptr);
        // The edit box has focus from the start, so SDL text events go straight into it.
        EXPECT_TRUE(w->editBox()->hasFocus());
        for (const std::string& t : c.typed) {
            in.sdl.text(t);
        }
        // Three turns let the text events reach the edit box before the window is closed.
        in.turns(3);
        EXPECT_FALSE(in.ended()); // typing does not end the command
        switch (c.close) {
        case kEnter:
            in.sdl.tap(SDLK_RETURN);
            break;
        case kEscape:
            in.sdl.tap(SDLK_ESCAPE);
            break;
        case kOkButton: {
            auto* ok = w->okButton();
            // The OK button's centre is mapped into root coordinates by walking up through each
            // parent, because SDL clicks use screen positions.
            kelp::imagecompo::Point p{ok->bounds().width / 2, ok->bounds().height / 2};
            for (kelp::imagecompo::Component* at = ok; at->parent() != nullptr; at = at->parent()) {
                p = at->localToParent(p);
            }
            in.sdl.click(p.x, p.y);
            break;
        }
        }
        in.turns(5);
        // Once closed, the command has ended, the executor is idle, the window is gone and the
        // root is empty.
        EXPECT_TRUE(in.ended());
        EXPECT_FALSE(in.executor.inProgress());
        EXPECT_EQ(in.executor.window(), nullptr);
        // The stored string is in the system code page, not in the UTF-8 that was typed.
        EXPECT_EQ(in.h.stringVar(vS), c.stored);
        EXPECT_TRUE(in.sdl.root->children().empty());
    }
}

TEST(InputStringTest, WithoutAVariableTheCommandEndsAtOnceAndShowsNothing) {
    // Tag 1 is a number rather than a variable reference, so there is nowhere to store text.
    Input in({arg(0, str("Name?")), arg(1, num(3))});
    EXPECT_TRUE(in.ended());
    EXPECT_FALSE(in.executor.inProgress());
    EXPECT_TRUE(in.sdl.root->children().empty());
}

TEST(InputStringTest, SkipAndPauseLeaveTheWindowOpenAndAbortStoresNothing) {
    Input in({arg(1, varRef(vS))});
    in.sdl.text("abc");
    // Skipping, then pausing and resuming, all leave the window open with its text.
    in.h.decoder->skipCommand();
    in.executor.pauseCommand();
    in.executor.resumeCommand();
    in.turns(3);
    EXPECT_TRUE(in.executor.inProgress());
    EXPECT_TRUE(in.executor.window()->isOpen());
    // Abort ends the command without storing the typed "abc".
    in.executor.abortCommand();
    in.turns(3);
    EXPECT_TRUE(in.ended());
    EXPECT_EQ(in.h.stringVar(vS), "");
    EXPECT_TRUE(in.sdl.root->children().empty());
    // With nothing in progress there is no state to save.
    EXPECT_THROW(in.executor.saveCommandState(*std::make_unique<kelp::io::ByteArrayOutputStream>()),
                 kelp::io::IOException);
}

TEST(InputStringTest, ASavedInputReopensEmptyWithItsPromptAndLength) {
    // Prompt "Name?", variable vS, tag 2 set to 7 and a maximum of 4.
    Input in({arg(0, str("Name?")), arg(1, varRef(vS)), arg(2, num(7)), arg(3, num(4))});
    in.sdl.text("abc");
    kelp::io::ByteArrayOutputStream state;
    in.executor.saveCommandState(state);
    kelp::io::ByteArrayOutputStream game;
    // The game variables are saved too, so each restart below can reload them and resolve the
    // saved reference.
    in.h.variables->saveGameVariables(game);
    // prompt length 5, "Name?", 7, 4 after the reference (flag 0 and its index).
    ASSERT_EQ(state.size(), 1u + 4u + 4u + 5u + 4u + 4u);
    EXPECT_EQ(state.view()[0], 0);

    in.executor.abortCommand();
    in.turns(2);
    ASSERT_TRUE(in.ended());

    struct Case {
        const char* what;
        size_t keep; // bytes of the state kept
        bool ok;
    };
    // Dropping the last two bytes cuts into the final four-byte field, which must throw a format
    // error.
    const Case cases[] = {{"short", state.size() - 2, false}, {"whole", state.size(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelp::io::MemoryInputStream gameIn(game.view().data(), game.view().size());
        // The variables are reloaded before each restart.
        ASSERT_TRUE(in.h.variables->loadGameVariables(gameIn));
        kelp::io::MemoryInputStream stateIn(state.view().data(), c.keep);
        if (!c.ok) {
            EXPECT_THROW(in.executor.restartCommand(stateIn, 336, in.h.decoder->codeReader(),
                                                    *in.h.decoder, false),
                         kelp::io::IOFormatException);
            continue;
        }
        in.executor.restartCommand(stateIn, 336, in.h.decoder->codeReader(), *in.h.decoder, false);
        nov::InputStringWindowRux* w = in.executor.window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->promptLabel()->text(), "Name?");
        EXPECT_EQ(w->number2(), 7);
        EXPECT_EQ(w->editBox()->maxLength(), 4);
        // The restored window starts empty even though "abc" was typed before the save.
        EXPECT_EQ(w->getText(), "");
        in.sdl.text("hello");
        in.sdl.tap(SDLK_RETURN);
        in.turns(2);
        // With a maximum of 4, "hello" stores "hell".
        EXPECT_EQ(in.h.stringVar(vS), "hell");
    }
    // A reference index beyond the loaded references is a format error.
    std::string bad("\x00\x09\x00\x00\x00", 5);
    kelp::io::MemoryInputStream badIn(bad.data(), bad.size());
    EXPECT_THROW(
        in.executor.restartCommand(badIn, 336, in.h.decoder->codeReader(), *in.h.decoder, false),
        kelp::io::IOFormatException);
}

} // namespace
