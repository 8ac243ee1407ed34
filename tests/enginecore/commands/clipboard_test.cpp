// Commands 136 and 137: a text composed from items goes to the clipboard, and the clipboard's
// text comes back into a variable, converted between the system code page and UTF-8.

#include "enginecore/clipboardcmdexecutor.h"
#include "enginecore/commands/enginetest.h"
#include "platform/window/clipboard.h"
#include "platform/window/clipboardsdl.h"

#include <SDL.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// setText counts every attempt but stores the text only when refuse is false. text() counts each
// read and returns content as it is, so nullopt stands for a clipboard with no text.
class FakeClipboard : public kelp::core::Clipboard {
public:
    bool setText(const std::string& utf8) override {
        ++sets;
        if (refuse) {
            return false;
        }
        content = utf8;
        return true;
    }
    std::optional<std::string> text() override {
        ++reads;
        return content;
    }
    std::optional<std::string> content;
    bool refuse = false;
    int sets = 0;
    int reads = 0;
};

struct Clip {
    // The executor shares the clipboard pointer with the test. fake() casts without a check, so it
    // is only for the default FakeClipboard and not when a ClipboardSdl is passed in.
    explicit Clip(const Script& script,
                  std::shared_ptr<kelp::core::Clipboard> board = std::make_shared<FakeClipboard>())
        : h(script), clipboard(std::move(board)),
          executor(std::make_shared<nov::ClipboardCmdExecutor>(h.variables, clipboard)) {
        h.decoder->registerExecutor(*executor);
    }
    Clip& run() {
        EXPECT_GT(h.runToEnd(), 0);
        return *this;
    }
    FakeClipboard& fake() { return static_cast<FakeClipboard&>(*clipboard); }

    EngineHarness h;
    std::shared_ptr<kelp::core::Clipboard> clipboard;
    std::shared_ptr<nov::ClipboardCmdExecutor> executor;
};

// An integer item that also adds one to c.
Expr countedNumber(std::int32_t value) {
    // The member is preset, loaded, incremented and stored, and then value is pushed. The item
    // yields value and leaves vC one higher each time it is evaluated.
    return Expr()
        .presetMember(0, vC)
        .presetMember(0, vC)
        .loadI32()
        .pushI32(1)
        .addI32()
        .storeI32()
        .pushI32(value)
        .halt();
}

TEST(ClipboardTest, ComposedTexts) {
    struct Case {
        const char* name;
        std::vector<Arg> items;
        std::string text;
    };
    // Tags: 0 turns output off or on, 1 sets the width, 2 is an integer, 3 a text and 4 a real.
    // Numbers are padded with zeros after any sign ("-0042" fills width 5), texts get trailing
    // spaces, and nothing is ever cut. The width is held to 100, and for a number to 65 characters
    // (64 zeros and "7"). A width stays in force for later items, so 1, width 3, 2, width 0, 3
    // gives "1", "002" and "3".
    std::vector<Case> cases = {
        {"nothing", {}, ""},
        {"zero-padded", {arg(1, num(5)), arg(2, num(42))}, "00042"},
        {"negative", {arg(1, num(5)), arg(2, num(-42))}, "-0042"},
        {"wider than the number", {arg(2, num(123456))}, "123456"},
        {"most negative", {arg(2, num(INT32_MIN))}, "-2147483648"},
        {"width held to 100", {arg(1, num(150)), arg(3, str("ab"))}, "ab" + std::string(98, ' ')},
        {"a number never beyond 65",
         {arg(1, num(100)), arg(2, num(7))},
         std::string(64, '0') + "7"},
        {"negative width is 0", {arg(1, num(-3)), arg(2, num(7))}, "7"},
        {"text padded", {arg(1, num(6)), arg(3, str("abc"))}, "abc   "},
        {"text never cut", {arg(1, num(2)), arg(3, str("abcd"))}, "abcd"},
        {"real", {arg(1, num(8)), arg(4, realValue(3.5))}, "000003.5"},
        {"real six digits", {arg(4, realValue(1.0 / 3.0))}, "0.333333"},
        {"width for the items after it",
         {arg(2, num(1)), arg(1, num(3)), arg(2, num(2)), arg(1, num(0)), arg(2, num(3))},
         "10023"},
        {"output off and on",
         {arg(0, boolean(false)), arg(2, countedNumber(9)), arg(3, str("x")), arg(0, boolean(true)),
          arg(2, countedNumber(8))},
         "8"},
        {"unknown tags evaluated", {arg(9, increment(vC)), arg(3, str("y"))}, "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clip clip(Script().command(136, c.items).end());
        clip.run();
        // setText is called exactly once per command, even when the composed text is empty.
        ASSERT_EQ(clip.fake().sets, 1);
        EXPECT_EQ(clip.fake().content, c.text);
    }
    // The items' expressions ran even with the output off.
    Clip counted(
        Script()
            .command(136, {arg(0, boolean(false)), arg(2, countedNumber(1)), arg(9, increment(vC))})
            .end());
    // vC counts two evaluations, the countedNumber under tag 2 and the increment under tag 9, even
    // though output was off and the text stays empty.
    counted.run();
    EXPECT_EQ(counted.h.intVar(vC), 2);
    EXPECT_EQ(counted.fake().content, "");
}

TEST(ClipboardTest, ReadingTheClipboardIntoVariables) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        std::vector<Arg> args;
        std::string text;
        bool flag;
        int reads;
    };
    // Tag 0 names the string variable that receives the text, and tag 1 the flag that tells
    // whether a text was read.
    const std::vector<Arg> both = {arg(0, varRef(vS)), arg(1, varRef(vFlag))};
    // With only the flag given, the clipboard is not read and the flag keeps its value. A text
    // over kMaxClipboardTextBytes is refused and clears the flag, and a zero byte ends the text.
    std::vector<Case> cases = {
        {"a text", "hello", both, "hello", true, 1},
        {"no text", std::nullopt, both, "", false, 1},
        {"text only", "hi", {arg(0, varRef(vS))}, "hi", true, 1},
        {"flag only: the clipboard is not read", "hello", {arg(1, varRef(vFlag))}, "", true, 0},
        {"the later reference counts",
         "z",
         {arg(0, varRef(vA)), arg(0, varRef(vS)), arg(1, varRef(vFlag)), arg(9, increment(vC))},
         "z",
         true,
         1},
        {"too long", std::string(kelp::core::kMaxClipboardTextBytes + 1, 'x'), both, "", false, 1},
        {"cut at a zero byte", std::string("ab\0cd", 5), both, "ab", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag starts true, so that "unchanged" and "false" differ.
        auto board = std::make_shared<FakeClipboard>();
        board->content = c.content;
        Clip clip(Script().command(137, c.args).end(), board);
        clip.h.member(vFlag).setBool(true);
        clip.run();
        EXPECT_EQ(board->reads, c.reads);
        EXPECT_EQ(clip.h.stringVar(vS), c.text);
        EXPECT_EQ(clip.h.flagVar(vFlag), c.flag);
    }
}

