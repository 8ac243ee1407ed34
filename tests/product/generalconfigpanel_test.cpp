// The general page: one widget per setting named in the tab's "Items" list, categories, the
// special "@" entries, and every widget writing the player's changes (real SDL input) straight
// into its setting.
#include "configtest.h"
#include "product/audioconfigpanel.h"
#include "product/generalconfigpanel.h"
#include "services/windows/messagepreview.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/textlabel.h"

namespace configtest {
namespace {

using kelp::rux::UIComponent;
using nov::SettingItemAnyInt;
using nov::SettingItemType;

// A text chosen from a list (the font-name settings' kind).
class FaceItem : public nov::SettingItemString {
public:
    // The current text may be one that is not among the faces. Nothing here checks it against the
    // list.
    FaceItem(std::string current, std::vector<std::string> faces)
        : SettingItemString("Face", "Face title"), current_(std::move(current)),
          faces_(std::move(faces)) {}
    // Reporting StringChoice makes the panel build a drop-down list ("dropdown_Face") for this
    // item.
    SettingItemType getType() const override { return SettingItemType::StringChoice; }
    std::string getString() const override { return current_; }
    void setString(const std::string& value) override { current_ = value; }
    std::int32_t getStringChoiceCount() const override { return std::int32_t(faces_.size()); }
    // An index outside the list gives an empty caption instead of reading past the vector.
    const char* getChoiceCaption(std::int32_t i) const override {
        return i >= 0 && size_t(i) < faces_.size() ? faces_[size_t(i)].c_str() : "";
    }

private:
    std::string current_;
    std::vector<std::string> faces_;
};

// Every test starts with the same six settings in the store. Each test's Items list decides which
// of them appear on the page.
class GeneralPanelTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        screenMode = std::make_shared<SettingItemAnyInt>(
            "ScreenMode", 0, "Screen mode", std::vector<std::string>{"Window", "Fullscreen"});
        // Value 2 is the third caption, "Non-skippable", so button choice2 starts selected.
        visualEffect = std::make_shared<SettingItemAnyInt>(
            "VisualEffect", 2, "Effects",
            std::vector<std::string>{"Skip always", "Skippable", "Non-skippable"});
        // A boolean item at 1, shown later as a selected check box.
        hideMouse = std::make_shared<SettingItemAnyInt>("HideMouseCursor", SettingItemType::IntBool,
                                                        1, "Hide the pointer", 0, 1, "", "");
        // A range of 0 to 10000, for which the slider steps by 100 and 200.
        volume = std::make_shared<SettingItemAnyInt>(
            "AudioClass0Volume", SettingItemType::IntLinear, 3000, "BGM", 0, 10000, "Small", "Big");
        // A range of 0 to 10, for which the slider steps by 1 and 2.
        speed = std::make_shared<SettingItemAnyInt>("FastForwardSpeed", SettingItemType::IntLinear,
                                                    4, "Speed", 0, 10, "Slow", "Fast");
        // "Gone Face" is not among the faces, so the drop-down opens with nothing selected.
        face =
            std::make_shared<FaceItem>("Gone Face", std::vector<std::string>{"Face A", "Face B"});
        for (auto item : std::vector<std::shared_ptr<nov::SettingItem>>{
                 screenMode, visualEffect, hideMouse, volume, speed, face}) {
            settings->addItem(item);
        }
    }
    // Opens the window with one General tab listing these items.
    quavensys::ConfigWindowQuaven* openWith(std::vector<std::string> items,
                                            OptionNode more = OptionNode::map()) {
        OptionNode list = OptionNode::tuple();
        for (auto& i : items) {
            list.add(OptionNode::string(i));
        }
        // The tab's caption and type are both "General", and its Items list holds the names in the
        // given order.
        OptionNode entry = tab("General", "General");
        entry.add("Items", list);
        more.add("Tabs", OptionNode::tuple().add(entry));
        // Besides the window's options, the scenario gets one audio class with Id 0 named "BGM".
        load(OptionNode::map()
                 .add("ConfigWindow", more)
                 .add("AudioClasses",
                      OptionNode::tuple().add(OptionNode::map()
                                                  .add("Id", OptionNode::integer(0))
                                                  .add("Name", OptionNode::string("BGM")))));
        return open();
    }
    // The ids of the widgets in each category of the page.
    std::vector<std::vector<std::string>> categories() {
        // Each category must have the id tab0-panel-catN, where N is its position. A widget with
        // no id (the "@" entries) is listed by its class name instead.
        std::vector<std::vector<std::string>> out;
        auto* page = byId("tab0-panel");
        for (const auto& cat : page->children()) {
            auto* c = dynamic_cast<UIComponent*>(cat.get());
            EXPECT_EQ(c->id(), "tab0-panel-cat" + std::to_string(out.size()));
            EXPECT_EQ(c->className(), "nov-config-category-panel");
            std::vector<std::string> ids;
            for (const auto& w : c->children()) {
                auto* u = dynamic_cast<UIComponent*>(w.get());
                ids.push_back(u->id().empty() ? u->className() : u->id());
            }
            out.push_back(ids);
        }
        return out;
    }

