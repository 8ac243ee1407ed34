// The audio page: the class tree's rows in tree order, the volume buttons and sliders, the
// on/off toggles and the test sound, on a recording player and real SDL input.
#include "configtest.h"
#include "platform/text/codepage.h"
#include "product/audioconfigpanel.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/textlabel.h"

namespace configtest {
namespace {

using kelp::rux::UIComponent;
using quavensys::AudioConfigPanel;

// Builds one AudioClasses entry. Parent is added only when it is 0 or more. A test resource also
// adds a test sound whose id is 90 plus the class id and whose volume is 8000; for class 0 with
// resource 0, that is the sound 90 that the last test looks up.
OptionNode soundClass(std::int32_t id, const char* name, std::int32_t parent = -1,
                      std::int32_t testResource = -1) {
    OptionNode c =
        OptionNode::map().add("Id", OptionNode::integer(id)).add("Name", OptionNode::string(name));
    if (parent >= 0) {
        c.add("Parent", OptionNode::integer(parent));
    }
    if (testResource >= 0) {
        c.add("TestResource", OptionNode::resource(testResource))
            .add("TestAudioId", OptionNode::integer(90 + id))
            .add("TestVolume", OptionNode::integer(8000));
    }
    return c;
}

class AudioPanelTest : public ConfigTest {
protected:
    // The window with one Audio tab over these classes.
    AudioConfigPanel* openWith(OptionNode classes) {
        // The scenario and audio manager must be loaded before open can create the window;
        // tab0-panel is the panel of the first and only tab.
        load(configWindow(OptionNode::tuple().add(tab("Sound", "Audio")))
                 .add("AudioClasses", std::move(classes)));
        if (open() == nullptr) {
            return nullptr;
        }
        return dynamic_cast<AudioConfigPanel*>(byId("tab0-panel"));
    }
    // The class id of a row panel's id "sound-class<N>-panel".
    static std::string rowName(kelp::imagecompo::Component* c) {
        // Returns the id of any UIComponent, whether it is a row panel or a control.
        return dynamic_cast<UIComponent*>(c)->id();
    }
};

TEST_F(AudioPanelTest, RowsComeInTreeOrderInsideTheirParentsRows) {
    // Class 4 comes before its parent 3, and neither the nameless map with Id 5 nor the non-map
    // entry ends up among the rows.
    AudioConfigPanel* panel = openWith(OptionNode::tuple()
                                           .add(soundClass(0, "All"))
                                           .add(soundClass(1, "BGM", 0))
                                           .add(soundClass(2, "SE", 0))
                                           .add(soundClass(4, "Voice A", 3))
                                           .add(soundClass(3, "Voice", 0))
                                           .add(OptionNode::map().add("Id", OptionNode::integer(5)))
                                           .add(OptionNode::string("not a map")));
    ASSERT_NE(panel, nullptr);
    std::vector<std::int32_t> order;
    for (const auto& e : panel->entries()) {
        order.push_back(e.classId);
    }
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));

    // Top level: the row of class 0 only; its children panel holds 1, 2 and 3; 3's holds 4.
    ASSERT_EQ(panel->children().size(), 1u);
    EXPECT_EQ(rowName(panel->children()[0].get()), "sound-class0-panel");
    auto* children0 = byId("sound-class0-children");
    ASSERT_NE(children0, nullptr);
    EXPECT_EQ(children0->parent(), byId("sound-class0-panel"));
    std::vector<std::string> rows;
    for (const auto& r : children0->children()) {
        rows.push_back(rowName(r.get()));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"sound-class1-panel", "sound-class2-panel",
                                              "sound-class3-panel"}));
    EXPECT_EQ(byId("sound-class4-panel")->parent(), byId("sound-class3-children"));
    // A class with no children gets no -children panel.
    EXPECT_EQ(byId("sound-class1-children"), nullptr);

    struct Label {
        int id;
        std::string text;
        const char* cls;
    };
    // A name the catalogue knows shows translated; others as they stand.
    for (const Label& l : {Label{0, "All", "nov-config-sound-class-text-l0"},
                           Label{1, "BGM", "nov-config-sound-class-text-l1"},
                           Label{3, kelp::utf8ToAcp("ボイス"), "nov-config-sound-class-text-l1"},
                           Label{4, "Voice A", "nov-config-sound-class-text-l2"}}) {
        auto* label = dynamic_cast<kelp::rux::TextLabel*>(
            byId("sound-class" + std::to_string(l.id) + "-text"));
        ASSERT_NE(label, nullptr) << l.id;
        EXPECT_EQ(label->text(), l.text);
        EXPECT_EQ(label->className(), l.cls);
    }
    // The controls in their order.
    std::vector<std::string> controls;
    for (const auto& c : byId("sound-class2-ctrl")->children()) {
        controls.push_back(rowName(c.get()));
    }
    EXPECT_EQ(controls, (std::vector<std::string>{"sound-class2-text", "sound-class2-max",
                                                  "sound-class2-volume", "sound-class2-min",
                                                  "sound-class2-enabled", "sound-class2-test"}));
}

