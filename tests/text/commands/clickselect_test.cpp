// The click wait, the selection and the click-wait marks.

#include "text/commands/textworld.h"
#include "enginecore/keycommandmaps.h"
#include "imagemodel/image.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "screen/inputablecomponent.h"
#include "text/textarea/clickcmdexecutor.h"
#include "text/textarea/selectcmdexecutor.h"
#include "text/textarea/textwaitmark.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using kelp::imagecompo::InputableComponent;
using nov::ClickCmdExecutor;
using nov::SelectCmdExecutor;
using nov::TextWaitMarkParams;

// Enter 13, Up 38, Down 40, Left 37, Right 39.
class FakeKeyMaps : public nov::KeyCommandMaps {
public:
    // Registration calls are ignored; the executors only look keys up, and the fixed table below
    // answers them.
    void addCommand(const std::string&) override {}
    void addKeyStroke(const std::string&, const kelp::core::KeyStroke&) override {}
    void registerKeyCommand(const std::string&, const std::string&) override {}
    std::vector<std::string> findCommandsForKeyEvent(const nov::KeyCommandEvent& e) override {
        // Only events of kind 0 map to a command; any other kind, and any unlisted code such as
        // 65, gets an empty list and is never claimed.
        if (e.kind != 0) {
            return {};
        }
        switch (e.keyCode) {
        case 13:
            return {"Basic.Enter"};
        case 37:
            return {"Basic.DirLeft"};
        case 38:
            return {"Basic.DirUp"};
        case 39:
            return {"Basic.DirRight"};
        case 40:
            return {"Basic.DirDown"};
        default:
            return {};
        }
    }
};

// Counts begin and end notifications, so a test can check that a wait announced itself once, or
// not at all under fast forward.
class CountingHook : public nov::ClickCmdHook {
public:
    void onClickWaitBegin() override { ++begins; }
    void onClickWaitEnd() override { ++ends; }
    int begins = 0;
    int ends = 0;
};

kelp::imagecompo::KeyEvent keyDown(std::int32_t code) {
    kelp::imagecompo::KeyEvent e;
    e.kind = kelp::imagecompo::kKeyDown;
    e.code = code;
    return e;
}

// Two image resources for the marks; the record test depends on "mark-b" being known by name and
// "mark-z" not.
ResourceTableBuilder markResources() {
    ResourceTableBuilder r;
    r.entry("mark-a", "image", "file-iar");
    r.entry("mark-b", "image", "file-iar");
    return r;
}

struct ClickWorld : TextWorld {
    // The mark manager shares the world's reader, layers and selector. The hook is added before
    // the decoder is told about the executor, so the first wait started by start() is already
    // counted.
    explicit ClickWorld(const Script& script) : TextWorld(script, markResources()) {
        screen = kelp::imagecompo::makeComponent<InputableComponent>();
        marks = std::make_shared<nov::TextWaitMarkManager>(h.reader.get(), layers, selector);
        click = std::make_shared<ClickCmdExecutor>(screen.get(), execSpeed, marks, h.reader.get(),
                                                   &keys);
        click->addClickCmdHook(&hook);
        h.decoder->registerExecutor(*click);
    }
    // Drops the executor in the destructor body, before any member or the TextWorld base goes,
    // since it was handed raw pointers to screen, keys and hook.
    ~ClickWorld() { click.reset(); }
    kelp::imagecompo::Ref<InputableComponent> screen;
    FakeKeyMaps keys;
    CountingHook hook;
    std::shared_ptr<nov::TextWaitMarkManager> marks;
    std::shared_ptr<ClickCmdExecutor> click;
};

