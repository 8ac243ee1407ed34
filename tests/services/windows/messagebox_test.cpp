// The in-game message boxes: the buttons the flags ask for, the answers given by the buttons,
// Enter, Escape and right clicks (real SDL input on the player's screen), and the listeners
// told after the close.
#include "services/windows/messagebox.h"
#include "ui/builtinsheet.h"
#include "ui/sdlscreen.h"
#include "ui/uitest.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/textlabel.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using nov::MessageBoxEvent;
using nov::MessageBoxFactoryRux;
using nov::MessageBoxRux;

// Records each answer in the order it is heard.
class Heard : public kelp::core::MemFunEventListener {
public:
    void told(const MessageBoxEvent& e) { results.push_back(e.result); }
    std::vector<int32_t> results;
};

// The built-in sheet (loaded with the default key bindings) on a real SDL screen.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sheet.loaded);
        ASSERT_TRUE(sdl.ok);
    }
    void TearDown() override {
        sdl.pump();
        uitest::StyleRuleRegistry::instance().clear();
        kelp::rux::resetKeyCommandsForTesting();
    }
    // The factory returns the base type, and the test needs the SDL window, so it casts. The
    // listener is added before show() so no answer can be missed.
    std::unique_ptr<MessageBoxRux> open(int32_t flags) {
        MessageBoxFactoryRux factory(sdl.root.get());
        std::unique_ptr<nov::MessageBoxBase> box = factory.create("Really?", flags);
        std::unique_ptr<MessageBoxRux> rux(dynamic_cast<MessageBoxRux*>(box.release()));
        rux->addListener({&heard, &Heard::told});
        rux->show();
        sdl.pump();
        return rux;
    }
    // The centre of a widget in screen coordinates.
    static kelp::imagecompo::Point centreOf(kelp::imagecompo::Component* c) {
        kelp::imagecompo::Point p{c->bounds().width / 2, c->bounds().height / 2};
        for (auto* at = c; at->parent() != nullptr; at = at->parent()) {
            p = at->localToParent(p);
        }
        return p;
    }

    uitest::SdlScreen sdl;
    uitest::BuiltInSheet sheet;
    Heard heard;
};

TEST_F(MessageBoxTest, FlagsChooseTheButtons) {
    struct Case {
        int32_t flags;
        bool ok, yes, no;
    };
    // The table reads: flags 1, 3 and 5 give only OK, flag 2 gives Yes and No, and flags 0 and 4
    // give no button.
    const Case cases[] = {
        {0, false, false, false}, {1, true, false, false},  {2, false, true, true},
        {3, true, false, false},  {4, false, false, false}, {5, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto box = open(c.flags);
        auto& w = box->window();
        EXPECT_EQ(w.okButton() != nullptr, c.ok);
        EXPECT_EQ(w.yesButton() != nullptr, c.yes);
        EXPECT_EQ(w.noButton() != nullptr, c.no);
        EXPECT_EQ(w.label()->text(), "Really?");
        // Before any answer the result is kMessageBoxNoAnswer.
        EXPECT_EQ(box->getResult(), nov::kMessageBoxNoAnswer);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.parent(), sdl.root.get());
    }
}

TEST_F(MessageBoxTest, KeysAndRightClicksAnswerWithTheDefaultOrCancelButton) {
    enum Input { kEnter, kEscape, kRightClick, kLeftClickOutside };
    struct Case {
        int32_t flags;
        Input input;
        int32_t result; // 0: the box stays open
    };
    // OK answers 1, Yes 2 and No 3. Enter picks OK or Yes; Escape and a right click pick OK or No.
    // A box without buttons ignores all three, and a left click outside never answers.
    const Case cases[] = {
        {1, kEnter, 1},  {1, kEscape, 1},           {1, kRightClick, 1},
        {2, kEnter, 2},  {2, kEscape, 3},           {2, kRightClick, 3},
        {0, kEnter, 0},  {0, kEscape, 0},           {0, kRightClick, 0},
        {3, kEscape, 1}, {1, kLeftClickOutside, 0}, {2, kLeftClickOutside, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " input " << c.input);
        heard.results.clear();
        auto box = open(c.flags);
        switch (c.input) {
        case kEnter:
            sdl.tap(SDLK_RETURN);
            break;
        case kEscape:
            sdl.tap(SDLK_ESCAPE);
            break;
        case kRightClick:
            sdl.move(5, 5);
            sdl.button(5, 5, true, SDL_BUTTON_RIGHT);
            sdl.button(5, 5, false, SDL_BUTTON_RIGHT);
            break;
        case kLeftClickOutside:
            sdl.click(5, 5);
            break;
        }
        sdl.pump();
        EXPECT_EQ(box->getResult(), c.result);
        // The box is still open exactly when no answer was given.
        EXPECT_EQ(box->window().isOpen(), c.result == 0);
        EXPECT_EQ(heard.results,
                  c.result == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.result});
    }
}

