// The key map page: the bindings of the current key-command map in a sortable list, adding a
// binding made of a command, a key, the modifier toggles and the press toggle, removing the
// selected one and going back to the defaults; the buttons and lists are worked with real SDL
// input on the player's screen.
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "platform/window/keynames.h"
#include "services/windows/keymapconfigpanel.h"
#include "ui/builtinsheet.h"
#include "ui/componentfind.h"
#include "ui/sdlscreen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/textlabel.h"

#include <gtest/gtest.h>

namespace {

using kelp::rux::KeyStroke;
using kelp::rux::parseKeyStroke;
using nov::KeyBindingRow;
using nov::KeyMapConfigPanel;

class KeyMapPanelTest : public ::testing::Test {
protected:
    // The defaults get the built-in bindings plus a Scenario.QuickSave command bound to F5 before
    // the current map is initialized. The Initialize check at the end of the remove test compares
    // the current map against this default map, and the remove test relies on QuickSave having
    // that F5 binding.
    void SetUp() override {
        ASSERT_TRUE(sheet.loaded);
        ASSERT_TRUE(sdl.ok);
        // The domain is loaded and selected before any panel exists, so the captions and command
        // names come out translated, as the caption test expects.
        kelp::MessageCatalog::loadDomain("QUAVENSYS");
        kelp::MessageCatalog::selectDomain("QUAVENSYS");
        kelp::rux::KeyCommandMap& defaults = kelp::rux::defaultKeyCommandMap();
        kelp::rux::addDefaultKeyBindings(defaults);
        kelp::rux::registerKeyCommand("Scenario.QuickSave", "Quick save");
        defaults.addKeyStroke("Scenario.QuickSave", parseKeyStroke("F5"));
        kelp::rux::initCurrentKeyCommandMap();
    }
    // The panel is released and the screen pumped first, so anything the panel still has queued
    // runs while the key commands and catalog exist. Both are then reset, so the QuickSave
    // registration does not carry into the next test.
    void TearDown() override {
        panel.reset();
        sdl.pump();
        kelp::rux::resetKeyCommandsForTesting();
        kelp::MessageCatalog::resetForTesting();
    }
    // Builds the panel under the screen root, sizes it and pumps once. Every widget then has its
    // final place before a click reads its screen position.
    KeyMapConfigPanel* make() {
        panel = kelp::imagecompo::makeComponent<KeyMapConfigPanel>(sdl.root.get(), "tab0-panel",
                                                                   "nov-config-key-map-panel");
        panel->updateSize();
        sdl.pump();
        return panel.get();
    }
    // A missing or hidden widget fails the test here, not with a click that lands nowhere. The
    // pump after the click lets the handlers run before the caller checks anything.
    void click(const kelp::imagecompo::Component* c) {
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->isVisible());
        const kelp::imagecompo::Point p = uitest::screenPoint(c);
        sdl.click(p.x, p.y);
        sdl.pump();
    }
    // Picks a row of a list with the mouse, scrolling it into view first.
    void pick(kelp::rux::ListBox* list, int32_t index) {
        // Scrolling comes first because a row outside the visible part of the list has no
        // on-screen point to click.
        list->scrollToItem(index, true);
        sdl.pump();
        click(list->row(index));
    }
    // Returns the position of the key's code in the panel's keyCodes, which the caller uses as a
    // row of the key list. A name whose code is not there gives keyCodes().size(), one past the
    // last row.
    int32_t keyIndex(const char* name) {
        const int32_t code = kelp::core::keyCodeFromName(name);
        const auto& codes = panel->keyCodes();
        return int32_t(std::find(codes.begin(), codes.end(), code) - codes.begin());
    }
    // Returns the position of the command in the current map's command names, which the callers
    // use as a row of the command list. An unknown name gives the count of names.
    int32_t commandIndex(const std::string& name) {
        auto names = kelp::rux::currentKeyCommandMap().getCommandNames();
        return int32_t(std::find(names.begin(), names.end(), name) - names.begin());
    }
    // Joins the labels of each row with " | ", so a binding row reads as its command text, " | ",
    // then the formatted stroke. Every child of a row is assumed to be a TextLabel.
    std::vector<std::string> listTexts() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < panel->currentList()->getItemCount(); ++i) {
            std::string row;
            for (const auto& label : panel->currentList()->row(i)->children()) {
                row += (row.empty() ? "" : " | ") +
                       dynamic_cast<kelp::rux::TextLabel*>(label.get())->text();
            }
            out.push_back(row);
        }
        return out;
    }
    // The captions are held in the active code page set by acp, so they are converted to UTF-8
    // before being compared with the literals here.
    static std::string utf8(const std::string& acp) { return kelp::acpToUtf8(acp); }

    // Members are built in this order and destroyed in reverse. The code page override is in force
    // before the screen and sheet exist and outlives them, and the panel, declared last, goes
    // first.
    kelp::ScopedAcpForTesting acp{932};
    uitest::SdlScreen sdl{800, 600};
    uitest::BuiltInSheet sheet;
    kelp::imagecompo::Ref<KeyMapConfigPanel> panel;
};