    std::shared_ptr<SettingItemAnyInt> screenMode, visualEffect, hideMouse, volume, speed;
    std::shared_ptr<FaceItem> face;
};

using Categories = std::vector<std::vector<std::string>>;

// "-" opens a new category, and an unknown setting name ends the list. In the first case
// "HideMouseCursor" after "Bogus" is not shown, but the empty category opened by "-" stays:
// {{panel_ScreenMode}, {}}. An unknown "@" word, or a bare "@", is skipped and the list goes on.
// An empty list still gives one empty category.
TEST_F(GeneralPanelTest, TheItemsListMakesCategoriesAndStopsAtAnUnknownName) {
    struct Case {
        const char* what;
        std::vector<std::string> items;
        Categories expected;
    };
    const Case cases[] = {
        {"a separator, then an unknown name",
         {"ScreenMode", "-", "Bogus", "HideMouseCursor"},
         {{"panel_ScreenMode"}, {}}},
        {"an unknown special word is skipped",
         {"@Bogus", "HideMouseCursor", "@", "FastForwardSpeed"},
         {{"panel_HideMouseCursor", "panel_FastForwardSpeed"}}},
        {"every kind of widget, and the special entries",
         {"ScreenMode", "AudioClass0Volume", "HideMouseCursor", "Face", "-", "@MessagePreview",
          "@MessagePreviewStart1", "@MessagePreviewStart2", "@AudioClasses"},
         {{"panel_ScreenMode", "panel_AudioClass0Volume", "panel_HideMouseCursor", "panel_Face"},
          {"nov-config-message-preview", "nov-config-message-preview-start1",
           "nov-config-message-preview-start2", "nov-config-audio-panel"}}},
        {"no items", {}, {{}}},
    };
    // After each case the window is closed and events are pumped, then the style rules are cleared
    // before the next open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(openWith(c.items), nullptr);
        EXPECT_EQ(categories(), c.expected);
        command->window()->close();
        sdl.pump();
        kelp::rux::StyleRuleRegistry::instance().clear();
    }
}

