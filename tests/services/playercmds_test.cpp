// The other player commands: Exit and ReloadQel through question boxes the test answers, the
// screen-mode switch, the skip of a command, and the voices of the last message.

#include "enginecore/commands/enginetest.h"
#include "platform/window/window.h"
#include "services/playercmds.h"
#include "support/fakewindow.h"
#include "text/history/messagehistorybuffer.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// A question box the test drives: it logs when it is shown and deleted, and answerWith sets the
// result before telling the listener, as the real queue would.
class TestBox : public nov::QuestionBox {
public:
    TestBox(std::string text, std::int32_t flags, nov::QuestionBoxListener& listener,
            std::vector<std::string>& log)
        : text(std::move(text)), flags(flags), listener(listener), log(log) {}
    // The "deleted" entry shows that the command released its box once the answer was handled.
    ~TestBox() override { log.push_back("deleted"); }
    void show() override { log.push_back("shown " + text); }
    std::int32_t result() const override { return answer; }
    // The player answers; the listener hears of it as from the queue.
    void answerWith(std::int32_t a) {
        answer = a;
        // The listener is called synchronously, so the command has reacted by the time answerWith
        // returns.
        listener.onQuestionBoxClosed(*this);
    }
    std::string text;
    std::int32_t flags;
    nov::QuestionBoxListener& listener;
    std::vector<std::string>& log;
    std::int32_t answer = 0;
};

// Factory of TestBoxes; last is not owned and stays valid only while the command that received the
// box keeps it.
class TestBoxes : public nov::QuestionBoxFactory {
public:
    std::unique_ptr<nov::QuestionBox> create(const std::string& text, std::int32_t flags,
                                             nov::QuestionBoxListener& listener) override {
        // With refuse set, create returns null, so a command gets no box to show.
        if (refuse) {
            return nullptr;
        }
        auto box = std::make_unique<TestBox>(text, flags, listener, log);
        last = box.get();
        return box;
    }
    bool refuse = false;
    TestBox* last = nullptr;
    std::vector<std::string> log;
};

// Records each finish result in the order it arrives.
class FinishRecorder : public nov::UserCmdSender {
public:
    void onUserCmdFinished(nov::UserCmd&, bool result) override { results.push_back(result); }
    std::vector<bool> results;
};

// The fake is marked created and handed back through the reference before ownership moves into the
// Window.
std::shared_ptr<kelp::core::Window> fakeWindow(FakeWindow*& fake) {
    auto impl = std::make_unique<FakeWindow>();
    fake = impl.get();
    fake->created = true;
    return std::make_shared<kelp::core::Window>(std::move(impl));
}

TEST(ExitCmdTest, NoKeepsTheWindowYesDestroysIt) {
    struct Case {
        std::int32_t answer;
        bool created;
        bool result;
    };
    // Answers 3 and 0 leave the window created and finish with false; only 2 destroys it and
    // finishes with true.
    for (const Case& c : {Case{3, true, false}, Case{0, true, false}, Case{2, false, true}}) {
        SCOPED_TRACE(c.answer);
        FakeWindow* fake = nullptr;
        auto boxes = std::make_shared<TestBoxes>();
        nov::UserCmdExit exit(fakeWindow(fake), boxes);
        FinishRecorder finished;
        ASSERT_TRUE(exit.start());
        // The sender is set after start, which works because the finish comes only with the
        // answer, while the box is still open.
        exit.setSender(&finished);
        ASSERT_NE(boxes->last, nullptr);
        EXPECT_EQ(boxes->last->flags, nov::QuestionBox::kFlagsYesNo);
        EXPECT_TRUE(exit.isRunning());
        EXPECT_FALSE(exit.start()) << "its box is open";
        boxes->last->answerWith(c.answer);
        EXPECT_FALSE(exit.isRunning());
        EXPECT_EQ(fake->created, c.created);
        EXPECT_EQ(finished.results, std::vector<bool>{c.result});
        EXPECT_EQ(boxes->log, (std::vector<std::string>{
                                  "shown Do you really want to exit the program?", "deleted"}));
    }
    // With no box available, start still succeeds but the command is finished at once and the
    // window is untouched.
    FakeWindow* fake = nullptr;
    auto boxes = std::make_shared<TestBoxes>();
    boxes->refuse = true;
    nov::UserCmdExit exit(fakeWindow(fake), boxes);
    EXPECT_TRUE(exit.start());
    EXPECT_FALSE(exit.isRunning()) << "no box: finished";
    EXPECT_TRUE(fake->created);
}

TEST(ToggleScreenModeCmdTest, TwiceReturnsToTheStartingMode) {
    FakeWindow* fake = nullptr;
    nov::UserCmdToggleScreenMode toggle(fakeWindow(fake));
    // Each start flips fullscreen, so two starts return to windowed mode.
    EXPECT_TRUE(toggle.start());
    EXPECT_TRUE(fake->fullscreen);
    EXPECT_TRUE(toggle.start());
    EXPECT_FALSE(fake->fullscreen);
}

TEST(SkipCommandCmdTest, OutsideACommandItOnlyFinishes) {
    // A script that only ends, so both skip commands finish immediately and the decoder stays
    // ended.
    EngineHarness h(Script().end());
    nov::UserCmdSkipCommand skip(h.decoder.get());
    nov::UserCmdSkipFeed feed(h.decoder.get());
    EXPECT_TRUE(skip.start());
    EXPECT_TRUE(feed.start());
    EXPECT_FALSE(skip.isRunning());
    EXPECT_FALSE(feed.isRunning());
    EXPECT_EQ(h.decoder->state(), nov::Decoder::kEnded);
}

