// Answering a question in the message text with the mouse, through SDL events in the player's
// window: the answer under the pointer is highlighted, a click outside every answer does
// nothing, and a click on an answer takes its branch.

#include "engine/startup/startupharness.h"
#include "fixtures/iarwriter.h"
#include "text/textarea/textarealayer.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

TEST_F(StartupTest, AnAnswerIsHighlightedUnderThePointerAndTakenByItsClick) {
    // Answers are encoded in code page 932 so they match the script's text, and the same encoding
    // is used to search the history.
    const Script cp932(932);
    auto text = [&](std::string_view utf8) { return str(cp932.encodeText(utf8)); };
    // White 24-pixel text in a text area at (40, 300) in a dark grey frame on the black
    // screen. The text area layer stays at 0, 0, so its coordinates are back-buffer pixels.
    IarWriter iar;
    std::string grey;
    for (int i = 0; i < 8 * 8; ++i) {
        grey += std::string("\x10\x10\x10\xff", 4);
    }
    iar.add(iarBitmap(iar::kArgb, 8, 8, grey));
    const std::string bytes = iar.build();
    {
        // The image is written into the test directory so that the resource's "path" entry can
        // find it.
        std::FILE* f = std::fopen(dir.file("frame.iar").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ResourceTableBuilder resources;
    resources.entry("frame", "image", "file-iar",
                    {{"path", ResourceTableBuilder::Value::of(std::string("frame.iar"))},
                     {"arc-index", ResourceTableBuilder::Value::of(0)}});
    // Nine tag-1 zeros followed by tags 2 to 5, each set to 8, all go to 501 for the frame image.
    std::vector<Arg> nineSlice;
    for (int slot = 0; slot < 9; ++slot) {
        nineSlice.push_back(arg(1, num(0)));
    }
    for (int tag : {2, 3, 4, 5}) {
        nineSlice.push_back(arg(static_cast<std::uint8_t>(tag), num(8)));
    }
    Script script(932);
    script
        .command(497, {arg(0, num(-2)), arg(2, num(40)), arg(3, num(300)), arg(4, num(560)),
                       arg(5, num(140))})
        .command(501, nineSlice)
        // The text area takes the mouse only once the scenario lets it (layer attributes
        // MOUSE_ENABLED 1 and MOUSE_TRANSPARENT 0).
        .command(370,
                 {arg(0, num(-2)), arg(2, num(5)), arg(3, num(1)), arg(2, num(6)), arg(3, num(0))})
        .command(512, {arg(1, str("IPAGothic")), arg(4, num(24)), arg(5, num(0xFFFFFF))})
        .text("どちらにしますか？")
        .command(504)
        .command(113, {arg(1, text("はい")), arg(2, Expr().pushAddress("yes").halt())})
        .command(504)
        .command(113, {arg(1, text("いいえ")), arg(2, Expr().pushAddress("no").halt())})
        .command(112);
    script.label("yes").command(538).text("はいを選びました").command(60, {arg(0, num(50))}).end();
    script.label("no").command(538).text("いいえを選びました").command(60, {arg(0, num(50))}).end();
    ScenarioSpec spec;
    spec.code = script.build();
    spec.resources = resources;

    enum class Step { WaitForQuestion, Hovered, ClickedOutside, ClickedAnswer };
    Step step = Step::WaitForQuestion;
    int turns = 0;
    Rect answer;
    int highlightedBefore = -1, highlightedAfter = -1, currentAfterHover = -2;
    int stateAfterOutsideClick = -1;
    std::string history;

    // Pixels of the answer's box in the highlight's red (half red over the frame's grey).
    auto reddish = [&](const Pixels& back) {
        int n = 0;
        for (int y = answer.y; y < answer.y + answer.height; ++y) {
            for (int x = answer.x; x < answer.x + answer.width; ++x) {
                const std::uint8_t* p = back.at(x, y);
                n += p[2] >= 0x70 && p[1] < 0x20 && p[0] < 0x20 ? 1 : 0;
            }
        }
        return n;
    };
    // The callback runs once per turn: true keeps the player running and false stops it. `turns`
    // caps each step, so a step that never finishes ends the run instead of hanging it.
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        history = historyBytes(app);
        const auto& select = app.holder().text.selectCmdExecutor;
        if (!select) {
            return false;
        }
        ++turns;
        switch (step) {
        case Step::WaitForQuestion: {
            // The step waits until the question is selecting, a frame has been shown and both
            // answers exist, so the answer's rectangle is measured from real layout.
            if (select->state() != nov::SelectCmdExecutor::kSelecting ||
                !PlayerScreen::frameShown(app) || select->choices().size() != 2) {
                return turns < 5000;
            }
            const auto& choice = select->choices()[1];
            // The second answer must sit on a single line so that its box is one rectangle that
            // can be measured and clicked.
            const std::vector<Rect> rects = choice.layer->rangeRects(*choice.range);
            if (rects.size() != 1) {
                ADD_FAILURE() << "the second answer is not on one line";
                return false;
            }
            answer = rects[0];
            highlightedBefore = reddish(PlayerScreen::backBuffer(app));
            pushMouseMove(app, answer.x + answer.width / 2, answer.y + answer.height / 2);
            step = Step::Hovered;
            turns = 0;
            return true;
        }
        case Step::Hovered:
            if (select->currentChoice() != 1 || !PlayerScreen::frameShown(app)) {
                return turns < 500;
            }
            currentAfterHover = select->currentChoice();
            highlightedAfter = reddish(PlayerScreen::backBuffer(app));
            // y 100 lies above the text area, which starts at y 300.
            pushClick(app, 320, 100); // above the text area
            step = Step::ClickedOutside;
            turns = 0;
            return true;
        case Step::ClickedOutside:
            // Twenty turns give the outside click time to be handled before the state is read.
            if (turns < 20) {
                return true;
            }
            stateAfterOutsideClick = select->state();
            pushClick(app, answer.x + answer.width / 2, answer.y + answer.height / 2);
            step = Step::ClickedAnswer;
            return true;
        case Step::ClickedAnswer:
            return turns < 5000;
        }
        return false;
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(step, Step::ClickedAnswer);
    // At 24 pixels per character, a box wider than 48 pixels is wide enough for the answer's
    // characters.
    EXPECT_GT(answer.width, 24 * 2) << "the answer's box holds its three characters";
    EXPECT_EQ(highlightedBefore, 0) << "nothing is highlighted before the pointer comes";
    EXPECT_EQ(currentAfterHover, 1);
    EXPECT_GT(highlightedAfter, answer.width * answer.height / 2)
        << "the answer under the pointer shows the highlight";
    EXPECT_EQ(stateAfterOutsideClick, nov::SelectCmdExecutor::kSelecting)
        << "a click outside the answers leaves the question waiting";
    // The second answer leads to "no", so only that branch's text may show up in the history.
    EXPECT_NE(history.find(cp932.encodeText("いいえを選びました")), std::string::npos);
    EXPECT_EQ(history.find(cp932.encodeText("はいを選びました")), std::string::npos);
}

} // namespace