TEST(ClickWaitTest, WaitsForAClickOrEnter) {
    // Command 97 gives the mark frames with ids 0 and 1 and command 96 starts the wait, so start()
    // stops in kWaitingForClick with one mark, the default layer's only child.
    ClickWorld w(Script().command(97, {arg(1, num(0)), arg(1, num(1))}).command(96).end());
    w.start();
    ASSERT_EQ(w.click->state(), ClickCmdExecutor::kWaitingForClick);
    EXPECT_EQ(w.hook.begins, 1);
    ASSERT_EQ(w.marks->marks().size(), 1u);
    EXPECT_EQ(w.defaultLayer->children().size(), 1u);
    // Paused: a click is ignored and left unhandled; keys are not consumed.
    w.click->pauseCommand();
    // A fresh event whose handled flag stays false shows the paused executor left the click alone.
    auto args = kelp::imagecompo::RoutedMouseEventArgs::create({});
    w.click->onMouseLeftButtonDown(*args);
    EXPECT_FALSE(args->handled);
    EXPECT_FALSE(w.click->handleKeyStroke(keyDown(13)));
    w.click->resumeCommand();
    // The wait claims its own key only; other strokes go on to the key commands.
    EXPECT_FALSE(w.click->handleKeyStroke(keyDown(65)));
    EXPECT_TRUE(w.click->handleKeyStroke(keyDown(13)));
    // Only the Enter code ends the wait: 65 leaves the state unchanged, 13 goes to kIdle, fires
    // the end hook once and removes the mark from the manager and the layer.
    w.click->keyDown(keyDown(65));
    EXPECT_EQ(w.click->state(), ClickCmdExecutor::kWaitingForClick);
    w.click->keyDown(keyDown(13));
    EXPECT_EQ(w.click->state(), ClickCmdExecutor::kIdle);
    EXPECT_EQ(w.hook.ends, 1);
    EXPECT_TRUE(w.marks->marks().empty());
    EXPECT_TRUE(w.defaultLayer->children().empty());
    w.advanceMs(1);
    EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
}

TEST(ClickWaitTest, FastForward) {
    {
        SCOPED_TRACE("delay 0 ends at once with no marks and no hooks");
        ClickWorld w(Script().command(97, {arg(1, num(0))}).command(96).end());
        // The world's own fast forward passes the wait at once: the script ends after 1 ms and the
        // begin hook never fires.
        w.startFastForward();
        w.start();
        w.advanceMs(1);
        EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
        EXPECT_EQ(w.hook.begins, 0);
    }
    {
        SCOPED_TRACE("fast forward ending turns a timed wait into a click wait");
        ClickWorld w(Script().command(97, {arg(1, num(0))}).command(96).end());
        // With setAlways on, startFastForward(100) turns the wait into a kTimedWait; stopping fast
        // forward before it runs out makes it an ordinary click wait, marks and begin hook
        // included.
        w.execSpeed->setAlways(true);
        w.execSpeed->startFastForward(100);
        w.start();
        ASSERT_EQ(w.click->state(), ClickCmdExecutor::kTimedWait);
        w.execSpeed->stop();
        w.advanceMs(1);
        EXPECT_EQ(w.click->state(), ClickCmdExecutor::kWaitingForClick);
        EXPECT_EQ(w.hook.begins, 1);
        EXPECT_TRUE(w.marks->isShown());
        EXPECT_TRUE(w.inCommand());
        // 200 ms, well past the 100, still leaves the command running: the click wait has no time
        // limit and only skipCommand ends it here.
        w.advanceMs(200);
        EXPECT_TRUE(w.inCommand());
        w.click->skipCommand();
        w.advanceMs(1);
        EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
    }
    {
        SCOPED_TRACE("the timed wait ends by itself");
        ClickWorld w(Script().command(96).end());
        w.execSpeed->setAlways(true);
        w.execSpeed->startFastForward(50);
        w.start();
        // The timed wait lasts the 50 ms given: after 49 it still runs, by 52 the script has
        // ended.
        w.advanceMs(49);
        EXPECT_TRUE(w.inCommand());
        w.advanceMs(3);
        EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
    }
}