TEST_F(KeyMapPanelTest, TheElementsCarryTheirJapaneseCaptions) {
    make();
    const std::pair<const char*, const char*> captions[] = {
        {"current-list-title-command", "コマンド ▼"},
        {"current-list-title-key", "キー操作"},
        {"current-button-init", "初期化"},
        {"current-button-remove", "削除"},
        {"addition-button-add", "追加"},
        {"addition-modifier-ctrl", "Ctrl"},
        {"addition-modifier-shift", "Shift"},
        {"addition-modifier-alt", "Alt"},
        {"addition-modifier-press", "押し下げ時動作"},
    };
    for (const auto& [id, text] : captions) {
        auto* b = uitest::findAs<kelp::rux::AbstractButton>(panel.get(), id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(utf8(b->text()), text) << id;
    }
    for (const auto& [id, text] :
         {std::pair{"addition-command-title", "追加するコマンドを選んでください:"},
          std::pair{"addition-key-title", "割り当てるキーを選んでください:"}}) {
        auto* l = uitest::findAs<kelp::rux::TextLabel>(panel.get(), id);
        ASSERT_NE(l, nullptr) << id;
        EXPECT_EQ(utf8(l->text()), text) << id;
    }
    // The toggles start with only "Action on key down" on; Remove and Add start disabled.
    EXPECT_FALSE(panel->ctrlToggle()->isSelected());
    EXPECT_TRUE(panel->pressToggle()->isSelected());
    // Remove needs a selected binding and Add needs both a command and a key, and none is chosen
    // yet.
    EXPECT_FALSE(panel->removeButton()->modelEnabled());
    EXPECT_FALSE(panel->addButton()->modelEnabled());

    // Every named key, in code order; every command of the map, its description or its
    // translated name.
    int named = 0;
    // Only non-empty names count. The key list must hold exactly these, with keyCodes in ascending
    // code order.
    for (const auto& name : kelp::core::keyNameTable()) {
        named += !name.empty();
    }
    EXPECT_EQ(named, 159);
    EXPECT_EQ(panel->keyList()->getItemCount(), named);
    EXPECT_TRUE(std::is_sorted(panel->keyCodes().begin(), panel->keyCodes().end()));
    // Basic.Enter is shown through the catalog translation, while QuickSave, registered with the
    // description "Quick save", is shown by that description.
    const auto enter = kelp::rux::KeyCommandRegistry::instance().find("Basic.Enter");
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(utf8(nov::commandDisplayText(*enter)), "全般.決定");
    EXPECT_EQ(panel->commandList()->getItemText(commandIndex("Scenario.QuickSave")), "Quick save");
    // One list row per binding of the current map.
    EXPECT_EQ(listTexts().size(), kelp::rux::currentKeyCommandMap().listBindings().size());
}

TEST_F(KeyMapPanelTest, TheColumnTitlesSortTheRows) {
    make();
    auto byCommand = listTexts();
    // Clicking the key title switches to sort mode 1 and moves the arrow marker from the command
    // title to the key title.
    click(panel->keyTitle());
    EXPECT_EQ(panel->sortMode(), 1);
    EXPECT_EQ(utf8(panel->commandTitle()->text()), "コマンド");
    EXPECT_EQ(utf8(panel->keyTitle()->text()), "キー操作 ▼");
    const auto& rows = panel->rows();
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return nov::compareBindingRows(a, b, 1);
    }));
    // The key order must differ from the command order; otherwise the checks below prove nothing.
    EXPECT_NE(listTexts(), byCommand);
    // A click on the title of the sort column already in use sorts again the same way.
    auto byKey = listTexts();
    click(panel->keyTitle());
    EXPECT_EQ(listTexts(), byKey);
    // Going back to mode 0 must restore exactly the first order, so sorting by command is
    // repeatable.
    click(panel->commandTitle());
    EXPECT_EQ(panel->sortMode(), 0);
    EXPECT_EQ(listTexts(), byCommand);
    EXPECT_EQ(utf8(panel->commandTitle()->text()), "コマンド ▼");
}

