// The in-game windows as the player's commands see them, with real SDL input: question boxes
// that are message boxes (the listener may delete the box when told), and the click catcher
// of "HideFrames" that is a click-wait window over the screen, reused at every run.
#include "enginecore/pausestate.h"
#include "services/framehider.h"
#include "services/windows/clickwaitwindow.h"
#include "services/windows/commandwindows.h"
#include "services/windows/messagebox.h"
#include "ui/builtinsheet.h"
#include "ui/sdlscreen.h"
#include "ui/uitest.h"
#include "ui/widgets/keycommands.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using kelp::imagecompo::Component;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;

// Reads the answer and deletes the box when told, as the player's commands do.
class Asker : public nov::QuestionBoxListener {
public:
    // Records the result only when the closed box is its own (otherwise -1), then deletes the box
    // inside the callback, so the box must not use itself after telling its listener.
    void onQuestionBoxClosed(nov::QuestionBox& closed) override {
        told.push_back(&closed == box.get() ? closed.result() : -1);
        box.reset();
    }
    std::unique_ptr<nov::QuestionBox> box;
    std::vector<std::int32_t> told;
};

class CommandWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sheet.loaded);
        ASSERT_TRUE(sdl.ok);
    }
    void TearDown() override {
        sdl.pump();
        // Style rules and key commands are process-wide; clearing them keeps one test's state out
        // of the next.
        uitest::StyleRuleRegistry::instance().clear();
        kelp::rux::resetKeyCommandsForTesting();
    }
    // Counts only the root's visible children, so a box that is hidden but still attached does not
    // count.
    std::size_t shownChildren() const {
        std::size_t n = 0;
        for (const auto& child : sdl.root->children()) {
            n += child->isVisible() ? 1 : 0;
        }
        return n;
    }

    uitest::SdlScreen sdl;
    uitest::BuiltInSheet sheet;
};

TEST_F(CommandWindowsTest, AQuestionBoxTellsItsListenerOnceAfterTheAnswer) {
    struct Case {
        std::int32_t flags;
        SDL_Keycode key;
        std::int32_t result;
    };
    // Flags 2 answer 2 for Enter and 3 for Escape; flags 1 answers 1 for Escape.
    const Case cases[] = {{2, SDLK_RETURN, 2}, {2, SDLK_ESCAPE, 3}, {1, SDLK_ESCAPE, 1}};
    nov::QuestionBoxFactoryRux factory(std::make_shared<nov::MessageBoxFactoryRux>(sdl.root.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " key " << c.key);
        Asker asker;
        asker.box = factory.create("Really?", c.flags, asker);
        ASSERT_NE(asker.box, nullptr);
        asker.box->show();
        sdl.pump();
        // Before any input, the result is still kResultNone.
        EXPECT_EQ(asker.box->result(), nov::QuestionBox::kResultNone);
        EXPECT_EQ(shownChildren(), 1u);
        sdl.tap(c.key);
        EXPECT_EQ(asker.told, std::vector<std::int32_t>{c.result});
        EXPECT_EQ(asker.box, nullptr) << "deleted from inside the call";
        EXPECT_EQ(shownChildren(), 0u);
        // A second Enter after the box is gone reaches no listener, so told keeps a single entry.
        sdl.tap(SDLK_RETURN);
        EXPECT_EQ(asker.told.size(), 1u);
    }
}

TEST_F(CommandWindowsTest, AQuestionBoxDeletedOpenGoesWithoutAWord) {
    nov::QuestionBoxFactoryRux factory(std::make_shared<nov::MessageBoxFactoryRux>(sdl.root.get()));
    Asker asker;
    asker.box = factory.create("Really?", 2, asker);
    asker.box->show();
    sdl.pump();
    // Deleting the open box takes it off the screen by the next pump and never calls the listener.
    asker.box.reset();
    sdl.pump();
    EXPECT_TRUE(asker.told.empty());
    EXPECT_EQ(shownChildren(), 0u);
    // Without message boxes there is no question box.
    nov::QuestionBoxFactoryRux none(nullptr);
    EXPECT_EQ(none.create("Really?", 2, asker), nullptr);
}