TEST(ClickWaitTest, MarkSettingsAndTheirRecord) {
    struct Case {
        const char* name;
        Script script;
        std::function<void(const TextWaitMarkParams&)> check;
    };
    // One kind-1 flag set to false, then 257 ids from 0 to 256, one more than the 256 the
    // parameters keep.
    std::vector<Arg> manyIds = {arg(1, boolean(false))};
    for (int i = 0; i < 257; ++i) {
        manyIds.push_back(arg(2, num(i)));
    }
    std::vector<Case> cases;
    // Frame 5 comes before any duration and gets 500; frame 6 takes the 100 before it.
    cases.push_back({"frames take the duration before them",
                     Script().command(97, {arg(1, num(5)), arg(0, num(100)), arg(1, num(6))}),
                     [](const TextWaitMarkParams& p) {
                         EXPECT_EQ(p.frames, (std::vector<TextWaitMarkParams::Frame>{{5, 500},
                                                                                     {6, 100}}));
                     }});
    cases.push_back({"position without a kind changes nothing",
                     Script().command(98, {arg(1, num(7)), arg(3, num(1))}),
                     [](const TextWaitMarkParams& p) { EXPECT_EQ(p, TextWaitMarkParams()); }});
    // Kind 0 fixes the position and kind 1 gives X 7, but the kind-3 value 9 does not become the
    // line choice, which stays 2.
    cases.push_back({"a fixed position takes defaults for the rest",
                     Script().command(98, {arg(0, num(0)), arg(1, num(7)), arg(3, num(9))}),
                     [](const TextWaitMarkParams& p) {
                         EXPECT_TRUE(p.fixedPosition);
                         EXPECT_EQ(p.positionX, 7);
                         EXPECT_EQ(p.lineChoice, 2);
                     }});
    cases.push_back({"targets: the 257th id goes",
                     Script().command(99, manyIds),
                     [](const TextWaitMarkParams& p) {
                         EXPECT_EQ(p.layerIds.size(), 256u);
                         EXPECT_FALSE(p.selectedTextArea);
                     }});
    // The first command sets allTextAreas; the second, with only id 3, clears it and sets
    // selectedTextArea again.
    cases.push_back({"targets: only ids puts the defaults back",
                     Script().command(99, {arg(0, boolean(true))}).command(99, {arg(2, num(3))}),
                     [](const TextWaitMarkParams& p) {
                         EXPECT_FALSE(p.allTextAreas);
                         EXPECT_TRUE(p.selectedTextArea);
                     }});
    // Each case runs in a world of its own; 1 ms lets every command execute before markParams is
    // read.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickWorld w(c.script.end());
        w.start();
        w.advanceMs(1);
        c.check(w.click->markParams());
    }

    // Sets frames, position and targets together so the saved record carries all three; it begins
    // with "TWMS" and names its frame images by resource name.
    ClickWorld w(Script()
                     .command(97, {arg(1, num(1)), arg(1, num(0))})
                     .command(98, {arg(0, num(1)), arg(5, num(3))})
                     .command(99, {arg(2, num(4))})
                     .end());
    w.start();
    w.advanceMs(1);
    kelp::io::ByteArrayOutputStream out;
    w.click->save(out);
    const std::string record(out.view());
    ASSERT_EQ(record.substr(0, 4), "TWMS");
    EXPECT_NE(record.find("mark-b"), std::string::npos);
    ClickWorld other(Script().end());
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(other.click->load(in));
    EXPECT_EQ(other.click->markParams(), w.click->markParams());
    // An unknown resource name fails the load and keeps the parameters.
    std::string unknown = record;
    // "mark-z" has the same six characters as "mark-b", so every other byte and length stays as
    // saved and only the name lookup can fail.
    unknown.replace(unknown.find("mark-b"), 6, "mark-z");
    // Reset first, so the defaults seen after the throw show the failed load applied nothing, not
    // leftovers of the earlier load.
    other.click->reset();
    kelp::io::MemoryInputStream bad(unknown.data(), unknown.size());
    EXPECT_THROW(other.click->load(bad), kelp::io::IOFormatException);
    EXPECT_EQ(other.click->markParams(), TextWaitMarkParams());
}

std::shared_ptr<kelp::image::Image> frameImage(int w, int h) {
    return kelp::image::newImageBARGB(w, h, true);
}

TEST(WaitMarkTest, FramesFollowTheirDurationsOrAProgress) {
    FakeClock clock;
    auto mark = kelp::imagecompo::makeComponent<nov::TextWaitMark>();
    mark->addFrame(frameImage(4, 4), 100);
    mark->addFrame(frameImage(6, 2), 100);
    // The bounds take the widest and the tallest frame: widths 4 and 6, heights 4 and 2 give 6 by
    // 4.
    EXPECT_EQ(mark->bounds(), (Rect{0, 0, 6, 4}));
    mark->start();
    EXPECT_TRUE(mark->isVisible());
    std::vector<std::int32_t> frames;
    // Timer tasks run only when runDueTasks gets the fake clock's time. With 100 ms per frame,
    // ticks at 33, 66 and 99 show frame 0, 132 to 198 frame 1, and 231 wraps to frame 0.
    for (int tick = 1; tick <= 7; ++tick) {
        clock.advanceMs(33);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        frames.push_back(mark->frameIndex());
    }
    EXPECT_EQ(frames, (std::vector<std::int32_t>{0, 0, 0, 1, 1, 1, 0}));

    struct Progress : nov::TextWaitMarkProgress {
        std::int32_t progress() const override { return value; }
        std::int32_t value = 0;
    };
    auto progress = std::make_shared<Progress>();
    auto follower = kelp::imagecompo::makeComponent<nov::TextWaitMark>();
    for (int i = 0; i < 4; ++i) {
        follower->addFrame(frameImage(2, 2), 1000);
    }
    follower->setProgressSource(progress);
    // The pairs fit frame = value * 4 / 10000 held to 0..3: 2499 gives 0, 2500 gives 1, 5000 gives
    // 2, 10000 and 20000 give 3, and -5 gives 0.
    for (auto [value, frame] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {5000, 2}, {10000, 3}, {20000, 3}, {-5, 0}, {2499, 0}, {2500, 1}}) {
        progress->value = value;
        follower->run();
        EXPECT_EQ(follower->frameIndex(), frame) << value;
    }
    // A single frame runs no timer.
    auto single = kelp::imagecompo::makeComponent<nov::TextWaitMark>();
    single->addFrame(frameImage(2, 2), 100);
    single->start();
    EXPECT_FALSE(single->isScheduled());
}