TEST_F(GeneralPanelTest, EachItemTypeGetsItsWidget) {
    ASSERT_NE(openWith({"VisualEffect", "AudioClass0Volume", "FastForwardSpeed", "HideMouseCursor",
                        "Face"}),
              nullptr);
    // Radio buttons: one per value, the current one selected, captions as the item gives them.
    auto* radio = dynamic_cast<quavensys::SettingItemUIRadioButton*>(byId("panel_VisualEffect"));
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->className(), "nov-config-setting-item-panel");
    ASSERT_EQ(radio->group().count(), 3);
    const char* captions[] = {"Skip always", "Skippable", "Non-skippable"};
    for (int i = 0; i < 3; ++i) {
        const auto& b = radio->group().buttons()[size_t(i)];
        EXPECT_EQ(b->id(), "choice" + std::to_string(i));
        EXPECT_EQ(b->text(), captions[i]);
        // Only choice2 is selected, matching the item's value of 2.
        EXPECT_EQ(b->isSelected(), i == 2);
    }
    EXPECT_EQ(dynamic_cast<kelp::rux::TextLabel*>(byId("name_VisualEffect"))->text(), "Effects");

    // Sliders: volume-sized ranges step by hundreds, small ranges by one.
    struct SliderCase {
        const char* id;
        std::int32_t value, unit, block;
        const char* low;
        const char* high;
    };
    // In both cases the block increment is twice the unit increment: 100/200 for the volume and
    // 1/2 for the speed.
    for (const SliderCase& s :
         {SliderCase{"slider_AudioClass0Volume", 3000, 100, 200, "Small", "Big"},
          SliderCase{"slider_FastForwardSpeed", 4, 1, 2, "Slow", "Fast"}}) {
        SCOPED_TRACE(s.id);
        auto* slider = dynamic_cast<kelp::rux::Slider*>(byId(s.id));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->getValue(), s.value);
        EXPECT_EQ(slider->getUnitIncrement(), s.unit);
        EXPECT_EQ(slider->getBlockIncrement(), s.block);
        // The slider sits between two labels: low end, slider, high end. Each label shows the
        // catalogue's translation of the item's text.
        auto& row = slider->parent()->children();
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(dynamic_cast<kelp::rux::TextLabel*>(row[0].get())->text(),
                  kelp::MessageCatalog::translate(s.low));
        EXPECT_EQ(dynamic_cast<kelp::rux::TextLabel*>(row[2].get())->text(),
                  kelp::MessageCatalog::translate(s.high));
    }

    // The check box carries the title itself; no name label.
    auto* box = dynamic_cast<kelp::rux::ToggleButton*>(byId("checkbox_HideMouseCursor"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Hide the pointer");
    EXPECT_TRUE(box->isSelected());
    EXPECT_EQ(byId("name_HideMouseCursor"), nullptr);

    // A face that is no longer offered: nothing selected.
    auto* list = dynamic_cast<kelp::rux::DropDownList*>(byId("dropdown_Face"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getItemCount(), 2);
    EXPECT_EQ(list->label()->text(), "");
    EXPECT_EQ(face->getString(), "Gone Face");
}

TEST_F(GeneralPanelTest, ThePlayersChangesGoStraightIntoTheSettings) {
    ASSERT_NE(openWith({"VisualEffect", "AudioClass0Volume", "HideMouseCursor", "Face"}), nullptr);
    // Each click writes the setting at once, with no apply step. Choosing choice0 and then choice1
    // gives 0 and then 1.
    click(byId("choice0"));
    EXPECT_EQ(visualEffect->getValue(), 0);
    click(byId("choice1"));
    EXPECT_EQ(visualEffect->getValue(), 1);

    // A click on the track right of the thumb moves one block towards it.
    click(byId("slider_AudioClass0Volume"), 0.95, 0.5);
    EXPECT_EQ(volume->getValue(), 3200);

    // Each click flips the boolean: 1 becomes 0, then 1 again.
    click(byId("checkbox_HideMouseCursor"));
    EXPECT_EQ(hideMouse->getValue(), 0);
    click(byId("checkbox_HideMouseCursor"));
    EXPECT_EQ(hideMouse->getValue(), 1);

    // The drop-down list: open it and pick the second face.
    auto* list = dynamic_cast<kelp::rux::DropDownList*>(byId("dropdown_Face"));
    // The drop button opens the popup. Row 1 is the second face, and it is stored as the item's
    // text.
    click(list->dropButton());
    ASSERT_NE(list->popup(), nullptr);
    ASSERT_TRUE(list->popup()->isVisible());
    click(list->popup()->row(1));
    EXPECT_EQ(face->getString(), "Face B");
}

// Without options, the preview runs at once with the catalogue's sample text. With
// MessagePreviewManualMode set to 1, it waits for the start button, shows MessagePreviewMessage
// and uses MessagePreviewPeriod as its character interval.
TEST_F(GeneralPanelTest, ThePreviewEntriesReadTheWindowsOptions) {
    struct Case {
        const char* what;
        OptionNode more;
        bool running;
        std::string text;
    };
    const std::string sample = "Sample";
    const Case cases[] = {
        {"defaults", OptionNode::map(), true,
         kelp::MessageCatalog::translate("This is a preview of the message presentation.")},
        {"manual mode with a text of its own",
         OptionNode::map()
             .add("MessagePreviewManualMode", OptionNode::integer(1))
             .add("MessagePreviewMessage", OptionNode::string(sample))
             .add("MessagePreviewPeriod", OptionNode::integer(40)),
         false, sample},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(
            openWith({"@MessagePreview", "@MessagePreviewStart1", "@MessagePreviewStart2"}, c.more),
            nullptr);
        // The preview panel is looked up inside the page, wherever it sits in the category tree.
        nov::MessagePreviewPanel* preview = nov::findMessagePreviewPanel(byId("tab0-panel"));
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->isRunning(), c.running);
        EXPECT_EQ(preview->text(), c.text);
        std::vector<UIComponent*> starts;
        // Exactly one component on the page must have the start2 class.
        uitest::findByClass(byId("tab0-panel"), "nov-config-message-preview-start2", starts);
        ASSERT_EQ(starts.size(), 1u);
        auto* start = dynamic_cast<nov::MessagePreviewControlButton*>(starts[0]);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(utf8(start->text()), "プレビュー");
        // Only in manual mode is the preview stopped. Clicking start2 runs it once (repeat count
        // 1).
        if (!c.running) {
            EXPECT_EQ(preview->charInterval(), 40);
            click(start);
            EXPECT_TRUE(preview->isRunning());
            EXPECT_EQ(preview->repeatCount(), 1);
        }
        // After each case the window is closed and events are pumped, then the style rules are
        // cleared before the next case opens the window again.
        command->window()->close();
        sdl.pump();
        kelp::rux::StyleRuleRegistry::instance().clear();
    }
}

} // namespace
} // namespace configtest
