// The toolkit's widgets in the running player: a window of a push button and a drop-down list,
// styled by the player's built-in sheet, used through SDL mouse and key input queued for the
// player's window.
#include "startupharness.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/frame.h"
#include "ui/widgets/listbox.h"

#include <gtest/gtest.h>

namespace quaven::test::startup {
namespace {

// Records, in arrival order, the command of each action and the value of each drop-down selection
// change. Other change kinds are dropped, so the final checks compare exact sequences.
struct Heard : kelp::core::ActionListener, kelp::core::ChangeListener {
    void onAction(const kelp::core::ActionEvent& e) override { actions.push_back(e.command); }
    void onChange(const kelp::core::ChangeEvent& e) override {
        if (e.what == kelp::rux::kDropDownSelectionSet) {
            selections.push_back(e.value);
        }
    }
    std::vector<int32_t> actions;
    std::vector<int32_t> selections;
};

TEST_F(StartupTest, AWindowOfWidgetsAnswersTheMouseAndKeys) {
    using kelp::imagecompo::makeComponent;
    using kelp::imagecompo::Ref;
    Heard heard;
    Ref<kelp::rux::Frame> frame;
    Ref<kelp::rux::PushButton> ok;
    Ref<kelp::rux::DropDownList> choice;
    ScenarioSpec spec;
    spec.code = Script().command(60, {arg(0, num(600000))}).end().build();
    int step = 0;
    int turns = 0;
    // Turns a component's centre into the coordinates of its top ancestor: half the size, plus the
    // x and y of the component and of each ancestor that itself has a parent. A 60 by 20 button at
    // (10, 5) in a frame at (100, 80) gives (140, 95).
    auto centre = [](kelp::rux::UIComponent* c) {
        int32_t x = c->bounds().width / 2;
        int32_t y = c->bounds().height / 2;
        for (const kelp::imagecompo::Component* p = c; p->parent() != nullptr; p = p->parent()) {
            x += p->x();
            y += p->y();
        }
        return std::pair<int, int>(x, y);
    };
    // Called once per player turn, and returning false ends the run. Each step queues one input,
    // and the next step waits until its effect is heard, so input never runs ahead of the widgets.
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        ++turns;
        // If an event is lost, the run ends after 400 turns and the expectations below fail,
        // instead of the test hanging.
        if (turns > 400) {
            return false;
        }
        switch (step) {
        case 0: {
            if (!PlayerScreen::frameShown(app)) {
                return true;
            }
            frame = makeComponent<kelp::rux::Frame>(app.holder().inputRoot.get(), "w", "");
            ok = makeComponent<kelp::rux::PushButton>(frame.get(), "ok", "");
            ok->setText("OK");
            ok->setActionCommand(42, 0, 0);
            ok->addActionListener(&heard);
            choice = makeComponent<kelp::rux::DropDownList>(frame.get(), "c", "");
            for (const char* item : {"one", "two", "three"}) {
                choice->addItem(item);
            }
            choice->addChangeListener(&heard);
            // This is set after the listener is added, so the first recorded selection is 0.
            choice->setSelectedIndex(0);
            frame->updateSize();
            frame->setPosition(100, 80);
            frame->show(true);
            step = 1;
            return true;
        }
        case 1: {
            const auto [x, y] = centre(ok.get());
            pushClick(app, x, y);
            step = 2;
            return true;
        }
        case 2:
            if (heard.actions.empty()) {
                return true;
            }
            // Enter on the focused button presses it too.
            ok->requestFocus();
            pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            step = 3;
            return true;
        case 3: {
            if (heard.actions.size() < 2) {
                return true;
            }
            const auto [x, y] = centre(choice->dropButton());
            pushClick(app, x, y);
            step = 4;
            return true;
        }
        case 4: {
            kelp::rux::ListBox* pop = choice->popup();
            if (pop == nullptr) {
                return true;
            }
            // Row 2 holds "three", the selection the checks expect.
            const auto [x, y] = centre(pop->row(2));
            pushClick(app, x, y);
            step = 5;
            return true;
        }
        default:
            // Runs on until the popup has closed and the clicked row's selection has been heard.
            return choice->popup() != nullptr || heard.selections.size() < 2;
        }
    }));
    EXPECT_EQ(heard.actions, (std::vector<int32_t>{42, 42}));
    EXPECT_EQ(heard.selections, (std::vector<int32_t>{0, 2}));
    // The widgets are still null if the player's frame never showed within the turn limit.
    if (choice) {
        EXPECT_EQ(choice->getSelectedItem(), "three");
        EXPECT_EQ(choice->popup(), nullptr);
    }
    if (frame) {
        // Closing and dropping the widgets before delivering pending messages lets messages raised
        // by the teardown be handled before the test ends.
        frame->close();
    }
    ok.reset();
    choice.reset();
    frame.reset();
    kelp::core::MessagePump::instance().deliverAll();
}

} // namespace
} // namespace quaven::test::startup