TEST(WaitMarkTest, TargetsAreSortedAndUnique) {
    TextWorld w(Script().command(496, {arg(0, num(7))}).end(), markResources());
    w.start();
    w.advanceMs(1);
    nov::TextWaitMarkManager marks(w.h.reader.get(), w.layers, w.selector);
    TextWaitMarkParams p;
    p.frames = {{0, 100}};
    // Ids come unsorted with 7 twice; the duplicate yields no extra mark, and the manager ends
    // with two.
    p.layerIds = {7, -2, 99, 7};
    marks.showMarks(p);
    EXPECT_EQ(marks.marks().size(), 2u);
    p.allTextAreas = true;
    p.layerIds.clear();
    p.selectedTextArea = false;
    marks.showMarks(p);
    EXPECT_EQ(marks.marks().size(), 2u);
    // With no frames showMarks removes every mark, whatever the targets.
    p.frames.clear();
    marks.showMarks(p);
    EXPECT_TRUE(marks.marks().empty());
}

struct SelectWorld : TextWorld {
    // Like ClickWorld but without mark resources or a hook; the selection executor also gets the
    // selector and the layers.
    explicit SelectWorld(const Script& script) : TextWorld(script) {
        screen = kelp::imagecompo::makeComponent<InputableComponent>();
        marks = std::make_shared<nov::TextWaitMarkManager>(h.reader.get(), layers, selector);
        select = std::make_shared<SelectCmdExecutor>(selector, layers, screen.get(), execSpeed,
                                                     marks, h.reader.get(), &keys);
        h.decoder->registerExecutor(*select);
    }
    ~SelectWorld() { select.reset(); }
    kelp::imagecompo::Ref<InputableComponent> screen;
    FakeKeyMaps keys;
    std::shared_ptr<nov::TextWaitMarkManager> marks;
    std::shared_ptr<SelectCmdExecutor> select;
};

// The first 113 has text "Yes", jump "yes" and colour 0xFF0000; the second only jump "no" and an
// increment of vB; the third has text but no jump, so it makes no choice and its text becomes
// rememberedText. Labels yes and no each write one letter and end.
Script choiceScript(std::vector<Arg> startArgs = {}) {
    return std::move(Script()
                         .command(113, {arg(1, str("Yes")), arg(2, address("yes")),
                                        arg(4, num(0xFF0000))})
                         .command(113, {arg(2, address("no")), arg(3, increment(vB))})
                         .command(113, {arg(1, str("Ignored"))})
                         .command(112, startArgs)
                         .command(129)
                         .end()
                         .label("yes")
                         .text("Y")
                         .end()
                         .label("no")
                         .text("N")
                         .end());
}