TEST_F(MessageBoxTest, ClickingAButtonAnswersWithItsNumber) {
    struct Case {
        int32_t flags;
        const char* button;
        int32_t result;
    };
    const Case cases[] = {{1, "ok", 1}, {2, "yes", 2}, {2, "no", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        heard.results.clear();
        auto box = open(c.flags);
        auto& w = box->window();
        kelp::rux::PushButton* b = std::string(c.button) == "ok"    ? w.okButton()
                                   : std::string(c.button) == "yes" ? w.yesButton()
                                                                    : w.noButton();
        // The click goes to the centre of the chosen button.
        const auto p = centreOf(b);
        sdl.click(p.x, p.y);
        EXPECT_EQ(box->getResult(), c.result);
        EXPECT_EQ(heard.results, std::vector<int32_t>{c.result});
    }
}

TEST_F(MessageBoxTest, ListenersHearOnceAndOnlyAfterTheClose) {
    auto box = open(2);
    Heard other;
    // The same listener is added again, and a listener with a null target is added too. The
    // expectations below show each real listener hears once.
    box->addListener({&heard, &Heard::told}); // the same record again
    box->addListener({static_cast<Heard*>(nullptr), &Heard::told});
    box->addListener({&other, &Heard::told});
    // Answer 3 (No) is sent directly as an action.
    box->window().onAction(kelp::core::ActionEvent{nullptr, 0, 3, 0, 0});
    // Closed from inside the action: nobody has been told yet.
    EXPECT_FALSE(box->window().isOpen());
    EXPECT_TRUE(heard.results.empty());
    EXPECT_EQ(box->window().parent(), nullptr);
    sdl.pump();
    EXPECT_EQ(heard.results, std::vector<int32_t>{3});
    EXPECT_EQ(other.results, std::vector<int32_t>{3});
    // A second answer after the close changes nothing.
    sdl.tap(SDLK_RETURN);
    EXPECT_EQ(box->getResult(), 3);
    EXPECT_EQ(heard.results, std::vector<int32_t>{3});
}

TEST_F(MessageBoxTest, ListenerGoneBeforeDeliveryIsNotCalled) {
    // The first listener, told first, destroys the second while its event is still queued.
    struct Killer : Heard {
        void told(const MessageBoxEvent& e) {
            Heard::told(e);
            victim.reset();
        }
        std::unique_ptr<Heard> victim = std::make_unique<Heard>();
    };
    MessageBoxFactoryRux factory(sdl.root.get());
    auto box = factory.create("Really?", 1);
    Killer killer;
    // A raw pointer is kept so the victim can be registered. The killer is registered first, so it
    // is told first and destroys the victim before the victim's delivery.
    Heard* victim = killer.victim.get();
    box->addListener({&killer, &Killer::told});
    box->addListener({victim, &Heard::told});
    box->show();
    sdl.tap(SDLK_RETURN);
    EXPECT_EQ(killer.results, std::vector<int32_t>{1});
    // Only the killer heard the answer, and the victim is gone.
    EXPECT_EQ(killer.victim, nullptr);
}

TEST_F(MessageBoxTest, DeletingAnOpenBoxReleasesTheScreenAndTellsNobody) {
    auto box = open(2);
    box.reset();
    sdl.pump();
    EXPECT_TRUE(heard.results.empty());
    // Deleting the open box removes its window from the root and tells no listener.
    EXPECT_TRUE(sdl.root->children().empty());
    // The mouse is no longer captured: a second box opened afterwards answers a right click.
    auto next = open(2);
    sdl.move(5, 5);
    sdl.button(5, 5, true, SDL_BUTTON_RIGHT);
    sdl.button(5, 5, false, SDL_BUTTON_RIGHT);
    sdl.pump();
    EXPECT_EQ(next->getResult(), 3);
}

} // namespace