TEST_F(KeyMapPanelTest, AddingPlacesTheRowWhereTheSortOrderWantsIt) {
    struct Case {
        const char* what;
        int32_t sortMode;
        const char* command;
        const char* key;
        bool shift;
        bool onPress;
        KeyStroke stroke;
    };
    // The first two cases bind Enter to Escape in key order, one with Shift and one as a release
    // ("/Enter", press toggle off). The third binds F6 to QuickSave in command order.
    const Case cases[] = {
        {"Shift+Enter on Escape, sorted by key", 1, "Basic.Escape", "Enter", true, true,
         parseKeyStroke("Shift+Enter")},
        {"Enter on release on Escape, sorted by key", 1, "Basic.Escape", "Enter", false, false,
         parseKeyStroke("/Enter")},
        {"F6 on QuickSave, sorted by command", 0, "Scenario.QuickSave", "F6", false, true,
         parseKeyStroke("F6")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case restarts from the defaults with a new panel, so an earlier case's binding
        // cannot shift the rows.
        kelp::rux::setCurrentKeyCommandMap(kelp::rux::defaultKeyCommandMap());
        make();
        if (c.sortMode == 1) {
            click(panel->keyTitle());
        }
        pick(panel->commandList(), commandIndex(c.command));
        // A command alone is not enough; Add enables only once a key is picked too.
        EXPECT_FALSE(panel->addButton()->modelEnabled()) << "no key yet";
        pick(panel->keyList(), keyIndex(c.key));
        EXPECT_TRUE(panel->addButton()->modelEnabled());
        // Toggles are clicked only when the case differs from the starting state: Shift off, press
        // on.
        if (c.shift) {
            click(panel->shiftToggle());
        }
        if (!c.onPress) {
            click(panel->pressToggle());
        }
        click(panel->addButton());

        const auto* strokes = kelp::rux::currentKeyCommandMap().getBindings(c.command);
        ASSERT_NE(strokes, nullptr);
        // Exactly one copy proves the stroke was built from the toggles and added once.
        EXPECT_EQ(std::count(strokes->begin(), strokes->end(), c.stroke), 1);
        // The row sits after every row that sorts before it and before every other.
        const auto& rows = panel->rows();
        const KeyBindingRow added{c.command, c.stroke};
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const KeyBindingRow& r) {
            return r.command == added.command && r.stroke == added.stroke;
        });
        ASSERT_NE(at, rows.end());
        // Rows before the new one must not sort after it, and rows after it must not sort before
        // it. Equal rows may sit on either side.
        for (auto r = rows.begin(); r != rows.end(); ++r) {
            if (r < at) {
                EXPECT_TRUE(nov::compareBindingRows(*r, added, c.sortMode) ||
                            !nov::compareBindingRows(added, *r, c.sortMode));
            } else if (r > at) {
                EXPECT_FALSE(nov::compareBindingRows(*r, added, c.sortMode));
            }
        }
        const auto index = int32_t(at - rows.begin());
        // The new row becomes the selected one, and its text joins the command list's text and the
        // formatted stroke.
        EXPECT_EQ(panel->currentList()->getSelectedIndex(), index);
        EXPECT_EQ(listTexts()[size_t(index)],
                  panel->commandList()->getItemText(commandIndex(c.command)) + " | " +
                      kelp::rux::formatKeyStroke(c.stroke));
        EXPECT_EQ(listTexts().size(), rows.size());
        // The inputs are ready for the next binding; the command stays chosen.
        EXPECT_EQ(panel->keyList()->getSelectedIndex(), -1);
        EXPECT_FALSE(panel->shiftToggle()->isSelected());
        EXPECT_TRUE(panel->pressToggle()->isSelected());
        EXPECT_EQ(panel->commandList()->getSelectedIndex(), commandIndex(c.command));
        EXPECT_FALSE(panel->addButton()->modelEnabled());

        // The same stroke again changes nothing.
        const size_t before = rows.size();
        // The inputs were reset after the add, so the key and toggles are set again to rebuild the
        // identical stroke.
        pick(panel->keyList(), keyIndex(c.key));
        if (c.shift) {
            click(panel->shiftToggle());
        }
        if (!c.onPress) {
            click(panel->pressToggle());
        }
        click(panel->addButton());
        // A duplicate stroke adds no row.
        EXPECT_EQ(panel->rows().size(), before);
        // The panel is detached from the root and released so the next case's make() starts alone
        // on the screen.
        panel->parent()->removeChild(panel.get());
        panel.reset();
        sdl.pump();
    }
}