// "HideFrames" over one frame on the screen, its catcher a click-wait window.
struct HideFramesOnScreen {
    // hider and pause are declared before command, so they are built before the command that takes
    // them and destroyed after it.
    explicit HideFramesOnScreen(uitest::SdlScreen& sdl, bool message = false)
        : command(std::make_shared<nov::UserCmdHideFrames>(hider, pause, message)) {
        frame = makeComponent<Component>();
        frame->setSizeAndPosition(200, 100, 10, 300);
        frame->setVisible(true);
        sdl.root->addChild(frame.get());
        // The hider is given the frame that the command is to hide.
        hider.addFrame(frame.get());
        command->setClickCatcherFactory(
            std::make_shared<nov::ClickCatcherFactoryRux>(sdl.root.get()));
    }
    nov::ClickWaitWindow* window(uitest::SdlScreen& sdl) const {
        // The catcher is taken to be the root's last child; the result is null if the root has no
        // children or if the last one is not a click-wait window.
        return sdl.root->children().empty()
                   ? nullptr
                   : dynamic_cast<nov::ClickWaitWindow*>(sdl.root->children().back().get());
    }
    nov::NovFrameHider hider;
    nov::PauseState pause;
    Ref<Component> frame;
    std::shared_ptr<nov::UserCmdHideFrames> command;
};

TEST_F(CommandWindowsTest, HideFramesWaitsForAClickOrAClosingKeyOverTheWholeScreen) {
    enum Input { kLeftClick, kRightClick, kSpace, kLetterThenEnter };
    HideFramesOnScreen s(sdl);
    nov::ClickCatcher* first = nullptr;
    for (Input input : {kLeftClick, kRightClick, kSpace, kLetterThenEnter}) {
        SCOPED_TRACE(input);
        // Each start hides the frame, takes one pause and puts the catcher in front of everything.
        ASSERT_TRUE(s.command->start());
        sdl.pump();
        nov::ClickWaitWindow* w = s.window(sdl);
        ASSERT_NE(w, nullptr) << "the catcher is in front";
        EXPECT_EQ(w->bounds().width, sdl.root->bounds().width);
        EXPECT_EQ(w->bounds().height, sdl.root->bounds().height);
        EXPECT_FALSE(s.frame->isVisible());
        EXPECT_EQ(s.pause.count(), 1);
        EXPECT_TRUE(s.command->isRunning());
        if (first == nullptr) {
            // The first run's catcher is kept so later runs can check that they get the same
            // object.
            first = s.command->catcher();
        }
        EXPECT_EQ(s.command->catcher(), first) << "made once, reused";
        switch (input) {
        case kLeftClick:
            sdl.click(600, 20);
            break;
        case kRightClick:
            sdl.move(600, 20);
            sdl.button(600, 20, true, SDL_BUTTON_RIGHT);
            sdl.button(600, 20, false, SDL_BUTTON_RIGHT);
            break;
        case kSpace:
            sdl.tap(SDLK_SPACE);
            break;
        case kLetterThenEnter:
            sdl.tap(SDLK_a);
            // A letter does not close the catcher, so the command keeps waiting until Enter.
            EXPECT_TRUE(s.command->isRunning()) << "other keys travel on";
            sdl.tap(SDLK_RETURN);
            break;
        }
        // Every closing input restores the frame, releases the pause and removes the window.
        EXPECT_TRUE(s.frame->isVisible());
        EXPECT_EQ(s.pause.count(), 0);
        EXPECT_FALSE(s.command->isRunning());
        EXPECT_EQ(s.window(sdl), nullptr);
    }
}

TEST_F(CommandWindowsTest,
       TheHintStartsWithTheHidingAndACommandDestroyedWhileWaitingTakesItsWindowAlong) {
    {
        HideFramesOnScreen s(sdl, true);
        ASSERT_TRUE(s.command->start());
        nov::ClickWaitWindow* w = s.window(sdl);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->message(), nullptr);
        // With message true, the hint starts fading in as soon as the frame is hidden.
        EXPECT_EQ(w->message()->state(), nov::ClickWaitMessage::kFadingIn);
        // The command goes while it waits: its window leaves the screen and nobody is told.
        s.command.reset();
        EXPECT_EQ(s.window(sdl), nullptr);
    }
    // Input afterwards reaches nothing that is gone (a use after free shows under ASan).
    sdl.click(100, 100);
    sdl.tap(SDLK_RETURN);
}

} // namespace