TEST_F(AudioPanelTest, MaxMinAndTheSliderSetTheClassVolume) {
    AudioConfigPanel* panel = openWith(OptionNode::tuple().add(soundClass(0, "BGM")));
    ASSERT_NE(panel, nullptr);
    auto* slider = dynamic_cast<kelp::rux::Slider*>(byId("sound-class0-volume"));
    ASSERT_NE(slider, nullptr);
    // The track moves in units of 200 and blocks of 400, over a range that ends at 10000.
    EXPECT_EQ(slider->getUnitIncrement(), 200);
    EXPECT_EQ(slider->getBlockIncrement(), 400);
    EXPECT_EQ(slider->getMaximum(), 10000);
    // A volume set before the window opened is what the new window shows.
    command->window()->close();
    sdl.pump();
    audio->setClassVolume(0, 3000);
    ASSERT_NE(open(), nullptr);
    slider = dynamic_cast<kelp::rux::Slider*>(byId("sound-class0-volume"));
    EXPECT_EQ(slider->getValue(), 3000);

    struct Step {
        const char* what;
        std::function<void()> act;
        std::int32_t volume;
    };
    const Step steps[] = {
        {"Max", [&] { click(byId("sound-class0-max")); }, 10000},
        {"Min", [&] { click(byId("sound-class0-min")); }, 0},
        {"a click on the track right of the thumb", [&] { click(slider, 0.95, 0.5); }, 400},
        {"step up",
         [&] {
             panel->onAction({nullptr, 0, AudioConfigPanel::kStepUp, 0, 0});
             sdl.pump();
         },
         800},
        {"step down",
         [&] {
             panel->onAction({nullptr, 0, AudioConfigPanel::kStepDown, 0, 0});
             sdl.pump();
         },
         400},
    };
    // The window was reopened, so panel is looked up again instead of using the one from the
    // closed window.
    panel = dynamic_cast<AudioConfigPanel*>(byId("tab0-panel"));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // The slider and the audio manager agree after every step, so each control writes through
        // to the class volume.
        EXPECT_EQ(slider->getValue(), s.volume);
        EXPECT_EQ(audio->getSoundClass(0)->volume, s.volume);
    }
}

TEST_F(AudioPanelTest, SwitchingAClassOffMutesItAndItsDescendants) {
    ASSERT_NE(openWith(OptionNode::tuple()
                           .add(soundClass(0, "All"))
                           .add(soundClass(1, "BGM", 0))
                           .add(soundClass(2, "SE"))),
              nullptr);
    audio->createSound(1, 1, 1, 10000, 0, 0); // looping, class 1 under 0
    audio->findSound(1)->play(true, false);
    audio->createSound(2, 2, 2, 10000, 0, 0); // looping, class 2 alone
    audio->findSound(2)->play(true, false);
    ASSERT_GE(audio->findSound(1)->handle(), 0);

    auto* toggle = dynamic_cast<kelp::rux::ToggleButton*>(byId("sound-class0-enabled"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isSelected());
    click(toggle);
    EXPECT_FALSE(audio->getSoundClass(0)->enabled);
    // Turning off a parent class closes the sounds of its child classes.
    EXPECT_LT(audio->findSound(1)->handle(), 0) << "the child class's sound closes";
    EXPECT_GE(audio->findSound(2)->handle(), 0) << "another class plays on";
    // The log is cleared so that the search below finds only the replay caused by turning the
    // class back on.
    player->log.clear();
    click(toggle);
    EXPECT_TRUE(audio->getSoundClass(0)->enabled);
    ASSERT_GE(audio->findSound(1)->handle(), 0);
    // Turning the class back on plays its sound again from the start, under the handle it has now.
    EXPECT_NE(std::find(player->log.begin(), player->log.end(),
                        "play from start " + std::to_string(audio->findSound(1)->handle())),
              player->log.end());
}

TEST_F(AudioPanelTest, TheTestSoundSilencesItsClassUntilTheWindowCloses) {
    ASSERT_NE(
        openWith(OptionNode::tuple().add(soundClass(0, "BGM", -1, 0)).add(soundClass(1, "Voice"))),
        nullptr);
    // Without a test resource the button is hidden and disabled.
    auto* noTest = dynamic_cast<kelp::rux::PushButton*>(byId("sound-class1-test"));
    ASSERT_NE(noTest, nullptr);
    // A class without a test resource still gets a button, but it is hidden and disabled.
    EXPECT_FALSE(noTest->isVisible());
    EXPECT_FALSE(noTest->modelEnabled());
    auto* test = dynamic_cast<kelp::rux::PushButton*>(byId("sound-class0-test"));
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->isVisible());
    EXPECT_EQ(test->text(), kelp::MessageCatalog::translate("Sound"));

    audio->createSound(1, 0, 1, 10000, 0, 0);
    audio->findSound(1)->play(true, false);
    ASSERT_GE(audio->findSound(1)->handle(), 0);
    // Pressed twice to show that a repeat press again yields the single test sound 90, with class
    // 0, resource 0 and volume 8000, played from the start, while the class's other sound stays
    // silent.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        player->log.clear();
        click(test);
        auto sound = audio->findSound(90);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->classIndex(), 0);
        EXPECT_EQ(sound->resourceIndex(), 0);
        EXPECT_EQ(sound->volume(), 8000);
        ASSERT_GE(sound->handle(), 0);
        EXPECT_EQ(player->log.back(), "play from start " + std::to_string(sound->handle()));
        EXPECT_LT(audio->findSound(1)->handle(), 0) << "the class's other sound is silent";
    }
    command->window()->close();
    sdl.pump();
    // Closing the window removes the test sound and resumes the class's own sound.
    EXPECT_EQ(audio->findSound(90), nullptr) << "the test sound is gone";
    EXPECT_GE(audio->findSound(1)->handle(), 0) << "the class's sound plays again";

    // A class switched off plays its test sound silently.
    audio->getSoundClass(0)->enabled = false;
    audio->updateClassStates();
    ASSERT_NE(open(), nullptr);
    click(byId("sound-class0-test"));
    ASSERT_NE(audio->findSound(90), nullptr);
    EXPECT_LT(audio->findSound(90)->handle(), 0);
}

} // namespace
} // namespace configtest