TEST_F(KeyMapPanelTest, RemoveTakesTheSelectedBindingAndInitializeRestoresTheDefaults) {
    make();
    const size_t all = panel->rows().size();
    // Finds the first QuickSave row. QuickSave has only the F5 binding from SetUp, so removing it
    // must leave its binding list empty.
    const int32_t index = [&] {
        const auto& rows = panel->rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].command == "Scenario.QuickSave") {
                return int32_t(i);
            }
        }
        return -1;
    }();
    ASSERT_GE(index, 0);
    pick(panel->currentList(), index);
    EXPECT_TRUE(panel->removeButton()->modelEnabled());
    click(panel->removeButton());
    // Both the panel's rows and the list shrink by one.
    EXPECT_EQ(panel->rows().size(), all - 1);
    EXPECT_EQ(panel->currentList()->getItemCount(), int32_t(all - 1));
    EXPECT_TRUE(kelp::rux::currentKeyCommandMap().getBindings("Scenario.QuickSave")->empty());
    EXPECT_FALSE(panel->removeButton()->modelEnabled()) << "nothing selected any more";

    // A binding of its own, then Initialize: exactly the defaults again.
    kelp::rux::currentKeyCommandMap().addKeyStroke("Basic.Enter", parseKeyStroke("Ctrl+/Enter"));
    click(uitest::findById(panel.get(), "current-button-init"));
    EXPECT_EQ(kelp::rux::currentKeyCommandMap(), kelp::rux::defaultKeyCommandMap());
    EXPECT_EQ(panel->rows().size(), all);
    EXPECT_EQ(listTexts().size(), all);
}

TEST_F(KeyMapPanelTest, ChoosingAKeyOrACommandScrollsToItsRows) {
    make();
    auto firstRowOf = [&](auto matches) {
        const auto& rows = panel->rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (matches(rows[i])) {
                return int32_t(i);
            }
        }
        return -1;
    };
    // The scrollbar track value is taken as the scroll offset, and the first row whose y reaches
    // it counts as the row at the top.
    auto topRow = [&] {
        kelp::rux::ListBox* list = panel->currentList();
        const int32_t value = list->scrollbar()->getTrack()->getValue();
        for (int32_t i = 0; i < list->getItemCount(); ++i) {
            if (list->row(i)->y() >= value) {
                return i;
            }
        }
        return -1;
    };
    // Sorted by command, a chosen command brings its first row to the top.
    pick(panel->commandList(), commandIndex("Basic.Enter"));
    const int32_t enter =
        firstRowOf([](const KeyBindingRow& r) { return r.command == "Basic.Enter"; });
    // A row at index 0 would be at the top anyway, so the check only means something for a later
    // row.
    ASSERT_GT(enter, 0);
    EXPECT_EQ(topRow(), enter);
    // Sorted by key stroke, a chosen key does.
    click(panel->keyTitle());
    // Changing the sort order scrolls back to the first row.
    EXPECT_EQ(topRow(), 0) << "a new order starts at the top";
    pick(panel->keyList(), keyIndex("Enter"));
    const int32_t enterKey = firstRowOf([](const KeyBindingRow& r) {
        // Matches on key code only, so Enter with any modifiers or on release counts.
        return r.stroke.keyCode == kelp::core::keyCodeFromName("Enter");
    });
    ASSERT_GT(enterKey, 0);
    EXPECT_EQ(topRow(), enterKey);
}

TEST(KeyBindingRowsTest, CompareByKeyThenModifiersThenReleaseBeforePress) {
    struct Case {
        const char* a;
        const char* b;
        bool byKey;
        bool byCommand;
    };
    // Splits "command:stroke" at the first colon; "B:Enter" gives command B with the stroke Enter.
    auto row = [](const char* text) {
        const std::string s(text);
        const size_t colon = s.find(':');
        return KeyBindingRow{s.substr(0, colon), parseKeyStroke(s.substr(colon + 1))};
    };
    // Each case asks only whether a sorts before b: byKey is mode 1, byCommand is mode 0. In these
    // cases mode 0 goes by the command alone; for example, "A:/Enter" against "A:Enter" is true by
    // key and false by command.
    const Case cases[] = {
        {"B:Enter", "A:Esc", true, false},         // key code first
        {"A:Enter", "A:Shift+Enter", true, false}, // then modifiers
        {"A:/Enter", "A:Enter", true, false},      // release before press
        {"A:Enter", "B:Enter", false, true},       // equal strokes: by key neither first
        {"A:Ctrl+Enter", "A:Shift+Alt+Enter", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(nov::compareBindingRows(row(c.a), row(c.b), 1), c.byKey);
        EXPECT_EQ(nov::compareBindingRows(row(c.a), row(c.b), 0), c.byCommand);
    }
}

} // namespace