// Save data that records the steps of a reload and fails where the test says.
class TestSaveData : public nov::ReloadSaveData {
public:
    // Records each step name and fails only the step whose name equals failAt.
    bool step(const char* name) {
        steps.push_back(name);
        return failAt != name;
    }
    bool saveSystemContext() override { return step("save system"); }
    bool keepCurrentSnapshot() override { return step("keep snapshot"); }
    // clear chooses between the names "reset all" and "reset game"; the reload passes false, so
    // failing "reset all" never trips.
    bool resetGame(bool clear) override { return step(clear ? "reset all" : "reset game"); }
    bool loadSystemContext() override { return step("load system"); }
    bool restoreKeptSnapshot() override { return step("restore"); }
    bool rewind() override { return step("rewind"); }
    std::string failAt;
    std::vector<std::string> steps;
};

TEST(ReloadQelCmdTest, StepsAndTheFailureReport) {
    EngineHarness h(Script().end());
    struct Case {
        std::string failAt;
        std::vector<std::string> steps;
        bool reloads;
    };
    const std::vector<std::string> all = {"save system", "keep snapshot", "reset game",
                                          "load system", "restore"};
    // Failing at "keep snapshot" stops the steps and does not reload; failing at "restore" adds
    // "rewind" and still reloads.
    const Case cases[] = {
        {"", all, true},
        {"keep snapshot", {"save system", "keep snapshot"}, false},
        {"restore",
         {"save system", "keep snapshot", "reset game", "load system", "restore", "rewind"},
         true},
        {"reset all", all, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        auto data = std::make_shared<TestSaveData>();
        data->failAt = c.failAt;
        auto boxes = std::make_shared<TestBoxes>();
        nov::UserCmdReloadQel reload(h.reader, data, boxes);
        FinishRecorder finished;
        ASSERT_TRUE(reload.start());
        reload.setSender(&finished);
        // Answering Yes runs the reload steps inside the listener call, so they are complete when
        // the next line checks them.
        boxes->last->answerWith(nov::QuestionBox::kResultYes);
        EXPECT_EQ(data->steps, c.steps);
        if (c.reloads) {
            EXPECT_EQ(finished.results, std::vector<bool>{true});
            continue;
        }
        // The failure box stays until it is closed; then the command finishes with false.
        EXPECT_TRUE(reload.isRunning());
        ASSERT_NE(boxes->last, nullptr);
        EXPECT_EQ(boxes->last->flags, nov::QuestionBox::kFlagsOk);
        EXPECT_EQ(boxes->last->text,
                  "Failed to reload the scenario file. Please finish this application program.");
        // Closing the failure box with Ok is what finishes the command with false.
        boxes->last->answerWith(nov::QuestionBox::kResultOk);
        EXPECT_FALSE(reload.isRunning());
        EXPECT_EQ(finished.results, std::vector<bool>{false});
    }

    // No answers Yes: nothing happens.
    auto data = std::make_shared<TestSaveData>();
    auto boxes = std::make_shared<TestBoxes>();
    nov::UserCmdReloadQel reload(h.reader, data, boxes);
    ASSERT_TRUE(reload.start());
    // Answering No closes the command without calling any reload step.
    boxes->last->answerWith(nov::QuestionBox::kResultNo);
    EXPECT_FALSE(reload.isRunning());
    EXPECT_TRUE(data->steps.empty());
}

TEST(ReplayLastVoiceCmdTest, CollectsTheVoicesOfTheLastMessage) {
    using B = nov::MessageHistoryBuffer;
    using Voices = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // Each voice record stores the pair (resource, 7), which collectLastVoices reports as
    // {resource, 7}.
    auto voice = [](B& b, std::int32_t resource) { b.writeIntPairRecord(resource, 7); };
    auto mark = [](B& b, std::uint16_t kind) { b.beginRecord(kind); };
    struct Case {
        const char* what;
        std::function<void(B&)> write;
        Voices voices;
    };
    // Each case writes records into an empty buffer and lists the voices expected, newest first.
    const Case cases[] = {
        {"empty", [](B&) {}, {}},
        {"three voices, newest first",
         [&](B& b) {
             voice(b, 1);
             voice(b, 2);
             b.appendText("a");
             voice(b, 3);
         },
         {{3, 7}, {2, 7}, {1, 7}}},
        {"a page outside a span ends the message",
         [&](B& b) {
             voice(b, 1);
             mark(b, B::kPageBreak);
             voice(b, 2);
             mark(b, B::kPageBreak);
         },
         {{2, 7}}},
        {"pages inside a span do not",
         [&](B& b) {
             voice(b, 9);
             mark(b, B::kMessageBegin);
             voice(b, 1);
             mark(b, B::kPageBreak);
             voice(b, 2);
             mark(b, B::kMessageEnd);
         },
         {{2, 7}, {1, 7}}},
        {"a voice without a resource is left out",
         [&](B& b) {
             voice(b, 4);
             voice(b, -1);
         },
         {{4, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        B buffer(512);
        c.write(buffer);
        // No second object is passed; start still returns true in every case, including the empty
        // buffer.
        nov::UserCmdReplayLastVoice replay(&buffer, nullptr);
        EXPECT_EQ(replay.collectLastVoices(), c.voices);
        EXPECT_TRUE(replay.start());
    }
    B buffer(4096);
    // Thirty voices are written, but only twenty are collected.
    for (std::int32_t i = 0; i < 30; ++i) {
        voice(buffer, i);
    }
    nov::UserCmdReplayLastVoice replay(&buffer, nullptr);
    EXPECT_EQ(replay.collectLastVoices().size(), 20u);
}

} // namespace