// The real clipboard through SDL (its own buffer under the dummy video driver): a Japanese text
// travels from the scenario to the clipboard as UTF-8 and back into a variable unchanged.
TEST(ClipboardTest, JapaneseTextRoundTripsThroughTheSdlClipboard) {
    // SDL's clipboard needs the video subsystem. The guard quits it on every way out of the test,
    // including a failed ASSERT.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    struct VideoGuard {
        ~VideoGuard() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    } guard;

    // "日本語テキスト〜" in code page 932, padded to 20 bytes.
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67\x81\x60";
    // Width 20 pads the 16-byte text with four spaces, then width 0 lets 7 stand alone. So both
    // the UTF-8 on the clipboard and the text read back end in four spaces and "7".
    Clip clip(
        Script()
            .command(136, {arg(1, num(20)), arg(3, str(sjis)), arg(1, num(0)), arg(2, num(7))})
            .command(137, {arg(0, varRef(vS)), arg(1, varRef(vFlag))})
            .end(),
        std::make_shared<kelp::core::ClipboardSdl>());
    clip.run();
    // SDL_GetClipboardText returns memory that the caller frees with SDL_free, hence the
    // unique_ptr with that deleter.
    std::unique_ptr<char, decltype(&SDL_free)> utf8(SDL_GetClipboardText(), &SDL_free);
    EXPECT_EQ(std::string(utf8.get()),
              "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83"
              "\x88\xef\xbd\x9e    7");
    // Reading back converts to the code page again, which gives the original bytes.
    EXPECT_EQ(clip.h.stringVar(vS), sjis + "    7");
    EXPECT_TRUE(clip.h.flagVar(vFlag));

    // A character the code page cannot hold comes back as "?".
    ASSERT_EQ(SDL_SetClipboardText("caf\xc3\xa9 \xe6\x97\xa5"), 0);
    std::string text;
    kelp::core::ClipboardSdl sdl;
    EXPECT_TRUE(kelp::core::getClipboardText(sdl, text));
    // getClipboardText is called directly here, outside any command. The expected text shows "?"
    // where the character could not be converted.
    EXPECT_EQ(text, "caf? \x93\xfa");

    // Without the video subsystem there is no clipboard.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // With the subsystem down both calls fail, and the failed read leaves text empty.
    EXPECT_FALSE(kelp::core::copyTextToClipboard(sdl, "x"));
    EXPECT_FALSE(kelp::core::getClipboardText(sdl, text));
    EXPECT_EQ(text, "");
    // The subsystem is initialised again so that the guard's SDL_QuitSubSystem has an init to
    // match.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
}

TEST(ClipboardTest, CopyingBoundsAndConvertsTheText) {
    FakeClipboard board;
    // The copy stops at a zero byte, as the read does.
    EXPECT_TRUE(kelp::core::copyTextToClipboard(board, std::string("ab\0cd", 5)));
    EXPECT_EQ(board.content, "ab");
    // A lead byte without its trail byte cannot be converted: it becomes "?".
    EXPECT_TRUE(kelp::core::copyTextToClipboard(board, "a\x93\xfa"
                                                       "b\x93"));
    EXPECT_EQ(board.content, "a\xe6\x97\xa5"
                             "b?");
    // A text one byte over kMaxClipboardTextBytes is refused.
    EXPECT_FALSE(kelp::core::copyTextToClipboard(
        board, std::string(kelp::core::kMaxClipboardTextBytes + 1, 'x')));
    board.refuse = true;
    // A refusal by the clipboard itself is reported as failure.
    EXPECT_FALSE(kelp::core::copyTextToClipboard(board, "x"));
}

} // namespace