TEST(SelectionTest, ChoicesKeysAndLabels) {
    SelectWorld w(choiceScript());
    // Fast forward is on at start, yet the selection turns it off, unlike the selection with no
    // choices below.
    w.startFastForward();
    w.start();
    w.advanceMs(1);
    ASSERT_EQ(w.select->state(), SelectCmdExecutor::kSelecting);
    EXPECT_FALSE(w.execSpeed->isFastForwarding());
    ASSERT_EQ(w.select->choices().size(), 2u);
    EXPECT_EQ(w.select->rememberedText(), "Ignored");
    EXPECT_EQ(w.defaultLayer->itemCount(), 6);
    // The first choice took the colour.
    auto* first = dynamic_cast<nov::textarealayer::Character*>(w.defaultLayer->items()[0].get());
    ASSERT_NE(first, nullptr);
    // The given 0xFF0000 comes back as 0xFFFF0000, with an opaque alpha byte on top.
    EXPECT_EQ(first->attributes->colour, 0xFFFF0000u);
    // Skip leaves the selection running; Enter with no choice does nothing.
    w.select->skipCommand();
    w.select->keyDown(keyDown(13));
    EXPECT_EQ(w.select->state(), SelectCmdExecutor::kSelecting);
    // With two choices, Up makes choice 1 current; Down then wraps 1 to 0 and goes on to 1, with
    // one highlight for the current choice.
    w.select->keyDown(keyDown(38));
    EXPECT_EQ(w.select->currentChoice(), 1);
    EXPECT_EQ(w.defaultLayer->highlights().size(), 1u);
    w.select->keyDown(keyDown(40));
    EXPECT_EQ(w.select->currentChoice(), 0);
    w.select->keyDown(keyDown(40));
    EXPECT_EQ(w.select->currentChoice(), 1);
    // Paused: keys do nothing and are not consumed.
    w.select->pauseCommand();
    EXPECT_FALSE(w.select->handleKeyStroke(keyDown(13)));
    w.select->keyDown(keyDown(40));
    EXPECT_EQ(w.select->currentChoice(), 1);
    w.select->resumeCommand();
    // Enter picks choice 1, whose jump goes to "no": after 20 ms the script has written 'N',
    // ended, and the choice's increment has set vB to 1.
    w.select->keyDown(keyDown(13));
    w.advanceMs(20);
    EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
    EXPECT_EQ(w.defaultLayer->items().back()->code, 'N');
    EXPECT_EQ(w.h.intVar(vB), 1);
}

TEST(SelectionTest, CallModeAndSavedSelection) {
    // A kind-2 true argument to command 112 puts the selection in kCall mode.
    SelectWorld w(choiceScript({arg(2, boolean(true))}));
    w.start();
    w.advanceMs(1);
    ASSERT_EQ(w.select->state(), SelectCmdExecutor::kSelecting);
    EXPECT_EQ(w.select->jumpMode(), SelectCmdExecutor::kCall);

    // The record and the command state are saved and replayed separately: load rebuilds the
    // choices, restartCommand the running command.
    kelp::io::ByteArrayOutputStream record;
    w.select->save(record);
    kelp::io::ByteArrayOutputStream state;
    w.select->saveCommandState(state);
    const std::string bytes(record.view());

    auto restored = std::make_shared<SelectCmdExecutor>(w.selector, w.layers, w.screen.get(),
                                                        w.execSpeed, w.marks, w.h.reader.get(),
                                                        &w.keys);
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    ASSERT_TRUE(restored->load(in));
    ASSERT_EQ(restored->choices().size(), 2u);
    EXPECT_EQ(restored->choices()[1].label, w.select->choices()[1].label);
    EXPECT_EQ(restored->choices()[1].range->first, 3);
    w.select->abortCommand();
    kelp::io::MemoryInputStream stateIn(state.data(), state.size());
    restored->restartCommand(stateIn, 112, w.h.decoder->codeReader(), *w.h.decoder, false);
    EXPECT_EQ(restored->jumpMode(), SelectCmdExecutor::kCall);
    const std::size_t depth = w.h.decoder->codeReader().callStack().size();
    // In call mode deciding a choice calls its label instead of jumping, so the call stack grows
    // by exactly one.
    restored->decideChoice(0);
    EXPECT_EQ(w.h.decoder->codeReader().callStack().size(), depth + 1);
    // A record cut at 0 bytes, at 5 bytes, or one byte short of its end must make load throw
    // IOFormatException.
    for (std::size_t cut : {std::size_t{0}, std::size_t{5}, bytes.size() - 1}) {
        auto partial = std::make_shared<SelectCmdExecutor>(w.selector, w.layers, w.screen.get(),
                                                           w.execSpeed, w.marks,
                                                           w.h.reader.get(), &w.keys);
        kelp::io::MemoryInputStream shortIn(bytes.data(), cut);
        EXPECT_THROW(partial->load(shortIn), kelp::io::IOFormatException) << cut;
    }
}

TEST(SelectionTest, NoChoicesLeavesFastForwardAlone) {
    // With no 113 before it, command 112 has no choice to wait on: the script ends in 1 ms and
    // fast forward stays on.
    SelectWorld w(Script().command(112).end());
    w.startFastForward();
    w.start();
    w.advanceMs(1);
    EXPECT_EQ(w.h.decoder->state(), nov::Decoder::kEnded);
    EXPECT_TRUE(w.execSpeed->isFastForwarding());
}

} // namespace
